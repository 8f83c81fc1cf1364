#include "platform/gtk/pdf_files.h"

#include <gtk/gtkunixprint.h>

namespace cp::platform::gtk {

namespace {

// GTK's file output: a printer of no device that takes PDF. The printers of
// CUPS, "print to PDF" queues included, are real devices.
gboolean findFileOutput(GtkPrinter* printer, gpointer found) {
  if (!gtk_printer_is_virtual(printer) || !gtk_printer_accepts_pdf(printer)) return FALSE;
  *static_cast<std::string*>(found) = gtk_printer_get_name(printer);
  return TRUE;
}

}  // namespace

Result<Owned<GtkPrintSettings>> pdfFileSettings(const std::string& path) {
  // Found once: the list waits for every print backend to answer.
  static std::string name;
  if (name.empty()) gtk_enumerate_printers(findFileOutput, &name, nullptr, TRUE);
  if (name.empty()) return fail("无法生成 PDF 文件：GTK 的文件输出模块不可用");
  Owned<GtkPrintSettings> settings = own(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), name.c_str());
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  Owned<gchar> uri = own(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  return settings;
}

}  // namespace cp::platform::gtk
