#pragma once
// The print jobs of a batch. Each job's document is printed from a web view
// of its own that no window shows and that runs no script, not from the
// page's view: WebKitGTK lays a document out for print and renders its sheets
// on the main thread of the web process that shows it, so printing the page
// itself would stop the page for as long as that takes (seconds for a few
// hundred sheets). In a view of its own it runs in a process of its own, and
// the page keeps answering while a job spools and prepares the next one.
//
// The first job of a batch goes through the print dialog; what the operator
// chose there (printer, copies, paper...) is kept and used for the jobs that
// follow, without asking again.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/gtk/owned.h"
#include "platform/shell.h"

namespace cp::platform::gtk {

// pathOrUri with "-number" before its extension: the file of a batch's later
// job when the printer is a file (printed.pdf -> printed-2.pdf).
std::string numberedFile(const std::string& pathOrUri, int number);

class PrintJobs {
 public:
  using Done = std::function<void(Result<PrintOutcome>)>;

  explicit PrintJobs(const ShellOptions& options) : options_(options) {}
  ~PrintJobs();
  PrintJobs(const PrintJobs&) = delete;
  PrintJobs& operator=(const PrintJobs&) = delete;

  // On the UI thread: prints request.document; the dialog, when asked for,
  // is modal over parent. done is called once, on the UI thread, when the job
  // has gone to the printer, was cancelled or failed. One job at a time.
  void start(const PrintRequest& request, WebKitWebContext* context, GtkWindow* parent, Done done);

  // On the UI thread: writes request.document to the PDF file at path, at
  // the request's paper without margins and at 1:1, with no dialog; done as
  // for start. The settings kept for a batch stay as they were.
  void startPdf(const PrintRequest& request, const std::string& path, WebKitWebContext* context, Done done);

  // On the UI thread, when the window has closed: a job in progress counts as
  // cancelled, and later ones are refused, so no worker waits for a loop
  // that is gone.
  void cancelAll();

 private:
  struct Kept {
    Owned<GtkPrintSettings> settings;
    Owned<GtkPageSetup> pageSetup;
  };

  void ensureView(WebKitWebContext* context);
  void run();
  void runDialog(WebKitPrintOperation* operation);
  void printWithKept(WebKitPrintOperation* operation);
  void writePdf(WebKitPrintOperation* operation);
  bool refused(Done& done);
  void begin(const PrintRequest& request, WebKitWebContext* context, Done done);
  void finish(Result<PrintOutcome> outcome);
  void scheduleRelease();

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onFailed(WebKitPrintOperation*, GError* error, gpointer self);
  static void onFinished(WebKitPrintOperation*, gpointer self);

  const ShellOptions& options_;
  Owned<WebKitWebView> view_;
  std::optional<Kept> kept_;
  int jobNumber_ = 0;  // within the batch: 1 for the job with the dialog

  // The job in progress.
  bool busy_ = false;
  bool loadAllowed_ = false;
  PrintRequest request_;
  std::string pdfPath_;  // the job writes this PDF file instead of printing
  Done done_;
  GtkWindow* parent_ = nullptr;
  Owned<WebKitPrintOperation> operation_;
  PrintOutcome outcome_;
  std::string failure_;
  guint releaseTimer_ = 0;
  bool closed_ = false;
};

}  // namespace cp::platform::gtk
