#pragma once
// Answers page-file requests from the bundle with plain HTTP file semantics:
// 200 with length, single byte ranges as 206, HEAD without body, 404 with an
// empty body for anything that is not a file. No modification time, entity
// tag or caching headers: the bundle is part of the executable.
// Used by every carrier: the desktop shell's scheme handler and the bridge server.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/bundle.h"
#include "bridge/method_table.h"

namespace cp::bridge {

// Scripts and connections only from the page's own origin; styles may be
// inline because the print page writes a style element.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; connect-src 'self'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first when present
  std::string body;

  const std::string* header(std::string_view name) const;
};

// The request path below the web root: query and fragment dropped, percent
// escapes decoded, leading '/', '.' and empty segments dropped, '..' resolved
// without ever climbing above the root. "" names the root folder.
std::string normalisePath(std::string_view target);

// By extension, as written and then in lower case; "" when unknown.
std::string_view contentTypeFor(std::string_view fileName);

// method: "GET" or "HEAD" (others answer 405); target: the request path as
// sent; range: the Range header's value, or empty.
HttpResponse servePageFile(const Bundle& bundle, std::string_view method, std::string_view target,
                           std::string_view range);

// A bridge reply as an HTTP response.
HttpResponse fromReply(const Reply& reply);

// Whether an address may go to the default browser: http or https with a
// host, and nothing a launcher could split on.
bool isBrowsableAddress(std::string_view url);

// The body of an open-address request ({"url": "..."}): the address when it is
// an http or https address that may go to the default browser, else nothing.
std::optional<std::string> browsableAddress(std::string_view requestBody);

std::string_view reasonPhrase(int status);

}  // namespace cp::bridge
