/*
 * Gathers the lines of the Windows diagnosis report. windowsDiagnosis appends, in a fixed order,
 * the system version, what the registry says about the WebView2 runtime, whether the loader DLL
 * beside the program loads and which runtime it finds, the code pages, the DPI, the locale and the
 * profile folder. Each probe turns its failure into a line of text rather than an error, so every
 * section shows up in the report.
 */
#include "platform/windows/diagnosis.h"

#include <objbase.h>
#include <windows.h>

#include "core/storage.h"
#include "core/utf16_windows.h"
#include "platform/windows/system_check.h"

namespace cp::platform::windows {

namespace {

// RtlGetVersion tells the real version; GetVersionEx answers what the
// manifest lets it.
std::string systemVersion() {
  // This has the same layout as the system's OSVERSIONINFOW, so RtlGetVersion can fill it when
  // called through GetProcAddress.
  struct OsVersion {
    ULONG size, major, minor, build, platform;
    WCHAR servicePack[128];
  };
  using RtlGetVersionFn = LONG(WINAPI*)(OsVersion*);
  const auto get = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OsVersion v{};
  v.size = sizeof v;
  // A nonzero status from RtlGetVersion means it failed.
  if (get == nullptr || get(&v) != 0) return "Windows 版本：（无法读取）";
  // Windows 11 kept the major version 10; its builds start at 22000.
  const char* name = v.major == 10 && v.build >= 22000 ? "Windows 11" : v.major == 10 ? "Windows 10" : "Windows";
  return std::string("Windows 版本：") + name + "（" + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.build) + "）";
}

std::string rootName(RegistryRoot root) { return root == RegistryRoot::LocalMachine ? "HKLM" : "HKCU"; }

std::vector<std::string> runtimeLines() {
  std::vector<std::string> lines;
  if (auto found = findWebView2Runtime()) {
    lines.push_back("WebView2 运行时：已安装，版本 " + found->version + "（登记在 " + rootName(found->where.root) +
                    "\\" + found->where.keyPath + "）");
  } else {
    lines.push_back("WebView2 运行时：未安装");
  }
  // Every place asked, as it reads: support sees a "0.0.0.0" left behind.
  for (const RegistryLocation& at : webview2RuntimeLocations()) {
    const std::string pv = webview2Version(at.root, at.keyPath);
    // A key with no pv shows （无） instead of a blank.
    lines.push_back("  " + rootName(at.root) + "\\" + at.keyPath + " 的 pv：" + (pv.empty() ? "（无）" : pv));
  }
  return lines;
}

std::vector<std::string> loaderLines() {
  const std::string dll = storage::programDir() + "\\WebView2Loader.dll";
  const std::wstring wide = win::widen(dll);
  // This check comes first, so a missing file gets its own line instead of showing up as a load
  // error.
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return {"WebView2Loader.dll：程序旁边没有（" + dll + "）"};
  }
  HMODULE loader = LoadLibraryW(wide.c_str());
  if (loader == nullptr) {
    const DWORD code = GetLastError();
    // The Win32 error is shown as an HRESULT; for example, error 2 becomes 0x80070002.
    return {"WebView2Loader.dll：无法加载（" + dll + "，错误代码 " +
            hexCode(static_cast<unsigned long>(HRESULT_FROM_WIN32(code))) + "，" + win::systemMessage(code) + "）"};
  }
  std::vector<std::string> lines = {"WebView2Loader.dll：已加载（" + dll + "）"};
  // The loader's own answer to "which runtime would you use", documented with it.
  using AvailableVersionFn = HRESULT(STDAPICALLTYPE*)(LPCWSTR browserExecutableFolder, LPWSTR * versionInfo);
  const auto available = reinterpret_cast<AvailableVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  // Both exports are looked up; a loader that lacks either is reported as damaged, and neither
  // function is called.
  if (GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions") == nullptr || available == nullptr) {
    lines.push_back("WebView2Loader.dll：缺少应有的函数，可能已损坏");
  } else {
    LPWSTR version = nullptr;
    // A null folder asks for the installed runtime rather than one at a given path.
    const HRESULT hr = available(nullptr, &version);
    if (SUCCEEDED(hr) && version != nullptr) {
      lines.push_back("加载器找到的运行时：" + win::narrow(version));
    } else {
      lines.push_back("加载器找到的运行时：没有（错误代码 " + hexCode(static_cast<unsigned long>(hr)) + "）");
    }
    // The loader allocates the string for the caller to free with CoTaskMemFree, which accepts
    // null when nothing came back.
    CoTaskMemFree(version);
  }
  FreeLibrary(loader);
  return lines;
}

std::string dpiLine() {
  using GetDpiForSystemFn = UINT(WINAPI*)();
  const auto forSystem = reinterpret_cast<GetDpiForSystemFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForSystem")));
  // GetDpiForSystem may be absent; a zero from either source falls back to the screen DC.
  UINT dpi = forSystem != nullptr ? forSystem() : 0;
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  // The scale is DPI over 96: 144 DPI gives MulDiv(144, 100, 96) = 150%.
  return "屏幕 DPI：" + std::to_string(dpi) + "（缩放 " + std::to_string(MulDiv(static_cast<int>(dpi), 100, 96)) +
         "%）";
}

std::string languageLine() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) return "区域设置：（无法读取）";
  return "区域设置：" + win::narrow(name);
}

}  // namespace

// Only four code pages get names; any other number is printed bare, so 1251 gives "1251".
std::string codePageName(unsigned codePage) {
  switch (codePage) {
    case CP_UTF8: return "65001（UTF-8）";
    case 936: return "936（简体中文 GBK）";
    case 950: return "950（繁体中文 Big5）";
    case 1252: return "1252（西欧）";
    default: return std::to_string(codePage);
  }
}

std::vector<std::string> windowsDiagnosis(const std::wstring& profileFolder) {
  std::vector<std::string> lines = {systemVersion()};
  for (std::string& line : runtimeLines()) lines.push_back(std::move(line));
  for (std::string& line : loaderLines()) lines.push_back(std::move(line));
  // UTF-8 when the manifest's code page took effect (Windows 10 1903 and later).
  lines.push_back("代码页：程序 " + codePageName(GetACP()) + "，控制台 " + codePageName(GetOEMCP()));
  lines.push_back(dpiLine());
  lines.push_back(languageLine());
  lines.push_back("WebView2 用户数据文件夹：" + (profileFolder.empty() ? "（无法确定）" : win::narrow(profileFolder)));
  return lines;
}

}  // namespace cp::platform::windows
