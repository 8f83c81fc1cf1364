/*
 * Copies the dialog's choice so the run owns it, records the printer name and whether pages were
 * limited, then resets the per-job options on the copy only.
 */
#include "platform/gtk/run_settings.h"

namespace cp::platform::gtk {

RunSettings keepForRun(GtkPrintSettings* chosen, GtkPageSetup* page) {
  RunSettings run;
  run.settings = own(gtk_print_settings_copy(chosen));
  run.page = own(gtk_page_setup_copy(page));
  GtkPrintSettings* s = run.settings.get();
  if (const gchar* printer = gtk_print_settings_get_printer(s)) run.printer = printer;
  // Read before the resets below, which would otherwise hide the limit.
  run.pageRangeSet = gtk_print_settings_get_print_pages(s) != GTK_PRINT_PAGES_ALL ||
                     gtk_print_settings_get_page_set(s) != GTK_PAGE_SET_ALL;
  gtk_print_settings_set_print_pages(s, GTK_PRINT_PAGES_ALL);
  gtk_print_settings_set(s, GTK_PRINT_SETTINGS_PAGE_RANGES, nullptr);
  gtk_print_settings_set_page_set(s, GTK_PAGE_SET_ALL);
  gtk_print_settings_set_n_copies(s, 1);
  gtk_print_settings_set_collate(s, FALSE);
  gtk_print_settings_set_reverse(s, FALSE);
  return run;
}

}  // namespace cp::platform::gtk
