#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "net/http_client.h"
#include "net/request_policy.h"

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
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Tracks the header blocks libcurl hands over, so that a failure after the
// response's headers still counts as a response (Go's client and most others
// report a broken body as a read error, not as a missing response).
struct Transfer {
  bool discardBody = false;
  std::string body;
  std::string location;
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

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (startsWithIgnoringCase(line, "HTTP/")) {
    t->blockStatus = 0;
    t->location.clear();
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      long code = 0;
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
      }
      t->blockStatus = code;
    }
  } else if (startsWithIgnoringCase(line, "location:")) {
    t->location = trimmed(line.substr(9));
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

std::string curlText(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail != nullptr && detail[0] != '\0') {
    std::string d = detail;
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
    if (d != text) text += ": " + d;
  }
  return text;
}

bool append(std::unique_ptr<curl_slist, ListDeleter>& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

// One exchange without following redirects, on a handle that keeps live
// connections for a redirect to the same origin.
Result<Exchange> perform(CURL* h, const Hop& hop, Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return fail(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
  curl_easy_reset(h);
  std::unique_ptr<curl_slist, ListDeleter> headers;
  bool hasContentType = false;
  for (const Header& header : hop.headers) {
    if (header.name.size() == 12 && startsWithIgnoringCase(header.name, "content-type")) hasContentType = true;
    if (!append(headers, header.name + ": " + header.value)) return fail("out of memory");
  }
  // A bodiless POST would otherwise be labelled as a form.
  if (hop.method == Method::Post && !hasContentType && !append(headers, "Content-Type:")) return fail("out of memory");

  Transfer transfer;
  transfer.discardBody = hop.discardBody;
  const std::string url = hop.url.text();
  char detail[CURL_ERROR_SIZE] = {0};
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
  };
  set(CURLOPT_ERRORBUFFER, detail);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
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
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
  if (rc != CURLE_OK && !transfer.headersSeen) return fail(curlText(rc, detail));

  Exchange exchange;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &exchange.status) != CURLE_OK) {
    exchange.status = 0;  // never looked at by the service; kept for tests
  }
  exchange.location = std::move(transfer.location);
  exchange.body = std::move(transfer.body);
  return exchange;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(std::chrono::milliseconds timeout) : timeout_(timeout), init_(initCurlOnce()) {}

  Result<Response> send(const Request& request) override {
    if (init_ != CURLE_OK) return fail(curl_easy_strerror(init_));
    std::unique_ptr<CURL, EasyDeleter> easy;
    return policy::send(request, timeout_, [&](const Hop& hop, Deadline deadline) -> Result<Exchange> {
      if (!easy) easy.reset(curl_easy_init());
      if (!easy) return fail("could not create an HTTP request");
      return perform(easy.get(), hop, deadline);
    });
  }

 private:
  std::chrono::milliseconds timeout_;
  CURLcode init_;
};

}  // namespace

std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout) {
  return std::make_unique<CurlClient>(timeout);
}

}  // namespace cp::net
