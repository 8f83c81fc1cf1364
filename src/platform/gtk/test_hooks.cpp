#include "platform/gtk/test_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/owned.h"
#include "platform/gtk/pdf_files.h"
#include "platform/gtk/print_destination.h"
#include "platform/gtk/run_settings.h"
#include "platform/print_to_files.h"

namespace cp::platform::gtk {

namespace {

using ViewSource = std::function<WebKitWebView*()>;

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer source) {
  Owned<WebKitApplicationInfo> info = own(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "certificate-printer");
  webkit_application_info_set_version(info.get(), 0, 1, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                     return (*static_cast<ViewSource*>(s))();
                   }),
                   source);
}

}  // namespace

void allowAutomation(WebKitWebContext* context, std::function<WebKitWebView*()> view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Lives as long as the context: the handler is dropped with it.
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(onAutomationStarted), new ViewSource(std::move(view)),
      [](gpointer p, GClosure*) { delete static_cast<ViewSource*>(p); }, GConnectFlags(0));
}

namespace {

// Jobs written as PDF files beside path, and noted in a log beside it
// (printed.pdf -> printed-jobs.log), one line per job: "<file name>\tdialog"
// or "<file name>\tno dialog", whether the print dialog would have been
// shown for it.
class PrintToFiles final : public PrintDestination {
 public:
  explicit PrintToFiles(std::string path) : path_(std::move(path)) {}

  // A view driven by WebDriver ignores window.print(): the view is printed
  // directly, through the same handler as the page's own command.
  void printPage(WebKitWebView* view, GtkPageSetup* page) override {
    Owned<WebKitPrintOperation> operation = own(webkit_print_operation_new(view));
    webkit_print_operation_set_page_setup(operation.get(), page);
    takePagePrint(operation.get());
  }

  bool takePagePrint(WebKitPrintOperation* operation) override {
    print(operation, path_);
    return true;
  }

  std::optional<RunSettings> choose(const RunSettings*, GtkPageSetup* page, GtkWindow*) override {
    return firstJob(page, true);
  }

  // The one printer there is the one this destination is named as.
  std::optional<RunSettings> select(const std::string& printer, const RunSettings*, GtkPageSetup* page) override {
    if (printer != name()) return std::nullopt;
    return firstJob(page, false);
  }

  Owned<GtkPrintSettings> laterJob(GtkPrintSettings* kept, int number) override {
    Owned<GtkPrintSettings> settings = own(gtk_print_settings_copy(kept));
    const std::string file = numberedFile(path_, number);
    Owned<gchar> uri = own(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    record(file, false);
    return settings;
  }

 private:
  // The printer's name as a print dialog would give it: CP_TEST_PRINTER_NAME
  // when set, so that a test can stand for a printer of its choice, or
  // "Print to File".
  static std::string name() {
    const char* named = std::getenv("CP_TEST_PRINTER_NAME");
    return named && *named ? named : "Print to File";
  }

  std::optional<RunSettings> firstJob(GtkPageSetup* page, bool dialog) const {
    const std::string file = numberedFile(path_, 1);
    Result<Owned<GtkPrintSettings>> settings = pdfFileSettings(file);
    if (!settings) return std::nullopt;
    record(file, dialog);
    RunSettings run = keepForRun(settings->get(), page);
    run.printer = name();
    return run;
  }

  static void print(WebKitPrintOperation* operation, const std::string& file) {
    if (Result<Owned<GtkPrintSettings>> settings = pdfFileSettings(file)) {
      webkit_print_operation_set_print_settings(operation, settings->get());
    }
    webkit_print_operation_print(operation);
  }

  void record(const std::string& file, bool dialog) const {
    const size_t dot = path_.find_last_of('.');
    const std::string log = path_.substr(0, dot) + "-jobs.log";
    const size_t slash = file.find_last_of('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (std::FILE* f = std::fopen(log.c_str(), "a")) {
      std::fprintf(f, "%s\t%s\n", name.c_str(), dialog ? "dialog" : "no dialog");
      std::fclose(f);
    }
  }

  std::string path_;
};

}  // namespace

}  // namespace cp::platform::gtk

namespace cp::platform {

std::shared_ptr<PrintDestination> printToFiles(const std::string& path) {
  return std::make_shared<gtk::PrintToFiles>(path);
}

}  // namespace cp::platform
