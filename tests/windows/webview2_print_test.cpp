// Print jobs and PDF files on WebView2 without a runtime: the jobs against
// COM objects of our own that stand in for the runtime's environment,
// controller, web view and print settings, and play its events back in the
// order the runtime raises them (each on a later turn of the loop).
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/utf16_windows.h"
#include "platform/webview2/print.h"
#include "webview2_fakes.h"

// COM objects are released, never deleted through an interface.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace cp::platform::webview2 {
namespace {

using namespace cp::webview2;

// The UI thread's queue: what the runtime and the jobs post runs on drain().
struct Loop {
  // Work runs first in, first out. Work posted while drain() runs goes to the back and still runs
  // in the same drain, so one drain() carries a load from NavigationStarting through its resource
  // requests to NavigationCompleted.
  std::deque<std::function<void()>> work;
  // When cleared, post() drops the work and returns false instead of queueing it. The poster that
  // PrintJobs is given passes that result back.
  bool open = true;
  bool post(std::function<void()> fn) {
    if (!open) return false;
    work.push_back(std::move(fn));
    return true;
  }
  void drain() {
    while (!work.empty()) {
      // Each item is moved out and popped before it runs. An item that posts more work therefore
      // never touches the one running, and the loop ends only once the queue stays empty.
      auto fn = std::move(work.front());
      work.pop_front();
      fn();
    }
  }
};

// IUnknown for a fake the test owns: answers for IUnknown and every interface
// of its chain (which share one table), counts, never deletes.
#define FAKE_UNKNOWN(Most, ...)                                                \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { \
    for (const IID* known : {&IID_IUnknown, __VA_ARGS__}) {                    \
      if (IsEqualGUID(riid, *known)) {                                         \
        *out = static_cast<Most*>(this);                                       \
        AddRef();                                                              \
        return S_OK;                                                           \
      }                                                                        \
    }                                                                          \
    *out = nullptr;                                                            \
    return E_NOINTERFACE;                                                      \
  }                                                                            \
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }                 \
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }                \
  ULONG refs = 1

// Copies text into CoTaskMemAlloc memory, the allocator COM uses for out-strings, so the receiver
// can free it with CoTaskMemFree. The size counts the terminating null: "ab" takes 3 wide
// characters, 6 bytes.
LPWSTR coText(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  wcscpy(out, text.c_str());
  return out;
}

// Each put_ stores its value in a field that a test reads back after the print call. No setter
// checks its value and every one returns S_OK.
struct FakePrintSettings final : fakes::NotImplemented<ICoreWebView2PrintSettings2> {
  FAKE_UNKNOWN(ICoreWebView2PrintSettings2, &IID_ICoreWebView2PrintSettings, &IID_ICoreWebView2PrintSettings2);
  // Starts portrait, so a landscape result can only come from the code under test.
  COREWEBVIEW2_PRINT_ORIENTATION orientation = COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT;
  // The runtime's defaults, so that a setting left alone shows.
  double width = 8.5, height = 11, scale = 0.5;
  // Order is top, bottom, left, right, matching put_MarginTop, put_MarginBottom, put_MarginLeft
  // and put_MarginRight below.
  double margins[4] = {0.4, 0.4, 0.4, 0.4};
  // headerFooter and selectionOnly start TRUE, so a test expecting FALSE proves the job cleared
  // them. backgrounds starts FALSE, so a TRUE proves it set it.
  BOOL backgrounds = FALSE, headerFooter = TRUE, selectionOnly = TRUE;
  // Stays empty unless put_PrinterName is called.
  std::wstring printer;
  // Stays 1 unless put_Copies is called. The batch test expects 2 when the dialog chose 2 copies.
  INT32 copies = 1;
  // Stays DEFAULT unless put_Collation is called. A dialog answer with collate false is expected
  // to arrive as UNCOLLATED.
  COREWEBVIEW2_PRINT_COLLATION collation = COREWEBVIEW2_PRINT_COLLATION_DEFAULT;

  HRESULT STDMETHODCALLTYPE put_Orientation(COREWEBVIEW2_PRINT_ORIENTATION v) override {
    orientation = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ScaleFactor(double v) override {
    scale = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_PageWidth(double v) override {
    width = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_PageHeight(double v) override {
    height = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_MarginTop(double v) override {
    margins[0] = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_MarginBottom(double v) override {
    margins[1] = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_MarginLeft(double v) override {
    margins[2] = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_MarginRight(double v) override {
    margins[3] = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldPrintBackgrounds(BOOL v) override {
    backgrounds = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldPrintSelectionOnly(BOOL v) override {
    selectionOnly = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldPrintHeaderAndFooter(BOOL v) override {
    headerFooter = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_PrinterName(LPCWSTR v) override {
    printer = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Copies(INT32 v) override {
    copies = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Collation(COREWEBVIEW2_PRINT_COLLATION v) override {
    collation = v;
    return S_OK;
  }
};

// Created only by FakeEnvironment::CreateWebResourceResponse, which keeps ownership. FakeView
// reads status and body back after each request.
struct FakeResponse final : fakes::NotImplemented<ICoreWebView2WebResourceResponse> {
  FAKE_UNKNOWN(ICoreWebView2WebResourceResponse, &IID_ICoreWebView2WebResourceResponse);
  int status = 0;
  std::wstring headers;
  std::string body;
};

// get_Uri hands out a fresh CoTaskMem copy on every call.
struct FakeRequest final : fakes::NotImplemented<ICoreWebView2WebResourceRequest> {
  FAKE_UNKNOWN(ICoreWebView2WebResourceRequest, &IID_ICoreWebView2WebResourceRequest);
  std::wstring uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = coText(uri);
    return S_OK;
  }
};

// The request is a member, so it lives exactly as long as these args.
struct FakeRequestedArgs final : fakes::NotImplemented<ICoreWebView2WebResourceRequestedEventArgs> {
  FAKE_UNKNOWN(ICoreWebView2WebResourceRequestedEventArgs, &IID_ICoreWebView2WebResourceRequestedEventArgs);
  FakeRequest request;
  // Stays null when the handler sets no response, and FakeView then records status 0 and an empty
  // body.
  FakeResponse* response = nullptr;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request.AddRef();
    *out = &request;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    // The cast holds only for responses made by FakeEnvironment::CreateWebResourceResponse. The
    // pointer is kept without AddRef and stays valid while the environment's responses vector
    // holds it.
    response = static_cast<FakeResponse*>(r);
    return S_OK;
  }
};

// cancel records whether the starting handler refused the load. Navigate then reports the load as
// failed.
struct FakeStartingArgs final : fakes::NotImplemented<ICoreWebView2NavigationStartingEventArgs> {
  FAKE_UNKNOWN(ICoreWebView2NavigationStartingEventArgs, &IID_ICoreWebView2NavigationStartingEventArgs);
  std::wstring uri;
  UINT64 id = 0;
  // FALSE until the handler calls put_Cancel.
  BOOL cancel = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = coText(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    cancel = v;
    return S_OK;
  }
};

// The web error status follows success: unknown on success, operation-cancelled on failure.
struct FakeCompletedArgs final : fakes::NotImplemented<ICoreWebView2NavigationCompletedEventArgs> {
  FAKE_UNKNOWN(ICoreWebView2NavigationCompletedEventArgs, &IID_ICoreWebView2NavigationCompletedEventArgs);
  UINT64 id = 0;
  // Navigate sets this from the document's status. Only 200 counts as success.
  BOOL success = TRUE;
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
    *out = success;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    *out = success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id;
    return S_OK;
  }
};

// Only the script switch is recorded. The other three setters accept their value and drop it.
struct FakeSettings final : fakes::NotImplemented<ICoreWebView2Settings> {
  FAKE_UNKNOWN(ICoreWebView2Settings, &IID_ICoreWebView2Settings);
  // Starts TRUE, so a FALSE after the job shows the job turned script off.
  BOOL script = TRUE;
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override {
    script = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return S_OK; }
};

// Holds a handler of the code under test as the runtime does: one reference.
template <class Handler>
struct Held {
  // Holds one reference, as the runtime does for a registered handler.
  Handler* p = nullptr;
  void set(Handler* h) {
    // AddRef comes before releasing the old handler. Setting the handler already held thus never
    // drops its count to zero in between.
    h->AddRef();
    reset();
    p = h;
  }
  void reset() {
    // p is cleared before Release runs, so a Release that re-enters reset() finds nothing left to
    // release.
    if (p != nullptr) std::exchange(p, nullptr)->Release();
  }
  ~Held() { reset(); }
};

struct FakeEnvironment;

// The web view: a load raises NavigationStarting, asks the request handler for
// the document and raises NavigationCompleted, each on a later turn; the
// print calls wait for the test to answer them.
struct FakeView final : fakes::NotImplemented<ICoreWebView2_16> {
  // Answers for ICoreWebView2_N up to its version.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Entry n-1 is the IID of ICoreWebView2_N. N=1 is the plain ICoreWebView2.
    const IID* versions[] = {
        &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
        &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
        &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
        &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16};
    bool answers = IsEqualGUID(riid, IID_IUnknown);
    // Answers IUnknown plus versions 1 through version. With version 6, _2 to _6 succeed and _7 to
    // _16 fail. The test expects such a view to refuse PDF jobs, and a view at 15 to refuse
    // printing with settings.
    for (int n = 1; n <= version && !answers; ++n) answers = IsEqualGUID(riid, *versions[n - 1]);
    if (!answers) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<ICoreWebView2_16*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;

  explicit FakeView(Loop& l) : loop(l) {}
  Loop& loop;
  // The too-old-runtime test lowers this to mimic an older runtime.
  int version = 16;  // the newest ICoreWebView2_N it answers for
  FakeSettings settings;
  // filters records each AddWebResourceRequestedFilter URI. navigations records each Navigate
  // target in call order, and the PDF test reads its last entry.
  std::vector<std::wstring> filters, navigations;
  Held<ICoreWebView2WebResourceRequestedEventHandler> requested;
  Held<ICoreWebView2NavigationStartingEventHandler> starting;
  Held<ICoreWebView2NavigationCompletedEventHandler> completed;
  Held<ICoreWebView2NewWindowRequestedEventHandler> newWindow;
  // Ids start at 1 and grow with each Navigate. The starting and completed events of one load
  // carry the same id.
  UINT64 nextId = 1;
  // The job's document as its load got it.
  int documentStatus = 0;
  std::string document;
  // A second request on the same origin checks that the handler serves only the document. The PDF
  // test expects 404.
  int otherStatus = 0;  // what anything else on the job's origin got

  // The print call waiting for its answer.
  FakePrintSettings* printedWith = nullptr;
  // Wide path passed to PrintToPdf. The PDF test compares it with the widened UTF-8 path.
  std::wstring pdfPath;
  Held<ICoreWebView2PrintCompletedHandler> printDone;
  Held<ICoreWebView2PrintToPdfCompletedHandler> pdfDone;
  // Counts Print and PrintToPdf together.
  int printCalls = 0;

  // Called by FakeController::Close, so a closed view raises no further events. The posted work in
  // Navigate checks starting.p and completed.p for this. The print completion handlers are not
  // released here.
  void releaseHandlers() {
    requested.reset();
    starting.reset();
    completed.reset();
    newWindow.reset();
  }

  // Returns the same embedded settings with an added reference, so every caller changes one
  // object.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    settings.AddRef();
    *out = &settings;
    return S_OK;
  }
  // The context argument is dropped. Only the URI pattern is kept.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    filters.push_back(uri);
    return S_OK;
  }
  // Registration replaces any earlier handler through Held::set. The token is left untouched.
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
    requested.set(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    starting.set(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken*) override {
    completed.set(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    newWindow.set(h);
    return S_OK;
  }
  // Returns at once, like the runtime. The first posted turn raises NavigationStarting, then
  // requests the document and a second resource, then posts NavigationCompleted as a separate
  // later turn. For a served URI answered 200, done.success is TRUE. A cancelled load, about:blank
  // or a non-200 status gives FALSE.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR to) override {
    const std::wstring uri = to;
    navigations.push_back(uri);
    const UINT64 id = nextId++;
    loop.post([this, uri, id] {
      // A view closed before this turn raises nothing for the load, not even NavigationCompleted.
      if (starting.p == nullptr) return;
      FakeStartingArgs start;
      start.uri = uri;
      start.id = id;
      starting.p->Invoke(this, &start);
      FakeCompletedArgs done;
      done.id = id;
      // A cancelled load ends as failed, with no resource request made.
      if (start.cancel) {
        done.success = FALSE;
      } else if (uri == L"about:blank") {
        // Replaced at once by the next job's load, as a quick batch does.
        done.success = FALSE;
      } else if (requested.p != nullptr) {
        FakeRequestedArgs asked;
        asked.request.uri = uri;
        requested.p->Invoke(this, &asked);
        // No response counts as status 0 with an empty body, so the load fails.
        documentStatus = asked.response ? asked.response->status : 0;
        document = asked.response ? asked.response->body : "";
        FakeRequestedArgs other;
        // Always the same extra URI on the job's origin, fixed here, whatever document was loaded.
        other.request.uri = L"https://print.example/background.png";
        requested.p->Invoke(this, &other);
        otherStatus = other.response ? other.response->status : 0;
        done.success = documentStatus == 200;
      }
      // done is copied into the lambda so it outlives this turn. mutable is needed because Invoke
      // takes a non-const pointer.
      loop.post([this, done]() mutable {
        // completed.p is checked again because the view may be closed between the two turns.
        if (completed.p != nullptr) completed.p->Invoke(this, &done);
      });
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR path, ICoreWebView2PrintSettings* s,
                                       ICoreWebView2PrintToPdfCompletedHandler* h) override {
    ++printCalls;
    pdfPath = path;
    // s points at the ICoreWebView2PrintSettings base of a FakePrintSettings. Going up to
    // ICoreWebView2PrintSettings2 and then down reaches the fake. This holds only for settings
    // made by FakeEnvironment::CreatePrintSettings.
    printedWith = static_cast<FakePrintSettings*>(static_cast<ICoreWebView2PrintSettings2*>(s));
    // The handler waits here until the test calls answerPdf.
    pdfDone.set(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings* s, ICoreWebView2PrintCompletedHandler* h) override {
    ++printCalls;
    // Same cast as in PrintToPdf. No path is recorded for a printed job.
    printedWith = static_cast<FakePrintSettings*>(static_cast<ICoreWebView2PrintSettings2*>(s));
    printDone.set(h);
    return S_OK;
  }

  // The runtime's answers to the waiting print call.
  void answerPrint(COREWEBVIEW2_PRINT_STATUS status, HRESULT hr = S_OK) {
    // On failure the ASSERT returns from this helper only, and the calling test then fails.
    ASSERT_NE(printDone.p, nullptr);
    printDone.p->Invoke(hr, status);
    // Released right after its single Invoke, so a second answer for the same call fails the
    // assert above.
    printDone.reset();
  }
  void answerPdf(BOOL ok, HRESULT hr = S_OK) {
    ASSERT_NE(pdfDone.p, nullptr);
    pdfDone.p->Invoke(hr, ok);
    pdfDone.reset();
  }
};

// Holds the view by reference. get_CoreWebView2 returns that same view, with an added reference,
// each time.
struct FakeController final : fakes::NotImplemented<ICoreWebView2Controller> {
  FAKE_UNKNOWN(ICoreWebView2Controller, &IID_ICoreWebView2Controller);
  explicit FakeController(FakeView& v) : view(v) {}
  FakeView& view;
  // Starts TRUE, so the PDF test's FALSE shows the job hid the view.
  BOOL visible = TRUE;
  bool closed = false;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    visible = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view.AddRef();
    *out = &view;
    return S_OK;
  }
  // Releases the view's event handlers. The closing-window test checks this through requested.p.
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    view.releaseHandlers();
    return S_OK;
  }
};

// Answers ICoreWebView2Environment6 only when withPrintSettings is set. Clearing it mimics a
// runtime that cannot create print settings.
struct FakeEnvironment final : fakes::NotImplemented<ICoreWebView2Environment6> {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ICoreWebView2Environment) ||
        (withPrintSettings && IsEqualGUID(riid, IID_ICoreWebView2Environment6))) {
      *out = static_cast<ICoreWebView2Environment6*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;

  // view is declared before controller, so it is built before controller takes a reference to it.
  explicit FakeEnvironment(Loop& l) : loop(l), view(l), controller(view) {}
  Loop& loop;
  FakeView view;
  FakeController controller;
  bool withPrintSettings = true;
  // The PDF test expects 1 after three jobs, so one view serves them all.
  int controllersMade = 0;
  Held<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> creating;
  std::vector<std::unique_ptr<FakeResponse>> responses;
  std::vector<std::unique_ptr<FakePrintSettings>> printSettings;

  // Stores the handler and delivers the controller on a later turn. cancelAll called before
  // drain() therefore finds the creation still pending.
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
    ++controllersMade;
    creating.set(h);
    loop.post([this] { deliverController(); });
    return S_OK;
  }
  void deliverController() {
    // After one delivery, creating is empty, so a second posted delivery does nothing.
    if (creating.p == nullptr) return;
    creating.p->Invoke(S_OK, &controller);
    creating.reset();
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    // The response stays owned by responses. *out is handed over with refs at 1 and no further
    // AddRef.
    auto made = std::make_unique<FakeResponse>();
    made->status = status;
    made->headers = headers;
    if (content != nullptr) {
      char chunk[65536];
      ULONG got = 0;
      while (SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0) made->body.append(chunk, got);
    }
    *out = made.get();
    responses.push_back(std::move(made));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings** out) override {
    // Each call makes a new fake and keeps it for the environment's lifetime, so printedWith stays
    // valid after its job ends.
    printSettings.push_back(std::make_unique<FakePrintSettings>());
    *out = printSettings.back().get();
    return S_OK;
  }
};

struct Dialog {
  int shown = 0;
  std::optional<ChosenPrinter> lastGiven;
  // An empty optional means the operator cancelled. That is the default answer.
  Result<std::optional<ChosenPrinter>> answer = std::optional<ChosenPrinter>();
  // Runs inside the dialog call, before it returns. The closing-window test uses it to cancel all
  // jobs mid-dialog.
  std::function<void()> whileOpen;  // what happens while the operator looks at it
  PrinterDialog function() {
    // Captures this, so the Dialog must outlive every PrintJobs given this function. lastGiven
    // records the printer the dialog was opened on.
    return [this](HWND, const std::optional<ChosenPrinter>& last) {
      ++shown;
      lastGiven = last;
      if (whileOpen) whileOpen();
      return answer;
    };
  }
};

// A job's answers, counted: each job must be answered exactly once.
struct Answers {
  // Every answer is kept, so a job answered twice shows as a size of 2.
  std::vector<Result<ports::PrintOutcome>> got;
  PrintJobs::Done done() {
    return [this](Result<ports::PrintOutcome> r) { got.push_back(std::move(r)); };
  }
  // at(0) throws when nothing was answered, instead of reading past the end.
  const Result<ports::PrintOutcome>& only() const { return got.at(0); }
};

// Builds a request with the given paper size in millimetres and dialog flag. The document defaults
// to a short fragment.
ports::PrintRequest request(double widthMm, double heightMm, bool showDialog, std::string document = "<p>证书</p>") {
  ports::PrintRequest r;
  r.document = std::move(document);
  r.paperWidthMm = widthMm;
  r.paperHeightMm = heightMm;
  r.showDialog = showDialog;
  return r;
}

// Each test gets a fresh loop and environment. view aliases the environment's view.
class PrintJobsTest : public ::testing::Test {
 protected:
  // environment is declared before view, so the reference binds to a built object.
  PrintJobsTest() : environment(loop), view(environment.view) {}

  PrintJobs jobsWith(Dialog& d) {
    // The poster returns the loop's post() result, so a refused post reaches PrintJobs.
    return PrintJobs([this](std::function<void()> fn) { return loop.post(std::move(fn)); }, d.function());
  }
  ChosenPrinter printer(std::wstring name, int copies = 1, bool collate = true) {
    return ChosenPrinter{std::move(name), copies, collate};
  }

  Loop loop;
  FakeEnvironment environment;
  FakeView& view;
  // A made-up handle. The fakes ignore every HWND they are given, so it is never used as a window.
  HWND owner = reinterpret_cast<HWND>(0x1234);
};

TEST_F(PrintJobsTest, EveryPdfIsTheTemplatesPaperWithoutMarginsAt1To1WithBackgrounds) {
  struct Case {
    double widthMm, heightMm;
    double widthInches, heightInches;
    COREWEBVIEW2_PRINT_ORIENTATION orientation;
  };
  // Inches are mm / 25.4: 210 → 8.2677, 297 → 11.6929, 254 → 10. The A4-across case, 297 by 210,
  // is still expected as 8.2677 by 11.6929 but landscape, so width and height come out swapped
  // back with the orientation set.
  const Case cases[] = {
      {210, 297, 8.2677, 11.6929, COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT},
      {297, 210, 8.2677, 11.6929, COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE},  // A4 across
      {254, 254, 10, 10, COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT},
  };
  Dialog dialog;
  PrintJobs jobs = jobsWith(dialog);
  // Larger than NavigateToString would take.
  const std::string big = "<p>" + std::string(3 * 1024 * 1024, 'x') + "</p>";
  const std::string path = "C:\\导出 PDF\\第 1 批.pdf";
  for (const Case& c : cases) {
    Answers answers;
    // showDialog is true, yet the test expects no dialog, since PDF jobs never ask.
    jobs.startPdf(request(c.widthMm, c.heightMm, true, big), path, &environment, owner, answers.done());
    loop.drain();
    ASSERT_NE(view.printedWith, nullptr);
    const FakePrintSettings& s = *view.printedWith;
    EXPECT_NEAR(s.width, c.widthInches, 1e-3) << c.widthMm;
    EXPECT_NEAR(s.height, c.heightInches, 1e-3) << c.widthMm;
    EXPECT_EQ(s.orientation, c.orientation) << c.widthMm;
    for (double margin : s.margins) EXPECT_EQ(margin, 0);
    EXPECT_EQ(s.scale, 1.0);
    EXPECT_TRUE(s.backgrounds);
    EXPECT_FALSE(s.headerFooter);
    EXPECT_FALSE(s.selectionOnly);
    EXPECT_EQ(view.pdfPath, win::widen(path));
    view.answerPdf(TRUE);
    ASSERT_EQ(answers.got.size(), 1u);
    ASSERT_TRUE(answers.only().ok()) << answers.only().error();
    EXPECT_EQ(answers.only()->result, ports::PrintResult::Printed);
    EXPECT_FALSE(answers.only()->dialogShown);  // an export asks nothing
    EXPECT_EQ(answers.only()->paperWidthMm, c.widthMm);
    // Cleared so the next case proves it printed again.
    view.printedWith = nullptr;
  }
  EXPECT_EQ(dialog.shown, 0);
  // One hidden view, made once, that runs no script, served from memory:
  // the document whole, anything else it might ask for not there.
  EXPECT_EQ(environment.controllersMade, 1);
  EXPECT_FALSE(environment.controller.visible);
  EXPECT_FALSE(view.settings.script);
  EXPECT_EQ(view.filters, std::vector<std::wstring>{L"https://print.example/*"});
  EXPECT_EQ(view.documentStatus, 200);
  EXPECT_EQ(view.document, big);
  // The extra background request got 404, since only the document is served.
  EXPECT_EQ(view.otherStatus, 404);
  // After each job the document leaves the view.
  EXPECT_EQ(view.navigations.back(), L"about:blank");
}

TEST_F(PrintJobsTest, ThePrinterOfTheFirstJobsDialogTakesEveryLaterJob) {
  Dialog dialog;
  dialog.answer = std::optional<ChosenPrinter>(printer(L"财务室 打印机", 2, false));
  PrintJobs jobs = jobsWith(dialog);

  // A batch: the first job asks, the two after it do not.
  for (int n = 1; n <= 3; ++n) {
    Answers answers;
    jobs.start(request(297, 210, n == 1), &environment, owner, answers.done());
    loop.drain();
    ASSERT_NE(view.printedWith, nullptr) << n;
    EXPECT_EQ(view.printedWith->printer, L"财务室 打印机") << n;
    EXPECT_EQ(view.printedWith->copies, 2) << n;
    EXPECT_EQ(view.printedWith->collation, COREWEBVIEW2_PRINT_COLLATION_UNCOLLATED) << n;
    EXPECT_EQ(view.printedWith->orientation, COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE) << n;
    EXPECT_TRUE(view.printedWith->backgrounds) << n;
    view.answerPrint(COREWEBVIEW2_PRINT_STATUS_SUCCEEDED);
    ASSERT_EQ(answers.got.size(), 1u) << n;
    ASSERT_TRUE(answers.only().ok()) << answers.only().error();
    EXPECT_EQ(answers.only()->result, ports::PrintResult::Printed) << n;
    EXPECT_EQ(answers.only()->dialogShown, n == 1) << n;
    view.printedWith = nullptr;
  }
  EXPECT_EQ(dialog.shown, 1);
  // The first dialog of the PrintJobs was opened with no earlier printer.
  EXPECT_FALSE(dialog.lastGiven.has_value());

  // The next batch asks again, with that printer chosen already.
  Answers next;
  dialog.answer = std::optional<ChosenPrinter>(printer(L"前台打印机"));
  // A new asking job opens the dialog on the printer chosen last time.
  jobs.start(request(210, 297, true), &environment, owner, next.done());
  loop.drain();
  EXPECT_EQ(dialog.shown, 2);
  ASSERT_TRUE(dialog.lastGiven.has_value());
  EXPECT_EQ(dialog.lastGiven->name, L"财务室 打印机");
  ASSERT_NE(view.printedWith, nullptr);
  EXPECT_EQ(view.printedWith->printer, L"前台打印机");
}

// A run's printer is chosen before its sheets are made: the template's last
// printer without a dialog when the system has it, otherwise the dialog,
// opened on it; the run's jobs then go there without asking.
TEST_F(PrintJobsTest, ThePrinterChosenBeforeTheRunTakesItsJobs) {
  Dialog dialog;
  dialog.answer = std::optional<ChosenPrinter>(printer(L"Stock Printer", 2, false));
  std::vector<std::wstring> looked;
  bool present = false;
  // The third argument answers whether the system has a printer of that name. looked records every
  // name asked about, and present decides the answer.
  PrintJobs jobs([this](std::function<void()> fn) { return loop.post(std::move(fn)); }, dialog.function(),
                 [&](const std::wstring& name) {
                   looked.push_back(name);
                   return present;
                 });
  auto choose = [&](std::string printerName, bool showDialog) {
    ports::PrinterChoice choice;
    choice.paperWidthMm = 210;
    choice.paperHeightMm = 297;
    choice.printer = std::move(printerName);
    choice.showDialog = showDialog;
    Answers answers;
    jobs.choosePrinter(choice, owner, answers.done());
    // choosePrinter is expected to answer before it returns, without any drain().
    EXPECT_EQ(answers.got.size(), 1u) << "answered before it returns";
    return answers.got.at(0);
  };

  // The remembered printer is gone: the dialog opens on it.
  auto first = choose("Stock Printer", false);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->result, ports::PrintResult::Printed);
  EXPECT_TRUE(first->dialogShown);
  EXPECT_EQ(first->printer, "Stock Printer");
  EXPECT_EQ(dialog.shown, 1);
  ASSERT_TRUE(dialog.lastGiven.has_value());
  EXPECT_EQ(dialog.lastGiven->name, L"Stock Printer");
  // Exactly one lookup, for the remembered name, before the dialog opened.
  EXPECT_EQ(looked, std::vector<std::wstring>{L"Stock Printer"});

  Answers job;
  // A job that does not ask goes to the chosen printer with its copies.
  jobs.start(request(210, 297, false), &environment, owner, job.done());
  loop.drain();
  ASSERT_NE(view.printedWith, nullptr);
  EXPECT_EQ(view.printedWith->printer, L"Stock Printer");
  EXPECT_EQ(view.printedWith->copies, 2);
  view.answerPrint(COREWEBVIEW2_PRINT_STATUS_SUCCEEDED);
  ASSERT_TRUE(job.only().ok());
  EXPECT_FALSE(job.only()->dialogShown);
  EXPECT_EQ(job.only()->printer, "Stock Printer");
  view.printedWith = nullptr;

  // There now: no dialog, and what the dialog chose for it stays.
  present = true;
  auto again = choose("Stock Printer", false);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->dialogShown);
  EXPECT_EQ(dialog.shown, 1);
  Answers next;
  jobs.start(request(210, 297, false), &environment, owner, next.done());
  loop.drain();
  ASSERT_NE(view.printedWith, nullptr);
  EXPECT_EQ(view.printedWith->copies, 2);
  view.answerPrint(COREWEBVIEW2_PRINT_STATUS_SUCCEEDED);
  view.printedWith = nullptr;

  // Asked to show the dialog, it does, even for a printer that is there;
  // cancelled, nothing is chosen.
  dialog.answer = std::optional<ChosenPrinter>();
  // showDialog true shows the dialog even when the printer is present. dialog.shown goes from 1 to
  // 2.
  auto cancelled = choose("Stock Printer", true);
  ASSERT_TRUE(cancelled.ok());
  EXPECT_EQ(cancelled->result, ports::PrintResult::Cancelled);
  EXPECT_EQ(dialog.shown, 2);
}

TEST_F(PrintJobsTest, WithoutAnEarlierDialogAJobThatDoesNotAskIsRefused) {
  Dialog dialog;
  PrintJobs jobs = jobsWith(dialog);
  Answers answers;
  jobs.start(request(210, 297, false), &environment, owner, answers.done());
  loop.drain();
  ASSERT_EQ(answers.got.size(), 1u);
  ASSERT_FALSE(answers.only().ok());
  // The exact refusal text is checked, and no print call is made.
  EXPECT_EQ(answers.only().error(), "没有可沿用的打印设置，请重新打印");
  EXPECT_EQ(view.printCalls, 0);
}

TEST_F(PrintJobsTest, CancellingTheDialogCancelsTheJobAndKeepsNoPrinter) {
  Dialog dialog;  // answers: cancelled
  PrintJobs jobs = jobsWith(dialog);
  Answers answers;
  jobs.start(request(210, 297, true), &environment, owner, answers.done());
  loop.drain();
  ASSERT_EQ(answers.got.size(), 1u);
  ASSERT_TRUE(answers.only().ok());
  EXPECT_EQ(answers.only()->result, ports::PrintResult::Cancelled);
  EXPECT_TRUE(answers.only()->dialogShown);
  EXPECT_EQ(view.printCalls, 0);

  Answers later;
  // Checked with no drain(): after a cancelled dialog, a job that does not ask is refused at once.
  jobs.start(request(210, 297, false), &environment, owner, later.done());
  ASSERT_EQ(later.got.size(), 1u);
  EXPECT_FALSE(later.only().ok());
}

TEST_F(PrintJobsTest, OneJobAtATime) {
  Dialog dialog;
  dialog.answer = std::optional<ChosenPrinter>(printer(L"打印机"));
  PrintJobs jobs = jobsWith(dialog);
  Answers first, second, pdf;
  jobs.start(request(210, 297, true), &environment, owner, first.done());
  loop.drain();
  ASSERT_EQ(view.printCalls, 1);
  EXPECT_TRUE(jobs.busy());

  // While the first job waits for its print answer, a second job and a PDF are each refused at
  // once with the same busy text.
  jobs.start(request(210, 297, false), &environment, owner, second.done());
  jobs.startPdf(request(210, 297, false), "C:\\a.pdf", &environment, owner, pdf.done());
  for (const Answers* refused : {&second, &pdf}) {
    ASSERT_EQ(refused->got.size(), 1u);
    ASSERT_FALSE(refused->only().ok());
    EXPECT_EQ(refused->only().error(), "上一批证书还在打印，请稍候");
  }
  loop.drain();
  EXPECT_EQ(view.printCalls, 1);
  // The first job stays unanswered until the runtime answers its print call.
  EXPECT_TRUE(first.got.empty());

  view.answerPrint(COREWEBVIEW2_PRINT_STATUS_SUCCEEDED);
  ASSERT_EQ(first.got.size(), 1u);
  EXPECT_EQ(first.only()->result, ports::PrintResult::Printed);
  // Answering the print call frees PrintJobs for the next job.
  EXPECT_FALSE(jobs.busy());
}

TEST_F(PrintJobsTest, FailuresOfTheRuntimeEndTheJobWithAReason) {
  Dialog dialog;
  dialog.answer = std::optional<ChosenPrinter>(printer(L"仓库打印机"));
  PrintJobs jobs = jobsWith(dialog);

  Answers unavailable;
  jobs.start(request(210, 297, true), &environment, owner, unavailable.done());
  loop.drain();
  // A PRINTER_UNAVAILABLE answer is still an ok Result, but with result Failed and an error naming
  // the printer.
  view.answerPrint(COREWEBVIEW2_PRINT_STATUS_PRINTER_UNAVAILABLE);
  ASSERT_EQ(unavailable.got.size(), 1u);
  ASSERT_TRUE(unavailable.only().ok());
  EXPECT_EQ(unavailable.only()->result, ports::PrintResult::Failed);
  EXPECT_NE(unavailable.only()->error.find("仓库打印机"), std::string::npos) << unavailable.only()->error;

  Answers refusedCall;
  jobs.start(request(210, 297, false), &environment, owner, refusedCall.done());
  loop.drain();
  // E_ACCESSDENIED is 0x80070005, and the error text is expected to carry it in that hex form.
  view.answerPrint(COREWEBVIEW2_PRINT_STATUS_OTHER_ERROR, E_ACCESSDENIED);
  ASSERT_EQ(refusedCall.got.size(), 1u);
  EXPECT_EQ(refusedCall.only()->result, ports::PrintResult::Failed);
  EXPECT_NE(refusedCall.only()->error.find("0x80070005"), std::string::npos) << refusedCall.only()->error;

  Answers pdf;
  jobs.startPdf(request(210, 297, false), "C:\\x.pdf", &environment, owner, pdf.done());
  loop.drain();
  // A FALSE PDF answer with S_OK gives a fixed error text.
  view.answerPdf(FALSE);
  ASSERT_EQ(pdf.got.size(), 1u);
  EXPECT_EQ(pdf.only()->result, ports::PrintResult::Failed);
  EXPECT_EQ(pdf.only()->error, "无法写入 PDF 文件");
}

// The window closing answers the job at whatever point it is, once; whatever
// the runtime says about it afterwards is let go, and later jobs are
// answered as cancelled at once.
TEST_F(PrintJobsTest, ClosingTheWindowEndsAJobWithAnAnswerWhereverItIs) {
  // Each case cancels at a different stage: before the controller arrives, inside the dialog, or
  // while the print call waits.
  enum class At { CreatingTheView, InTheDialog, Printing };
  for (At at : {At::CreatingTheView, At::InTheDialog, At::Printing}) {
    Loop ownLoop;
    FakeEnvironment env(ownLoop);
    Dialog dialog;
    dialog.answer = std::optional<ChosenPrinter>(printer(L"打印机"));
    PrintJobs jobs([&](std::function<void()> fn) { return ownLoop.post(std::move(fn)); }, dialog.function());
    // cancelAll runs while the dialog call is still open, before it returns its answer.
    if (at == At::InTheDialog) dialog.whileOpen = [&] { jobs.cancelAll(); };
    Answers answers;
    jobs.start(request(210, 297, true), &env, owner, answers.done());
    if (at == At::CreatingTheView) {
      // cancelAll runs before any drain, while controller creation is posted but not yet
      // delivered. The answer is expected at once.
      jobs.cancelAll();
      ASSERT_EQ(answers.got.size(), 1u);
    }
    ownLoop.drain();
    if (at == At::Printing) {
      ASSERT_EQ(env.view.printCalls, 1);
      jobs.cancelAll();
      // The print succeeds after cancelAll, yet the job is expected to stay answered once, as
      // cancelled.
      env.view.answerPrint(COREWEBVIEW2_PRINT_STATUS_SUCCEEDED);  // too late
    }
    ownLoop.drain();
    const int where = static_cast<int>(at);
    ASSERT_EQ(answers.got.size(), 1u) << where;
    ASSERT_TRUE(answers.only().ok()) << where;
    EXPECT_EQ(answers.only()->result, ports::PrintResult::Cancelled) << where;
    // Only the Printing case reached the print call.
    EXPECT_EQ(env.view.printCalls, at == At::Printing ? 1 : 0) << where;
    // No view is left behind: closed, or never kept when it came too late.
    EXPECT_TRUE(env.controller.closed) << where;
    // Closing released the request handler, so a late load cannot be served.
    EXPECT_EQ(env.view.requested.p, nullptr) << where;

    Answers after;
    // After cancelAll, a new job is answered as cancelled at once, with no drain().
    jobs.start(request(210, 297, true), &env, owner, after.done());
    ASSERT_EQ(after.got.size(), 1u) << where;
    EXPECT_EQ(after.only()->result, ports::PrintResult::Cancelled) << where;
  }
}

TEST_F(PrintJobsTest, ARuntimeTooOldForTheCallsSaysWhichVersionIsNeeded) {
  struct Case {
    bool printSettings;
    int viewVersion;
    bool printing;  // else a PDF
    bool works;
  };
  // Each case pairs environment support and view version with a job kind. Only a PDF on a view at
  // version 15 with print settings works.
  const Case cases[] = {
      {false, 16, true, false},  // no print settings at all
      {true, 6, false, false},   // no PrintToPdf
      {true, 15, true, false},   // PDF files but no printing with settings
      {true, 15, false, true},
  };
  for (const Case& c : cases) {
    Loop ownLoop;
    FakeEnvironment env(ownLoop);
    // Without Environment6, no print settings can be made at all.
    env.withPrintSettings = c.printSettings;
    env.view.version = c.viewVersion;
    Dialog dialog;
    dialog.answer = std::optional<ChosenPrinter>(printer(L"打印机"));
    PrintJobs jobs([&](std::function<void()> fn) { return ownLoop.post(std::move(fn)); }, dialog.function());
    Answers answers;
    if (c.printing) {
      jobs.start(request(210, 297, true), &env, owner, answers.done());
    } else {
      jobs.startPdf(request(210, 297, false), "C:\\a.pdf", &env, owner, answers.done());
    }
    ownLoop.drain();
    const std::string name = std::to_string(c.viewVersion) + (c.printing ? " print" : " pdf");
    if (c.works) {
      EXPECT_EQ(env.view.printCalls, 1) << name;
      // A working case only checks that the call went out. The job is left unanswered.
      continue;
    }
    ASSERT_EQ(answers.got.size(), 1u) << name;
    ASSERT_FALSE(answers.only().ok()) << name;
    // The error names the runtime version the code needs, from kPrintRuntimeVersion.
    EXPECT_NE(answers.only().error().find(std::string("WebView2 运行时 ") + kPrintRuntimeVersion), std::string::npos)
        << answers.only().error();
    // Said before the operator picks a printer for nothing.
    EXPECT_EQ(dialog.shown, 0) << name;
    EXPECT_FALSE(jobs.busy()) << name;
  }
}

}  // namespace
}  // namespace cp::platform::webview2
