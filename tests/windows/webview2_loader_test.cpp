// Finding the WebView2 runtime's client library. Wine has no runtime, so the
// environment itself is never created here: only the search and its failure.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows/webview2_loader.h"

namespace cp::platform::windows {
namespace {

TEST(WebView2Loader, CandidatesFollowTheKeyThatNamedTheVersion) {
  const std::vector<std::wstring> machine = {L"C:\\Program Files (x86)", L"C:\\Program Files"};
  const std::wstring user = L"C:\\Users\\李雷\\AppData\\Local";
  const std::wstring tail =
      L"\\Microsoft\\EdgeWebView\\Application\\120.0.1\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  struct Case {
    RegistryRoot root;
    std::string version;
    std::wstring recorded;
    std::vector<std::wstring> expected;
  };
  const std::vector<Case> cases = {
      {RegistryRoot::LocalMachine, "120.0.1", L"", {machine[0] + tail, machine[1] + tail}},
      {RegistryRoot::CurrentUser, "120.0.1", L"", {user + tail}},
      {RegistryRoot::LocalMachine,
       "120.0.1",
       L"D:\\WV\\EBWebView",
       {L"D:\\WV\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", machine[0] + tail, machine[1] + tail}},
      {RegistryRoot::CurrentUser, "", L"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(webview2ClientCandidates(c.root, c.version, c.recorded, machine, user), c.expected) << c.version;
  }
}

// A COM object: released, never deleted through its interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CountingHandler final : public webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  int calls = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT, webview2::ICoreWebView2Environment*) override {
    ++calls;
    return S_OK;
  }
};
#pragma GCC diagnostic pop

// A version in the registry is not enough: without the runtime's files the
// loader says so instead of crashing or waiting for a handler that never comes.
TEST(WebView2Loader, FailsWithAMessageWhenTheRuntimesFilesAreMissing) {
  const RegistryLocation user = webview2RuntimeLocations()[2];
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", 0,
                            nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t version[] = L"120.0.1";
  RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
  RegCloseKey(key);
  ASSERT_EQ(webview2Version(user.root, user.keyPath), "120.0.1");

  CountingHandler handler;
  Result<void> r = createWebView2Environment(L"C:\\profile", &handler);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "未找到 WebView2 运行时的组件");
  EXPECT_EQ(handler.calls, 0);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate");
}

}  // namespace
}  // namespace cp::platform::windows
