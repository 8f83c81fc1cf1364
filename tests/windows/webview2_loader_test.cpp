// The environment is created through Microsoft's WebView2Loader.dll (the
// SDK's own copy, beside the test programs). Wine has no WebView2 runtime, so
// the real loader's call fails here: what is tested is that every way it can
// fail ends in a reason with the system's code, never in a crash or a handler
// that is never called while the program waits.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/windows/system_check.h"
#include "platform/windows/webview2_loader.h"

namespace cp::platform::windows {
namespace {

namespace fs = std::filesystem;

fs::path besideThisProgram(const wchar_t* name) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / name;
}

// A COM object: released, never deleted through its interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CountingHandler final : public webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  int calls = 0;
  HRESULT lastError = S_OK;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment*) override {
    ++calls;
    lastError = error;
    return S_OK;
  }
};
#pragma GCC diagnostic pop

void pumpFor(DWORD milliseconds) {
  const DWORD until = GetTickCount() + milliseconds;
  while (static_cast<LONG>(until - GetTickCount()) > 0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void setUserRuntimeVersion(const wchar_t* pv) {
  const std::wstring key = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  if (pv == nullptr) {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate");
    return;
  }
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(handle, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(pv),
                 static_cast<DWORD>((wcslen(pv) + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

TEST(WebView2Loader, TheSdksLoaderIsBesideThePrograms) {
  ASSERT_TRUE(fs::is_regular_file(besideThisProgram(L"WebView2Loader.dll")));
  HMODULE loader = LoadLibraryW(besideThisProgram(L"WebView2Loader.dll").c_str());
  ASSERT_NE(loader, nullptr) << GetLastError();
  EXPECT_NE(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions"), nullptr);
  FreeLibrary(loader);
}

// The real loader with a runtime recorded in the registry but none installed
// (as on a machine whose runtime was removed by hand): the call is refused
// and the reason names the system's code.
TEST(WebView2Loader, TheRealLoaderWithoutARuntimeFailsWithItsReason) {
  setUserRuntimeVersion(L"120.0.2210.91");
  CountingHandler handler;
  Result<void> r = createWebView2Environment(besideThisProgram(L"WebView2Loader.dll").wstring(), L"", &handler);
  pumpFor(500);
  setUserRuntimeVersion(nullptr);
  // Not found: the runtime the registry names is not on the disk.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("无法启动 WebView2（", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("代码 0x80070002"), std::string::npos) << r.error();
  EXPECT_EQ(handler.calls, 0);
}

TEST(WebView2Loader, AMissingOrBrokenLoaderIsAReasonNotACrash) {
  const fs::path folder = fs::temp_directory_path() / (L"加载器 " + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(folder);
  const fs::path broken = folder / L"WebView2Loader.dll";
  std::ofstream(broken, std::ios::binary) << "MZ this is no program";
  struct Case {
    fs::path loader;
    std::string starts;
    std::string code;
  };
  const Case cases[] = {
      {folder / L"missing" / L"WebView2Loader.dll", "找不到 WebView2Loader.dll", "0x8007007E"},
      {broken, "无法加载 WebView2Loader.dll（", "0x800700"},
  };
  for (const Case& c : cases) {
    CountingHandler handler;
    Result<void> r = createWebView2Environment(c.loader.wstring(), L"", &handler);
    ASSERT_FALSE(r.ok()) << c.starts;
    EXPECT_EQ(r.error().rfind(c.starts, 0), 0u) << r.error();
    EXPECT_NE(r.error().find(c.code), std::string::npos) << r.error();
    EXPECT_EQ(handler.calls, 0);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace cp::platform::windows
