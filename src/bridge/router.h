#pragma once
// The one way in: every carrier of the page (the web view's scheme handler,
// the bridge server) hands each request here and sends back what it gets.
// The router alone decides what a path means, which methods it takes, how a
// body is checked and which status and text answer it:
//
//   POST /__bridge/call   a method call (see method_table.h)
//   POST /__bridge/open   {"url": "..."}: an http or https address for the
//                         default browser; 204, or 400 with a short text
//   POST /__bridge/close  the page lets the window close that the operator
//                         asked to close (after its own question); 204
//   anything else         a page file (see page_files.h)
//
// A bridge endpoint asked with another method answers 405 (Allow: POST).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bundle.h"
#include "bridge/message.h"
#include "bridge/method_table.h"

namespace cp::bridge {

class Router {
 public:
  // Hands an address that passed the checks to the default browser; false
  // when it would not take it.
  using AddressOpener = std::function<bool(const std::string& url)>;
  // Told that the page lets the window close; none: nothing to close.
  using CloseAgreed = std::function<void()>;

  Router(const Bundle& bundle, const MethodTable& table, AddressOpener openAddress, CloseAgreed closeAgreed = {});

  // Callable from any thread, for several requests at once.
  Response handle(const Request& request) const;

  const Bundle& bundle() const { return bundle_; }

 private:
  Response open(const Request& request) const;

  const Bundle& bundle_;
  const MethodTable& table_;
  AddressOpener openAddress_;
  CloseAgreed closeAgreed_;
};

// The answer to a refused open-address request.
inline constexpr std::string_view kNotBrowsable = "only http and https addresses can be opened";

// The answer when every worker is busy (see worker_pool.h): 503 with this
// text, which the page shows as the call's failure, and Retry-After.
inline constexpr std::string_view kBusyMessage = "系统繁忙，请稍后重试";
Response busyResponse();

// A bridge reply as a response; the body is moved, never copied.
Response fromReply(Reply&& reply);

// Whether an address may go to the default browser: http or https with a
// host name (not "http:///etc/passwd", not "http://:80/"), and nothing a
// launcher could split on.
bool isBrowsableAddress(std::string_view url);

// The body of an open-address request ({"url": "..."}): the address when it is
// an http or https address that may go to the default browser, else nothing.
std::optional<std::string> browsableAddress(std::string_view requestBody);

}  // namespace cp::bridge
