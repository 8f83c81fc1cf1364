// The GTK 3 + WebKitGTK 4.1 backend of the desktop shell: the pieces of the
// other files of this folder put together behind platform::Shell.

#include "platform/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/close_request.h"
#include "platform/gtk/dialogs.h"
#include "platform/gtk/owned.h"
#include "platform/gtk/print.h"
#include "platform/gtk/print_destination.h"
#include "platform/gtk/print_jobs.h"
#include "platform/gtk/scheme.h"
#include "platform/gtk/test_hooks.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/window.h"
#include "platform/gtk/workarounds.h"

namespace cp::platform {

namespace {

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellOptions options)
      : options_(std::move(options)),
        destination_(options_.printDestination ? options_.printDestination
                                               : std::shared_ptr<PrintDestination>(gtk::systemPrinters())),
        printer_(*destination_),
        printJobs_(*destination_) {}

  Result<void> checkSystemSupport() override {
    // WebKitGTK is linked into the program: if it were missing, the program
    // would not have started.
    return {};
  }

  void showSystemError(const std::string& error) override {
    gtk::showMessageBox("无法启动", "当前系统缺少 WebKitGTK 4.1 运行库，本程序无法运行。\n\n" + error +
                                        "\n\n请通过系统的软件包管理器安装 libwebkit2gtk-4.1 后重试。");
  }

  Result<void> run(const WindowSettings& settings, const bridge::Router& router) override;

  void dispatch(std::function<void()> fn) override { gtk::runOnUiThread(std::move(fn)); }

  bool openAddress(const std::string& url) override {
    if (!bridge::isBrowsableAddress(url)) return false;
    dispatch([url] {
      // Failures are not shown: the page does not wait for this.
      GError* error = nullptr;
      g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
      gtk::Owned<GError> ignored = gtk::own(error);
    });
    return true;
  }

  void pageAgreesToClose() override {
    dispatch([this] {
      if (close_.pageAgreed()) window_.close();
    });
  }

  std::vector<std::string> diagnosis() override {
    return {
        "WebKitGTK 版本：" + std::to_string(webkit_get_major_version()) + "." +
            std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version()),
        "GTK 版本：" + std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) + "." +
            std::to_string(gtk_get_micro_version()),
    };
  }

  // Whoever can pass an option to the program is at a terminal.
  void showDiagnosisWritten(const std::string& text) override { std::printf("%s\n", text.c_str()); }

  Result<std::string> openFileDialog(const ports::OpenFileOptions& options) override { return dialogs_.open(options); }

  Result<std::string> saveFileDialog(const ports::SaveFileOptions& options) override { return dialogs_.save(options); }

  Result<std::string> chooseFolderDialog(const ports::FolderOptions& options) override {
    return dialogs_.folder(options);
  }

  Result<void> printCurrentWindow(double paperWidthMm, double paperHeightMm) override {
    const bool handedOver = gtk::askUiThread(false, [&](bridge::Answer<bool> handed) {
      // Only the main window shows a web view.
      WebKitWebView* view = window_.view();
      if (!view || !window_.isCurrent()) return handed(false);
      printer_.print(view, paperWidthMm, paperHeightMm);
      handed(true);
    });
    if (!handedOver) return fail("无法获取当前窗口");
    return {};
  }

  Result<ports::PrintOutcome> printDocument(const ports::PrintRequest& request) override {
    return runPrintJob([&](WebKitWebContext* context, gtk::PrintJobs::Done done) {
      printJobs_.start(request, context, window_.window(), std::move(done));
    });
  }

  Result<ports::PrintOutcome> choosePrinter(const ports::PrinterChoice& choice) override {
    return runPrintJob([&](WebKitWebContext*, gtk::PrintJobs::Done done) {
      printJobs_.choosePrinter(choice, window_.window(), std::move(done));
    });
  }

  bool writesPdf() const override { return true; }

  Result<void> writePdf(const ports::PrintRequest& request, const std::string& path) override {
    Result<ports::PrintOutcome> r = runPrintJob([&](WebKitWebContext* context, gtk::PrintJobs::Done done) {
      printJobs_.startPdf(request, path, context, std::move(done));
    });
    if (!r) return fail(r.error());
    if (r->result == ports::PrintResult::Cancelled) return fail("窗口已关闭");
    if (r->result == ports::PrintResult::Failed) return fail(r->error);
    return {};
  }

 private:
  void shutDown();
  bool askPageBeforeClosing();
  void stopCloseTimer();
  static void onCloseAnswer(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean onCloseAnswerLate(gpointer self);

  // Starts a job of printJobs_ on the UI thread with the page's web context
  // and waits for it to end; `start` hands it over with the callback to call.
  // A job that never got to the UI thread, or whose end was never told,
  // counts as cancelled, as one the closing window ends does.
  template <class Start>
  Result<ports::PrintOutcome> runPrintJob(Start start) {
    ports::PrintOutcome cancelled;
    cancelled.result = ports::PrintResult::Cancelled;
    return gtk::askUiThread<Result<ports::PrintOutcome>>(
        cancelled, [&](bridge::Answer<Result<ports::PrintOutcome>> finished) {
          WebKitWebView* view = window_.view();
          if (!view) return finished(fail("无法获取当前窗口"));
          start(webkit_web_view_get_context(view), std::move(finished).shared());
        });
  }

  const ShellOptions options_;
  const std::shared_ptr<PrintDestination> destination_;
  std::optional<gtk::SchemeHandler> scheme_;
  gtk::MainWindow window_;
  gtk::FileDialogs dialogs_;
  gtk::Printer printer_;
  gtk::PrintJobs printJobs_;
  CloseRequest close_;
  guint closeTimer_ = 0;
};

// Unsaved edits are the page's to know: it is asked before the window goes.
bool GtkShell::askPageBeforeClosing() {
  switch (close_.closeButton(window_.pageShown())) {
    case CloseRequest::Step::Close: return true;
    case CloseRequest::Step::Wait: return false;
    case CloseRequest::Step::AskPage: break;
  }
  webkit_web_view_evaluate_javascript(window_.view(), kCloseQuestionScript, -1, nullptr, nullptr, nullptr,
                                      onCloseAnswer, this);
  closeTimer_ = g_timeout_add(kCloseAnswerLimitMs, onCloseAnswerLate, this);
  return false;
}

void GtkShell::stopCloseTimer() {
  if (closeTimer_ != 0) g_source_remove(closeTimer_);
  closeTimer_ = 0;
}

void GtkShell::onCloseAnswer(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  gtk::Owned<JSCValue> value =
      gtk::own(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  gtk::Owned<GError> failed = gtk::own(error);
  std::optional<bool> mayClose;
  if (value && jsc_value_is_boolean(value.get())) mayClose = jsc_value_to_boolean(value.get()) != FALSE;
  auto* shell = static_cast<GtkShell*>(self);
  shell->stopCloseTimer();
  if (shell->close_.pageAnswered(mayClose)) shell->window_.close();
}

gboolean GtkShell::onCloseAnswerLate(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->closeTimer_ = 0;
  if (shell->close_.answerTimedOut()) shell->window_.close();
  return G_SOURCE_REMOVE;
}

Result<void> GtkShell::run(const WindowSettings& settings, const bridge::Router& router) {
  gtk::avoidBlankWindowOnDmabufStacks();
  if (!gtk_init_check(nullptr, nullptr)) return fail("无法创建主窗口：无法连接到显示服务器");

  scheme_.emplace(router);
  gtk::Owned<WebKitWebContext> context = gtk::own(webkit_web_context_new_ephemeral());  // the view holds it
  scheme_->registerOn(context.get());
  if (options_.automation) gtk::allowAutomation(context.get(), [this] { return window_.view(); });

  window_.build(settings, context.get(), options_.automation);
  window_.onCloseRequested = [this] { return askPageBeforeClosing(); };
  window_.onPageGone = [this] {
    stopCloseTimer();
    if (close_.pageGone()) window_.close();
  };
  printer_.attach(window_.view());
  window_.load(std::string(gtk::kOrigin) + (settings.startPath.empty() ? "/" : settings.startPath));
  gtk_main();
  shutDown();
  return {};
}

void GtkShell::shutDown() {
  // Workers still running must not wait for a UI thread that is gone: open
  // dialogs and print jobs count as cancelled, nothing new is asked, and the
  // loop keeps finishing the answers in flight.
  gtk::uiClosing = true;
  stopCloseTimer();
  dialogs_.cancelAll();
  printJobs_.cancelAll();
  scheme_->drain();
  gtk::closeUiThread();
}

}  // namespace

std::unique_ptr<Shell> createShell(const ShellOptions& options) { return std::make_unique<GtkShell>(options); }

}  // namespace cp::platform
