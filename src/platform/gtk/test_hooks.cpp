#include "platform/gtk/test_hooks.h"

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
  Owned<GtkPrintSettings> settings = own(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  Owned<gchar> uri = own(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  webkit_print_operation_set_print_settings(operation, settings.get());
  webkit_print_operation_print(operation);
}

}  // namespace cp::platform::gtk
