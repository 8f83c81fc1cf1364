/*
 * Gives each print of the page a margin-free page setup at the template's paper. print stores the
 * size and hands printPage a fresh setup. onPrint runs on the print signal that attach connects;
 * it puts the same kind of setup on WebKit's operation before the destination decides whether to
 * take it.
 */
#include "platform/gtk/print.h"

#include "platform/gtk/owned.h"

namespace cp::platform::gtk {

Owned<GtkPageSetup> borderlessPage(double widthMm, double heightMm) {
  Owned<GtkPageSetup> setup = own(gtk_page_setup_new());
  Owned<GtkPaperSize> paper =
      own(gtk_paper_size_new_custom("certificate", "Certificate", widthMm, heightMm, GTK_UNIT_MM));
  // The setup copies the size, so the local paper can be freed on return.
  gtk_page_setup_set_paper_size(setup.get(), paper.get());
  gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup.get(), 0, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup.get(), 0, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup.get(), 0, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup.get(), 0, GTK_UNIT_MM);
  return setup;
}

void Printer::attach(WebKitWebView* view) { g_signal_connect(view, "print", G_CALLBACK(onPrint), this); }

void Printer::print(WebKitWebView* view, double paperWidthMm, double paperHeightMm) {
  paperWidthMm_ = paperWidthMm;
  paperHeightMm_ = paperHeightMm;
  destination_.printPage(view, borderlessPage(paperWidthMm, paperHeightMm).get());
}

gboolean Printer::onPrint(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
  auto* p = static_cast<Printer*>(self);
  // Both sizes stay 0 until print has run, so a window.print() before that keeps WebKit's own page
  // setup.
  if (p->paperWidthMm_ > 0 && p->paperHeightMm_ > 0) {
    webkit_print_operation_set_page_setup(operation, borderlessPage(p->paperWidthMm_, p->paperHeightMm_).get());
  }
  // FALSE: the web view's own print dialog, starting from this page setup.
  return p->destination_.takePagePrint(operation) ? TRUE : FALSE;
}

}  // namespace cp::platform::gtk
