#pragma once
// The print jobs of a batch. Each job's document is printed from a web view
// of its own that no window shows and that runs no script, not from the
// page's view: WebKitGTK lays a document out for print and renders its sheets
// on the main thread of the web process that shows it, so printing the page
// itself would stop the page for as long as that takes (seconds for a few
// hundred sheets). In a view of its own it runs in a process of its own, and
// the page keeps answering while a job spools and prepares the next one.
//
// The first job of a batch goes to the print destination's choice (the print
// dialog in the shipped program); what was chosen there (printer, paper, the
// printer's options) is kept and used for the jobs that follow, without
// asking again. PDF files are written through GTK's file output whatever
// the destination: exporting is not printing.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/gtk/owned.h"
#include "platform/gtk/print_destination.h"
#include "platform/gtk/run_settings.h"

namespace cp::platform::gtk {

class PrintJobs {
 public:
  using Done = std::function<void(Result<ports::PrintOutcome>)>;

  explicit PrintJobs(PrintDestination& destination) : destination_(destination) {}
  ~PrintJobs();
  PrintJobs(const PrintJobs&) = delete;
  PrintJobs& operator=(const PrintJobs&) = delete;

  // On the UI thread: prints request.document; the dialog, when asked for,
  // is modal over parent. done is called once, on the UI thread, when the job
  // has gone to the printer, was cancelled or failed. One job at a time.
  void start(const ports::PrintRequest& request, WebKitWebContext* context, GtkWindow* parent, Done done);

  // On the UI thread: chooses the printer for the jobs that follow, without
  // a dialog where choice allows it and the printer is there, otherwise in
  // the dialog (modal over parent, on choice's printer); done is called once,
  // before this returns.
  void choosePrinter(const ports::PrinterChoice& choice, GtkWindow* parent, Done done);

  // On the UI thread: writes request.document to the PDF file at path, at
  // the request's paper without margins and at 1:1, with no dialog; done as
  // for start. The settings kept for a batch stay as they were.
  void startPdf(const ports::PrintRequest& request, const std::string& path, WebKitWebContext* context, Done done);

  // On the UI thread, when the window has closed: a job in progress counts as
  // cancelled, and later ones are refused, so no worker waits for a loop
  // that is gone.
  void cancelAll();

 private:
  void ensureView(WebKitWebContext* context);
  void run();
  void runDialog(WebKitPrintOperation* operation);
  void printWithKept(WebKitPrintOperation* operation);
  RunSettings offer(const std::string& printer) const;
  void writePdf(WebKitPrintOperation* operation);
  static void print(WebKitPrintOperation* operation, GtkPrintSettings* settings, GtkPageSetup* page);
  bool refused(Done& done);
  void begin(const ports::PrintRequest& request, WebKitWebContext* context, Done done);
  void finish(Result<ports::PrintOutcome> outcome);
  void scheduleRelease();

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onFailed(WebKitPrintOperation*, GError* error, gpointer self);
  static void onFinished(WebKitPrintOperation*, gpointer self);

  PrintDestination& destination_;
  Owned<WebKitWebView> view_;
  std::optional<RunSettings> kept_;
  int jobNumber_ = 0;  // within the batch: 1 for the job with the dialog
  // The printer was chosen before the run: its first job prints with kept_ as it is.
  bool chosenAhead_ = false;

  // The job in progress.
  bool busy_ = false;
  bool loadAllowed_ = false;
  ports::PrintRequest request_;
  std::string pdfPath_;  // the job writes this PDF file instead of printing
  Done done_;
  GtkWindow* parent_ = nullptr;
  Owned<WebKitPrintOperation> operation_;
  ports::PrintOutcome outcome_;
  std::string failure_;
  bool printerMissing_ = false;  // the failure is that the job's printer was not found
  guint releaseTimer_ = 0;
  bool closed_ = false;
};

}  // namespace cp::platform::gtk
