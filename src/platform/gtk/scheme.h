#pragma once
// The page's own scheme: the page lives at app://localhost/, so nothing of it
// reaches the network, and no other host of the scheme is answered. This file
// only translates between WebKitGTK's request type and the router's; the
// carrier (bridge/carrier.h) answers every request, page file or bridge call,
// on a worker and hands the answer back here on the UI thread.

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "bridge/carrier.h"
#include "bridge/router.h"

namespace cp::platform::gtk {

inline constexpr const char* kScheme = "app";
inline constexpr std::string_view kOrigin = "app://localhost";

// Whether uri is on the page's own origin.
bool isSameOrigin(const char* uri);

class SchemeHandler {
 public:
  explicit SchemeHandler(const bridge::Router& router);
  SchemeHandler(const SchemeHandler&) = delete;
  SchemeHandler& operator=(const SchemeHandler&) = delete;

  // Serves the scheme in context, as a secure origin that may make CORS
  // requests. The handler must outlive every view of the context.
  void registerOn(WebKitWebContext* context);

  // After the UI loop has ended: lets the requests in flight finish (see
  // bridge::Carrier::drain), turning the default main context meanwhile.
  void drain();

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);
  void start(WebKitURISchemeRequest* request);

  bridge::Carrier carrier_;
};

}  // namespace cp::platform::gtk
