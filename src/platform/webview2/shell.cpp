// The WebView2 backend of the desktop shell: the pieces of the other files of
// this folder put together behind platform::Shell.

#include "platform/shell.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/utf16_windows.h"
#include "platform/webview2/com.h"
#include "platform/webview2/dialogs.h"
#include "platform/webview2/page_requests.h"
#include "platform/webview2/print_refused.h"
#include "platform/webview2/ui_thread.h"
#include "platform/webview2/view_policy.h"
#include "platform/webview2/window.h"
#include "platform/webview2/workers.h"
#include "platform/windows/system_check.h"
#include "platform/windows/webview2_loader.h"

namespace cp::platform {

namespace {

using namespace cp::webview2;
using webview2::ComPtr;
using webview2::makeCallback;

// Calls still running when the window closes (a network call has a 10 s
// time-out) get this long to finish before the process ends.
constexpr auto kShutdownGrace = std::chrono::seconds(12);

// An answer that a worker waits for while the UI thread works it out. Never
// given (the UI thread stopped before it ran): the fallback.
template <class T>
class Answer {
 public:
  explicit Answer(T fallback) : fallback_(std::move(fallback)) {}
  ~Answer() { give(std::move(fallback_)); }
  void give(T value) {
    if (given_) return;
    given_ = true;
    promise_.set_value(std::move(value));
  }
  std::future<T> future() { return promise_.get_future(); }

 private:
  T fallback_;
  std::promise<T> promise_;
  bool given_ = false;
};

// The profile of the web view (cookies, cache): under the user's local
// application data, never beside the program, whose folder may be read-only.
std::wstring profileFolder() {
  PWSTR base = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base)) && base != nullptr) {
    folder = std::wstring(base) + L"\\certificate-printer\\WebView2";
  }
  CoTaskMemFree(base);
  return folder;
}

std::string failureText(const char* what, HRESULT hr) {
  return std::string(what) + "（" + win::systemMessage(static_cast<DWORD>(hr)) + "）";
}

class WebView2Shell final : public Shell {
 public:
  explicit WebView2Shell(ShellOptions options) : options_(std::move(options)) {}

  Result<void> checkSystemSupport() override { return windows::checkSystemSupport(); }

  void showSystemError(const std::string& error) override { windows::showSystemError(error); }

  Result<void> run(const WindowSettings& settings, const bridge::Router& router) override;

  void dispatch(std::function<void()> fn) override { post(std::move(fn)); }

  bool openAddress(const std::string& url) override {
    if (!bridge::isBrowsableAddress(url)) return false;
    // Failures are not shown: the page does not wait for this.
    return post([url] { ShellExecuteW(nullptr, L"open", win::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL); });
  }

  Result<std::string> openFileDialog(const ports::OpenFileOptions& options) override {
    return askOnUi([options] { return webview2::showOpenDialog(options); });
  }

  Result<std::string> saveFileDialog(const ports::SaveFileOptions& options) override {
    return askOnUi([options] { return webview2::showSaveDialog(options); });
  }

  // The page's own print command: WebView2 opens its print dialog for the
  // page as it is, and lays it out under the page's print rules, its page
  // size rule included (paper size and zero margins), so the size passed here
  // is not needed.
  Result<void> printCurrentWindow(double, double) override {
    auto answer = std::make_shared<Answer<bool>>(false);
    auto handedOver = answer->future();
    post([this, answer] {
      if (!view_ || !window_.isCurrent()) return answer->give(false);
      auto done = makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
          iid<ICoreWebView2ExecuteScriptCompletedHandler>(), [](HRESULT, LPCWSTR) { return S_OK; });
      answer->give(SUCCEEDED(view_->ExecuteScript(L"window.print();", done.get())));
    });
    if (!handedOver.get()) return fail("无法获取当前窗口");
    return {};
  }

  // Not yet on this backend: refused in print_refused.cpp.
  Result<ports::PrintOutcome> printDocument(const ports::PrintRequest& request) override {
    return webview2::refusePrintDocument(request);
  }
  bool writesPdf() const override { return webview2::writesPdf(); }
  Result<void> writePdf(const ports::PrintRequest& request, const std::string& path) override {
    return webview2::refuseWritePdf(request, path);
  }

 private:
  bool post(std::function<void()> fn) { return ui_ && ui_->post(std::move(fn)); }

  // Runs show on the UI thread and waits for the operator's answer. A dialog
  // asked for once the window has closed counts as cancelled.
  template <class Show>
  Result<std::string> askOnUi(Show show) {
    auto answer = std::make_shared<Answer<Result<std::string>>>(std::string());
    auto result = answer->future();
    post([this, answer, show] {
      if (!closing_) answer->give(show());
    });
    return result.get();
  }

  HRESULT onEnvironment(HRESULT hr, ICoreWebView2Environment* environment);
  HRESULT onController(HRESULT hr, ICoreWebView2Controller* controller);
  void failRun(std::string text);
  void shutDown();

  const ShellOptions options_;
  std::optional<webview2::UiThread> ui_;
  webview2::ThreadPerRequest workers_;
  std::optional<webview2::PageRequests> requests_;
  webview2::MainWindow window_;
  std::string startPath_ = "/";
  Color background_{255, 255, 255, 255};
  std::string failure_;
  std::atomic<bool> closing_{false};

  // The UI thread's own.
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
};

Result<void> WebView2Shell::run(const WindowSettings& settings, const bridge::Router& router) {
  const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(co)) return fail(failureText("无法创建主窗口", co));
  ui_.emplace();
  requests_.emplace(router, *ui_, workers_);
  startPath_ = settings.startPath.empty() ? "/" : settings.startPath;
  background_ =
      Color{settings.background.alpha, settings.background.red, settings.background.green, settings.background.blue};

  Result<void> ran;
  if (!window_.create(settings)) {
    ran = fail(failureText("无法创建主窗口", HRESULT_FROM_WIN32(GetLastError())));
  } else {
    window_.onResize = [this](RECT client) {
      if (controller_) controller_->put_Bounds(client);
    };
    window_.onMove = [this] {
      if (controller_) controller_->NotifyParentWindowPositionChanged();
    };
    window_.onDestroyed = [this] {
      closing_ = true;
      // Releases the web view's handlers, which hold this shell.
      if (controller_) controller_->Close();
    };
    auto created = makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        iid<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(),
        [this](HRESULT hr, ICoreWebView2Environment* environment) { return onEnvironment(hr, environment); });
    if (auto started = windows::createWebView2Environment(profileFolder(), created.get()); !started) {
      ran = fail(started.error());
    } else {
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (!failure_.empty()) ran = fail(failure_);
    }
  }
  shutDown();
  CoUninitialize();
  return ran;
}

HRESULT WebView2Shell::onEnvironment(HRESULT hr, ICoreWebView2Environment* environment) {
  if (FAILED(hr) || environment == nullptr) {
    failRun(failureText("无法启动 WebView2", FAILED(hr) ? hr : E_POINTER));
    return S_OK;
  }
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  auto created = makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      iid<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(),
      [this](HRESULT result, ICoreWebView2Controller* controller) { return onController(result, controller); });
  if (HRESULT started = environment->CreateCoreWebView2Controller(window_.handle(), created.get()); FAILED(started)) {
    failRun(failureText("无法创建 WebView2", started));
  }
  return S_OK;
}

HRESULT WebView2Shell::onController(HRESULT hr, ICoreWebView2Controller* controller) {
  if (FAILED(hr) || controller == nullptr) {
    failRun(failureText("无法创建 WebView2", FAILED(hr) ? hr : E_POINTER));
    return S_OK;
  }
  if (window_.handle() == nullptr) return S_OK;  // closed meanwhile
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  if (HRESULT got = controller->get_CoreWebView2(view_.put()); FAILED(got) || !view_) {
    failRun(failureText("无法创建 WebView2", FAILED(got) ? got : E_POINTER));
    return S_OK;
  }
  webview2::applyViewSettings(controller, view_.get(), background_);

  auto scriptAdded = makeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      iid<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(), [](HRESULT, LPCWSTR) { return S_OK; });
  view_->AddScriptToExecuteOnDocumentCreated(webview2::kContextMenuRule, scriptAdded.get());

  EventRegistrationToken token{};
  auto starting = makeCallback<ICoreWebView2NavigationStartingEventHandler>(
      iid<ICoreWebView2NavigationStartingEventHandler>(),
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        webview2::CoText uri;
        if (SUCCEEDED(args->get_Uri(uri.put())) && !webview2::mayNavigateTo(uri.get())) args->put_Cancel(TRUE);
        return S_OK;
      });
  view_->add_NavigationStarting(starting.get(), &token);
  auto newWindow = makeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
      iid<ICoreWebView2NewWindowRequestedEventHandler>(),
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);  // no second window; the page opens addresses through the host
        return S_OK;
      });
  view_->add_NewWindowRequested(newWindow.get(), &token);

  const std::wstring origin = win::widen(webview2::kOrigin);
  view_->AddWebResourceRequestedFilter((origin + L"/*").c_str(), kResourceAll);
  auto requested = makeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
      iid<ICoreWebView2WebResourceRequestedEventHandler>(),
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return requests_->onRequest(environment_.get(), args);
      });
  view_->add_WebResourceRequested(requested.get(), &token);
  // Shown when the first load has finished, whether or not it succeeded.
  auto completed = makeCallback<ICoreWebView2NavigationCompletedEventHandler>(
      iid<ICoreWebView2NavigationCompletedEventHandler>(),
      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
        window_.show();
        return S_OK;
      });
  view_->add_NavigationCompleted(completed.get(), &token);

  RECT client{};
  GetClientRect(window_.handle(), &client);
  controller->put_Bounds(client);
  controller->put_IsVisible(TRUE);
  if (HRESULT navigated = view_->Navigate((origin + win::widen(startPath_)).c_str()); FAILED(navigated)) {
    window_.show();  // nothing will load: the window shows its background
  }
  return S_OK;
}

void WebView2Shell::failRun(std::string text) {
  if (failure_.empty()) failure_ = std::move(text);
  if (window_.handle() != nullptr) {
    DestroyWindow(window_.handle());
  } else {
    PostQuitMessage(1);
  }
}

void WebView2Shell::shutDown() {
  // Workers still running must not wait for a UI loop that is gone: dialogs
  // asked for from now on count as cancelled, and the loop keeps finishing
  // the answers of requests in flight.
  closing_ = true;
  const auto deadline = std::chrono::steady_clock::now() + kShutdownGrace;
  while (requests_ && requests_->inFlight() > 0 && std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  view_.reset();
  controller_.reset();
  environment_.reset();
  if (ui_) ui_->close();
}

}  // namespace

std::unique_ptr<Shell> createShell(const ShellOptions& options) { return std::make_unique<WebView2Shell>(options); }

}  // namespace cp::platform
