// The WebView2 backend of the desktop shell: the pieces of the other files of
// this folder put together behind platform::Shell.

#include "platform/shell.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/utf16_windows.h"
#include "platform/close_request.h"
#include "platform/webview2/com.h"
#include "platform/webview2/dialogs.h"
#include "platform/webview2/page_requests.h"
#include "platform/webview2/print.h"
#include "platform/webview2/ui_thread.h"
#include "platform/webview2/view_policy.h"
#include "platform/webview2/window.h"
#include "platform/windows/diagnosis.h"
#include "platform/windows/system_check.h"
#include "platform/windows/webview2_loader.h"

namespace cp::platform {

namespace {

using namespace cp::webview2;
using webview2::ComPtr;
using webview2::makeCallback;

// The first page comes from memory and shows in a second or two; a cold start
// of the browser on a slow, scanned disk takes longer, but never this long.
// Past it the start has failed, and a hidden window must not stay behind.
constexpr unsigned kFirstLoadLimitMs = 60'000;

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

// Why the run ended early: the operator's reason and the system's code.
struct Failure {
  std::string reason;
  HRESULT code = E_FAIL;
};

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

  void pageAgreesToClose() override {
    post([this] {
      if (close_.pageAgreed()) window_.destroy();
    });
  }

  std::vector<std::string> diagnosis() override { return windows::windowsDiagnosis(profileFolder()); }

  void showDiagnosisWritten(const std::string& text) override {
    MessageBoxW(nullptr, win::widen(text).c_str(), L"证书打印工具 - 诊断信息", MB_OK | MB_ICONINFORMATION);
  }

  Result<std::string> openFileDialog(const OpenFileOptions& options) override {
    return askOnUi([this, options] { return webview2::showOpenDialog(options, window_.handle()); });
  }

  Result<std::string> saveFileDialog(const SaveFileOptions& options) override {
    return askOnUi([this, options] { return webview2::showSaveDialog(options, window_.handle()); });
  }

  Result<std::string> chooseFolderDialog(const ports::FolderOptions& options) override {
    return askOnUi([this, options] { return webview2::showFolderDialog(options, window_.handle()); });
  }

  // The page's own print command: WebView2 opens its print dialog for the
  // page as it is, and lays it out under the page's print rules, its page
  // size rule included (paper size and zero margins), so the size passed here
  // is not needed.
  Result<void> printCurrentWindow(double, double) override {
    const bool handedOver = ui_ && ui_->ask(false, [this](bridge::Answer<bool> handed) {
      if (!view_ || !window_.isCurrent()) return handed(false);
      auto done = makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
          iid<ICoreWebView2ExecuteScriptCompletedHandler>(), [](HRESULT, LPCWSTR) { return S_OK; });
      handed(SUCCEEDED(view_->ExecuteScript(L"window.print();", done.get())));
    });
    if (!handedOver) return fail("无法获取当前窗口");
    return {};
  }

  // ---- Print jobs and PDF files: a hidden second web view (print.h).

  Result<PrintOutcome> printDocument(const PrintRequest& request) override {
    return runPrintJob([this, request](webview2::PrintJobs::Done done) {
      printJobs_->start(request, environment_.get(), window_.handle(), std::move(done));
    });
  }

  Result<PrintOutcome> choosePrinter(const ports::PrinterChoice& choice) override {
    return runPrintJob([this, choice](webview2::PrintJobs::Done done) {
      printJobs_->choosePrinter(choice, window_.handle(), std::move(done));
    });
  }

  bool writesPdf() const override { return true; }

  Result<void> writePdf(const PrintRequest& request, const std::string& path) override {
    Result<PrintOutcome> r = runPrintJob([this, request, path](webview2::PrintJobs::Done done) {
      printJobs_->startPdf(request, path, environment_.get(), window_.handle(), std::move(done));
    });
    if (!r) return fail(r.error());
    if (r->result == PrintResult::Cancelled) return fail("窗口已关闭");
    if (r->result == PrintResult::Failed) return fail(r->error);
    return {};
  }

 private:
  // Starts a job on the UI thread and waits for its end. A job the UI thread
  // never got to (the window closed first) counts as cancelled.
  template <class Start>
  Result<PrintOutcome> runPrintJob(Start start) {
    PrintOutcome cancelled;
    cancelled.result = PrintResult::Cancelled;
    if (!ui_) return cancelled;
    return ui_->ask<Result<PrintOutcome>>(cancelled, [this, start](bridge::Answer<Result<PrintOutcome>> answer) {
      if (closing_ || !printJobs_) return;  // dropped: the fallback, cancelled
      start(std::move(answer).shared());
    });
  }

  bool post(std::function<void()> fn) { return ui_ && ui_->post(std::move(fn)); }

  // Runs show on the UI thread and waits for the operator's answer. A dialog
  // asked for once the window has closed counts as cancelled.
  template <class Show>
  Result<std::string> askOnUi(Show show) {
    if (!ui_) return std::string();
    return ui_->ask<Result<std::string>>(std::string(), [this, show](bridge::Answer<Result<std::string>> answer) {
      if (!ui_->closing()) answer(show());  // else dropped: cancelled
    });
  }

  std::unique_ptr<webview2::PrintJobs> newPrintJobs() {
    return std::make_unique<webview2::PrintJobs>([this](std::function<void()> fn) { return post(std::move(fn)); });
  }
  void startWebView();
  bool askPageBeforeClosing();
  HRESULT onEnvironment(HRESULT hr, ICoreWebView2Environment* environment);
  HRESULT onController(HRESULT hr, ICoreWebView2Controller* controller);
  void onProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, HRESULT code);
  void askWayOn(bool browserGone);
  void closeWebView();
  void failRun(std::string reason, HRESULT code);
  void shutDown();

  const ShellOptions options_;
  std::optional<webview2::UiThread> ui_;
  std::optional<webview2::PageRequests> requests_;
  std::unique_ptr<webview2::PrintJobs> printJobs_;
  // Print jobs of a browser that is gone: answered, kept until exit, since
  // the runtime may still hold their handlers.
  std::vector<std::unique_ptr<webview2::PrintJobs>> retiredPrintJobs_;
  webview2::MainWindow window_;
  std::string startPath_ = "/";
  Color background_{255, 255, 255, 255};
  std::optional<Failure> failure_;
  // The window is closing: no new print job or box starts (the UI thread's
  // hand-off has its own flag for the workers' questions).
  std::atomic<bool> closing_{false};
  bool loaded_ = false;  // the first page has finished loading
  bool asking_ = false;  // the box after a failed browser process is open
  CloseRequest close_;

  // The UI thread's own.
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
};

Result<void> WebView2Shell::run(const WindowSettings& settings, const bridge::Router& router) {
  const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(co)) {
    windows::showStartFailure("无法初始化系统组件（COM）", co);
    return fail("无法初始化系统组件（COM，错误代码 " + windows::hexCode(static_cast<unsigned long>(co)) + "）");
  }
  ui_.emplace();
  requests_.emplace(router, *ui_);
  printJobs_ = newPrintJobs();
  startPath_ = settings.startPath.empty() ? "/" : settings.startPath;
  background_ =
      Color{settings.background.alpha, settings.background.red, settings.background.green, settings.background.blue};

  if (!window_.create(settings)) {
    failRun("无法创建主窗口", HRESULT_FROM_WIN32(GetLastError()));
  } else {
    window_.onResize = [this](RECT client) {
      if (controller_) controller_->put_Bounds(client);
    };
    window_.onMove = [this] {
      if (controller_) controller_->NotifyParentWindowPositionChanged();
    };
    window_.onFocus = [this] {
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    };
    window_.onWatchdog = [this] {
      failRun("页面在 " + std::to_string(kFirstLoadLimitMs / 1000) + " 秒内没有载入",
              HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    };
    window_.onDestroyed = [this] {
      ui_->stopAsking();
      closing_ = true;
      // A job in progress ends as cancelled: its worker gets an answer.
      if (printJobs_) printJobs_->cancelAll();
      // Releases the web view's handlers, which hold this shell.
      if (controller_) controller_->Close();
    };
    window_.onCloseRequested = [this] { return askPageBeforeClosing(); };
    window_.onCloseTimer = [this] {
      if (close_.answerTimedOut()) window_.destroy();
    };
    window_.startWatchdog(kFirstLoadLimitMs);
    startWebView();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  shutDown();
  Result<void> ran;
  if (failure_) {
    // Everything of the web view is closed by now: the box is all that is left of the run.
    windows::showStartFailure(failure_->reason, failure_->code);
    const std::string code = windows::hexCode(static_cast<unsigned long>(failure_->code));
    ran = fail(failure_->reason.find(code) != std::string::npos ? failure_->reason
                                                                : failure_->reason + "（错误代码 " + code + "）");
  }
  CoUninitialize();
  return ran;
}

// Unsaved edits are the page's to know: it is asked before the window goes.
bool WebView2Shell::askPageBeforeClosing() {
  switch (close_.closeButton(loaded_ && view_ && !asking_)) {
    case CloseRequest::Step::Close: return true;
    case CloseRequest::Step::Wait: return false;
    case CloseRequest::Step::AskPage: break;
  }
  auto answered = makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
      iid<ICoreWebView2ExecuteScriptCompletedHandler>(), [this](HRESULT hr, LPCWSTR json) {
        // The script's value as JSON: "true" or "false"; anything else is no answer.
        std::optional<bool> mayClose;
        if (SUCCEEDED(hr) && json != nullptr) {
          if (lstrcmpW(json, L"true") == 0) mayClose = true;
          if (lstrcmpW(json, L"false") == 0) mayClose = false;
        }
        window_.stopCloseTimer();
        if (close_.pageAnswered(mayClose)) window_.destroy();
        return S_OK;
      });
  if (FAILED(view_->ExecuteScript(win::widen(kCloseQuestionScript).c_str(), answered.get()))) {
    close_.pageAnswered(std::nullopt);
    return true;
  }
  window_.startCloseTimer(kCloseAnswerLimitMs);
  return false;
}

void WebView2Shell::startWebView() {
  auto created = makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      iid<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(),
      [this](HRESULT hr, ICoreWebView2Environment* environment) { return onEnvironment(hr, environment); });
  long code = E_FAIL;
  if (auto started = windows::createWebView2Environment(profileFolder(), created.get(), &code); !started) {
    failRun(started.error(), code);
  }
}

HRESULT WebView2Shell::onEnvironment(HRESULT hr, ICoreWebView2Environment* environment) {
  if (window_.handle() == nullptr) return S_OK;  // closed meanwhile
  if (FAILED(hr) || environment == nullptr) {
    failRun("WebView2 运行时拒绝创建浏览器环境", FAILED(hr) ? hr : E_POINTER);
    return S_OK;
  }
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  auto created = makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      iid<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(),
      [this](HRESULT result, ICoreWebView2Controller* controller) { return onController(result, controller); });
  if (HRESULT started = environment->CreateCoreWebView2Controller(window_.handle(), created.get()); FAILED(started)) {
    failRun("WebView2 运行时拒绝创建网页视图", started);
  }
  return S_OK;
}

HRESULT WebView2Shell::onController(HRESULT hr, ICoreWebView2Controller* controller) {
  if (FAILED(hr) || controller == nullptr) {
    failRun("WebView2 运行时拒绝创建网页视图", FAILED(hr) ? hr : E_POINTER);
    return S_OK;
  }
  if (window_.handle() == nullptr) return S_OK;  // closed meanwhile
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  if (HRESULT got = controller->get_CoreWebView2(view_.put()); FAILED(got) || !view_) {
    failRun("WebView2 运行时拒绝创建网页视图", FAILED(got) ? got : E_POINTER);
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
        loaded_ = true;
        window_.stopWatchdog();
        window_.show();
        return S_OK;
      });
  view_->add_NavigationCompleted(completed.get(), &token);
  auto processFailed = makeCallback<ICoreWebView2ProcessFailedEventHandler>(
      iid<ICoreWebView2ProcessFailedEventHandler>(), [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        // The process's own exit code where the runtime tells it.
        HRESULT code = HRESULT_FROM_WIN32(ERROR_PROCESS_ABORTED);
        int exitCode = 0;
        if (auto args2 =
                ComPtr<ICoreWebView2ProcessFailedEventArgs>::share(args).as<ICoreWebView2ProcessFailedEventArgs2>(
                    iid<ICoreWebView2ProcessFailedEventArgs2>());
            args2 && SUCCEEDED(args2->get_ExitCode(&exitCode)) && exitCode != 0) {
          code = static_cast<HRESULT>(exitCode);
        }
        onProcessFailed(kind, code);
        return S_OK;
      });
  view_->add_ProcessFailed(processFailed.get(), &token);

  RECT client{};
  GetClientRect(window_.handle(), &client);
  controller->put_Bounds(client);
  controller->put_IsVisible(TRUE);
  if (HRESULT navigated = view_->Navigate((origin + win::widen(startPath_)).c_str()); FAILED(navigated)) {
    failRun("无法载入程序的页面", navigated);
  }
  return S_OK;
}

void WebView2Shell::onProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, HRESULT code) {
  // The runtime starts its helpers again by itself (graphics, utilities,
  // frames); what it leaves to us is the browser and the page's own process.
  const bool browserGone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  const bool pageGone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  if (!browserGone && !pageGone) return;
  // A close under way that the page can no longer answer.
  if (close_.pageGone()) {
    window_.destroy();
    return;
  }
  // A job's hidden web view went with the browser: its worker gets an answer now.
  if (browserGone && printJobs_) printJobs_->cancelAll();
  if (!loaded_) {
    failRun(browserGone ? "WebView2 的浏览器进程意外退出" : "显示页面的 WebView2 进程意外退出", code);
    return;
  }
  if (asking_ || closing_) return;
  asking_ = true;
  // Not inside the runtime's event: the box runs a message loop of its own.
  post([this, browserGone] { askWayOn(browserGone); });
}

void WebView2Shell::askWayOn(bool browserGone) {
  if (closing_ || window_.handle() == nullptr) return;
  const wchar_t* what =
      browserGone ? L"显示页面的 WebView2 浏览器进程意外退出了。" : L"页面停止了响应，或显示它的进程意外退出了。";
  const std::wstring text = std::wstring(what) +
                            L"\n\n模板和设置在修改时已经保存，不会丢失。\n\n"
                            L"选择“重试”重新载入页面，选择“取消”退出程序。";
  const int chosen =
      MessageBoxW(window_.handle(), text.c_str(), L"证书打印工具", MB_RETRYCANCEL | MB_ICONWARNING | MB_SETFOREGROUND);
  asking_ = false;
  if (closing_ || window_.handle() == nullptr) return;
  if (chosen != IDRETRY) {
    DestroyWindow(window_.handle());
  } else if (browserGone) {
    // The browser is gone with everything it held: a new one, as at start.
    closeWebView();
    retiredPrintJobs_.push_back(std::exchange(printJobs_, newPrintJobs()));
    startWebView();
  } else if (view_) {
    view_->Reload();
  }
}

void WebView2Shell::closeWebView() {
  if (controller_) controller_->Close();
  view_.reset();
  controller_.reset();
  environment_.reset();
}

void WebView2Shell::failRun(std::string reason, HRESULT code) {
  // What fails once the window is closing is part of closing, not a failed start.
  if (closing_ && !failure_) return;
  if (!failure_) failure_ = Failure{std::move(reason), code};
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
  if (ui_) ui_->stopAsking();
  closing_ = true;
  if (printJobs_) printJobs_->cancelAll();
  if (requests_) requests_->drain(failure_ ? 1 : 0);
  closeWebView();
  if (ui_) ui_->close();
}

}  // namespace

std::unique_ptr<Shell> createShell(const ShellOptions& options) { return std::make_unique<WebView2Shell>(options); }

}  // namespace cp::platform
