#pragma once
// The page's own scheme: the page lives at app://localhost/, so nothing of it
// reaches the network, and no other host of the scheme is answered. This file
// only translates between WebKitGTK's request type and the router's: every
// request, page file or bridge call, is answered by the router on a worker of
// the shared pool and finished back on the UI thread; when every worker is
// busy it is answered busy at once.

#include <webkit2/webkit2.h>

#include <atomic>
#include <string_view>

#include "bridge/router.h"
#include "bridge/worker_pool.h"

namespace cp::platform::gtk {

inline constexpr const char* kScheme = "app";
inline constexpr std::string_view kOrigin = "app://localhost";

// Whether uri is on the page's own origin.
bool isSameOrigin(const char* uri);

class SchemeHandler {
 public:
  explicit SchemeHandler(const bridge::Router& router) : router_(router) {}
  SchemeHandler(const SchemeHandler&) = delete;
  SchemeHandler& operator=(const SchemeHandler&) = delete;

  // Serves the scheme in context, as a secure origin that may make CORS
  // requests. The handler must outlive every view of the context.
  void registerOn(WebKitWebContext* context);

  // Requests handed to a worker and not yet finished.
  int inFlight() const { return inFlight_; }

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);
  void start(WebKitURISchemeRequest* request);

  const bridge::Router& router_;
  bridge::WorkerPool workers_;
  std::atomic<int> inFlight_{0};
};

}  // namespace cp::platform::gtk
