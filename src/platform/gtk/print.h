#pragma once
// Printing the page. WebKitGTK ignores the page's CSS page size and prints on
// the operation's page setup, so each job gets the template's paper, without
// margins, and then goes to the print destination (the web view's own print
// dialog in the shipped program).

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/owned.h"
#include "platform/gtk/print_destination.h"

namespace cp::platform::gtk {

// The template's paper, without margins.
Owned<GtkPageSetup> borderlessPage(double widthMm, double heightMm);

class Printer {
 public:
  explicit Printer(PrintDestination& destination) : destination_(destination) {}

  // Takes over the print requests of view (window.print() included).
  void attach(WebKitWebView* view);

  // On the UI thread: starts printing the page in view on paper of this size.
  // Returns without waiting for the dialog.
  void print(WebKitWebView* view, double paperWidthMm, double paperHeightMm);

 private:
  static gboolean onPrint(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self);

  PrintDestination& destination_;
  double paperWidthMm_ = 0;
  double paperHeightMm_ = 0;
};

}  // namespace cp::platform::gtk
