// The shipped program's print destination: the system's print dialog, then
// the printer chosen there for the rest of the run.

#include <gtk/gtkunixprint.h>

#include "platform/gtk/print_destination.h"

namespace cp::platform::gtk {

namespace {

class SystemPrinters final : public PrintDestination {
 public:
  void printPage(WebKitWebView* view, GtkPageSetup*) override {
    // The print signal follows, with the web view's own dialog.
    webkit_web_view_evaluate_javascript(view, "window.print();", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  bool takePagePrint(WebKitPrintOperation*) override { return false; }

  std::optional<RunSettings> choose(const RunSettings* last, GtkPageSetup* page, GtkWindow* parent) override {
    // GTK's dialog rather than the web view's: the web view's prints as soon
    // as it closes, before what it chose could be made fit for a run.
    GtkWidget* dialog = gtk_print_unix_dialog_new("打印", parent);
    auto* printDialog = GTK_PRINT_UNIX_DIALOG(dialog);
    // What the web view's printing does itself, as in its own dialog.
    gtk_print_unix_dialog_set_manual_capabilities(
        printDialog,
        GtkPrintCapabilities(GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                             GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                             GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_SCALE));
    gtk_print_unix_dialog_set_embed_page_setup(printDialog, TRUE);
    if (last) gtk_print_unix_dialog_set_settings(printDialog, last->settings.get());
    gtk_print_unix_dialog_set_page_setup(printDialog, page);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    std::optional<RunSettings> chosen;
    if (response == GTK_RESPONSE_OK) {
      Owned<GtkPrintSettings> settings = own(gtk_print_unix_dialog_get_settings(printDialog));
      GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(printDialog);
      if (printer) gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
      chosen = keepForRun(settings.get(), gtk_print_unix_dialog_get_page_setup(printDialog));
    }
    gtk_widget_destroy(dialog);
    return chosen;
  }

  std::optional<RunSettings> select(const std::string& printer, const RunSettings* last, GtkPageSetup* page) override {
    if (!isThere(printer)) return std::nullopt;
    Owned<GtkPrintSettings> settings = last && last->printer == printer
                                           ? own(gtk_print_settings_copy(last->settings.get()))
                                           : own(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), printer.c_str());
    return keepForRun(settings.get(), page);
  }

  Owned<GtkPrintSettings> laterJob(GtkPrintSettings* kept, int number) override {
    Owned<GtkPrintSettings> settings = own(gtk_print_settings_copy(kept));
    // Printing to a file: each later job beside the chosen one, numbered,
    // instead of over it.
    if (const gchar* uri = gtk_print_settings_get(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI)) {
      gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, numberedFile(uri, number).c_str());
    }
    return settings;
  }

 private:
  // Asks every print backend, as the dialog does; a printer taken away or
  // renamed since the last run is not there.
  static bool isThere(const std::string& printer) {
    struct Search {
      const std::string& name;
      bool found = false;
    } search{printer};
    gtk_enumerate_printers(
        [](GtkPrinter* p, gpointer data) -> gboolean {
          auto* s = static_cast<Search*>(data);
          s->found = s->name == gtk_printer_get_name(p);
          return s->found;
        },
        &search, nullptr, TRUE);
    return search.found;
  }
};

}  // namespace

std::unique_ptr<PrintDestination> systemPrinters() { return std::make_unique<SystemPrinters>(); }

std::string numberedFile(const std::string& pathOrUri, int number) {
  const size_t slash = pathOrUri.find_last_of('/');
  size_t dot = pathOrUri.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = pathOrUri.size();
  return pathOrUri.substr(0, dot) + "-" + std::to_string(number) + pathOrUri.substr(dot);
}

}  // namespace cp::platform::gtk
