#pragma once
// Printing: the page as it stands, or the jobs of a run one after another.

#include <string>

#include "core/result.h"

namespace cp::ports {

// One print job of a run: a complete document whose pages are the sheets to
// print. A run too big for one job goes out as several, one after the other:
// the first through the print dialog, each later one to the printer and with
// the settings chosen in that dialog, without asking again.
struct PrintRequest {
  // HTML of the pages; it runs no script and loads nothing from outside.
  std::string document;
  double paperWidthMm = 0;
  double paperHeightMm = 0;
  // Show the print dialog and keep what the operator chooses in it for the
  // jobs that follow; without it, print with what the last dialog kept.
  bool showDialog = false;
};

// The printer of a run, chosen before its sheets are made (they are made for
// that printer's calibration): the jobs that follow print there, with what
// was chosen, without asking again.
struct PrinterChoice {
  double paperWidthMm = 0;
  double paperHeightMm = 0;
  // The printer to offer first (the one the template went to last); empty:
  // the system's choice.
  std::string printer;
  // Ask the operator in the print dialog. Without it, printer is taken as it
  // is where the platform can choose a printer in advance and the printer is
  // there; otherwise the dialog opens on it.
  bool showDialog = true;
};

enum class PrintResult { Printed, Cancelled, Failed };

struct PrintOutcome {
  PrintResult result = PrintResult::Failed;
  bool dialogShown = false;
  // The operator limited the pages in the print dialog (a range, odd or even
  // sheets). A run's sheets are chosen on the page, so nothing was printed:
  // the job counts as cancelled.
  bool pageRangeRefused = false;
  // The paper the job went out on (the dialog may have changed it).
  double paperWidthMm = 0;
  double paperHeightMm = 0;
  std::string error;  // why it failed
  // The printer the job went to, or that choosePrinter chose, as the
  // system's print dialog names it.
  std::string printer;
};

class DocumentPrinter {
 public:
  virtual ~DocumentPrinter() = default;
  // Hands "print the page" to the current (most recently active) window's web
  // view and returns without waiting for the print dialog. The paper size is
  // in millimetres; backends whose web view ignores the page's CSS page size use it.
  virtual Result<void> printCurrentWindow(double paperWidthMm, double paperHeightMm) = 0;
  // Prints request.document and blocks the calling worker until the job has
  // been handed to the printer (or the dialog was cancelled, or it failed).
  // An error means the job could not start at all.
  virtual Result<PrintOutcome> printDocument(const PrintRequest& request) = 0;
  // Chooses the printer for the jobs that follow (printDocument without a
  // dialog) and blocks the calling worker until it is chosen: Printed when a
  // printer was chosen (named in the outcome, dialogShown when the operator
  // was asked), Cancelled when the dialog was cancelled or given a page range.
  virtual Result<PrintOutcome> choosePrinter(const PrinterChoice& choice) = 0;
};

}  // namespace cp::ports
