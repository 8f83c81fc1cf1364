/*
 * Runs one request through a client's single exchange: the address and every header are checked
 * first, then a loop sends hops until an answer is not a redirect to follow. One deadline, fixed
 * from timeout before anything else, is handed to each exchange, so all hops share one budget.
 * Each redirect is compared with the first address's origin, not the previous hop's.
 */
#include "net/request_policy.h"

namespace cp::net::policy {

namespace {

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Compares the name with "content-type" ignoring ASCII case, so "Content-Type" matches, while a
// name with a stray space differs in length and does not.
bool isContentType(const Header& h) {
  static constexpr std::string_view name = "content-type";
  if (h.name.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = h.name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

}  // namespace

Result<Response> send(const Request& request, std::chrono::milliseconds timeout, const ExchangeOnce& exchange) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  Result<Url> first = parseUrl(request.url);
  if (!first) return fail(first.error());
  for (const Header& h : request.headers) {
    if (auto err = headerError(h)) return fail(*err);
  }
  if (!first->isHttp()) return fail(kUnsupportedProtocolText);
  const std::string origin = first->origin();

  Hop hop{request.method, std::move(*first), request.headers, request.body, request.discardBody};
  for (int redirects = 0;; ++redirects) {
    if (std::chrono::steady_clock::now() >= deadline) return fail(kTimedOutText);
    Result<Exchange> answer = exchange(hop, deadline);
    if (!answer) return fail(answer.error());

    Response response;
    response.status = answer->status;
    response.body = std::move(answer->body);
    // A 200, a 304 or a redirect status without Location is handed back as the response, body
    // included.
    if (!isFollowedRedirect(response.status) || answer->location.empty()) return response;
    Result<Url> next = parseUrl(resolveReference(hop.url, answer->location));
    if (!next || !next->isHttp()) {
      return fail(std::string(kUnsupportedProtocolText) +
                  ": a redirect to a scheme other than http or https is not supported");
    }
    // Another origin (another host or port, or https left for http) gets
    // nothing of the request: the redirect itself is the answer.
    if (next->origin() != origin) return response;
    // redirects counts the redirects already followed: with kMaxRedirects at 10, ten are followed
    // over eleven exchanges, and a redirect in the eleventh answer fails here.
    if (redirects == kMaxRedirects) return fail(kTooManyRedirectsText);
    // As browsers do: 303 always, and 301 and 302 after a POST, fetch the
    // new address with GET and without the body.
    if (response.status == 303 || ((response.status == 301 || response.status == 302) && hop.method == Method::Post)) {
      hop.method = Method::Get;
      hop.body.clear();
      std::erase_if(hop.headers, isContentType);
    }
    // A 307 or 308, or a 301 or 302 after a GET, keeps the method, body and headers for the next
    // hop.
    hop.url = std::move(*next);
  }
}

}  // namespace cp::net::policy
