#pragma once
// A request and a response as every carrier of the page (the web view's
// scheme handler, the bridge server) hands them to the router and back:
// plain HTTP semantics, whatever the transport.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cp::bridge {

inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
inline constexpr std::string_view kJson = "application/json";

// Views into the carrier's own buffers, valid for one call of the router.
struct Request {
  std::string_view method;  // "GET", "POST", ...
  std::string_view target;  // the path as sent, query included
  std::string_view range;   // the Range header's value, or empty
  std::string_view body;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first when present
  std::string body;

  // The first header of that name, regardless of case; nullptr when absent.
  const std::string* header(std::string_view name) const;
};

// No content: Content-Length 0, or no length at all for 204, which by
// definition has none.
Response emptyResponse(int status);

// An answer made for this one request (bridge replies, a carrier's own
// refusals): its content type when given, its length, and never cached.
Response madeResponse(int status, std::string_view contentType, std::string body);

inline Response textResponse(int status, std::string text) { return madeResponse(status, kPlainText, std::move(text)); }

std::string_view reasonPhrase(int status);

}  // namespace cp::bridge
