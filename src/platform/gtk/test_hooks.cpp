#include "platform/gtk/test_hooks.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/gtk/owned.h"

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

bool printsWithoutThePage(const ShellOptions& options) { return options.automation && !options.printToFile.empty(); }

void printToFile(WebKitPrintOperation* operation, const std::string& path) {
  webkit_print_operation_set_print_settings(operation, fileSettings(path).get());
  webkit_print_operation_print(operation);
}

bool printsToFiles(const ShellOptions& options) { return !options.printToFile.empty(); }

Owned<GtkPrintSettings> fileSettings(const std::string& path) {
  Owned<GtkPrintSettings> settings = own(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  Owned<gchar> uri = own(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  return settings;
}

void recordPrintJob(const std::string& configuredPath, const std::string& file, bool dialog) {
  const size_t dot = configuredPath.find_last_of('.');
  const std::string log = configuredPath.substr(0, dot) + "-jobs.log";
  const size_t slash = file.find_last_of('/');
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  if (std::FILE* f = std::fopen(log.c_str(), "a")) {
    std::fprintf(f, "%s\t%s\n", name.c_str(), dialog ? "dialog" : "no dialog");
    std::fclose(f);
  }
}

}  // namespace cp::platform::gtk
