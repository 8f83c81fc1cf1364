#include "platform/windows/webview2_loader.h"

#include <windows.h>

#include <string>
#include <utility>

#include "core/utf16_windows.h"

namespace cp::platform::windows {
namespace {

constexpr const wchar_t* kLoaderName = L"WebView2Loader.dll";

std::wstring executableFolder() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

bool isFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The system's text for a code and the code itself: the text alone is often
// too vague to look up, the code is what a support page lists.
std::string reason(unsigned long code) { return win::systemMessage(code) + "，代码 " + hexCode(code); }

}  // namespace

Result<void> createWebView2Environment(const std::wstring& userDataFolder,
                                       webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
                                       long* failureCode) {
  return createWebView2Environment(executableFolder() + kLoaderName, userDataFolder, handler, failureCode);
}

Result<void> createWebView2Environment(const std::wstring& loaderPath, const std::wstring& userDataFolder,
                                       webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
                                       long* failureCode) {
  auto failed = [failureCode](HRESULT code, std::string text) {
    if (failureCode != nullptr) *failureCode = code;
    return fail(std::move(text));
  };
  if (!isFile(loaderPath)) {
    const HRESULT missing = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    return failed(missing, "找不到 WebView2Loader.dll：它应与本程序放在同一文件夹，请重新安装本程序（代码 " +
                               hexCode(static_cast<unsigned long>(missing)) + "）");
  }
  // The loader's own folder first for anything it loads in turn; the
  // program's folder may be on no search path at all.
  HMODULE loader = LoadLibraryExW(loaderPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader == nullptr) {
    const HRESULT error = HRESULT_FROM_WIN32(GetLastError());
    return failed(error,
                  "无法加载 WebView2Loader.dll（" + reason(static_cast<unsigned long>(error)) + "），请重新安装本程序");
  }
  auto create = reinterpret_cast<webview2::CreateEnvironmentWithOptions>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr) {
    FreeLibrary(loader);
    return failed(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
                  "WebView2Loader.dll 不完整（缺少 CreateCoreWebView2EnvironmentWithOptions），请重新安装本程序");
  }
  // An empty folder leaves the choice to the runtime.
  const wchar_t* profile = userDataFolder.empty() ? nullptr : userDataFolder.c_str();
  const HRESULT hr = create(nullptr, profile, nullptr, handler);
  // The loader stays loaded for the run: the environment may call back into it.
  if (FAILED(hr)) return failed(hr, "无法启动 WebView2（" + reason(static_cast<unsigned long>(hr)) + "）");
  return {};
}

}  // namespace cp::platform::windows
