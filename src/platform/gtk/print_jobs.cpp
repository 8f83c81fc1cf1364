#include "platform/gtk/print_jobs.h"

#include "platform/gtk/print.h"
#include "platform/gtk/test_hooks.h"

namespace cp::platform::gtk {

namespace {

// Without another job for this long, the print view and its web process go.
constexpr guint kKeepViewSeconds = 60;

Owned<GtkPrintSettings> copyOf(GtkPrintSettings* settings) { return own(gtk_print_settings_copy(settings)); }
Owned<GtkPageSetup> copyOf(GtkPageSetup* setup) { return own(gtk_page_setup_copy(setup)); }

}  // namespace

std::string numberedFile(const std::string& pathOrUri, int number) {
  const size_t slash = pathOrUri.find_last_of('/');
  size_t dot = pathOrUri.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = pathOrUri.size();
  return pathOrUri.substr(0, dot) + "-" + std::to_string(number) + pathOrUri.substr(dot);
}

PrintJobs::~PrintJobs() {
  if (releaseTimer_) g_source_remove(releaseTimer_);
  if (operation_) g_signal_handlers_disconnect_by_data(operation_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
}

// A job can't start once the window is closing or while one is printing: it
// ends at once, cancelled or refused.
bool PrintJobs::refused(Done& done) {
  if (closed_) {
    PrintOutcome cancelled;
    cancelled.result = PrintResult::Cancelled;
    done(cancelled);
    return true;
  }
  if (busy_) {
    done(fail("上一批证书还在打印，请稍候"));
    return true;
  }
  return false;
}

void PrintJobs::start(const PrintRequest& request, WebKitWebContext* context, GtkWindow* parent, Done done) {
  if (refused(done)) return;
  if (!request.showDialog && !kept_) return done(fail("没有可沿用的打印设置，请重新打印"));
  parent_ = parent;
  pdfPath_.clear();
  begin(request, context, std::move(done));
}

void PrintJobs::startPdf(const PrintRequest& request, const std::string& path, WebKitWebContext* context, Done done) {
  if (refused(done)) return;
  parent_ = nullptr;
  pdfPath_ = path;
  begin(request, context, std::move(done));
}

void PrintJobs::begin(const PrintRequest& request, WebKitWebContext* context, Done done) {
  if (releaseTimer_) {
    g_source_remove(releaseTimer_);
    releaseTimer_ = 0;
  }
  busy_ = true;
  request_ = request;
  done_ = std::move(done);
  outcome_ = PrintOutcome{};
  outcome_.paperWidthMm = request.paperWidthMm;
  outcome_.paperHeightMm = request.paperHeightMm;
  failure_.clear();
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
  if (printsToFiles(options_)) {
    // A test build answers the dialog itself: each job to a file of its own.
    const std::string file = numberedFile(options_.printToFile, jobNumber_);
    Owned<GtkPrintSettings> settings = fileSettings(file);
    recordPrintJob(options_.printToFile, file, true);
    kept_ = Kept{copyOf(settings.get()), copyOf(page.get())};
    webkit_print_operation_set_print_settings(operation, settings.get());
    webkit_print_operation_set_page_setup(operation, page.get());
    webkit_print_operation_print(operation);
    return;
  }
  // The printer and options of the last batch come back as the dialog's choice.
  if (kept_) webkit_print_operation_set_print_settings(operation, kept_->settings.get());
  webkit_print_operation_set_page_setup(operation, page.get());
  const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(operation, parent_);
  if (!busy_ || operation != operation_.get()) return;  // the window closed meanwhile
  if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    outcome_.result = PrintResult::Cancelled;
    finish(outcome_);
    return;
  }
  // Printing has started; "finished" follows.
  kept_ = Kept{copyOf(webkit_print_operation_get_print_settings(operation)),
               copyOf(webkit_print_operation_get_page_setup(operation))};
}

void PrintJobs::printWithKept(WebKitPrintOperation* operation) {
  ++jobNumber_;
  Owned<GtkPrintSettings> settings = copyOf(kept_->settings.get());
  if (printsToFiles(options_)) {
    const std::string file = numberedFile(options_.printToFile, jobNumber_);
    Owned<gchar> uri = own(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    recordPrintJob(options_.printToFile, file, false);
  } else if (const gchar* uri = gtk_print_settings_get(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI)) {
    // Printing to a file: each later job beside the chosen one, numbered,
    // instead of over it.
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, numberedFile(uri, jobNumber_).c_str());
  }
  Owned<GtkPageSetup> page = copyOf(kept_->pageSetup.get());
  webkit_print_operation_set_print_settings(operation, settings.get());
  webkit_print_operation_set_page_setup(operation, page.get());
  webkit_print_operation_print(operation);
}

void PrintJobs::writePdf(WebKitPrintOperation* operation) {
  Owned<GtkPrintSettings> settings = fileSettings(pdfPath_);
  // Sheet for sheet, as the page laid them out.
  gtk_print_settings_set_scale(settings.get(), 100);
  Owned<GtkPageSetup> page = borderlessPage(request_.paperWidthMm, request_.paperHeightMm);
  webkit_print_operation_set_print_settings(operation, settings.get());
  webkit_print_operation_set_page_setup(operation, page.get());
  webkit_print_operation_print(operation);
}

void PrintJobs::onFailed(WebKitPrintOperation* operation, GError* error, gpointer self) {
  auto* p = static_cast<PrintJobs*>(self);
  if (operation == p->operation_.get()) p->failure_ = error && error->message ? error->message : "未知错误";
}

void PrintJobs::onFinished(WebKitPrintOperation* operation, gpointer self) {
  auto* p = static_cast<PrintJobs*>(self);
  if (!p->busy_ || operation != p->operation_.get()) return;
  if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation)) {
    p->outcome_.paperWidthMm = gtk_page_setup_get_paper_width(setup, GTK_UNIT_MM);
    p->outcome_.paperHeightMm = gtk_page_setup_get_paper_height(setup, GTK_UNIT_MM);
  }
  p->outcome_.result = p->failure_.empty() ? PrintResult::Printed : PrintResult::Failed;
  p->outcome_.error = p->failure_;
  p->finish(p->outcome_);
}

void PrintJobs::finish(Result<PrintOutcome> outcome) {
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
  PrintOutcome cancelled = outcome_;
  cancelled.result = PrintResult::Cancelled;
  finish(cancelled);
}

}  // namespace cp::platform::gtk
