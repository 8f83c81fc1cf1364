#pragma once
// What every request obeys, whichever system carries it: the address and
// header checks, http and https only, the time limit over the whole request,
// and redirects (followed only within the origin the request was made to, at
// most kMaxRedirects of them). Each client brings only its single exchange,
// which never follows a redirect itself: a client's own redirect handling
// would hand the request's headers (the login token) to whatever host a
// redirect names, and repeat a POST's body there.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "net/http_client.h"
#include "net/url.h"

namespace cp::net {

using Deadline = std::chrono::steady_clock::time_point;

// One request on the wire: the original, or a redirect of it.
struct Hop {
  Method method = Method::Get;
  Url url;  // always http or https
  std::vector<Header> headers;
  std::string body;
  bool discardBody = false;
};

// What one exchange brought back once the final response's headers arrived.
struct Exchange {
  long status = 0;
  std::string location;  // the Location header as sent, empty when there is none
  std::string body;      // as much as arrived by the deadline, at most kMaxBodyBytes
};

// A client's single exchange: one hop sent and its response read by the
// deadline. An error with the client's own text when no response arrived.
using ExchangeOnce = std::function<Result<Exchange>(const Hop& hop, Deadline deadline)>;

// The failures both clients share, in libcurl's words (they reach the operator
// inside messages such as "获取用户信息失败：Timeout was reached").
inline constexpr const char* kTimedOutText = "Timeout was reached";
inline constexpr const char* kUnsupportedProtocolText = "Unsupported protocol";
inline constexpr const char* kTooManyRedirectsText = "Number of redirects hit maximum amount";

inline constexpr int kMaxRedirects = 10;

namespace policy {

// The request sent through `exchange`, redirects and all, within `timeout`.
Result<Response> send(const Request& request, std::chrono::milliseconds timeout, const ExchangeOnce& exchange);

}  // namespace policy

}  // namespace cp::net
