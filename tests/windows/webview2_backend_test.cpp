// The WebView2 backend without a runtime: its request adapter and its file
// dialogs against COM objects of our own that stand in for WebView2's and the
// system's, and the UI-thread hand-off on a real message-only window.
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bundle.h"
#include "bridge/method_table.h"
#include "bridge/router.h"
#include "core/utf16_windows.h"
#include "platform/webview2/dialogs.h"
#include "platform/webview2/page_requests.h"
#include "platform/webview2/ui_thread.h"
#include "platform/webview2/view_policy.h"
#include "webview2_fakes.h"

// COM objects are released, never deleted through an interface.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace cp::platform::webview2 {
namespace {

using namespace cp::webview2;
using namespace std::chrono_literals;

// IUnknown for a fake that the test owns: counted, never deleted by Release.
#define FAKE_UNKNOWN(Interface)                                                \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { \
    if (IsEqualGUID(riid, IID_IUnknown)) {                                     \
      *out = static_cast<Interface*>(this);                                    \
      AddRef();                                                                \
      return S_OK;                                                             \
    }                                                                          \
    *out = nullptr;                                                            \
    return E_NOINTERFACE;                                                      \
  }                                                                            \
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }                 \
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }                \
  std::atomic<ULONG> refs { 1 }

// Memory from CoTaskMemAlloc is what COM callers free for out-strings. Adding 1 leaves room for
// the NUL, so "GET" takes 4 wchar_t.
LPWSTR coText(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  wcscpy(out, text.c_str());
  return out;
}

// Reads 4096-byte chunks until Read fails or returns 0 bytes, so a stream of any length is
// drained.
std::string readAll(IStream* stream) {
  std::string out;
  char chunk[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) out.append(chunk, got);
  return out;
}

// ---- WebView2's side of a request

struct FakeHeaders final : fakes::NotImplemented<ICoreWebView2HttpRequestHeaders> {
  FAKE_UNKNOWN(ICoreWebView2HttpRequestHeaders);
  std::map<std::wstring, std::wstring> values;  // names as WebView2 gives them

  const std::wstring* find(LPCWSTR name) const {
    for (const auto& [k, v] : values) {
      if (_wcsicmp(k.c_str(), name) == 0) return &v;
    }
    return nullptr;
  }
  // A missing header gives E_INVALIDARG and leaves *value unset.
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    const std::wstring* v = find(name);
    if (v == nullptr) return E_INVALIDARG;
    *value = coText(*v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    *contains = find(name) != nullptr;
    return S_OK;
  }
};

// Lives on the test's stack. Release only counts down and never deletes, so FakeArgs may keep a
// plain reference to it.
struct FakeRequest final : fakes::NotImplemented<ICoreWebView2WebResourceRequest> {
  FAKE_UNKNOWN(ICoreWebView2WebResourceRequest);
  std::wstring uri, method = L"GET";
  std::string body;  // empty: no content stream, as for a GET
  FakeHeaders headers;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = coText(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    *out = coText(method);
    return S_OK;
  }
  // An empty body reports S_OK with a null stream, as for a GET. Otherwise the caller gets a new
  // memory stream holding a copy of the body.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    *out = body.empty() ? nullptr
                        : SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    // A COM out-parameter carries a reference, so the reference is taken here. Because the headers
    // object is a member, it never frees itself.
    headers.AddRef();
    *out = &headers;
    return S_OK;
  }
};

// What the environment was asked to make; released by whoever holds it last.
struct FakeResponse final : fakes::NotImplemented<ICoreWebView2WebResourceResponse> {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
  std::atomic<ULONG> refs{1};
  int status = 0;
  std::wstring reason, headers;
  std::string body;
};

struct FakeEnvironment final : fakes::NotImplemented<ICoreWebView2Environment> {
  FAKE_UNKNOWN(ICoreWebView2Environment);
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // The status, reason and headers are copied, and the content stream is drained into body so a
  // test can compare bytes. The caller receives the object's initial reference.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    auto* made = new FakeResponse;
    made->status = statusCode;
    made->reason = reasonPhrase;
    made->headers = headers;
    if (content != nullptr) made->body = readAll(content);
    *response = made;
    return S_OK;
  }
};

// Counts Complete calls and records the calling thread, so a test can check that a request was
// completed exactly once and on which thread.
struct FakeDeferral final : fakes::NotImplemented<ICoreWebView2Deferral> {
  FAKE_UNKNOWN(ICoreWebView2Deferral);
  std::atomic<int> completed{0};
  DWORD completedOn = 0;
  HRESULT STDMETHODCALLTYPE Complete() override {
    completedOn = GetCurrentThreadId();
    ++completed;
    return S_OK;
  }
};

// Holds a reference to a FakeRequest that must outlive it, owns its deferral, and counts
// GetDeferral calls so a test can tell whether the handler deferred at all.
struct FakeArgs final : fakes::NotImplemented<ICoreWebView2WebResourceRequestedEventArgs> {
  FAKE_UNKNOWN(ICoreWebView2WebResourceRequestedEventArgs);
  explicit FakeArgs(FakeRequest& r) : request(r) {}
  // Drops the reference taken in put_Response; if it was the last one, the response deletes itself
  // here.
  ~FakeArgs() {
    if (response != nullptr) response->Release();
  }
  FakeRequest& request;
  FakeDeferral deferral;
  int deferralsTaken = 0;
  FakeResponse* response = nullptr;

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request.AddRef();
    *out = &request;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    // The new response is AddRef'd before the old one is released, so putting the same response
    // twice does not free it along the way.
    r->AddRef();
    if (response != nullptr) response->Release();
    response = static_cast<FakeResponse*>(r);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    ++deferralsTaken;
    deferral.AddRef();
    *out = &deferral;
    return S_OK;
  }
};

// Runs this thread's messages until done() holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  return true;
}

// A small page and one service, behind the real router.
class EchoService {
 public:
  Result<std::string> Say(const std::string& text) { return "回声：" + text; }
  // Signals held, then blocks its worker until the test sets release. This keeps one pool worker
  // busy for as long as the test needs.
  Result<std::string> Hold() {
    held.set_value();
    release.get_future().wait();
    return std::string("released");
  }
  std::promise<void> held, release;
};

class PageRequestsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: echo_, bundle_, table_, opened_, router_, ui_,
  // requests_. That order matters because table_ binds echo_, router_ uses bundle_ and table_, and
  // requests_ uses router_ and ui_. ui_ is made on the test's thread. The open callback records
  // each URL and reports success.
  PageRequestsTest()
      : bundle_({{"frontend/dist/index.html", "<!doctype html><title>证书</title>"},
                 {"frontend/dist/assets/app.js", "console.log(1)"}}),
        table_(makeTable(echo_)),
        router_(bundle_, table_,
                [this](const std::string& url) {
                  opened_.push_back(url);
                  return true;
                }),
        requests_(router_, ui_) {}

  // The service is registered before its methods, and both methods are bound to the fixture's own
  // echo_.
  static bridge::MethodTable makeTable(EchoService& echo) {
    bridge::MethodTable t;
    t.addService("EchoService");
    t.add("EchoService", "Say", echo, &EchoService::Say);
    t.add("EchoService", "Hold", echo, &EchoService::Hold);
    return t;
  }

  EchoService echo_;
  bridge::Bundle bundle_;
  bridge::MethodTable table_;
  std::vector<std::string> opened_;
  bridge::Router router_;
  UiThread ui_;
  PageRequests requests_;
  FakeEnvironment environment_;
};

TEST_F(PageRequestsTest, AnswersAsTheRouterDoesAndCompletesOnTheUiThread) {
  // A call body names its method by the numeric id of its full name "main.EchoService.Say", with
  // the arguments as a JSON array.
  const std::string say =
      R"({"id":)" + std::to_string(bridge::methodId("main.EchoService.Say")) + R"(,"args":["你好"]})";
  struct Case {
    const char* name;
    std::wstring uri, method, range;
    std::string body;
    int status;
    std::wstring reason, contentType;
    std::string answer;
  };
  // The range "bytes=0-6" is inclusive, so it covers the first 7 bytes of "console.log(1)":
  // "console", with status 206. A file under frontend/dist is served at the root, so "/" gives
  // index.html.
  const std::vector<Case> cases = {
      {"a page file", L"https://app.example/", L"GET", L"", "", 200, L"OK", L"text/html; charset=utf-8",
       "<!doctype html><title>证书</title>"},
      {"a byte range", L"https://app.example/assets/app.js?v=2", L"GET", L"bytes=0-6", "", 206, L"Partial Content",
       L"text/javascript; charset=utf-8", "console"},
      {"a bridge call", L"https://app.example/__bridge/call", L"POST", L"", say, 200, L"OK",
       L"text/plain; charset=utf-8", "回声：你好"},
      {"a missing file", L"https://app.example/missing.js", L"GET", L"", "", 404, L"Not Found", L"", ""},
      {"a refused address", L"https://app.example/__bridge/open", L"POST", L"", R"({"url":"file:///C:/Windows"})", 400,
       L"Bad Request", L"text/plain; charset=utf-8", std::string(bridge::kNotBrowsable)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRequest request;
    request.uri = c.uri;
    request.method = c.method;
    request.body = c.body;
    // The Range header is added only for the ranged case, so every other request carries no
    // headers.
    if (!c.range.empty()) request.headers.values[L"Range"] = c.range;
    FakeArgs args(request);

    // onRequest is expected to take one deferral and return right away. The answer then arrives
    // later through ui_.
    ASSERT_EQ(requests_.onRequest(&environment_, &args), S_OK);
    ASSERT_EQ(args.deferralsTaken, 1);
    // Answered only once this thread runs its messages again.
    EXPECT_EQ(args.deferral.completed, 0);
    ASSERT_TRUE(pumpUntil([&] { return args.deferral.completed > 0; }));
    EXPECT_EQ(args.deferral.completed, 1);
    // ui_ was built on this thread, so a completion here shows the answer was handed back to the
    // UI thread.
    EXPECT_EQ(args.deferral.completedOn, GetCurrentThreadId());
    ASSERT_NE(args.response, nullptr);
    EXPECT_EQ(args.response->status, c.status);
    EXPECT_EQ(args.response->reason, c.reason);
    EXPECT_EQ(args.response->body, c.answer);
    if (!c.contentType.empty()) {
      EXPECT_NE(args.response->headers.find(L"Content-Type: " + c.contentType), std::wstring::npos)
          << win::narrow(args.response->headers);
    }
  }
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(requests_.inFlight(), 0);
}

TEST_F(PageRequestsTest, RequestsOfOtherOriginsAreLeftToTheWebView) {
  // These are rejected in turn by host suffix and by scheme, which leaves the request to the
  // WebView: S_OK, no deferral and no response.
  for (const wchar_t* uri : {L"https://example.com/", L"https://app.example.org/index.html", L"http://app.example/"}) {
    FakeRequest request;
    request.uri = uri;
    FakeArgs args(request);
    EXPECT_EQ(requests_.onRequest(&environment_, &args), S_OK);
    EXPECT_EQ(args.deferralsTaken, 0) << win::narrow(uri);
    EXPECT_EQ(args.response, nullptr);
  }
}

TEST_F(PageRequestsTest, TheUiThreadStaysFreeWhileACallRunsAndAFullPoolAnswersBusy) {
  // One worker with no waiting slots: while Hold runs, any further request has nowhere to go.
  PageRequests oneWorker(router_, ui_, {.workers = 1, .waiting = 0});
  FakeRequest request;
  request.uri = L"https://app.example/__bridge/call";
  request.method = L"POST";
  request.body = R"({"id":)" + std::to_string(bridge::methodId("main.EchoService.Hold")) + R"(,"args":[]})";
  FakeArgs args(request);
  ASSERT_EQ(oneWorker.onRequest(&environment_, &args), S_OK);
  // Waiting for held ensures Hold is running on the worker before the test goes on.
  echo_.held.get_future().wait();  // the call is running on its worker

  bool uiRan = false;
  // UI work still runs while the worker is blocked, and the held call stays unanswered the whole
  // time.
  ASSERT_TRUE(ui_.post([&] { uiRan = true; }));
  ASSERT_TRUE(pumpUntil([&] { return uiRan; }, 5s));
  EXPECT_EQ(args.deferral.completed, 0);
  EXPECT_EQ(oneWorker.inFlight(), 1);

  // No worker left: answered busy before the handler returns.
  FakeRequest page;
  page.uri = L"https://app.example/";
  FakeArgs busy(page);
  // Even a page-file request is refused once the pool is full. It is completed before onRequest
  // returns, with no pumping, as 503 with the busy message.
  ASSERT_EQ(oneWorker.onRequest(&environment_, &busy), S_OK);
  EXPECT_EQ(busy.deferral.completed, 1);
  ASSERT_NE(busy.response, nullptr);
  EXPECT_EQ(busy.response->status, 503);
  EXPECT_EQ(busy.response->body, bridge::kBusyMessage);

  // Releasing Hold lets the call return "released", which is then answered through the UI thread.
  echo_.release.set_value();
  ASSERT_TRUE(pumpUntil([&] { return args.deferral.completed > 0; }));
  ASSERT_NE(args.response, nullptr);
  EXPECT_EQ(args.response->body, "released");
  // inFlight may fall to 0 only after the deferral completes, so it is pumped for separately.
  ASSERT_TRUE(pumpUntil([&] { return oneWorker.inFlight() == 0; }));
}

TEST(PageOrigin, TargetsBelowTheOriginOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://app.example", "/"},
      {"https://app.example/", "/"},
      {"https://APP.Example/assets/x.js?v=1#top", "/assets/x.js?v=1"},
      {"https://app.example?x=1", "/?x=1"},
      {"https://app.example.org/", std::nullopt},
      {"https://app.example:8443/", std::nullopt},
      {"http://app.example/", std::nullopt},
      {"about:blank", std::nullopt},
  };
  // Expected behaviour: the host is matched without regard to case, a fragment is dropped, a query
  // is kept, and a missing path becomes "/". Another scheme, a port or a longer host gives
  // nullopt.
  for (const auto& [uri, target] : cases) EXPECT_EQ(targetOnOrigin(uri), target) << uri;
  EXPECT_TRUE(mayNavigateTo(L"https://app.example/"));
  EXPECT_FALSE(mayNavigateTo(L"https://www.example.com/"));
}

TEST(PageOrigin, ResponseHeadersBecomeLines) {
  bridge::Response r;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Content-Length", "12"}, {"X-说明", "值"}};
  // Each header becomes "Name: value". Lines are joined by CRLF with no trailing CRLF, non-ASCII
  // text is widened, and no headers give an empty string.
  EXPECT_EQ(headerLines(r), L"Content-Type: text/html; charset=utf-8\r\nContent-Length: 12\r\nX-说明: 值");
  EXPECT_EQ(headerLines(bridge::Response{}), L"");
}

TEST(UiThreadTest, RunsWorkFromAnyThreadInOrderOnItsOwn) {
  UiThread ui;
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> ran{0};
  bool elsewhere = false;
  std::vector<std::thread> threads;
  // 4 threads post 50 items each, 200 in all. Only the order within each thread is checked; how
  // the threads interleave is not.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(ui.post([&, t, i] {
          // This is written only from the posted work. It turns true if any item runs on a thread
          // other than ui's own.
          elsewhere |= !ui.isCurrent();
          seen[t].push_back(i);
          ++ran;
        }));
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(pumpUntil([&] { return ran == kThreads * kEach; }));
  EXPECT_FALSE(elsewhere);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), static_cast<size_t>(kEach));
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  }
  bool ranAfterClose = false;
  // A post before close is accepted, but close drops it. A post after close is refused.
  EXPECT_TRUE(ui.post([&] { ranAfterClose = true; }));
  ui.close();  // queued work is dropped
  EXPECT_FALSE(ui.post([&] { ranAfterClose = true; }));
  // Pumps for 100 ms so that the dropped item would run if it were still queued.
  pumpUntil([] { return false; }, 100ms);
  EXPECT_FALSE(ranAfterClose);
}

// A worker asking the UI thread always gets an answer: the work's, or the
// fallback once the window is going or the thread has closed under it.
TEST(UiThreadTest, AsksAlwaysAnswer) {
  // On a thread left behind, not joined, if a fault keeps it waiting: the
  // test then fails instead of hanging.
  auto ask = [](UiThread& ui) {
    // The promise is shared with the detached thread, so it outlives this lambda. ask returns the
    // work's answer, or -1 as the fallback.
    auto promise = std::make_shared<std::promise<int>>();
    auto answer = promise->get_future();
    std::thread([promise, &ui] { promise->set_value(ui.ask(-1, [](bridge::Answer<int> a) { a(42); })); }).detach();
    return answer;
  };
  UiThread ui;
  auto answered = ask(ui);
  // The ask's work is posted to this thread and only runs while this thread pumps.
  ASSERT_TRUE(pumpUntil([&] { return answered.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(answered.get(), 42);

  // Posted, and the thread closes before it runs its messages again.
  auto stranded = ask(ui);
  MSG msg;
  while (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) std::this_thread::sleep_for(1ms);
  ui.close();
  ASSERT_EQ(stranded.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(stranded.get(), -1);

  UiThread closing;
  // After stopAsking, ask is expected to return the fallback -1 without the work ever running.
  closing.stopAsking();
  auto refused = ask(closing);
  ASSERT_EQ(refused.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(refused.get(), -1);
}

// ---- The system's file dialog

struct FakeShellItem final : IShellItem {
  FAKE_UNKNOWN(IShellItem);
  std::wstring path;
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN kind, LPWSTR* name) override {
    if (kind != SIGDN_FILESYSPATH) return E_INVALIDARG;
    *name = coText(path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }
};

// Records what the code under test sets. Calls that the tests want never made are logged by name
// through other(), so any such call shows up in otherCalls.
struct FakeFileDialog final : IFileDialog {
  FAKE_UNKNOWN(IFileDialog);
  // What was set, and what the operator will do.
  std::vector<std::pair<std::wstring, std::wstring>> types;
  UINT typeIndex = 0;
  FILEOPENDIALOGOPTIONS options = FOS_NOCHANGEDIR;  // as the system starts it
  std::wstring fileName;
  std::wstring defaultExtension;
  std::vector<std::string> otherCalls;
  // This dummy non-null owner must be overwritten by Show, so a check of owner proves which window
  // was passed.
  HWND owner = reinterpret_cast<HWND>(1);
  HRESULT showResult = S_OK;
  FakeShellItem chosen;

  HRESULT STDMETHODCALLTYPE Show(HWND parent) override {
    owner = parent;
    return showResult;
  }
  HRESULT STDMETHODCALLTYPE SetFileTypes(UINT count, const COMDLG_FILTERSPEC* specs) override {
    for (UINT i = 0; i < count; ++i) types.emplace_back(specs[i].pszName, specs[i].pszSpec);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFileTypeIndex(UINT index) override {
    typeIndex = index;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFileTypeIndex(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Advise(IFileDialogEvents*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS o) override {
    options = o;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS* o) override {
    *o = options;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem*) override { return other("SetDefaultFolder"); }
  HRESULT STDMETHODCALLTYPE SetFolder(IShellItem*) override { return other("SetFolder"); }
  HRESULT STDMETHODCALLTYPE GetFolder(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentSelection(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR name) override {
    fileName = name;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR) override { return other("SetTitle"); }
  HRESULT STDMETHODCALLTYPE SetOkButtonLabel(LPCWSTR) override { return other("SetOkButtonLabel"); }
  HRESULT STDMETHODCALLTYPE SetFileNameLabel(LPCWSTR) override { return other("SetFileNameLabel"); }
  // Returns the chosen item whatever Show returned. The code under test decides whether to ask for
  // a result.
  HRESULT STDMETHODCALLTYPE GetResult(IShellItem** item) override {
    chosen.AddRef();
    *item = &chosen;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddPlace(IShellItem*, FDAP) override { return other("AddPlace"); }
  HRESULT STDMETHODCALLTYPE SetDefaultExtension(LPCWSTR extension) override {
    defaultExtension = extension;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(HRESULT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetClientGuid(REFGUID) override { return other("SetClientGuid"); }
  HRESULT STDMETHODCALLTYPE ClearClientData() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFilter(IShellItemFilter*) override { return other("SetFilter"); }

  HRESULT other(const char* name) {
    otherCalls.emplace_back(name);
    return S_OK;
  }
};

TEST(FileDialogs, OpenTakesOneExistingWorkbookUnderOneFilter) {
  FakeFileDialog dialog;
  // Setting this bit beforehand checks that configureOpenDialog clears bits through
  // GetOptions/SetOptions, and does not only add them.
  dialog.options |= FOS_NODEREFERENCELINKS;  // were it set, a chosen shortcut would come back as the .lnk
  ports::OpenFileOptions options;
  options.filters = {{"Excel 文件", "*.xlsx;*.xls"}};
  ASSERT_EQ(configureOpenDialog(&dialog, options), S_OK);
  ASSERT_EQ(dialog.types.size(), 1u);
  EXPECT_EQ(dialog.types[0].first, L"Excel 文件");
  EXPECT_EQ(dialog.types[0].second, L"*.xlsx;*.xls");
  // The index is 1-based, so 1 selects the first filter.
  EXPECT_EQ(dialog.typeIndex, 1u);
  for (FILEOPENDIALOGOPTIONS wanted : {FOS_NOCHANGEDIR, FOS_FORCEFILESYSTEM, FOS_FILEMUSTEXIST}) {
    EXPECT_TRUE(dialog.options & wanted) << std::hex << wanted;
  }
  for (FILEOPENDIALOGOPTIONS unwanted : {FOS_ALLOWMULTISELECT, FOS_PICKFOLDERS, FOS_NODEREFERENCELINKS}) {
    EXPECT_FALSE(dialog.options & unwanted) << std::hex << unwanted;
  }
  EXPECT_EQ(dialog.fileName, L"");
  // gtest evaluates the streamed message only on failure, so front() is called only when
  // otherCalls is non-empty.
  EXPECT_TRUE(dialog.otherCalls.empty()) << dialog.otherCalls.front();  // no title, folder or labels of ours
}

TEST(FileDialogs, SaveOffersTheTemplatesNameAndOneFilter) {
  FakeFileDialog dialog;
  ports::SaveFileOptions options;
  options.defaultName = "成绩单 2024/决赛.xlsx";  // passed as it is, nothing replaced
  options.filters = {{"Excel 文件", "*.xlsx"}};
  ASSERT_EQ(configureSaveDialog(&dialog, options), S_OK);
  EXPECT_EQ(dialog.fileName, L"成绩单 2024/决赛.xlsx");
  ASSERT_EQ(dialog.types.size(), 1u);
  EXPECT_EQ(dialog.types[0].first, L"Excel 文件");
  EXPECT_EQ(dialog.types[0].second, L"*.xlsx");
  EXPECT_TRUE(dialog.options & FOS_OVERWRITEPROMPT);
  EXPECT_TRUE(dialog.options & FOS_FORCEFILESYSTEM);
  // The extension is set without its dot.
  EXPECT_EQ(dialog.defaultExtension, L"xlsx");  // "决赛" typed alone is saved as 决赛.xlsx
  EXPECT_TRUE(dialog.otherCalls.empty()) << dialog.otherCalls.front();
}

TEST(FileDialogs, TheDefaultExtensionComesFromTheFirstFilter) {
  // Taken from the first filter's first pattern: "*.xlsx;*.xls" gives "xlsx". A wildcard such as
  // "*.*" or "*", or no filter at all, gives "".
  const std::pair<std::vector<ports::FileFilter>, std::wstring> cases[] = {
      {{{"PDF 文件", "*.pdf"}}, L"pdf"},
      {{{"Excel 文件", "*.xlsx;*.xls"}, {"全部", "*.*"}}, L"xlsx"},
      {{{"全部", "*.*"}}, L""},
      {{{"全部", "*"}}, L""},
      {{}, L""},
  };
  for (const auto& [filters, extension] : cases) EXPECT_EQ(defaultExtension(filters), extension);
  FakeFileDialog dialog;
  ports::SaveFileOptions anything;
  anything.filters = {{"全部", "*.*"}};
  ASSERT_EQ(configureSaveDialog(&dialog, anything), S_OK);
  EXPECT_EQ(dialog.defaultExtension, L"");  // not called at all
}

TEST(FileDialogs, TheAnswerIsAPathNothingOrAnError) {
  struct Case {
    const char* name;
    HRESULT show;
    bool ok;
    std::string path;
  };
  // A cancel counts as success with an empty path. Any other failed Show gives an error whose text
  // starts with the dialog-failure message.
  const std::vector<Case> cases = {
      {"chosen", S_OK, true, "C:\\Users\\李雷\\证书\\名单 一.xlsx"},
      {"cancelled", HRESULT_FROM_WIN32(ERROR_CANCELLED), true, ""},
      {"could not be shown", E_FAIL, false, ""},
  };
  for (const Case& c : cases) {
    FakeFileDialog dialog;
    dialog.showResult = c.show;
    dialog.chosen.path = L"C:\\Users\\李雷\\证书\\名单 一.xlsx";
    // The fake never uses this handle. It is only compared with what Show received.
    const HWND mainWindow = reinterpret_cast<HWND>(0x1234);
    Result<std::string> r = runDialog(&dialog, mainWindow);
    EXPECT_EQ(dialog.owner, mainWindow) << c.name;
    ASSERT_EQ(r.ok(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*r, c.path) << c.name;
    } else {
      EXPECT_EQ(r.error().rfind("无法打开文件对话框", 0), 0u) << r.error();
    }
  }
}

}  // namespace
}  // namespace cp::platform::webview2
