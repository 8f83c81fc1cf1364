#include "platform/windows/webview2_loader.h"

#include <shlobj.h>
#include <windows.h>

#include "core/utf16_windows.h"

namespace cp::platform::windows {
namespace {

// The runtime's client library exports this function, which the SDK's loader
// calls after finding the runtime. Microsoft documents the loader's export,
// not this one; its parameters (check for a running instance, runtime kind,
// profile folder, options, handler) are those the loader is known to pass.
// The one step here that only a Windows machine with the runtime can confirm.
using CreateEnvironmentInternal = HRESULT(STDAPICALLTYPE*)(
    BOOL checkRunningInstance, int runtimeKind, LPCWSTR userDataFolder, IUnknown* environmentOptions,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
constexpr int kInstalledRuntime = 0;

std::wstring knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) out = path;
  CoTaskMemFree(path);
  return out;
}

bool isFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring executableFolder() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::string hresultText(HRESULT hr) { return win::systemMessage(static_cast<unsigned long>(hr)); }

}  // namespace

std::vector<std::wstring> webview2ClientCandidates(RegistryRoot root, const std::string& version,
                                                   const std::wstring& clientStateFolder,
                                                   const std::vector<std::wstring>& machineFolders,
                                                   const std::wstring& userFolder) {
  const std::wstring client = L"\\x64\\EmbeddedBrowserWebView.dll";
  std::vector<std::wstring> out;
  if (!clientStateFolder.empty()) out.push_back(clientStateFolder + client);
  if (version.empty()) return out;
  const std::wstring tail = L"\\Microsoft\\EdgeWebView\\Application\\" + win::widen(version) + L"\\EBWebView" + client;
  if (root == RegistryRoot::LocalMachine) {
    for (const std::wstring& folder : machineFolders) {
      if (!folder.empty()) out.push_back(folder + tail);
    }
  } else if (!userFolder.empty()) {
    out.push_back(userFolder + tail);
  }
  return out;
}

Result<void> createWebView2Environment(const std::wstring& userDataFolder,
                                       webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // An empty folder leaves the choice to the runtime.
  const wchar_t* profile = userDataFolder.empty() ? nullptr : userDataFolder.c_str();
  const std::wstring besideUs = executableFolder() + L"WebView2Loader.dll";
  if (isFile(besideUs)) {
    if (HMODULE loader = LoadLibraryW(besideUs.c_str())) {
      auto create = reinterpret_cast<webview2::CreateEnvironmentWithOptions>(
          reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
      if (create != nullptr) {
        HRESULT hr = create(nullptr, profile, nullptr, handler);
        if (SUCCEEDED(hr)) return {};
        return fail("无法启动 WebView2（" + hresultText(hr) + "）");
      }
    }
  }

  const std::vector<std::wstring> machineFolders = {knownFolder(FOLDERID_ProgramFilesX86),
                                                    knownFolder(FOLDERID_ProgramFiles)};
  const std::wstring userFolder = knownFolder(FOLDERID_LocalAppData);
  std::string lastError = "未找到 WebView2 运行时的组件";
  for (const RegistryLocation& at : webview2RuntimeLocations()) {
    const std::string version = webview2Version(at.root, at.keyPath);
    if (version.empty()) continue;
    std::string stateKey = at.keyPath;
    stateKey.replace(stateKey.find("\\Clients\\"), 9, "\\ClientState\\");
    const std::wstring recorded = win::widen(registryString(at.root, stateKey, L"EBWebView"));
    for (const std::wstring& dll : webview2ClientCandidates(at.root, version, recorded, machineFolders, userFolder)) {
      if (!isFile(dll)) continue;
      HMODULE client = LoadLibraryW(dll.c_str());
      if (client == nullptr) {
        lastError = "无法加载 WebView2 运行时（" + win::systemMessage(GetLastError()) + "）";
        continue;
      }
      auto create = reinterpret_cast<CreateEnvironmentInternal>(
          reinterpret_cast<void*>(GetProcAddress(client, "CreateWebViewEnvironmentWithOptionsInternal")));
      if (create == nullptr) {
        FreeLibrary(client);
        continue;
      }
      HRESULT hr = create(TRUE, kInstalledRuntime, profile, nullptr, handler);
      if (SUCCEEDED(hr)) return {};  // the library stays loaded for the run
      lastError = "无法启动 WebView2（" + hresultText(hr) + "）";
    }
  }
  return fail(lastError);
}

}  // namespace cp::platform::windows
