#pragma once
// The one HTTP client of the host: the event platform's server is its only peer.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace cp::net {

enum class Method { Get, Post };

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;
  std::string body;          // POST only; may be empty
  bool discardBody = false;  // the caller only needs to know that a response came
};

struct Response {
  long status = 0;
  std::string body;  // as much as could be read; a broken or slow body is cut short
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // A response once the final response's headers have arrived, whatever its
  // status; an error with the client's own text when the request can't be
  // made or no response arrives.
  virtual Result<Response> send(const Request& request) = 0;
};

// Why an address can't carry a request (no scheme, spaces, a bad port…), or
// none when it can. Sending checks the same; this lets a caller tell a request
// that can't be built from one that got no answer.
std::optional<std::string> addressError(const std::string& url);

// Whether two addresses share scheme, host and port (the scheme's default port
// when none is written). Redirects are followed only within one origin.
bool sameOrigin(const std::string& a, const std::string& b);

// Why a request header cannot be sent as given (a name that is not an HTTP
// token, a control character in the value), or nothing. Both clients refuse
// such a request before anything goes out.
std::optional<std::string> headerError(const Header& h);

// Largest body kept in memory; the rest of a bigger one is dropped, as a read error would.
inline constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;

// The platform's client, with one behaviour on every system (request_policy.h:
// the checks, the time limit, redirects) over the platform's single exchange:
// libcurl's on Linux (curl_client.cpp), WinHTTP's on Windows
// (winhttp_client_windows.cpp), with the same error texts. `timeout` bounds
// the whole request: connecting, sending, redirects and the full body.
// Certificates are checked.
std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout);

}  // namespace cp::net
