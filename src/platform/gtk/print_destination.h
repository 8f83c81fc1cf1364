#pragma once
// Where printing goes: the page's own print command and the jobs of a run.
// The shipped program prints through the system's print dialog to the
// printer chosen there (systemPrinters); a test build gives the shell
// another destination (platform::printToFiles, in test_hooks.cpp).

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/owned.h"
#include "platform/gtk/run_settings.h"
#include "platform/shell.h"

namespace cp::platform {

class PrintDestination {
 public:
  virtual ~PrintDestination() = default;

  // Starts the page's own print command in view; page is its paper.
  virtual void printPage(WebKitWebView* view, GtkPageSetup* page) = 0;
  // The print signal of the page's view, its paper set: true when this
  // destination has started printing operation, false for the web view's
  // own print dialog.
  virtual bool takePagePrint(WebKitPrintOperation* operation) = 0;

  // The first job of a run: what it and the run's later jobs print with,
  // starting from last (the previous run's, or nothing) and page; nothing
  // when the operator cancelled. parent: the window a dialog is modal over.
  virtual std::optional<gtk::RunSettings> choose(const gtk::RunSettings* last, GtkPageSetup* page,
                                                 GtkWindow* parent) = 0;
  // The printer named printer, chosen without asking, for a run on page:
  // last when it names that printer, its defaults otherwise; nothing when no
  // such printer is there.
  virtual std::optional<gtk::RunSettings> select(const std::string& printer, const gtk::RunSettings* last,
                                                 GtkPageSetup* page) = 0;
  // The settings of the run's later job number (2, 3...) from what choose gave.
  virtual gtk::Owned<GtkPrintSettings> laterJob(GtkPrintSettings* kept, int number) = 0;
};

namespace gtk {

// The system's print dialog and printers.
std::unique_ptr<PrintDestination> systemPrinters();

// pathOrUri with "-number" before its extension: the file of a run's later
// job when the printer is a file (printed.pdf -> printed-2.pdf).
std::string numberedFile(const std::string& pathOrUri, int number);

}  // namespace gtk

}  // namespace cp::platform
