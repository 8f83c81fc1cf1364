/*
 * Translates the web view's requests for the page's origin into the router's bridge::Incoming and
 * writes the router's bridge::Response back into WebView2. onRequest reads the request, takes a
 * deferral, and packs the environment, event args and deferral into a Pending. The carrier runs
 * the request on a worker and posts the answer back through the UiThread. There the completion
 * callback owns the Pending, sets the response and completes the deferral. Requests that cannot be
 * read or are not on the origin return S_OK untouched, so the web view handles them itself.
 */
#include "platform/webview2/page_requests.h"

#include <shlwapi.h>

#include <memory>
#include <utility>

#include "core/text.h"
#include "core/utf16_windows.h"

namespace cp::platform::webview2 {

namespace {

using namespace cp::webview2;

// Appends chunks until Read fails, yields zero bytes or returns S_FALSE. Bytes appended before a
// failing Read are kept. A null stream gives an empty body.
std::string readStream(IStream* stream) {
  std::string out;
  if (stream == nullptr) return out;
  char chunk[16384];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(hr) || got == 0) break;
    out.append(chunk, got);
    // S_FALSE reports a short read at the end of the stream, so no further Read is issued.
    if (hr == S_FALSE) break;
  }
  return out;
}

// A request taken over by a worker. Its COM objects are the UI thread's: they
// are touched and released there only.
struct Pending {
  // Kept so the response object can be created when the answer arrives, long after the handler
  // returned.
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
  // Holds the request open; the web view waits for its Complete before using the response.
  ComPtr<ICoreWebView2Deferral> deferral;
};

}  // namespace

// The scheme and host are compared without regard to case, and any fragment is cut off. For
// example, kOrigin gives "/", kOrigin + "/a.js?v=1#x" gives "/a.js?v=1", and kOrigin + "?q=1"
// gives "/?q=1".
std::optional<std::string> targetOnOrigin(std::string_view uri) {
  if (uri.size() < kOrigin.size() || !text::equalsIgnoringCase(uri.substr(0, kOrigin.size()), kOrigin)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(kOrigin.size());
  if (rest.empty()) return "/";
  if (rest.front() == '/') return std::string(rest.substr(0, rest.find('#')));
  if (rest.front() == '?') return "/" + std::string(rest.substr(0, rest.find('#')));
  return std::nullopt;  // "https://app.example.org/..." is another host
}

std::optional<bridge::Incoming> readRequest(ICoreWebView2WebResourceRequest* request) {
  CoText uri;
  if (request == nullptr || FAILED(request->get_Uri(uri.put()))) return std::nullopt;
  std::optional<std::string> target = targetOnOrigin(win::narrow(uri.get()));
  if (!target) return std::nullopt;

  bridge::Incoming in;
  in.target = std::move(*target);
  CoText method;
  // A failed call or an empty method string falls back to "GET".
  in.method = SUCCEEDED(request->get_Method(method.put())) && *method.get() ? win::narrow(method.get()) : "GET";
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  // Range is the only request header passed on to the router.
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
    BOOL hasRange = FALSE;
    CoText range;
    if (SUCCEEDED(headers->Contains(L"Range", &hasRange)) && hasRange &&
        SUCCEEDED(headers->GetHeader(L"Range", range.put()))) {
      in.range = win::narrow(range.get());
    }
  }
  ComPtr<IStream> content;
  // The whole content is read into memory here on the UI thread; a request without content leaves
  // body empty.
  if (SUCCEEDED(request->get_Content(content.put()))) in.body = readStream(content.get());
  return in;
}

// Example: {"Content-Type","text/html"} and {"Cache-Control","no-store"} give "Content-Type:
// text/html\r\nCache-Control: no-store", with no trailing CR LF; no headers give an empty string.
std::wstring headerLines(const bridge::Response& response) {
  std::wstring lines;
  for (const auto& [name, value] : response.headers) {
    if (!lines.empty()) lines += L"\r\n";
    lines += win::widen(name) + L": " + win::widen(value);
  }
  return lines;
}

HRESULT respond(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                bridge::Response&& response) {
  // The runtime reads the body from the stream later, on a thread of its own;
  // a memory stream holds its own copy.
  ComPtr<IStream> body = ComPtr<IStream>::adopt(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()), static_cast<UINT>(response.body.size())));
  // SHCreateMemStream returns null when it cannot allocate the copy.
  if (!body) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  // The reason phrase is derived from the status alone, so the router only supplies the number.
  const std::wstring reason = win::widen(bridge::reasonPhrase(response.status));
  HRESULT hr = environment->CreateWebResourceResponse(body.get(), response.status, reason.c_str(),
                                                      headerLines(response).c_str(), answer.put());
  if (FAILED(hr)) return hr;
  return args->put_Response(answer.get());
}

// ui is captured by reference, so it must outlive the carrier and every answer still being posted.
PageRequests::PageRequests(const bridge::Router& router, UiThread& ui, bridge::Carrier::Limits limits)
    : carrier_(
          router, [&ui](std::function<void()> fn) { return ui.post(std::move(fn)); }, limits) {}

HRESULT PageRequests::onRequest(ICoreWebView2Environment* environment,
                                ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  std::optional<bridge::Incoming> in = readRequest(request.get());
  if (!in) return S_OK;  // not ours: left to the web view

  auto pending = std::make_unique<Pending>();
  pending->environment = ComPtr<ICoreWebView2Environment>::share(environment);
  pending->args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args);
  // On this early return the unique_ptr frees the Pending here, on the UI thread.
  if (FAILED(args->GetDeferral(pending->deferral.put()))) return S_OK;

  // An answer the UI thread refused (it has stopped) is dropped off the UI
  // thread, where these COM objects must not be released; the process is
  // ending, so they are left as they are.
  carrier_.serve(std::move(*in), [pending = pending.release()](bridge::Response&& response) {
    // Runs on the UI thread through ui.post and takes back ownership of the Pending released
    // above.
    std::unique_ptr<Pending> done(pending);
    respond(done->environment.get(), done->args.get(), std::move(response));
    // Completed after put_Response so the web view reads the answer just set; this happens even
    // when respond failed.
    done->deferral->Complete();
  });
  return S_OK;
}

// The lambda is one step of the carrier's wait: it dispatches a single message if one is queued,
// otherwise it sleeps until input arrives.
void PageRequests::drain(int exitStatus) {
  carrier_.drain(
      [] {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        } else {
          // The 20 ms limit wakes the loop even with no messages, so the carrier can recheck its
          // count.
          MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
      },
      exitStatus);
}

}  // namespace cp::platform::webview2
