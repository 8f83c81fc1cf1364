#pragma once
// What the services need of the desktop: file dialogs and printing. The shell
// backends implement it on the UI thread; the bridge server implements it with
// scripted answers. Services never include a toolkit header.

#include <string>
#include <vector>

#include "core/result.h"

namespace cp::platform {

struct FileFilter {
  std::string label;    // "Excel 文件"
  std::string pattern;  // "*.xlsx" or "*.xlsx;*.xls"
};

struct OpenFileOptions {
  std::vector<FileFilter> filters;
  bool canCreateDirectories = true;
};

struct SaveFileOptions {
  std::string defaultName;
  std::vector<FileFilter> filters;
  bool canCreateDirectories = true;
};

// One print job of a batch: a complete document whose pages are the sheets to
// print. A batch too big for one job goes out as several, one after the other:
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

enum class PrintResult { Printed, Cancelled, Failed };

struct PrintOutcome {
  PrintResult result = PrintResult::Failed;
  bool dialogShown = false;
  // The paper the job went out on (the dialog may have changed it).
  double paperWidthMm = 0;
  double paperHeightMm = 0;
  std::string error;  // why it failed
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Both block the calling worker until the operator closes the dialog (they run
  // it on the UI thread); an empty path means cancelled, an error means the
  // dialog could not be shown.
  virtual Result<std::string> openFileDialog(const OpenFileOptions& options) = 0;
  virtual Result<std::string> saveFileDialog(const SaveFileOptions& options) = 0;
  // Hands "print the page" to the current (most recently active) window's web
  // view and returns without waiting for the print dialog. The paper size is
  // in millimetres; backends whose web view ignores the page's CSS page size use it.
  virtual Result<void> printCurrentWindow(double paperWidthMm, double paperHeightMm) = 0;
  // Prints request.document and blocks the calling worker until the job has
  // been handed to the printer (or the dialog was cancelled, or it failed).
  // An error means the job could not start at all. A backend without it
  // refuses every request.
  virtual Result<PrintOutcome> printDocument(const PrintRequest&) { return fail("此平台不支持分批打印"); }

  // PDF files instead of the printer. Whether this desktop writes them at all:
  // asked before the save dialog, so that a platform without it says so first.
  virtual bool writesPdf() const { return false; }
  // Writes request.document as a PDF file at path: its sheets at the
  // request's paper size, without margins, at 1:1, with no dialog; blocks
  // until the file is complete. request.showDialog is not used.
  virtual Result<void> writePdf(const PrintRequest&, const std::string& /*path*/) {
    return fail("此平台不支持导出 PDF");
  }
  // Writes the pages of the PDF files parts, in order, as one PDF file at
  // path. path is a temporary the operator never sees: an error says what went
  // wrong without naming it, and the caller names the operator's file.
  virtual Result<void> joinPdfs(const std::vector<std::string>& /*parts*/, const std::string& /*path*/) {
    return fail("此平台不支持导出 PDF");
  }
};

}  // namespace cp::platform
