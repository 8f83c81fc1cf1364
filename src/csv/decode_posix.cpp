/*
 * Converts GB18030 to UTF-8 with iconv in one call into a preallocated buffer, then trims the
 * buffer to the bytes actually written.
 */
#include <errno.h>
#include <iconv.h>

#include "csv/decode.h"

namespace cp::csv {

Result<std::string> gb18030ToUtf8(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return fail("系统不支持 GB18030 编码的转换");
  std::string out(bytes.size() * 2 + 16, '\0');  // a GB18030 character never grows past twice its bytes in UTF-8
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* to = out.data();
  size_t toLeft = out.size();
  size_t r = iconv(cd, &in, &inLeft, &to, &toLeft);
  // errno is saved before iconv_close, which may overwrite it; EINVAL marks input cut
  // mid-character.
  int error = errno;
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) {
    if (error == EINVAL) return fail("文件不是有效的 GB18030 文本（结尾不完整），请换一种编码读取");
    return fail("文件不是有效的 GB18030 文本，请换一种编码读取");
  }
  out.resize(out.size() - toLeft);
  return out;
}

}  // namespace cp::csv
