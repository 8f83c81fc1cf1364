// The HTTP client on Windows: WinHTTP's single exchange under the request
// policy both clients share (request_policy.h), with libcurl's error texts,
// which reach the operator inside messages such as
// "获取用户信息失败：Timeout was reached".
#include <windows.h>
#include <winhttp.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "core/utf16_windows.h"
#include "net/http_client.h"
#include "net/request_policy.h"

namespace cp::net {
namespace {

// libcurl's texts for the failures both clients share.
constexpr const char* kTimedOut = kTimedOutText;
constexpr const char* kCouldntConnect = "Couldn't connect to server";
constexpr const char* kCouldntResolve = "Couldn't resolve host name";
constexpr const char* kUnsupportedProtocol = kUnsupportedProtocolText;
constexpr const char* kTooManyRedirects = kTooManyRedirectsText;
constexpr const char* kSslConnect = "SSL connect error";
constexpr const char* kPeerCertificate = "SSL peer certificate or SSH remote key was not OK";
constexpr const char* kRecvError = "Failure when receiving data from the peer";
constexpr const char* kSendError = "Failed sending data to the peer";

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

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, at least 1 (0 would mean "no limit"
// to WinHTTP), or none once it has passed.
std::optional<int> msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return std::nullopt;
  return static_cast<int>(std::min<long long>(left, 0x7fffffff));
}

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
    return policy::send(request, timeout_,
                        [this](const Hop& hop, Deadline deadline) { return perform(hop, deadline); });
  }

 private:
  // One exchange without following redirects; an error when no response arrived.
  Result<Exchange> perform(const Hop& hop, Clock::time_point deadline) {
    const Url& address = hop.url;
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
    if (!hop.discardBody) readBody(request.get(), deadline, exchange.body);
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

std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout) {
  return std::make_unique<WinHttpClient>(timeout);
}

}  // namespace cp::net
