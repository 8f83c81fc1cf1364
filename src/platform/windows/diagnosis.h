#pragma once
// What the Windows program finds about the machine, for the diagnosis file
// (certificate-printer.exe --diagnose): the system's version, the WebView2
// runtime and where it is recorded, the loader DLL beside the program, the
// code pages, the screen's DPI and the user's language.

#include <string>
#include <vector>

namespace cp::platform::windows {

// One "label：value" line each. profileFolder: the web view's user data folder.
std::vector<std::string> windowsDiagnosis(const std::wstring& profileFolder);

// A code page as the report names it: "65001（UTF-8）", "936（简体中文 GBK）".
std::string codePageName(unsigned codePage);

}  // namespace cp::platform::windows
