#pragma once
// The print jobs of a batch and the PDF files of an export, on WebView2. Each
// job's document is shown in a second web view that no one sees, served from
// memory by that view's own request handler (NavigateToString would cap a
// document at 2 MB, and a job with a background picture is larger), and
// printed from there with print settings of our own: the template's paper,
// no margins, 1:1, backgrounds, no header or footer. The page's own view
// keeps answering while a job prints.
//
// The first job of a batch asks the system's print dialog, owned by the main
// window, for the printer; every later job goes to that printer without a
// dialog. Everything here runs on the UI thread.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/shell.h"
#include "platform/webview2/com.h"
#include "platform/windows/webview2_com.h"

namespace cp::platform::webview2 {

// What the print dialog chose, kept for the later jobs of the batch.
struct ChosenPrinter {
  std::wstring name;
  int copies = 1;
  bool collate = true;
};

// Shows the print dialog over owner, with last (when there is one) chosen
// already; nothing when the operator cancelled it, an error when it could not
// be shown.
using PrinterDialog =
    std::function<Result<std::optional<ChosenPrinter>>(HWND owner, const std::optional<ChosenPrinter>& last)>;

// The system's print dialog (PrintDlgEx).
Result<std::optional<ChosenPrinter>> showSystemPrintDialog(HWND owner, const std::optional<ChosenPrinter>& last);

// Whether this computer has a printer of that name now.
using PrinterCheck = std::function<bool(const std::wstring& name)>;

// The system's printers (winspool).
bool systemHasPrinter(const std::wstring& name);

// The page size a job's print settings are given, in inches. A sheet wider
// than it is tall goes out in landscape: the runtime turns the portrait
// paper, so the printer is asked for its paper the usual way round.
struct PageSetup {
  double widthInches = 0;
  double heightInches = 0;
  COREWEBVIEW2_PRINT_ORIENTATION orientation = COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT;
};
PageSetup pageSetupFor(double paperWidthMm, double paperHeightMm);

// The runtime that has the print calls this uses (Print and PrintToPdf with
// print settings and a printer's name).
inline constexpr const char* kPrintRuntimeVersion = "109";

class PrintJobs {
 public:
  using Done = std::function<void(Result<PrintOutcome>)>;
  // Runs work later on the UI thread; false when it has stopped taking work.
  using Post = std::function<bool(std::function<void()>)>;

  explicit PrintJobs(Post post, PrinterDialog dialog = showSystemPrintDialog,
                     PrinterCheck hasPrinter = systemHasPrinter);
  ~PrintJobs();
  PrintJobs(const PrintJobs&) = delete;
  PrintJobs& operator=(const PrintJobs&) = delete;

  // Prints request.document; the dialog, when asked for, is owned by parent,
  // which also holds the hidden view. done is called once, on the UI thread,
  // when the job has gone to the printer, was cancelled or failed; an error
  // means the job could not start. One job at a time.
  void start(const PrintRequest& request, cp::webview2::ICoreWebView2Environment* environment, HWND parent, Done done);

  // Chooses the printer for the jobs that follow: the one choice names,
  // without a dialog, when choice allows it and the printer is there;
  // otherwise in the dialog owned by parent, opened on that printer. done is
  // called once, before this returns.
  void choosePrinter(const ports::PrinterChoice& choice, HWND parent, Done done);

  // Writes request.document to the PDF file at path with the same settings
  // and no dialog; done as for start. The batch's printer stays as it was.
  void startPdf(const PrintRequest& request, const std::string& path,
                cp::webview2::ICoreWebView2Environment* environment, HWND parent, Done done);

  // When the window closes: a job in progress ends as cancelled, later ones
  // are refused the same way, and the hidden view goes.
  void cancelAll();

  bool busy() const { return busy_; }

 private:
  enum class Stage { Idle, Choosing, Creating, Loading, Printing };

  bool refused(Done& done);
  void begin(const PrintRequest& request, std::string pdfPath, cp::webview2::ICoreWebView2Environment* environment,
             HWND parent, Done done);
  void createView(HWND parent);
  HRESULT onController(std::uint64_t job, HRESULT hr, cp::webview2::ICoreWebView2Controller* controller);
  void whenViewReady(std::uint64_t job);
  void chooseThenLoad(std::uint64_t job);
  void load();
  HRESULT onRequest(cp::webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT onNavigationCompleted(cp::webview2::ICoreWebView2NavigationCompletedEventArgs* args);
  void print();
  void printed(std::uint64_t job, HRESULT hr, COREWEBVIEW2_PRINT_STATUS status);
  void wrotePdf(std::uint64_t job, HRESULT hr, BOOL ok);
  void finish(Result<PrintOutcome> outcome);
  void failJob(std::string why);
  void closeView();

  Post post_;
  PrinterDialog dialog_;
  PrinterCheck hasPrinter_;
  std::optional<ChosenPrinter> kept_;
  bool closed_ = false;

  // The hidden view, made on the first job and kept for the run.
  ComPtr<cp::webview2::ICoreWebView2Environment> environment_;
  ComPtr<cp::webview2::ICoreWebView2Controller> controller_;
  ComPtr<cp::webview2::ICoreWebView2> view_;

  // The job in progress.
  bool busy_ = false;
  Stage stage_ = Stage::Idle;
  std::uint64_t job_ = 0;  // numbers the jobs: answers to an earlier one are let go
  PrintRequest request_;
  std::string pdfPath_;  // the job writes this PDF file instead of printing
  std::wstring jobUri_;
  UINT64 jobNavigation_ = 0;  // the runtime's number for the load of jobUri_
  HWND parent_ = nullptr;
  Done done_;
  PrintOutcome outcome_;
};

}  // namespace cp::platform::webview2
