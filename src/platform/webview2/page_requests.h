#pragma once
// The page's own origin: every request of the web view to it is answered by
// the carrier (bridge/carrier.h) on a worker and finished back on the UI
// thread, so the window stays responsive while a call runs. This file only
// translates between WebView2's request objects and the router's.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/carrier.h"
#include "bridge/router.h"
#include "platform/webview2/com.h"
#include "platform/webview2/ui_thread.h"
#include "platform/windows/webview2_com.h"

namespace cp::platform::webview2 {

// A name under a top-level domain that is reserved and never resolves, so a
// request that somehow escaped the handler would reach no one.
inline constexpr std::string_view kOrigin = "https://app.example";

// The request target below the origin ("/", "/assets/x.js?v=1"), or nothing
// when uri is not on the page's origin.
std::optional<std::string> targetOnOrigin(std::string_view uri);

// Reads a request of the web view; nothing when it is not on the page's origin.
std::optional<bridge::Incoming> readRequest(cp::webview2::ICoreWebView2WebResourceRequest* request);

// The response's headers as WebView2 takes them: "Name: value" lines joined by CR LF.
std::wstring headerLines(const bridge::Response& response);

// Turns the router's response into WebView2's and sets it on the event.
HRESULT respond(cp::webview2::ICoreWebView2Environment* environment,
                cp::webview2::ICoreWebView2WebResourceRequestedEventArgs* args, bridge::Response&& response);

class PageRequests {
 public:
  PageRequests(const bridge::Router& router, UiThread& ui, bridge::Carrier::Limits limits = {});
  PageRequests(const PageRequests&) = delete;
  PageRequests& operator=(const PageRequests&) = delete;

  // The WebResourceRequested handler, on the UI thread: takes a deferral,
  // hands the request to a worker and returns at once (busy at once when no
  // worker can take it).
  HRESULT onRequest(cp::webview2::ICoreWebView2Environment* environment,
                    cp::webview2::ICoreWebView2WebResourceRequestedEventArgs* args);

  // Requests whose answer has not reached the web view yet.
  int inFlight() const { return carrier_.inFlight(); }

  // On the UI thread, after its loop has ended: lets the requests in flight
  // finish (see bridge::Carrier::drain), running this thread's messages
  // meanwhile.
  void drain(int exitStatus);

 private:
  bridge::Carrier carrier_;
};

}  // namespace cp::platform::webview2
