// The HTTP client on Windows: WinHTTP, with the rules of the libcurl client
// (curl_client.cpp) and its error texts, which reach the operator inside
// messages such as "获取用户信息失败：Timeout was reached".
#include <windows.h>
#include <winhttp.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "core/utf16_windows.h"
#include "net/http_client.h"

namespace cp::net {
namespace {

// libcurl's texts for the failures both clients share.
constexpr const char* kTimedOut = "Timeout was reached";
constexpr const char* kCouldntConnect = "Couldn't connect to server";
constexpr const char* kCouldntResolve = "Couldn't resolve host name";
constexpr const char* kUnsupportedProtocol = "Unsupported protocol";
constexpr const char* kTooManyRedirects = "Number of redirects hit maximum amount";
constexpr const char* kSslConnect = "SSL connect error";
constexpr const char* kPeerCertificate = "SSL peer certificate or SSH remote key was not OK";
constexpr const char* kRecvError = "Failure when receiving data from the peer";
constexpr const char* kSendError = "Failed sending data to the peer";

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         lowerAscii(std::string(s.substr(0, prefix.size()))) == lowerAscii(std::string(prefix));
}

// ---- Addresses: scheme://[userinfo@]host[:port][/path][?query][#fragment]

struct Address {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 in brackets
  int port = 0;        // the scheme's default when none is written; 0 when it has none
  std::string target;  // path and query, "/" at least
};

int defaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  if (scheme == "gopher") return 70;
  return 0;
}

bool isSchemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

bool isHostChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("-._~%!$&'()*+,;=", c) != nullptr && c != '\0';
}

// Parsed without guessing a scheme: an address without one is refused rather
// than quietly sent somewhere. The reasons are libcurl's, as the Linux client gives them.
Result<Address> parseAddress(const std::string& url) {
  auto bad = [&](const char* why) { return fail("invalid address \"" + url + "\": " + why); };
  if (url.empty()) return bad("Malformed input to a URL function");
  for (char c : url) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7f) return bad("Malformed input to a URL function");
  }
  size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return bad("Bad scheme");
  for (size_t i = 0; i < colon; ++i) {
    if (!isSchemeChar(url[i], i == 0)) return bad("Bad scheme");
  }
  Address a;
  a.scheme = lowerAscii(url.substr(0, colon));
  size_t authorityStart = colon + 3;
  size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();
  std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);

  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return bad("Bad IPv6 address");
    for (size_t i = 1; i < close; ++i) {
      char c = authority[i];
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex && c != ':' && c != '.') return bad("Bad IPv6 address");
    }
    a.host = lowerAscii(authority.substr(0, close + 1));
    std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return bad("Bad IPv6 address");
      portText = rest.substr(1);
    }
  } else {
    size_t portColon = authority.rfind(':');
    a.host = lowerAscii(authority.substr(0, portColon));
    if (portColon != std::string::npos) portText = authority.substr(portColon + 1);
    for (char c : a.host) {
      if (!isHostChar(c)) return bad("Bad hostname");
    }
  }
  if (a.host.empty() && a.scheme != "file") return bad("No host part in the URL");
  a.port = defaultPort(a.scheme);
  if (!portText.empty()) {
    if (portText.size() > 5) return bad("Port number was not a decimal number between 0 and 65535");
    int port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return bad("Port number was not a decimal number between 0 and 65535");
      port = port * 10 + (c - '0');
    }
    if (port > 65535) return bad("Port number was not a decimal number between 0 and 65535");
    a.port = port;
  }
  std::string target = url.substr(authorityEnd);
  if (size_t hash = target.find('#'); hash != std::string::npos) target.erase(hash);
  if (target.empty() || target[0] != '/') target.insert(0, "/");
  a.target = std::move(target);
  return a;
}

std::optional<std::string> originOf(const std::string& url) {
  Result<Address> a = parseAddress(url);
  if (!a || a->host.empty() || a->port == 0) return std::nullopt;
  return a->scheme + "://" + a->host + ":" + std::to_string(a->port);
}

bool isHttp(const Address& a) { return a.scheme == "http" || a.scheme == "https"; }

// A Location value made absolute against the address it came from.
std::string resolveLocation(const Address& base, const std::string& location) {
  size_t schemeEnd = location.find("://");
  if (schemeEnd != std::string::npos && location.find_first_of("/?#") > schemeEnd) return location;
  if (location.rfind("//", 0) == 0) return base.scheme + ":" + location;
  std::string hostPort = base.host;
  if (base.port != defaultPort(base.scheme)) hostPort += ":" + std::to_string(base.port);
  std::string prefix = base.scheme + "://" + hostPort;
  if (!location.empty() && location[0] == '/') return prefix + location;
  std::string path = base.target.substr(0, base.target.find('?'));
  if (!location.empty() && location[0] == '?') return prefix + path + location;
  return prefix + path.substr(0, path.rfind('/') + 1) + location;
}

// ---- Headers

// WinHTTP sends each UTF-16 unit of a header as one byte; mapping bytes to
// units one to one keeps the value's bytes as the caller gave them.
std::wstring headerBytes(const std::string& s) {
  std::wstring out;
  out.reserve(s.size());
  for (char c : s) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

// ---- WinHTTP

struct HandleCloser {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using InternetHandle = std::unique_ptr<void, HandleCloser>;

std::string winHttpText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return kTimedOut;
    case ERROR_WINHTTP_CANNOT_CONNECT: return kCouldntConnect;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return kCouldntResolve;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return kUnsupportedProtocol;
    case ERROR_WINHTTP_REDIRECT_FAILED: return kTooManyRedirects;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return std::string(kPeerCertificate) + ": " + win::systemMessage(code);
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return kSslConnect;
    case ERROR_WINHTTP_CONNECTION_ERROR: return kRecvError;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "Weird server reply";
    default: break;
  }
  HMODULE module = GetModuleHandleW(L"winhttp.dll");
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           module, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", n);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return "WinHTTP error " + std::to_string(code) + (message.empty() ? "" : ": " + win::narrow(message));
}

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr int kMaxRedirects = 10;

struct Hop {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

struct Exchange {
  long status = 0;
  std::string location;
  std::string body;
};

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, at least 1 (0 would mean "no limit"
// to WinHTTP), or none once it has passed.
std::optional<int> msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return std::nullopt;
  return static_cast<int>(std::min<long long>(left, 0x7fffffff));
}

// Redirects are followed here rather than by WinHTTP, which would hand the
// request's own headers (the login token) to whatever host a redirect names,
// and repeat a POST's body there. A redirect is followed only within the
// origin the request was made to; one that leaves it is the answer itself.
//
// The proxy a browser on this machine would use: the system's automatic
// setting (detection, a configuration script or the proxy set in the
// Internet settings; Windows 8.1 and later). Where WinHTTP refuses that, the
// user's Internet settings read once (the proxy they name), and last
// WinHTTP's own machine setting. Event sites often sit behind a company proxy.
HINTERNET openSession() {
  constexpr const wchar_t* kAgent = L"certificate-printer";
  if (HINTERNET automatic =
          WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)) {
    return automatic;
  }
  HINTERNET session = nullptr;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
    if (user.lpszProxy != nullptr && user.lpszProxy[0] != L'\0') {
      session = WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.lpszProxy,
                            user.lpszProxyBypass != nullptr ? user.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS, 0);
    }
    for (LPWSTR text : {user.lpszAutoConfigUrl, user.lpszProxy, user.lpszProxyBypass}) {
      if (text != nullptr) GlobalFree(text);
    }
  }
  if (session == nullptr) {
    session = WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }
  return session;
}

// WinHTTP's time-outs bound each step rather than the whole exchange, so each
// step is given what is left of the request's budget.
class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(std::chrono::milliseconds timeout) : timeout_(timeout) {
    session_.reset(openSession());
    if (!session_) sessionError_ = GetLastError();
  }

  Result<Response> send(const Request& request) override {
    if (!session_) return fail(winHttpText(sessionError_));
    const auto deadline = Clock::now() + timeout_;
    Result<Address> first = parseAddress(request.url);
    if (!first) return fail(first.error());
    for (const Header& h : request.headers) {
      if (auto err = headerError(h)) return fail(*err);
    }
    const std::optional<std::string> origin = originOf(request.url);

    Hop hop{request.method, request.url, request.headers, request.body};
    for (int redirects = 0;; ++redirects) {
      Result<Address> address = parseAddress(hop.url);
      if (!address) return fail(address.error());
      if (!isHttp(*address)) return fail(kUnsupportedProtocol);
      Result<Exchange> exchange = perform(*address, hop, deadline, request.discardBody);
      if (!exchange) return fail(exchange.error());

      Response response;
      response.status = exchange->status;
      if (!isFollowedRedirect(response.status) || exchange->location.empty()) {
        response.body = std::move(exchange->body);
        return response;
      }
      std::string next = resolveLocation(*address, exchange->location);
      Result<Address> target = parseAddress(next);
      if (!target || !isHttp(*target)) {
        return fail(std::string(kUnsupportedProtocol) +
                    ": a redirect to a scheme other than http or https is not supported");
      }
      if (!origin || originOf(next) != origin) {
        response.body = std::move(exchange->body);
        return response;
      }
      if (redirects == kMaxRedirects) return fail(kTooManyRedirects);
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
  // One exchange without following redirects; an error when no response arrived.
  Result<Exchange> perform(const Address& address, const Hop& hop, Clock::time_point deadline, bool discardBody) {
    auto timedOut = [] { return fail(kTimedOut); };
    auto lastError = [] { return fail(winHttpText(GetLastError())); };
    std::optional<int> left = msLeft(deadline);
    if (!left) return timedOut();

    std::wstring host = win::widen(address.host);
    if (host.size() > 2 && host.front() == L'[') host = host.substr(1, host.size() - 2);
    InternetHandle connection(
        WinHttpConnect(session_.get(), host.c_str(), static_cast<INTERNET_PORT>(address.port), 0));
    if (!connection) return lastError();
    InternetHandle request(WinHttpOpenRequest(
        connection.get(), hop.method == Method::Post ? L"POST" : L"GET", win::widen(address.target).c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, address.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return lastError();
    // The server's cookies are not kept, nor redirects followed, as with libcurl.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features))
      return lastError();

    std::wstring headers;
    for (const Header& h : hop.headers) headers += headerBytes(h.name) + L": " + headerBytes(h.value) + L"\r\n";
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return lastError();
    }

    if (!WinHttpSetTimeouts(request.get(), *left, *left, *left, *left) || !setReceiveTimeout(request.get(), *left)) {
      return lastError();
    }
    void* body = hop.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(hop.body.data());
    const auto size = static_cast<DWORD>(hop.body.size());
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, size, size, 0)) {
      DWORD err = GetLastError();
      return fail(err == ERROR_WINHTTP_CONNECTION_ERROR ? kSendError : winHttpText(err));
    }
    left = msLeft(deadline);
    if (!left) return timedOut();
    if (!setReceiveTimeout(request.get(), *left)) return lastError();
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return lastError();

    Exchange exchange;
    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
      return lastError();
    }
    exchange.status = static_cast<long>(status);
    exchange.location = queryLocation(request.get());
    if (!discardBody) readBody(request.get(), deadline, exchange.body);
    return exchange;
  }

  static bool setReceiveTimeout(HINTERNET request, int ms) {
    DWORD value = static_cast<DWORD>(ms);
    return WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &value, sizeof value) &&
           WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof value);
  }

  static std::string queryLocation(HINTERNET request) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
      return {};
    }
    value.resize(bytes / sizeof(wchar_t));
    std::string out;
    for (wchar_t c : value) out += static_cast<char>(c & 0xFF);  // the header's bytes, as sent
    return out;
  }

  // What arrives of the body within the budget, at most kMaxBodyBytes; a
  // broken or slow body is cut short, as a read error would. Only what is
  // there is read: a read of more would wait for the rest of its buffer.
  static void readBody(HINTERNET request, Clock::time_point deadline, std::string& body) {
    std::string chunk;
    while (body.size() < kMaxBodyBytes) {
      std::optional<int> left = msLeft(deadline);
      DWORD available = 0;
      if (!left || !setReceiveTimeout(request, *left) || !WinHttpQueryDataAvailable(request, &available) ||
          available == 0) {
        return;
      }
      chunk.resize(std::min<size_t>(available, kMaxBodyBytes - body.size()));
      DWORD got = 0;
      if (!WinHttpReadData(request, chunk.data(), static_cast<DWORD>(chunk.size()), &got) || got == 0) return;
      body.append(chunk.data(), got);
    }
  }

  std::chrono::milliseconds timeout_;
  InternetHandle session_;
  DWORD sessionError_ = 0;
};

}  // namespace

std::optional<std::string> addressError(const std::string& url) {
  Result<Address> a = parseAddress(url);
  if (!a) return a.error();
  return std::nullopt;
}

bool sameOrigin(const std::string& a, const std::string& b) {
  auto oa = originOf(a);
  return oa && oa == originOf(b);
}

std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout) {
  return std::make_unique<WinHttpClient>(timeout);
}

}  // namespace cp::net
