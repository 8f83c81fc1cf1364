/*
 * Dispatches each request by its path with query and fragment removed. The three bridge endpoints
 * accept only POST and go to the method table, the address opener or the close callback, and every
 * other path is served from the bundle. It also turns Replies into Responses, forms the busy
 * answer and checks addresses to open.
 */
#include "bridge/router.h"

#include <algorithm>
#include <tuple>

#include "bridge/page_files.h"
#include "core/json.h"
#include "core/text.h"

namespace cp::bridge {

namespace {

struct OpenRequest {
  std::string url;
};
constexpr auto jsonFields(json::Tag<OpenRequest>) { return std::tuple{json::field("url", &OpenRequest::url)}; }

std::string_view withoutQuery(std::string_view target) {
  return target.substr(0, std::min(target.find('?'), target.find('#')));
}

Response postOnly() {
  // The answer has no content type and a Content-Length of 0; the Allow header tells the page
  // which method is accepted.
  Response r = madeResponse(405, {}, {});
  r.headers.emplace_back("Allow", "POST");
  return r;
}

}  // namespace

Router::Router(const Bundle& bundle, const MethodTable& table, AddressOpener openAddress, CloseAgreed closeAgreed)
    : bundle_(bundle), table_(table), openAddress_(std::move(openAddress)), closeAgreed_(std::move(closeAgreed)) {}

Response Router::handle(const Request& request) const {
  const std::string_view path = withoutQuery(request.target);
  if (path == kCallPath) {
    if (request.method != "POST") return postOnly();
    return fromReply(table_.call(request.body));
  }
  if (path == kOpenPath) {
    if (request.method != "POST") return postOnly();
    return open(request);
  }
  if (path == kClosePath) {
    if (request.method != "POST") return postOnly();
    // The close callback is optional; the page gets 204 whether or not one was set.
    if (closeAgreed_) closeAgreed_();
    return madeResponse(204, {}, {});
  }
  return servePageFile(bundle_, request.method, request.target, request.range);
}

Response Router::open(const Request& request) const {
  std::optional<std::string> url = browsableAddress(request.body);
  // Three cases give 400 with the same text: a body that does not decode into a url, an address
  // that is not browsable, or an opener that reports failure.
  if (!url || !openAddress_(*url)) return textResponse(400, std::string(kNotBrowsable));
  return madeResponse(204, {}, {});
}

Response fromReply(Reply&& reply) { return madeResponse(reply.status, reply.contentType, std::move(reply.body)); }

Response busyResponse() {
  Response r = textResponse(503, std::string(kBusyMessage));
  // Tells the page to retry after one second.
  r.headers.emplace_back("Retry-After", "1");
  return r;
}

bool isBrowsableAddress(std::string_view url) {
  std::string_view scheme = url.substr(0, std::min(url.find(':'), url.size()));
  if (!text::equalsIgnoringCase(scheme, "http") && !text::equalsIgnoringCase(scheme, "https")) return false;
  if (!url.substr(scheme.size()).starts_with("://")) return false;
  // The host: the authority without user information and port.
  std::string_view authority = url.substr(scheme.size() + 3);
  authority = authority.substr(0, std::min(authority.find_first_of("/?#\\"), authority.size()));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with('[')) {
    host = host.substr(0, std::min(host.find(']'), host.size()));
    // A bracketed host keeps its '[': "[::1]:80" yields "[::1", while "[]" leaves just "[" and is
    // refused.
    if (host.size() < 2) return false;
  } else {
    host = host.substr(0, std::min(host.find(':'), host.size()));
  }
  if (host.empty()) return false;
  // A space or control character anywhere in the address, not only in the host, makes it
  // unbrowsable.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::optional<std::string> browsableAddress(std::string_view requestBody) {
  Result<OpenRequest> req = json::decode<OpenRequest>(requestBody);
  if (!req || !isBrowsableAddress(req->url)) return std::nullopt;
  return std::move(req->url);
}

}  // namespace cp::bridge
