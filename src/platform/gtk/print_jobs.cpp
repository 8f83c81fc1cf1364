#include "platform/gtk/print_jobs.h"

#include "platform/gtk/pdf_files.h"
#include "platform/gtk/print.h"

namespace cp::platform::gtk {

namespace {

// Without another job for this long, the print view and its web process go.
constexpr guint kKeepViewSeconds = 60;

Owned<GtkPageSetup> copyOf(GtkPageSetup* setup) { return own(gtk_page_setup_copy(setup)); }

}  // namespace

PrintJobs::~PrintJobs() {
  if (releaseTimer_) g_source_remove(releaseTimer_);
  if (operation_) g_signal_handlers_disconnect_by_data(operation_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
}

// A job can't start once the window is closing or while one is printing: it
// ends at once, cancelled or refused.
bool PrintJobs::refused(Done& done) {
  if (closed_) {
    ports::PrintOutcome cancelled;
    cancelled.result = ports::PrintResult::Cancelled;
    done(cancelled);
    return true;
  }
  if (busy_) {
    done(fail("上一批证书还在打印，请稍候"));
    return true;
  }
  return false;
}

void PrintJobs::start(const ports::PrintRequest& request, WebKitWebContext* context, GtkWindow* parent, Done done) {
  if (refused(done)) return;
  if (!request.showDialog && !kept_) return done(fail("没有可沿用的打印设置，请重新打印"));
  parent_ = parent;
  pdfPath_.clear();
  begin(request, context, std::move(done));
}

void PrintJobs::choosePrinter(const ports::PrinterChoice& choice, GtkWindow* parent, Done done) {
  if (refused(done)) return;
  ports::PrintOutcome outcome;
  outcome.paperWidthMm = choice.paperWidthMm;
  outcome.paperHeightMm = choice.paperHeightMm;
  Owned<GtkPageSetup> page = borderlessPage(choice.paperWidthMm, choice.paperHeightMm);
  std::optional<RunSettings> chosen;
  if (!choice.showDialog && !choice.printer.empty()) {
    chosen = destination_.select(choice.printer, kept_ ? &*kept_ : nullptr, page.get());
  }
  if (!chosen) {
    outcome.dialogShown = true;
    RunSettings offered = offer(choice.printer);
    // The dialog runs a loop of its own: no job may start meanwhile.
    busy_ = true;
    chosen = destination_.choose(&offered, page.get(), parent);
    busy_ = false;
  }
  if (closed_ || !chosen) {
    outcome.result = ports::PrintResult::Cancelled;
    return done(outcome);
  }
  kept_ = std::move(chosen);
  chosenAhead_ = false;
  // As for a dialog in a job (runDialog): a range would be taken from every job alike.
  if (kept_->pageRangeSet) {
    kept_->pageRangeSet = false;
    outcome.result = ports::PrintResult::Cancelled;
    outcome.pageRangeRefused = true;
    return done(outcome);
  }
  chosenAhead_ = true;
  jobNumber_ = 0;
  outcome.result = ports::PrintResult::Printed;
  outcome.printer = kept_->printer;
  done(outcome);
}

// What the dialog opens on: the last run's choice, on printer when one is named.
RunSettings PrintJobs::offer(const std::string& printer) const {
  RunSettings offered;
  offered.settings = kept_ ? own(gtk_print_settings_copy(kept_->settings.get())) : own(gtk_print_settings_new());
  if (kept_) offered.page = copyOf(kept_->page.get());
  if (!printer.empty()) {
    gtk_print_settings_set_printer(offered.settings.get(), printer.c_str());
    offered.printer = printer;
  } else if (kept_) {
    offered.printer = kept_->printer;
  }
  return offered;
}

void PrintJobs::startPdf(const ports::PrintRequest& request, const std::string& path, WebKitWebContext* context,
                         Done done) {
  if (refused(done)) return;
  parent_ = nullptr;
  pdfPath_ = path;
  begin(request, context, std::move(done));
}

void PrintJobs::begin(const ports::PrintRequest& request, WebKitWebContext* context, Done done) {
  if (releaseTimer_) {
    g_source_remove(releaseTimer_);
    releaseTimer_ = 0;
  }
  busy_ = true;
  request_ = request;
  done_ = std::move(done);
  outcome_ = ports::PrintOutcome{};
  outcome_.paperWidthMm = request.paperWidthMm;
  outcome_.paperHeightMm = request.paperHeightMm;
  failure_.clear();
  printerMissing_ = false;
  if (operation_) g_signal_handlers_disconnect_by_data(operation_.get(), this);
  operation_.reset();

  ensureView(context);
  loadAllowed_ = true;
  // The document has no address of its own and may load nothing: its
  // security policy (set by the page) and a view without script see to that.
  webkit_web_view_load_html(view_.get(), request_.document.c_str(), "about:blank");
}

void PrintJobs::ensureView(WebKitWebContext* context) {
  if (view_) return;
  Owned<WebKitSettings> settings = own(webkit_settings_new_with_settings(
      "enable-javascript", FALSE, "enable-javascript-markup", FALSE, "enable-developer-extras", FALSE,
      "enable-page-cache", FALSE, "enable-html5-local-storage", FALSE, "javascript-can-open-windows-automatically",
      FALSE, nullptr));
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(), nullptr));
  view_ = own(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
}

gboolean PrintJobs::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
  auto* p = static_cast<PrintJobs*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      // Only the load of the job's own document.
      if (p->loadAllowed_) {
        p->loadAllowed_ = false;
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
  }
}

void PrintJobs::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* p = static_cast<PrintJobs*>(self);
  if (event != WEBKIT_LOAD_FINISHED || !p->busy_ || p->operation_) return;
  p->loadAllowed_ = false;
  // Out of the view's signal: the dialog runs a loop of its own.
  g_idle_add(
      [](gpointer s) {
        static_cast<PrintJobs*>(s)->run();
        return G_SOURCE_REMOVE;
      },
      p);
}

gboolean PrintJobs::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
  auto* p = static_cast<PrintJobs*>(self);
  if (p->busy_ && !p->operation_) p->finish(fail(std::string("打印失败：") + error->message));
  return TRUE;  // no error page
}

void PrintJobs::run() {
  if (!busy_ || operation_) return;
  operation_ = own(webkit_print_operation_new(view_.get()));
  g_signal_connect(operation_.get(), "failed", G_CALLBACK(onFailed), this);
  g_signal_connect(operation_.get(), "finished", G_CALLBACK(onFinished), this);
  if (!pdfPath_.empty()) {
    writePdf(operation_.get());
  } else if (request_.showDialog) {
    runDialog(operation_.get());
  } else {
    printWithKept(operation_.get());
  }
}

void PrintJobs::runDialog(WebKitPrintOperation* operation) {
  jobNumber_ = 1;
  outcome_.dialogShown = true;
  Owned<GtkPageSetup> page = borderlessPage(request_.paperWidthMm, request_.paperHeightMm);
  // The printer and options of the last run come back as the dialog's choice.
  std::optional<RunSettings> chosen = destination_.choose(kept_ ? &*kept_ : nullptr, page.get(), parent_);
  if (!busy_ || operation != operation_.get()) return;  // the window closed meanwhile
  if (!chosen) {
    outcome_.result = ports::PrintResult::Cancelled;
    finish(outcome_);
    return;
  }
  kept_ = std::move(chosen);
  chosenAhead_ = false;
  outcome_.printer = kept_->printer;
  // A page range would be taken from every job of the run alike (pages 1-3
  // of each 200): the run's sheets are chosen on the page instead, and
  // nothing is printed rather than what was not asked for.
  if (kept_->pageRangeSet) {
    kept_->pageRangeSet = false;
    outcome_.result = ports::PrintResult::Cancelled;
    outcome_.pageRangeRefused = true;
    finish(outcome_);
    return;
  }
  print(operation, kept_->settings.get(), kept_->page.get());
}

void PrintJobs::printWithKept(WebKitPrintOperation* operation) {
  outcome_.printer = kept_->printer;
  if (chosenAhead_) {
    // The job the choice was made for: where the dialog said, as a job with
    // the dialog would have printed.
    chosenAhead_ = false;
    jobNumber_ = 1;
    print(operation, kept_->settings.get(), kept_->page.get());
    return;
  }
  ++jobNumber_;
  Owned<GtkPrintSettings> settings = destination_.laterJob(kept_->settings.get(), jobNumber_);
  print(operation, settings.get(), kept_->page.get());
}

void PrintJobs::writePdf(WebKitPrintOperation* operation) {
  Result<Owned<GtkPrintSettings>> settings = pdfFileSettings(pdfPath_);
  if (!settings) {
    outcome_.result = ports::PrintResult::Failed;
    outcome_.error = settings.error();
    finish(outcome_);
    return;
  }
  // Sheet for sheet, as the page laid them out.
  gtk_print_settings_set_scale(settings->get(), 100);
  Owned<GtkPageSetup> page = borderlessPage(request_.paperWidthMm, request_.paperHeightMm);
  print(operation, settings->get(), page.get());
}

void PrintJobs::print(WebKitPrintOperation* operation, GtkPrintSettings* settings, GtkPageSetup* page) {
  // The operation is given copies of its own, so that printing never changes
  // what a run keeps; "finished" follows.
  Owned<GtkPrintSettings> ownSettings = own(gtk_print_settings_copy(settings));
  Owned<GtkPageSetup> ownPage = copyOf(page);
  webkit_print_operation_set_print_settings(operation, ownSettings.get());
  webkit_print_operation_set_page_setup(operation, ownPage.get());
  webkit_print_operation_print(operation);
}

void PrintJobs::onFailed(WebKitPrintOperation* operation, GError* error, gpointer self) {
  auto* p = static_cast<PrintJobs*>(self);
  if (operation != p->operation_.get()) return;
  p->failure_ = error && error->message ? error->message : "未知错误";
  p->printerMissing_ = error && g_error_matches(error, WEBKIT_PRINT_ERROR, WEBKIT_PRINT_ERROR_PRINTER_NOT_FOUND);
}

void PrintJobs::onFinished(WebKitPrintOperation* operation, gpointer self) {
  auto* p = static_cast<PrintJobs*>(self);
  if (!p->busy_ || operation != p->operation_.get()) return;
  if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation)) {
    p->outcome_.paperWidthMm = gtk_page_setup_get_paper_width(setup, GTK_UNIT_MM);
    p->outcome_.paperHeightMm = gtk_page_setup_get_paper_height(setup, GTK_UNIT_MM);
  }
  p->outcome_.result = p->failure_.empty() ? ports::PrintResult::Printed : ports::PrintResult::Failed;
  p->outcome_.error = p->failure_;
  // The operator asked for a file: a failed export never speaks of a printer.
  if (!p->pdfPath_.empty() && p->printerMissing_) p->outcome_.error = "无法生成 PDF 文件";
  p->finish(p->outcome_);
}

void PrintJobs::finish(Result<ports::PrintOutcome> outcome) {
  busy_ = false;
  loadAllowed_ = false;
  Done done = std::move(done_);
  done_ = nullptr;
  scheduleRelease();
  if (done) done(std::move(outcome));
}

void PrintJobs::scheduleRelease() {
  if (releaseTimer_ || closed_) return;
  releaseTimer_ = g_timeout_add_seconds(
      kKeepViewSeconds,
      [](gpointer s) {
        auto* p = static_cast<PrintJobs*>(s);
        p->releaseTimer_ = 0;
        if (!p->busy_) {
          if (p->operation_) g_signal_handlers_disconnect_by_data(p->operation_.get(), p);
          p->operation_.reset();
          if (p->view_) g_signal_handlers_disconnect_by_data(p->view_.get(), p);
          p->view_.reset();
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void PrintJobs::cancelAll() {
  closed_ = true;
  if (releaseTimer_) {
    g_source_remove(releaseTimer_);
    releaseTimer_ = 0;
  }
  if (!busy_) return;
  ports::PrintOutcome cancelled = outcome_;
  cancelled.result = ports::PrintResult::Cancelled;
  finish(cancelled);
}

}  // namespace cp::platform::gtk
