#include "net/http_client.h"

#include <cstring>

#include "net/url.h"

namespace cp::net {

namespace {

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

}  // namespace

// A line break in a value would let it start a header of its own; other
// control characters are refused as well, as HTTP itself does.
std::optional<std::string> headerError(const Header& h) {
  if (h.name.empty()) return "empty header name";
  for (char c : h.name) {
    if (!isTokenChar(c)) return "invalid header name \"" + h.name + "\"";
  }
  for (char c : h.value) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) {
      return "invalid value for header \"" + h.name + "\": control character";
    }
  }
  return std::nullopt;
}

std::optional<std::string> addressError(const std::string& address) {
  Result<Url> url = parseUrl(address);
  if (!url) return url.error();
  return std::nullopt;
}

bool sameOrigin(const std::string& a, const std::string& b) {
  Result<Url> ua = parseUrl(a);
  Result<Url> ub = parseUrl(b);
  return ua && ub && !ua->origin().empty() && ua->origin() == ub->origin();
}

}  // namespace cp::net
