#pragma once
// Turning a text file's bytes into UTF-8. UTF-8 and UTF-16 are read here; the
// GB18030 family goes through the system's converter (iconv, or the Windows
// code-page API), one side per platform in decode_posix.cpp / decode_windows.cpp.

#include <string>
#include <string_view>

#include "core/result.h"
#include "csv/text_file.h"

namespace cp::csv {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(std::string_view bytes);

// The bytes in encoding as UTF-8, without a byte-order mark.
Result<std::string> decodeToUtf8(std::string_view bytes, Encoding encoding);

// The platform's side: GB18030 (which covers GBK and GB2312) to UTF-8.
Result<std::string> gb18030ToUtf8(std::string_view bytes);

}  // namespace cp::csv
