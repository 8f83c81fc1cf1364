/*
 * Reads addresses into Url and makes a redirect's Location absolute. parseUrl refuses spaces and
 * control bytes, needs "://", drops any user part, and reads a bracketed IPv6 or plain host, then
 * the port and a target with the fragment cut off. resolveReference encodes the reference, then
 * handles full addresses, "//host" forms, a bare query and relative paths, which are merged with
 * the base's directory and cleaned of dot segments. Errors carry the address and libcurl's
 * wording.
 */
#include "net/url.h"

#include <cstring>

namespace cp::net {

namespace {

constexpr const char* kMalformed = "Malformed input to a URL function";
constexpr const char* kBadPort = "Port number was not a decimal number between 0 and 65535";

// Any other scheme gets 0, which leaves the address without an origin.
int defaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  if (scheme == "gopher") return 70;
  return 0;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isSchemeChar(char c, bool first) {
  return isAlpha(c) || (!first && (isDigit(c) || c == '+' || c == '-' || c == '.'));
}

bool isHostChar(char c) {
  // The '\0' test is needed because strchr would find the string's terminator for '\0'.
  return isAlpha(c) || isDigit(c) || (c != '\0' && std::strchr("-._~%!$&'()*+,;=", c) != nullptr);
}

// The length of a scheme followed by ':' at the start of s, or 0.
size_t schemeLength(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isSchemeChar(s[i], i == 0)) ++i;
  // "http:x" gives 4; "1http:" and "a/b:c" give 0, since the first character must be a letter and
  // '/' ends the scan before ':'.
  return i > 0 && i < s.size() && s[i] == ':' ? i : 0;
}

// Bytes from 0x80 on (and spaces, when asked) as %XX.
std::string percentEncode(std::string_view s, bool spaces) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    // Other bytes pass unchanged, so an existing "%20" is not encoded again; byte 0xC3 becomes
    // "%C3".
    if (b >= 0x80 || (spaces && b == ' ')) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// RFC 3986, 5.2.4.
std::string removeDotSegments(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    // Example: "/a/b/../c/./d" appends "/a" and "/b", "/../" drops "/b", "/./" is skipped, giving
    // "/a/c/d".
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./")) {
      path.remove_prefix(2);
    } else if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      // "/.." becomes "/" so the removed segment leaves a trailing slash: "/a/b/.." gives "/a/".
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      size_t next = path.find('/', 1);
      if (next == std::string_view::npos) next = path.size();
      out.append(path.substr(0, next));
      path.remove_prefix(next);
    }
  }
  return out;
}

}  // namespace

std::string Url::origin() const {
  // Port 0 comes from a scheme without a default and no port written, or from ":0" written.
  if (host.empty() || port == 0) return {};
  return scheme + "://" + host + ":" + std::to_string(port);
}

std::string Url::authority() const { return port == defaultPort(scheme) ? host : host + ":" + std::to_string(port); }

std::string Url::text() const { return scheme + "://" + authority() + target; }

Result<Url> parseUrl(std::string_view address) {
  auto bad = [&](const char* why) { return fail("invalid address \"" + std::string(address) + "\": " + why); };
  if (address.empty()) return bad(kMalformed);
  for (char c : address) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7f) return bad(kMalformed);
  }
  size_t colon = address.find("://");
  if (colon == std::string_view::npos || colon == 0) return bad("Bad scheme");
  for (size_t i = 0; i < colon; ++i) {
    if (!isSchemeChar(address[i], i == 0)) return bad("Bad scheme");
  }
  Url url;
  url.scheme = lowerAscii(address.substr(0, colon));
  size_t authorityStart = colon + 3;
  size_t authorityEnd = address.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = address.size();
  std::string_view authority = address.substr(authorityStart, authorityEnd - authorityStart);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view portText;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return bad("Bad IPv6 address");
    for (size_t i = 1; i < close; ++i) {
      char c = authority[i];
      if (!isHex(c) && c != ':' && c != '.') return bad("Bad IPv6 address");
    }
    url.host = lowerAscii(authority.substr(0, close + 1));
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return bad("Bad IPv6 address");
      portText = rest.substr(1);
    }
  } else {
    // "h:" gives empty port text, so the default port stays; with no ':', substr takes the whole
    // authority.
    size_t portColon = authority.rfind(':');
    url.host = lowerAscii(authority.substr(0, portColon));
    if (portColon != std::string_view::npos) portText = authority.substr(portColon + 1);
    for (char c : url.host) {
      if (!isHostChar(c)) return bad("Bad hostname");
    }
  }
  // A file address may have no host; the request policy refuses it later as not http.
  if (url.host.empty() && url.scheme != "file") return bad("No host part in the URL");
  url.port = defaultPort(url.scheme);
  if (!portText.empty()) {
    // At most five digits keeps the sum within int; "65536" passes the length check but fails the
    // range check, and "00080" reads as 80.
    if (portText.size() > 5) return bad(kBadPort);
    int port = 0;
    for (char c : portText) {
      if (!isDigit(c)) return bad(kBadPort);
      port = port * 10 + (c - '0');
    }
    if (port > 65535) return bad(kBadPort);
    url.port = port;
  }
  std::string_view target = address.substr(authorityEnd);
  if (size_t hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
  url.target = percentEncode(target, false);
  if (url.target.empty() || url.target[0] != '/') url.target.insert(0, "/");
  return url;
}

std::string resolveReference(const Url& base, std::string_view reference) {
  std::string ref = percentEncode(reference.substr(0, reference.find('#')), true);
  if (schemeLength(ref) > 0) return ref;
  if (ref.starts_with("//")) return base.scheme + ":" + ref;
  std::string prefix = base.scheme + "://" + base.authority();
  size_t queryAt = ref.find('?');
  std::string_view path = std::string_view(ref).substr(0, queryAt);
  std::string_view query = queryAt == std::string::npos ? std::string_view() : std::string_view(ref).substr(queryAt);
  std::string_view basePath = std::string_view(base.target).substr(0, base.target.find('?'));
  if (path.empty()) {
    // Only a query, or nothing: the base's path, and its query unless a new one is given.
    return prefix + (query.empty() ? base.target : std::string(basePath) + std::string(query));
  }
  std::string merged;
  if (path[0] == '/') {
    merged = path;
  } else {
    // The base's directory, up to and including its last '/': base "/a/b?x" with "c/d" merges to
    // "/a/c/d".
    merged = std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(path);
  }
  std::string cleaned = removeDotSegments(merged);
  if (cleaned.empty() || cleaned[0] != '/') cleaned.insert(0, "/");
  // The query is added after dot removal, so dots inside it are kept.
  return prefix + cleaned + std::string(query);
}

}  // namespace cp::net
