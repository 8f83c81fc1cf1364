#pragma once
// Answers page-file requests from the bundle with plain HTTP file semantics:
// 200 with length, single byte ranges as 206, HEAD without body, 404 with an
// empty body for anything that is not a file. No modification time, entity
// tag or caching headers: the bundle is part of the executable.
// The router hands every request that is not a bridge endpoint here.

#include <string>
#include <string_view>

#include "bridge/bundle.h"
#include "bridge/message.h"

namespace cp::bridge {

// Scripts and connections only from the page's own origin; styles may be
// inline because the print page writes a style element.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; connect-src 'self'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The request path below the web root: query and fragment dropped, percent
// escapes decoded, leading '/', '.' and empty segments dropped, '..' resolved
// without ever climbing above the root. "" names the root folder.
std::string normalisePath(std::string_view target);

// By extension, as written and then in lower case; "" when unknown.
std::string_view contentTypeFor(std::string_view fileName);

// method: "GET" or "HEAD" (others answer 405); target: the request path as
// sent; range: the Range header's value, or empty.
Response servePageFile(const Bundle& bundle, std::string_view method, std::string_view target, std::string_view range);

}  // namespace cp::bridge
