#pragma once
// Text is UTF-8 inside the program and UTF-16 at every Windows call.

#include <string>
#include <string_view>

namespace cp::win {

// Invalid UTF-8 becomes U+FFFD, as everywhere else in the host.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's text for an error code (GetLastError and the like), in UTF-8,
// without the trailing line break; "error <code>" when the system has none.
std::string systemMessage(unsigned long code);

}  // namespace cp::win
