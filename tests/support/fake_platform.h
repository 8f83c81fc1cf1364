#pragma once
// A stand-in for the event platform's server: loopback only, on a free port,
// started by the constructor and stopped by the destructor. Each path answers
// with a configurable reply; every request is recorded.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace cp::test {

struct FakeReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::string location;                // set: a redirect to this address
  std::chrono::milliseconds delay{0};  // wait before any byte of the answer
  // Send the headers and the body, promise more bytes than that, then hang
  // until the server stops: a body cut short by the client's time-out.
  bool stallAfterBody = false;

  static FakeReply json(int status, std::string body) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static FakeReply html(int status, std::string body) {
    FakeReply r = json(status, std::move(body));
    r.contentType = "text/html";
    return r;
  }
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of a header, by name regardless of case.
  std::optional<std::string> header(const std::string& name) const;
};

// {"code":<code>,"message":<message>,"result":<resultJson>}, result left out when empty.
std::string envelope(long code, const std::string& message, const std::string& resultJson = "");

// The user record the info path gives by default.
std::string defaultUserJson();

class FakePlatform {
 public:
  using Handler = std::function<FakeReply(const SeenRequest&)>;

  // Serves /api/auth (token "token-1"), /api/info (defaultUserJson) and
  // /api/auth/logout with success envelopes until told otherwise.
  FakePlatform();
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // http://127.0.0.1:<port>, without a trailing "/".
  std::string url() const;
  int port() const { return port_; }

  // The answer to every later request for path, whatever its method.
  void reply(const std::string& path, FakeReply r);
  void handle(const std::string& path, Handler h);

  std::vector<SeenRequest> requests() const;
  std::vector<SeenRequest> requestsTo(const std::string& path) const;

 private:
  FakeReply answer(const SeenRequest& seen);
  void waitOrStop(std::chrono::milliseconds d);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> listening_{true};

  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::map<std::string, Handler> handlers_;
  std::vector<SeenRequest> seen_;
};

}  // namespace cp::test
