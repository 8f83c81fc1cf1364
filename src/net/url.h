#pragma once
// The one reading of an address for both HTTP clients, so that an address is
// judged the same on every system: whether it can carry a request, its
// origin, where a redirect leads.

#include <string>
#include <string_view>

#include "core/result.h"

namespace cp::net {

// scheme://[userinfo@]host[:port][/path][?query][#fragment], read without
// guessing a scheme: an address without one is refused rather than quietly
// sent somewhere. The user part is dropped (the server is told who is asking
// by its token, never by the address); the fragment never leaves the program.
struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address in its brackets
  int port = 0;        // as written, else the scheme's default; 0 when it has none
  std::string target;  // path and query, "/" at least; bytes from 0x80 on percent-encoded

  bool isHttp() const { return scheme == "http" || scheme == "https"; }
  // scheme://host:port, the default port written out; empty for an address
  // that names no origin (no host, or a scheme without a known port).
  std::string origin() const;
  // host[:port], the port only when it is not the scheme's default.
  std::string authority() const;
  // The address as the clients send it: scheme://authority target.
  std::string text() const;
};

// The address read, or why it can't carry a request, in libcurl's words:
// "invalid address \"...\": Bad scheme".
Result<Url> parseUrl(std::string_view address);

// A redirect's Location made absolute against the address it came from (the
// rules of RFC 3986: relative paths, "." and "..", a query or a host only).
// Spaces and bytes from 0x80 on, which servers put there unencoded, are
// percent-encoded as browsers do.
std::string resolveReference(const Url& base, std::string_view reference);

}  // namespace cp::net
