#pragma once
// What a print run keeps of the print dialog that opened it.

#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/owned.h"

namespace cp::platform::gtk {

struct RunSettings {
  Owned<GtkPrintSettings> settings;
  Owned<GtkPageSetup> page;
  // The operator limited the pages in the dialog (a range, the current page,
  // odd or even sheets).
  bool pageRangeSet = false;
  // The printer as the operator knows it (the print dialog's name for it):
  // what the run's calibration profile is chosen by.
  std::string printer;
};

// The dialog's choice as every job of a run uses it: the printer, the paper
// and the printer's own options stay; what the dialog would apply to each job
// anew is reset, since the run's sheets are chosen on the page and each job
// is one part of them: all pages, one copy (so that what the page counts is
// what comes out), no collation, no reverse order.
RunSettings keepForRun(GtkPrintSettings* chosen, GtkPageSetup* page);

}  // namespace cp::platform::gtk
