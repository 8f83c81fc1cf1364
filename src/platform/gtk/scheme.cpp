/*
 * Bridges WebKitGTK's custom-scheme requests to the router's carrier and back. WebKit calls
 * onRequest for each request, and start answers 421 to any URI outside kOrigin. Otherwise start
 * keeps a reference to the request, turns it into a bridge::Incoming and passes it to
 * carrier_.serve. The carrier's answer comes back through a callback that calls finish, which
 * wraps the body and headers into a WebKitURISchemeResponse. drain, called once the UI loop has
 * ended, keeps turning the default main context while the carrier lets requests in flight finish.
 */
#include "platform/gtk/scheme.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/gtk/owned.h"
#include "platform/gtk/ui_thread.h"

namespace cp::platform::gtk {

namespace {

// Reads synchronously in 16 KiB chunks until end of stream. A read error (n < 0) also ends the
// loop, so the result is whatever was read before it.
std::string readAll(GInputStream* stream) {
  std::string out;
  char chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

// Fills in defaults for what WebKit leaves out. A missing or empty path becomes "/" and a missing
// method becomes "GET". Range is the only header carried over.
bridge::Incoming incomingOf(WebKitURISchemeRequest* request) {
  bridge::Incoming in;
  const char* path = webkit_uri_scheme_request_get_path(request);
  in.target = path && *path ? path : "/";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  in.method = method ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* range = soup_message_headers_get_one(headers, "Range")) in.range = range;
  }
  // The body stream is released after it has been read; a request without a body leaves in.body
  // empty.
  if (Owned<GInputStream> body = own(webkit_uri_scheme_request_get_http_body(request))) {
    in.body = readAll(body.get());
  }
  return in;
}

// The body is handed to WebKit as it is, without a copy.
void finish(WebKitURISchemeRequest* request, bridge::Response&& res) {
  // Moved to the heap so its buffer outlives this call. The GBytes free function deletes the
  // string when the last reference to the bytes goes, which can be after finish returns.
  auto* body = new std::string(std::move(res.body));
  Owned<GBytes> bytes = own(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  Owned<GInputStream> stream = own(g_memory_input_stream_new_from_bytes(bytes.get()));
  // The length comes from the bytes, so WebKit knows the full size of the body before it reads the
  // stream.
  Owned<WebKitURISchemeResponse> response =
      own(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  // The reason phrase is copied into a std::string to get a NUL-terminated C string for the call.
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(res.status),
                                        std::string(bridge::reasonPhrase(res.status)).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : res.headers) {
    // The page sees Content-Type only through the header list; set both.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool isSameOrigin(const char* uri) {
  if (!uri) return false;
  std::string_view u = uri;
  return u.starts_with(kOrigin) && (u.size() == kOrigin.size() || u[kOrigin.size()] == '/');
}

// The carrier hands its answers back through runOnUiThread, so finish runs on the UI thread.
SchemeHandler::SchemeHandler(const bridge::Router& router) : carrier_(router, runOnUiThread) {}

void SchemeHandler::registerOn(WebKitWebContext* context) {
  // this is passed as user data with no destroy notify; nothing releases or clears it when the
  // context goes.
  webkit_web_context_register_uri_scheme(context, kScheme, onRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

void SchemeHandler::onRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<SchemeHandler*>(self)->start(request);
}

void SchemeHandler::start(WebKitURISchemeRequest* request) {
  // The page lives at app://localhost; any other host of the scheme is none of ours.
  if (!isSameOrigin(webkit_uri_scheme_request_get_uri(request))) {
    // 421 is the HTTP Misdirected Request status.
    finish(request, bridge::emptyResponse(421));
    return;
  }
  // Shared, not unique: the carrier's callbacks are copyable.
  auto held = std::make_shared<Owned<WebKitURISchemeRequest>>(addRef(request));
  // The callback's captured reference keeps the request alive until the last copy of the callback
  // is gone, so finish can run long after start returns.
  carrier_.serve(incomingOf(request),
                 [held](bridge::Response&& response) { finish(held->get(), std::move(response)); });
}

void SchemeHandler::drain() {
  carrier_.drain([] {
    // Non-blocking iteration. When nothing was dispatched it sleeps 5 ms, so the wait does not
    // spin the CPU.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
}

}  // namespace cp::platform::gtk
