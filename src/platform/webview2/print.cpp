/*
 * Prints HTML documents through a hidden WebView2, either to a printer or into a PDF file. Each
 * job's document is served from a private origin by the view's own request handler. PrintJobs runs
 * one job at a time, tracked by busy_, a job counter job_ and stage_. Every asynchronous callback
 * checks that its job number and stage are still current, so late callbacks of an ended job are
 * dropped. A job goes from start or startPdf through begin, a one-time createView/onController,
 * whenViewReady, an optional chooseThenLoad, load, onRequest and onNavigationCompleted to print,
 * then printed or wrotePdf, and ends in finish. The printer last chosen (kept_) is reused by later
 * jobs.
 */
#include "platform/webview2/print.h"

#include <commdlg.h>
#include <shlwapi.h>
#include <winspool.h>

#include <utility>

#include "core/utf16_windows.h"
#include "platform/windows/webview2_loader.h"

namespace cp::platform::webview2 {

using namespace cp::webview2;

namespace {

// The jobs' own origin, under a reserved name that never resolves: only the
// hidden view's request handler answers it.
constexpr const wchar_t* kJobOrigin = L"https://print.example";
// Loaded after each job; the NavigationStarting handler lets this page through along with the
// job's own URI.
constexpr const wchar_t* kBlank = L"about:blank";
// Converts millimetres to inches; for example, 210 mm / 25.4 gives 8.27 in.
constexpr double kMmPerInch = 25.4;

// Adds the HRESULT as a hex code to the system's message, because the message alone may be empty
// for runtime codes.
std::string reason(HRESULT hr) {
  return win::systemMessage(static_cast<unsigned long>(hr)) + "，代码 " +
         windows::hexCode(static_cast<unsigned long>(hr));
}

// The error for a runtime lacking the print interfaces; it names kPrintRuntimeVersion as the least
// version.
std::string tooOld() {
  return std::string("打印需要 Microsoft Edge WebView2 运行时 ") + kPrintRuntimeVersion +
         " 或更新的版本，请更新 WebView2 运行时后重试";
}

// A DEVNAMES block naming printer, so that the dialog opens on it.
HGLOBAL devNamesFor(const std::wstring& printer) {
  // The DEVNAMES header size, rounded up to whole wchar_t; its four WORDs take 8 bytes, which is 4
  // characters.
  const size_t header = (sizeof(DEVNAMES) + sizeof(wchar_t) - 1) / sizeof(wchar_t);  // in characters
  // Layout: header, empty driver string, printer name with its NUL, then an empty output string. A
  // 5-character name needs 4 + 1 + 5 + 1 + 1 = 12 characters, 24 bytes.
  const size_t chars = header + 1 + printer.size() + 1 + 1;
  // GMEM_ZEROINIT supplies every terminator and both empty strings, so only the name is written.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, chars * sizeof(wchar_t));
  if (block == nullptr) return nullptr;
  auto* names = static_cast<DEVNAMES*>(GlobalLock(block));
  auto* text = reinterpret_cast<wchar_t*>(names);
  names->wDriverOffset = static_cast<WORD>(header);  // empty: the printer's own
  names->wDeviceOffset = static_cast<WORD>(header + 1);
  // For a 5-character name the offsets come out as driver 4, device 5 and output 11.
  names->wOutputOffset = static_cast<WORD>(header + 1 + printer.size() + 1);
  // std::wstring::copy writes no NUL; the zeroed block ends the name.
  printer.copy(text + names->wDeviceOffset, printer.size());
  GlobalUnlock(block);
  return block;
}

}  // namespace

// Returns the chosen printer when Print is pressed and an empty optional when the dialog is
// cancelled. A failed dialog, or a Print without a readable printer name, gives an error.
Result<std::optional<ChosenPrinter>> showSystemPrintDialog(HWND owner, const std::optional<ChosenPrinter>& last) {
  PRINTDLGEXW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  // The whole document always: the page has chosen the records already.
  dialog.Flags = PD_NOPAGENUMS | PD_NOSELECTION | PD_NOCURRENTPAGE | PD_USEDEVMODECOPIESANDCOLLATE;
  dialog.nStartPage = START_PAGE_GENERAL;
  dialog.nCopies = 1;
  // Preselects the last printer. The dialog may replace this handle, so only the handles left in
  // the struct afterwards are freed below.
  if (last) dialog.hDevNames = devNamesFor(last->name);
  const HRESULT hr = PrintDlgExW(&dialog);

  std::optional<ChosenPrinter> chosen;
  if (SUCCEEDED(hr) && dialog.dwResultAction == PD_RESULT_PRINT && dialog.hDevNames != nullptr) {
    ChosenPrinter printer;
    if (auto* names = static_cast<DEVNAMES*>(GlobalLock(dialog.hDevNames))) {
      // The device name is copied into the string while the block is still locked.
      printer.name = reinterpret_cast<const wchar_t*>(names) + names->wDeviceOffset;
      GlobalUnlock(dialog.hDevNames);
    }
    if (dialog.hDevMode != nullptr) {
      if (auto* mode = static_cast<DEVMODEW*>(GlobalLock(dialog.hDevMode))) {
        // Copies are taken only when the driver marks the field and gives a positive count;
        // otherwise copies stays as ChosenPrinter sets it.
        if ((mode->dmFields & DM_COPIES) != 0 && mode->dmCopies > 0) printer.copies = mode->dmCopies;
        if ((mode->dmFields & DM_COLLATE) != 0) printer.collate = mode->dmCollate == DMCOLLATE_TRUE;
        GlobalUnlock(dialog.hDevMode);
      }
    }
    if (!printer.name.empty()) chosen = std::move(printer);
  }
  // Freed on every outcome, cancel and failure included, since after PrintDlgExW the caller owns
  // whatever handles the struct holds.
  if (dialog.hDevMode != nullptr) GlobalFree(dialog.hDevMode);
  if (dialog.hDevNames != nullptr) GlobalFree(dialog.hDevNames);
  if (FAILED(hr)) return fail("无法打开打印对话框（" + reason(hr) + "）");
  if (dialog.dwResultAction == PD_RESULT_PRINT && !chosen) return fail("打印对话框没有给出打印机");
  return chosen;  // empty: cancelled (Apply then Cancel too)
}

// Only probes whether a handle to the printer can be opened, with default access; the handle is
// closed at once.
bool systemHasPrinter(const std::wstring& name) {
  HANDLE printer = nullptr;
  std::wstring copy = name;  // OpenPrinterW takes the name as writable
  if (!OpenPrinterW(copy.data(), &printer, nullptr)) return false;
  ClosePrinter(printer);
  return true;
}

// Width and height go out in portrait terms, and the orientation turns the sheet. For example, 297
// × 210 mm gives landscape, width 210/25.4 = 8.27 in and height 297/25.4 = 11.69 in. Square paper
// counts as portrait.
PageSetup pageSetupFor(double paperWidthMm, double paperHeightMm) {
  PageSetup page;
  const bool landscape = paperWidthMm > paperHeightMm;
  page.orientation = landscape ? COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE : COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT;
  page.widthInches = (landscape ? paperHeightMm : paperWidthMm) / kMmPerInch;
  page.heightInches = (landscape ? paperWidthMm : paperHeightMm) / kMmPerInch;
  return page;
}

// post defers work to the UI thread's queue; the dialog and printer check are passed in so they
// can be replaced.
PrintJobs::PrintJobs(Post post, PrinterDialog dialog, PrinterCheck hasPrinter)
    : post_(std::move(post)), dialog_(std::move(dialog)), hasPrinter_(std::move(hasPrinter)) {}

// Closing the controller releases the event handlers that capture this.
PrintJobs::~PrintJobs() { closeView(); }

// Returns true once done has been answered. After cancelAll every call is answered Cancelled;
// during a job or an open dialog, the answer is an error.
bool PrintJobs::refused(Done& done) {
  if (closed_) {
    PrintOutcome cancelled;
    cancelled.result = PrintResult::Cancelled;
    done(cancelled);
    return true;
  }
  if (busy_) {
    done(cp::fail("上一批证书还在打印，请稍候"));
    return true;
  }
  return false;
}

void PrintJobs::start(const PrintRequest& request, ICoreWebView2Environment* environment, HWND parent, Done done) {
  if (refused(done)) return;
  // A print without the dialog reuses kept_, so it needs an earlier choice.
  if (!request.showDialog && !kept_) return done(cp::fail("没有可沿用的打印设置，请重新打印"));
  begin(request, std::string(), environment, parent, std::move(done));
}

// Only picks a printer, and reports Printed when one was chosen; no document is sent.
void PrintJobs::choosePrinter(const ports::PrinterChoice& choice, HWND parent, Done done) {
  if (refused(done)) return;
  PrintOutcome outcome;
  outcome.paperWidthMm = choice.paperWidthMm;
  outcome.paperHeightMm = choice.paperHeightMm;
  const std::wstring named = win::widen(choice.printer);
  // What the dialog chose for this printer before (copies, collation) stays.
  std::optional<ChosenPrinter> offered = kept_;
  // A different named printer replaces the kept choice with a fresh ChosenPrinter; the same name
  // keeps its copies and collation.
  if (!named.empty() && (!offered || offered->name != named)) offered = ChosenPrinter{named};
  // The dialog is skipped only when the named printer can be opened; an unknown or empty name
  // falls through to the dialog.
  if (!choice.showDialog && !named.empty() && hasPrinter_(named)) {
    kept_ = offered;
    outcome.result = PrintResult::Printed;
    outcome.printer = choice.printer;
    return done(outcome);
  }
  outcome.dialogShown = true;
  // The dialog runs a message loop of its own: no job may start meanwhile,
  // and closing the window answers the choice as cancelled.
  busy_ = true;
  stage_ = Stage::Choosing;
  Result<std::optional<ChosenPrinter>> chosen = dialog_(parent, offered);
  // cancelAll during the dialog found busy_ set and ran finish with no stored callback, so this
  // call answers done itself.
  const bool closed = closed_;
  busy_ = false;
  stage_ = Stage::Idle;
  if (closed) {
    outcome.result = PrintResult::Cancelled;
    return done(outcome);
  }
  if (!chosen) return done(cp::fail(chosen.error()));
  if (!chosen->has_value()) {
    outcome.result = PrintResult::Cancelled;
    return done(outcome);
  }
  // Remembered for later jobs and for the next choosePrinter.
  kept_ = std::move(**chosen);
  outcome.result = PrintResult::Printed;
  outcome.printer = win::narrow(kept_->name);
  done(outcome);
}

void PrintJobs::startPdf(const PrintRequest& request, const std::string& path, ICoreWebView2Environment* environment,
                         HWND parent, Done done) {
  if (refused(done)) return;
  // A non-empty path is what marks the job as a PDF job from here on.
  if (path.empty()) return done(cp::fail("没有 PDF 文件的位置"));
  begin(request, path, environment, parent, std::move(done));
}

void PrintJobs::begin(const PrintRequest& request, std::string pdfPath, ICoreWebView2Environment* environment,
                      HWND parent, Done done) {
  // Answered before busy_ is set, so a refused job leaves no state behind.
  if (environment == nullptr) return done(cp::fail("无法获取当前窗口"));
  // Print settings come from the environment; a runtime without them has
  // none of the print calls either.
  if (!ComPtr<ICoreWebView2Environment>::share(environment)
           .as<ICoreWebView2Environment6>(iid<ICoreWebView2Environment6>())) {
    return done(cp::fail(tooOld()));
  }
  // Raising job_ makes every callback still pending from an earlier job stale.
  busy_ = true;
  ++job_;
  request_ = request;
  pdfPath_ = std::move(pdfPath);
  parent_ = parent;
  done_ = std::move(done);
  outcome_ = PrintOutcome{};
  outcome_.paperWidthMm = request.paperWidthMm;
  outcome_.paperHeightMm = request.paperHeightMm;
  // The first environment is kept until closeView; later jobs reuse it.
  if (!environment_) environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  // The hidden view is created once and reused by later jobs.
  if (view_) {
    whenViewReady(job_);
  } else {
    createView(parent);
  }
}

void PrintJobs::createView(HWND parent) {
  stage_ = Stage::Creating;
  const std::uint64_t job = job_;
  auto created = makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      iid<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(),
      [this, job](HRESULT hr, ICoreWebView2Controller* controller) { return onController(job, hr, controller); });
  // A synchronous failure fails the job here; no controller callback follows it.
  if (HRESULT hr = environment_->CreateCoreWebView2Controller(parent, created.get()); FAILED(hr)) {
    failJob("无法创建打印用的 WebView2（" + reason(hr) + "）");
  }
}

HRESULT PrintJobs::onController(std::uint64_t job, HRESULT hr, ICoreWebView2Controller* controller) {
  // After cancelAll the new controller is closed at once, so no view outlives the window.
  if (closed_) {
    if (controller != nullptr) controller->Close();
    return S_OK;
  }
  // A controller arriving for a stale job is still installed for later jobs, but it starts no
  // load.
  const bool current = busy_ && job == job_ && stage_ == Stage::Creating;
  if (FAILED(hr) || controller == nullptr) {
    if (current) failJob("无法创建打印用的 WebView2（" + reason(FAILED(hr) ? hr : E_POINTER) + "）");
    return S_OK;
  }
  if (view_) {  // made twice: keep the first
    controller->Close();
    return S_OK;
  }
  // share takes its own reference, keeping the controller alive past this callback.
  auto held = ComPtr<ICoreWebView2Controller>::share(controller);
  ComPtr<ICoreWebView2> view;
  if (HRESULT got = controller->get_CoreWebView2(view.put()); FAILED(got) || !view) {
    controller->Close();
    if (current) failJob("无法创建打印用的 WebView2（" + reason(FAILED(got) ? got : E_POINTER) + "）");
    return S_OK;
  }
  controller->put_IsVisible(FALSE);

  // The document runs no script and opens nothing.
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
    settings->put_IsScriptEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
  }
  EventRegistrationToken token{};
  // Only the job origin is intercepted; every request to it goes to onRequest.
  view->AddWebResourceRequestedFilter((std::wstring(kJobOrigin) + L"/*").c_str(), kResourceAll);
  auto requested = makeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
      iid<ICoreWebView2WebResourceRequestedEventHandler>(),
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return onRequest(args); });
  view->add_WebResourceRequested(requested.get(), &token);
  auto starting = makeCallback<ICoreWebView2NavigationStartingEventHandler>(
      iid<ICoreWebView2NavigationStartingEventHandler>(),
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        CoText uri;
        args->get_Uri(uri.put());
        const std::wstring to = uri.get();
        // Only the job's own navigation is recorded. Any other target except kBlank is cancelled,
        // including links and redirects from the document.
        if (busy_ && stage_ == Stage::Loading && to == jobUri_) {
          args->get_NavigationId(&jobNavigation_);
        } else if (to != kBlank) {
          args->put_Cancel(TRUE);
        }
        return S_OK;
      });
  view->add_NavigationStarting(starting.get(), &token);
  auto completed = makeCallback<ICoreWebView2NavigationCompletedEventHandler>(
      iid<ICoreWebView2NavigationCompletedEventHandler>(),
      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) { return onNavigationCompleted(args); });
  view->add_NavigationCompleted(completed.get(), &token);
  auto newWindow = makeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
      iid<ICoreWebView2NewWindowRequestedEventHandler>(),
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        // Marked handled with no window given, so pop-ups open nothing.
        args->put_Handled(TRUE);
        return S_OK;
      });
  view->add_NewWindowRequested(newWindow.get(), &token);

  // The members are set only after all handlers are attached, so whenViewReady sees a complete
  // view.
  controller_ = std::move(held);
  view_ = std::move(view);
  // If the job went stale meanwhile, the view stays idle until the next begin.
  if (current) whenViewReady(job);
  return S_OK;
}

// A PDF needs ICoreWebView2_7 and a printer needs ICoreWebView2_16; whichever is missing ends the
// job with the runtime error.
void PrintJobs::whenViewReady(std::uint64_t job) {
  if (!busy_ || job != job_) return;
  const bool pdf = !pdfPath_.empty();
  const bool capable = pdf ? static_cast<bool>(view_.as<ICoreWebView2_7>(iid<ICoreWebView2_7>()))
                           : static_cast<bool>(view_.as<ICoreWebView2_16>(iid<ICoreWebView2_16>()));
  if (!capable) return finish(cp::fail(tooOld()));
  if (!pdf && request_.showDialog) {
    // Out of the runtime's callback: the dialog runs a message loop of its own.
    stage_ = Stage::Choosing;
    // A refused post means the UI thread has stopped, so the job ends as Cancelled.
    if (!post_([this, job] { chooseThenLoad(job); })) {
      outcome_.result = PrintResult::Cancelled;
      finish(outcome_);
    }
    return;
  }
  load();
}

void PrintJobs::chooseThenLoad(std::uint64_t job) {
  // The stage check lets only the call posted for this job proceed.
  if (!busy_ || job != job_ || stage_ != Stage::Choosing) return;
  outcome_.dialogShown = true;
  Result<std::optional<ChosenPrinter>> chosen = dialog_(parent_, kept_);
  // The window may have closed while the dialog was open: that answered the job.
  if (!busy_ || job != job_) return;
  if (!chosen) return finish(cp::fail(chosen.error()));
  if (!chosen->has_value()) {
    outcome_.result = PrintResult::Cancelled;
    return finish(outcome_);
  }
  kept_ = std::move(**chosen);
  load();
}

void PrintJobs::load() {
  stage_ = Stage::Loading;
  jobNavigation_ = 0;
  // The URI is unique per job, for example job 3 gives kJobOrigin + "/job-3.html", so a stale load
  // never matches a later job.
  jobUri_ = std::wstring(kJobOrigin) + L"/job-" + std::to_wstring(job_) + L".html";
  if (HRESULT hr = view_->Navigate(jobUri_.c_str()); FAILED(hr)) {
    failJob("无法载入要打印的证书（" + reason(hr) + "）");
  }
}

// The current job's URI during Loading gets the document; every other URL under the job origin
// gets an empty 404.
HRESULT PrintJobs::onRequest(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoText uri;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return S_OK;
  const bool theJob = busy_ && stage_ == Stage::Loading && jobUri_ == uri.get();
  ComPtr<IStream> body;
  if (theJob) {
    body = ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(request_.document.data()),
                                                    static_cast<UINT>(request_.document.size())));
    if (!body) return S_OK;  // out of memory: the load fails and says so
  }
  // Anything else the document asks for is not there: it loads nothing.
  ComPtr<ICoreWebView2WebResourceResponse> response;
  // The document is served as UTF-8 HTML with status 200.
  HRESULT hr = theJob ? environment_->CreateWebResourceResponse(
                            body.get(), 200, L"OK", L"Content-Type: text/html; charset=utf-8", response.put())
                      : environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
  if (SUCCEEDED(hr) && response) args->put_Response(response.get());
  return S_OK;
}

HRESULT PrintJobs::onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  args->get_NavigationId(&id);
  // Only the job's own load: the blank page loaded after the last job, or
  // one the job's load replaced, ends on its own.
  if (!busy_ || stage_ != Stage::Loading || jobNavigation_ == 0 || id != jobNavigation_) return S_OK;
  BOOL ok = FALSE;
  args->get_IsSuccess(&ok);
  if (!ok) {
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_WebErrorStatus(&status);
    // The runtime's error status number is put in the message.
    failJob("无法载入要打印的证书（状态 " + std::to_string(static_cast<int>(status)) + "）");
    return S_OK;
  }
  print();
  return S_OK;
}

void PrintJobs::print() {
  stage_ = Stage::Printing;
  auto environment6 = environment_.as<ICoreWebView2Environment6>(iid<ICoreWebView2Environment6>());
  ComPtr<ICoreWebView2PrintSettings> settings;
  // Checked again because the environment kept may differ from the one begin probed.
  if (!environment6) return finish(cp::fail(tooOld()));
  if (HRESULT hr = environment6->CreatePrintSettings(settings.put()); FAILED(hr) || !settings) {
    return failJob("无法设置打印（" + reason(FAILED(hr) ? hr : E_POINTER) + "）");
  }
  // Sheet for sheet, as the page laid them out.
  const PageSetup page = pageSetupFor(request_.paperWidthMm, request_.paperHeightMm);
  settings->put_Orientation(page.orientation);
  settings->put_PageWidth(page.widthInches);
  settings->put_PageHeight(page.heightInches);
  // With zero margins, scale 1 and no header or footer, each laid-out page matches one sheet.
  settings->put_MarginTop(0);
  settings->put_MarginBottom(0);
  settings->put_MarginLeft(0);
  settings->put_MarginRight(0);
  settings->put_ScaleFactor(1.0);
  settings->put_ShouldPrintBackgrounds(TRUE);
  settings->put_ShouldPrintHeaderAndFooter(FALSE);
  settings->put_ShouldPrintSelectionOnly(FALSE);

  // Captured so the completion callback can tell whether this job is still current.
  const std::uint64_t job = job_;
  if (!pdfPath_.empty()) {
    auto view7 = view_.as<ICoreWebView2_7>(iid<ICoreWebView2_7>());
    auto written = makeCallback<ICoreWebView2PrintToPdfCompletedHandler>(iid<ICoreWebView2PrintToPdfCompletedHandler>(),
                                                                         [this, job](HRESULT hr, BOOL ok) {
                                                                           wrotePdf(job, hr, ok);
                                                                           return S_OK;
                                                                         });
    if (HRESULT hr = view7->PrintToPdf(win::widen(pdfPath_).c_str(), settings.get(), written.get()); FAILED(hr)) {
      failJob("无法写入 PDF 文件（" + reason(hr) + "）");
    }
    return;
  }
  auto settings2 = settings.as<ICoreWebView2PrintSettings2>(iid<ICoreWebView2PrintSettings2>());
  auto view16 = view_.as<ICoreWebView2_16>(iid<ICoreWebView2_16>());
  if (!settings2 || !view16) return finish(cp::fail(tooOld()));
  // kept_ holds a value here: start refuses a print without the dialog unless kept_ is set, and
  // chooseThenLoad sets it before load.
  outcome_.printer = win::narrow(kept_->name);
  settings2->put_PrinterName(kept_->name.c_str());
  settings2->put_Copies(kept_->copies);
  settings2->put_Collation(kept_->collate ? COREWEBVIEW2_PRINT_COLLATION_COLLATED
                                          : COREWEBVIEW2_PRINT_COLLATION_UNCOLLATED);
  auto done = makeCallback<ICoreWebView2PrintCompletedHandler>(
      iid<ICoreWebView2PrintCompletedHandler>(), [this, job](HRESULT hr, COREWEBVIEW2_PRINT_STATUS status) {
        printed(job, hr, status);
        return S_OK;
      });
  if (HRESULT hr = view16->Print(settings.get(), done.get()); FAILED(hr)) {
    failJob("无法把证书交给打印机（" + reason(hr) + "）");
  }
}

// Stale or out-of-stage completions are ignored.
void PrintJobs::printed(std::uint64_t job, HRESULT hr, COREWEBVIEW2_PRINT_STATUS status) {
  if (!busy_ || job != job_ || stage_ != Stage::Printing) return;
  if (FAILED(hr)) return failJob("无法把证书交给打印机（" + reason(hr) + "）");
  switch (status) {
    case COREWEBVIEW2_PRINT_STATUS_SUCCEEDED: outcome_.result = PrintResult::Printed; return finish(outcome_);
    case COREWEBVIEW2_PRINT_STATUS_PRINTER_UNAVAILABLE:
      // The message names the kept printer.
      return failJob("打印机「" + win::narrow(kept_->name) + "」不可用，请检查它是否已连接、已开机");
    default: return failJob("打印机没能完成这批证书");
  }
}

void PrintJobs::wrotePdf(std::uint64_t job, HRESULT hr, BOOL ok) {
  if (!busy_ || job != job_ || stage_ != Stage::Printing) return;
  if (FAILED(hr)) return failJob("无法写入 PDF 文件（" + reason(hr) + "）");
  if (!ok) return failJob("无法写入 PDF 文件");
  outcome_.result = PrintResult::Printed;
  finish(outcome_);
}

// Delivered as a successful Result carrying result Failed and the message, whereas
// finish(cp::fail(...)) delivers an error Result.
void PrintJobs::failJob(std::string why) {
  outcome_.result = PrintResult::Failed;
  outcome_.error = std::move(why);
  finish(outcome_);
}

// All state is cleared before done runs, so done may start the next job. done_ is moved out first
// so a second finish calls nothing.
void PrintJobs::finish(Result<PrintOutcome> outcome) {
  busy_ = false;
  stage_ = Stage::Idle;
  jobNavigation_ = 0;
  // Swapping with an empty string frees the document's memory; clear would keep the capacity.
  std::string().swap(request_.document);
  Done done = std::move(done_);
  done_ = nullptr;
  // The document leaves the hidden view's process too.
  if (view_ && !closed_) view_->Navigate(kBlank);
  if (done) done(std::move(outcome));
}

void PrintJobs::cancelAll() {
  // Set first so finish skips the blank navigation and every later request is answered Cancelled.
  closed_ = true;
  if (busy_) {
    PrintOutcome cancelled = outcome_;
    cancelled.result = PrintResult::Cancelled;
    finish(cancelled);
  }
  closeView();
}

void PrintJobs::closeView() {
  view_.reset();
  // Each member is reset, so a second call, as from the destructor after cancelAll, finds nothing
  // to close.
  if (controller_) controller_->Close();  // lets go of the handlers, which hold this
  controller_.reset();
  environment_.reset();
}

}  // namespace cp::platform::webview2
