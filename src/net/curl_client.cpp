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

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// A line break in a value would let it start a header of its own; other
// control characters are refused as well, as HTTP itself does.
std::optional<std::string> checkHeader(const Header& h) {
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

// Tracks the header blocks libcurl hands over, so that a failure after the
// final response's headers still counts as a response (Go's client and most
// others report a broken body as a read error, not as a missing response).
struct Transfer {
  bool discardBody = false;
  std::string body;
  long blockStatus = 0;
  bool blockHasLocation = false;
  bool finalHeadersSeen = false;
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
    t->blockHasLocation = false;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      long code = 0;
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
      }
      t->blockStatus = code;
    }
  } else if (startsWithIgnoringCase(line, "location:")) {
    t->blockHasLocation = true;
  } else if (line == "\r\n" || line == "\n") {
    bool interim = t->blockStatus < 200;
    bool followed = t->blockStatus >= 300 && t->blockStatus < 400 && t->blockHasLocation;
    if (!interim && !followed) t->finalHeadersSeen = true;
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

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(std::chrono::milliseconds timeout) : timeout_(timeout), init_(initCurlOnce()) {}

  Result<Response> send(const Request& request) override {
    if (init_ != CURLE_OK) return fail(curl_easy_strerror(init_));
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return fail("out of memory");
    if (auto err = parseAddress(url.get(), request.url)) return fail(*err);

    std::unique_ptr<curl_slist, ListDeleter> headers;
    bool hasContentType = false;
    for (const Header& h : request.headers) {
      if (auto err = checkHeader(h)) return fail(*err);
      if (startsWithIgnoringCase(h.name, "content-type") && h.name.size() == 12) hasContentType = true;
      if (!append(headers, h.name + ": " + h.value)) return fail("out of memory");
    }
    // A bodiless POST would otherwise be labelled as a form.
    if (request.method == Method::Post && !hasContentType && !append(headers, "Content-Type:")) {
      return fail("out of memory");
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail("could not create an HTTP request");
    CURL* h = easy.get();
    Transfer transfer;
    transfer.discardBody = request.discardBody;
    char detail[CURL_ERROR_SIZE] = {0};

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
    };
    set(CURLOPT_ERRORBUFFER, detail);
    set(CURLOPT_CURLU, url.get());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, &transfer);
    if (headers) set(CURLOPT_HTTPHEADER, headers.get());
    if (request.method == Method::Post) {
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(CURLOPT_POSTFIELDS, request.body.c_str());
    } else {
      set(CURLOPT_HTTPGET, 1L);
    }
    if (rc != CURLE_OK) return fail(curlText(rc, detail));

    rc = curl_easy_perform(h);
    if (rc != CURLE_OK && !transfer.finalHeadersSeen) return fail(curlText(rc, detail));

    Response response;
    if (CURLcode ic = curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status); ic != CURLE_OK) {
      response.status = 0;  // never looked at by the service; kept for tests
    }
    response.body = std::move(transfer.body);
    return response;
  }

 private:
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

std::unique_ptr<HttpClient> makeCurlClient(std::chrono::milliseconds timeout) {
  return std::make_unique<CurlClient>(timeout);
}

}  // namespace cp::net
