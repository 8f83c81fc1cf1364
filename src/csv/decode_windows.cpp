#include <windows.h>

#include "csv/decode.h"

namespace cp::csv {

// Code page 54936 is GB18030, which Windows converts whole (GBK's 936 does not
// cover the four-byte forms).
Result<std::string> gb18030ToUtf8(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > 0x7FFFFFFF) return fail("文件太大");
  int length = static_cast<int>(bytes.size());
  int wide = MultiByteToWideChar(54936, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (wide <= 0) return fail("文件不是有效的 GB18030 文本，请换一种编码读取");
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(54936, MB_ERR_INVALID_CHARS, bytes.data(), length, w.data(), wide);
  int size = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace cp::csv
