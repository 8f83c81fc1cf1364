#include <windows.h>

#include "csv/decode.h"

namespace cp::csv {
namespace {

// Code page 54936 is GB18030, which Windows converts whole; 936 (GBK) is the
// fallback where a system lacks it or refuses what GBK holds (Wine), and
// covers what Chinese Excel and WPS write.
constexpr UINT kGb18030 = 54936;
constexpr UINT kGbk = 936;

// The UTF-16 of bytes in code page, or nothing when they are not valid there.
bool toWideIn(UINT codePage, std::string_view bytes, std::wstring& wide) {
  int length = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (n <= 0) return false;
  wide.assign(static_cast<size_t>(n), L'\0');
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), n) == n;
}

bool toWide(std::string_view bytes, std::wstring& wide) {
  return toWideIn(kGb18030, bytes, wide) || toWideIn(kGbk, bytes, wide);
}

}  // namespace

Result<std::string> gb18030ToUtf8(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > 0x7FFFFFFF) return fail("文件太大");
  std::wstring w;
  if (!toWide(bytes, w)) {
    // A file cut in the middle of a character reads up to its last whole one.
    for (size_t cut = 1; cut <= 3 && cut < bytes.size(); ++cut) {
      std::wstring head;
      if (toWide(bytes.substr(0, bytes.size() - cut), head))
        return fail("文件不是有效的 GB18030 文本（结尾不完整），请换一种编码读取");
    }
    return fail("文件不是有效的 GB18030 文本，请换一种编码读取");
  }
  int wide = static_cast<int>(w.size());
  int size = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace cp::csv
