// The bridge server's HTTP server: what it refuses to read, and how it holds
// up under slow, idle and numerous clients, over real loopback sockets.
#include "http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/router.h"

namespace cp::tools {
namespace {

using namespace std::chrono_literals;

TEST(HttpServerParse, RefusesWhatTwoReadersCouldReadDifferently) {
  const std::string get = "GET / HTTP/1.1\r\nHost: h\r\n";
  struct Case {
    std::string bytes;
    int status;  // 0: a complete request
  } cases[] = {
      {get + "\r\n", 0},
      {get + "Content-Length: 2\r\n\r\nab", 0},
      {get + "Content-Length:  2 \r\n\r\nab", 0},  // white space around a value is no part of it
      {get + "Content-Length: 002\r\n\r\nab", 0},
      {get + "Host: h\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nhost: ours\r\nHOST: theirs\r\n\r\n", 400},
      {get + "Origin: http://a\r\nOrigin: http://b\r\n\r\n", 400},
      {get + "Content-Length: +2\r\n\r\nab", 400},
      {get + "Content-Length: -1\r\n\r\n", 400},
      {get + "Content-Length: 2, 2\r\n\r\nab", 400},
      {get + "Content-Length: 0x2\r\n\r\nab", 400},
      {get + "Content-Length:\r\n\r\n", 400},
      {get + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab", 400},
      {get + "Content-Length: 2\r\ncontent-length: 3\r\n\r\nabc", 400},
      {get + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
      {get + "Content-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n", 413},
      {get + "Transfer-Encoding: chunked\r\n\r\n", 501},
      {get + "no colon\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 505},
      {"GET / HTTP/1.1\r\nX: " + std::string(kMaxHeaderBytes, 'x') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    HttpRequest req;
    Parsed p = parseRequest(c.bytes, req);
    if (c.status == 0) {
      ASSERT_EQ(p.state, Parsed::State::Complete) << c.bytes;
      EXPECT_EQ(p.consumed, c.bytes.size()) << c.bytes;
    } else {
      EXPECT_EQ(p.state, Parsed::State::Refused) << c.bytes;
      EXPECT_EQ(p.status, c.status) << c.bytes;
    }
  }
  // Not all there yet.
  HttpRequest req;
  EXPECT_EQ(parseRequest(get, req).state, Parsed::State::Incomplete);
  EXPECT_EQ(parseRequest(get + "Content-Length: 3\r\n\r\nab", req).state, Parsed::State::Incomplete);
}

// A client on its own connection: sends bytes, reads whole responses.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void get(const std::string& path) { send("GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n"); }

  // The next response's status line and body, or "" when the server closed
  // the connection or sent nothing within `wait`.
  std::string response(std::chrono::milliseconds wait = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      size_t end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t at = buf_.find("Content-Length: ");
        size_t length = at < end ? std::stoul(buf_.substr(at + 16)) : 0;
        if (buf_.size() >= end + 4 + length) {
          std::string out = buf_.substr(0, buf_.find("\r\n")) + "|" + buf_.substr(end + 4, length);
          buf_.erase(0, end + 4 + length);
          return out;
        }
      }
      if (!fill(deadline)) return "";
    }
  }

  // Whether the server has closed the connection within `wait`.
  bool closedWithin(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (fill(deadline)) {
    }
    return closed_;
  }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string buf_;
};

// A server on a thread of its own: "/slow" waits until released, anything
// else answers with its path at once (and the size of its body, if any).
// With a side lane, paths under "/side/" are served by a pool of their own.
class Served {
 public:
  Served(ServerSettings settings, size_t workers, size_t waiting, bool sideLane = false)
      : server_(settings), pool_(workers, waiting), sidePool_(1, 0) {
    port_ = server_.listen(0).value();
    SideLane side;
    if (sideLane) side = {[](const HttpRequest& req) { return req.path().starts_with("/side/"); }, &sidePool_};
    thread_ = std::thread([this, side] {
      server_.serve(
          [this](const HttpRequest& req) {
            if (req.path() == "/slow") {
              std::unique_lock lock(mutex_);
              ++slowStarted_;
              changed_.notify_all();
              changed_.wait(lock, [&] { return released_; });
            }
            std::string answer(req.path());
            if (!req.body.empty()) answer += " " + std::to_string(req.body.size());
            return bridge::textResponse(200, answer);
          },
          pool_, side);
    });
  }
  ~Served() {
    release();
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void waitForSlow(int n) { (void)waitForSlow(n, std::chrono::hours(1)); }
  bool waitForSlow(int n, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return slowStarted_ >= n; });
  }

 private:
  HttpServer server_;
  bridge::WorkerPool pool_;
  bridge::WorkerPool sidePool_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  int slowStarted_ = 0;
};

// A worker that has just sent its answer is back in the pool a moment later;
// a request that meets that moment in a pool without a waiting line is
// answered busy. These send such a request again until a worker takes it.
std::unique_ptr<Client> startSlow(Served& s, int nth) {
  for (;;) {
    auto c = std::make_unique<Client>(s.port());
    c->get("/slow");
    for (;;) {
      if (s.waitForSlow(nth, 10ms)) return c;
      if (!c->response(10ms).empty()) break;  // busy: again
    }
  }
}

std::string getWhenFree(int port, const std::string& path) {
  for (int i = 0;; ++i) {
    Client c(port);
    c.get(path);
    std::string r = c.response();
    if (!r.starts_with("HTTP/1.1 503") || i == 100) return r;
    std::this_thread::sleep_for(10ms);
  }
}

TEST(HttpServer, ASlowCallHoldsOneWorkerAndAFullPoolAnswersBusy) {
  Served s({}, 2, 0);
  Client slow(s.port()), other(s.port());
  slow.get("/slow");
  s.waitForSlow(1);
  other.get("/fast");
  EXPECT_EQ(other.response(), "HTTP/1.1 200 OK|/fast");  // the other worker serves it

  std::unique_ptr<Client> slow2 = startSlow(s, 2);
  Client late(s.port());
  late.get("/fast");
  EXPECT_EQ(late.response(), "HTTP/1.1 503 Service Unavailable|" + std::string(bridge::kBusyMessage));
  EXPECT_TRUE(late.closedWithin(2s));

  s.release();
  EXPECT_EQ(slow.response(), "HTTP/1.1 200 OK|/slow");
  EXPECT_EQ(slow2->response(), "HTTP/1.1 200 OK|/slow");
  EXPECT_EQ(getWhenFree(s.port(), "/again"), "HTTP/1.1 200 OK|/again");
}

// The bridge server's dialogs are answered through an endpoint of its own:
// calls waiting for a dialog fill the shared pool, and the answer must still
// get through.
TEST(HttpServer, ASideLaneIsServedWhenThePoolIsFull) {
  Served s({}, 1, 0, true);
  Client slow(s.port());
  slow.get("/slow");
  s.waitForSlow(1);
  Client call(s.port()), side(s.port());
  call.get("/fast");
  EXPECT_EQ(call.response(), "HTTP/1.1 503 Service Unavailable|" + std::string(bridge::kBusyMessage));
  side.get("/side/dialog");
  EXPECT_EQ(side.response(), "HTTP/1.1 200 OK|/side/dialog");
  s.release();
  EXPECT_EQ(slow.response(), "HTTP/1.1 200 OK|/slow");
}

TEST(HttpServer, DropsConnectionsThatSendNothingForTooLong) {
  Served s({.idle = 300ms, .maxConnections = 64}, 2, 4);
  Client silent(s.port()), trickle(s.port()), kept(s.port());
  kept.get("/a");
  ASSERT_EQ(kept.response(), "HTTP/1.1 200 OK|/a");
  trickle.send("GET /b HT");
  EXPECT_TRUE(silent.closedWithin(2s));   // never sent a byte
  EXPECT_TRUE(trickle.closedWithin(2s));  // stopped halfway through a request
  EXPECT_TRUE(kept.closedWithin(2s));     // idle after its answer

  // A client that keeps sending in time is served.
  Client steady(s.port());
  for (char c : std::string("GET /c HTTP/1.1\r\nHost: h\r\n\r\n")) {
    steady.send(std::string(1, c));
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(steady.response(), "HTTP/1.1 200 OK|/c");
}

// Bytes that keep coming, but too slowly to make a request, hold a
// connection no longer than the time a whole request may take.
TEST(HttpServer, ARequestTrickledInTooSlowlyIsAnsweredTimedOutAndClosed) {
  Served s({.idle = 10s, .receive = 400ms}, 2, 4);
  Client trickle(s.port());
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    trickle.send("GET /t HTTP/1.1\r\n");
    while (!stop) {
      trickle.send("X: y\r\n");
      std::this_thread::sleep_for(20ms);
    }
  });
  const auto started = std::chrono::steady_clock::now();
  const std::string answer = trickle.response(3s);
  stop = true;
  sender.join();
  EXPECT_EQ(answer, "HTTP/1.1 408 Request Timeout|");
  EXPECT_TRUE(trickle.closedWithin(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

  // A request that arrives in time, in pieces, is served; so is the next one
  // on the same connection, whose time starts with its own first byte.
  Client pieces(s.port());
  pieces.send("GET /p HTTP/1.1\r\n");
  std::this_thread::sleep_for(200ms);
  pieces.send("Host: h\r\n\r\n");
  EXPECT_EQ(pieces.response(), "HTTP/1.1 200 OK|/p");
  std::this_thread::sleep_for(300ms);
  pieces.send("GET /q HTTP/1.1\r\n");
  std::this_thread::sleep_for(200ms);
  pieces.send("Host: h\r\n\r\n");
  EXPECT_EQ(pieces.response(), "HTTP/1.1 200 OK|/q");
}

// Many clients each sending a large body at once: what the server holds for
// requests being received stays under its cap; a request that would go over
// it is answered busy as soon as its head says how large it is.
TEST(HttpServer, TheMemoryHeldByRequestsBeingReceivedIsCapped) {
  constexpr size_t kBody = 600 * 1024;
  Served s({.maxReceiving = 1024 * 1024}, 2, 4);
  auto head = [&](const std::string& path) {
    return "POST " + path + " HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
  };
  Client first(s.port()), second(s.port());
  first.send(head("/first") + std::string(kBody / 2, 'a'));
  std::this_thread::sleep_for(100ms);
  second.send(head("/second"));
  EXPECT_EQ(second.response(2s), "HTTP/1.1 503 Service Unavailable|" + std::string(bridge::kBusyMessage));
  EXPECT_TRUE(second.closedWithin(2s));

  // The first goes on, and once it is answered there is room again.
  first.send(std::string(kBody - kBody / 2, 'a'));
  EXPECT_EQ(first.response(), "HTTP/1.1 200 OK|/first " + std::to_string(kBody));
  Client third(s.port());
  third.send(head("/third") + std::string(kBody, 'c'));
  EXPECT_EQ(third.response(), "HTTP/1.1 200 OK|/third " + std::to_string(kBody));
}

// Connections cost no thread each: far more of them than a small address
// space holds thread stacks for are turned away or served, and the process
// lives on.
TEST(HttpServer, ManyIdleConnectionsNeitherStarveNorKillTheServer) {
  pid_t child = ::fork();
  if (child == 0) {
    long kib = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmSize:", 0) == 0) kib = std::atol(line.c_str() + 7);
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(kib + 160 * 1024) * 1024;  // room for a few stacks only
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(90);
    int code = 0;
    {
      Served s({.idle = 30s, .maxConnections = 16}, 4, 4);
      std::vector<std::unique_ptr<Client>> idle;
      for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<Client>(s.port()));
      // Those over the limit were answered busy and closed; the rest wait.
      int busy = 0;
      for (auto& c : idle) busy += c->response(100ms).starts_with("HTTP/1.1 503");
      if (busy < 150) code = 1;
      idle.resize(10);  // room again
      std::this_thread::sleep_for(100ms);
      Client fresh(s.port());
      fresh.get("/still-here");
      if (fresh.response() != "HTTP/1.1 200 OK|/still-here") code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace cp::tools
