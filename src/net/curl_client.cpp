#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "net/http_client.h"

namespace cp::net {
namespace {

// curl_global_init is not thread-safe; the first client is made at start-up,
// before any worker thread sends a request.
CURLcode initCurlOnce() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Tracks the header blocks libcurl hands over, so that a failure after the
// response's headers still counts as a response (Go's client and most others
// report a broken body as a read error, not as a missing response).
struct Transfer {
  bool discardBody = false;
  std::string body;
  long blockStatus = 0;
  bool headersSeen = false;
};

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (startsWithIgnoringCase(line, "HTTP/")) {
    t->blockStatus = 0;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      long code = 0;
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
      }
      t->blockStatus = code;
    }
  } else if (line == "\r\n" || line == "\n") {
    if (t->blockStatus >= 200) t->headersSeen = true;  // 1xx blocks are interim
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->discardBody) return 0;  // stop here: nobody reads it
  if (t->body.size() + n > kMaxBodyBytes) {
    t->body.append(data, kMaxBodyBytes - t->body.size());
    return 0;
  }
  t->body.append(data, n);
  return n;
}

// Parsed without guessing a scheme: an address without one is refused rather
// than quietly sent somewhere.
std::optional<std::string> parseAddress(CURLU* url, const std::string& address) {
  CURLUcode uc = curl_url_set(url, CURLUPART_URL, address.c_str(), 0);
  if (uc != CURLUE_OK) return "invalid address \"" + address + "\": " + curl_url_strerror(uc);
  return std::nullopt;
}

std::string curlText(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail != nullptr && detail[0] != '\0') {
    std::string d = detail;
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
    if (d != text) text += ": " + d;
  }
  return text;
}

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out = value;
  curl_free(value);
  return out;
}

// scheme://host:port with the default port filled in and letter case folded,
// or none for an address that names no such origin.
std::optional<std::string> originOf(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || parseAddress(url.get(), address)) return std::nullopt;
  auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
  auto host = urlPart(url.get(), CURLUPART_HOST);
  auto port = urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return lowerAscii(*scheme) + "://" + lowerAscii(*host) + ":" + *port;
}

bool isHttpScheme(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || parseAddress(url.get(), address)) return false;
  auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
  if (!scheme) return false;
  std::string s = lowerAscii(*scheme);
  return s == "http" || s == "https";
}

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr int kMaxRedirects = 10;

// One request on the wire: the original, or a redirect of it.
struct Hop {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

// Redirects are followed here rather than by libcurl, which would hand the
// request's own headers (the login token) to whatever host a redirect names,
// and repeat a POST's body there. A redirect is followed only within the
// origin the request was made to; one that leaves it is the answer itself.
class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(std::chrono::milliseconds timeout) : timeout_(timeout), init_(initCurlOnce()) {}

  Result<Response> send(const Request& request) override {
    if (init_ != CURLE_OK) return fail(curl_easy_strerror(init_));
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    if (auto err = addressError(request.url)) return fail(*err);
    for (const Header& h : request.headers) {
      if (auto err = headerError(h)) return fail(*err);
    }
    const std::optional<std::string> origin = originOf(request.url);

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail("could not create an HTTP request");
    Hop hop{request.method, request.url, request.headers, request.body};
    for (int redirects = 0;; ++redirects) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
      Transfer transfer;
      transfer.discardBody = request.discardBody;
      std::string error;
      if (!perform(easy.get(), hop, left, transfer, error)) return fail(error);

      Response response;
      if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status) != CURLE_OK) {
        response.status = 0;  // never looked at by the service; kept for tests
      }
      char* location = nullptr;
      if (curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &location) != CURLE_OK) location = nullptr;
      if (!isFollowedRedirect(response.status) || location == nullptr || location[0] == '\0') {
        response.body = std::move(transfer.body);
        return response;
      }
      std::string next = location;
      if (!isHttpScheme(next)) {
        return fail(
            curlText(CURLE_UNSUPPORTED_PROTOCOL, "a redirect to a scheme other than http or https is not supported"));
      }
      if (!origin || originOf(next) != origin) {
        response.body = std::move(transfer.body);
        return response;
      }
      if (redirects == kMaxRedirects) return fail(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
      // As browsers do: 303 always, and 301 and 302 after a POST, fetch the
      // new address with GET and without the body.
      if (response.status == 303 ||
          ((response.status == 301 || response.status == 302) && hop.method == Method::Post)) {
        hop.method = Method::Get;
        hop.body.clear();
        std::erase_if(hop.headers, [](const Header& h) {
          return h.name.size() == 12 && startsWithIgnoringCase(h.name, "content-type");
        });
      }
      hop.url = std::move(next);
    }
  }

 private:
  // One exchange without following redirects. False with the error text when
  // no response arrived.
  static bool perform(CURL* h, const Hop& hop, std::chrono::milliseconds limit, Transfer& transfer,
                      std::string& error) {
    curl_easy_reset(h);  // keeps live connections for a redirect to the same origin
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) {
      error = "out of memory";
      return false;
    }
    if (auto err = parseAddress(url.get(), hop.url)) {
      error = *err;
      return false;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    bool hasContentType = false;
    for (const Header& h2 : hop.headers) {
      if (h2.name.size() == 12 && startsWithIgnoringCase(h2.name, "content-type")) hasContentType = true;
      if (!append(headers, h2.name + ": " + h2.value)) {
        error = "out of memory";
        return false;
      }
    }
    // A bodiless POST would otherwise be labelled as a form.
    if (hop.method == Method::Post && !hasContentType && !append(headers, "Content-Type:")) {
      error = "out of memory";
      return false;
    }

    char detail[CURL_ERROR_SIZE] = {0};
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
    };
    set(CURLOPT_ERRORBUFFER, detail);
    set(CURLOPT_CURLU, url.get());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is not the server's
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, &transfer);
    if (headers) set(CURLOPT_HTTPHEADER, headers.get());
    if (hop.method == Method::Post) {
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
      set(CURLOPT_POSTFIELDS, hop.body.c_str());
    } else {
      set(CURLOPT_HTTPGET, 1L);
    }
    if (rc == CURLE_OK) rc = curl_easy_perform(h);
    // The handle must not keep pointers into what goes out of scope here.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_CURLU, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    if (rc != CURLE_OK && !transfer.headersSeen) {
      error = curlText(rc, detail);
      return false;
    }
    return true;
  }

  static bool append(std::unique_ptr<curl_slist, ListDeleter>& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)list.release();
    list.reset(grown);
    return true;
  }

  std::chrono::milliseconds timeout_;
  CURLcode init_;
};

}  // namespace

std::optional<std::string> addressError(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return "out of memory";
  return parseAddress(url.get(), address);
}

bool sameOrigin(const std::string& a, const std::string& b) {
  auto oa = originOf(a);
  return oa && oa == originOf(b);
}

std::unique_ptr<HttpClient> makeCurlClient(std::chrono::milliseconds timeout) {
  return std::make_unique<CurlClient>(timeout);
}

std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout) { return makeCurlClient(timeout); }

}  // namespace cp::net
