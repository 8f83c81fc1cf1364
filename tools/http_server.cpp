/*
 * Implements the loopback HTTP server. parseRequest reads one request at a time from a
 * connection's buffered bytes, and serve runs a single poll loop that accepts, reads, enforces the
 * idle and receive deadlines and the memory cap, and hands each complete request to a worker pool.
 * The worker writes the answer itself, then returns the descriptor through giveBack, which queues
 * it under a mutex and writes a byte to a self-pipe so poll wakes. The loop then reopens the
 * connection for reading or closes it. While a worker holds a connection it is marked busy and is
 * neither polled nor timed out, so only one thread touches its socket at a time.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "bridge/router.h"

namespace cp::tools {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Unequal lengths answer false without comparing; otherwise each byte is lowered as unsigned char,
// so header names match in any case.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A trailing CR is stripped along with spaces and tabs, so it is never kept in a header name or
// value.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

Parsed refuse(int status) {
  Parsed p;
  p.state = Parsed::State::Refused;
  p.status = status;
  return p;
}

// Sends all of data, waiting for room as long as the peer keeps taking bytes
// (no progress for `patience`: given up).
bool sendAll(int fd, std::string_view data, std::chrono::milliseconds patience) {
  // Partial sends shrink data. EINTR retries at once, and EAGAIN waits up to patience for room. A
  // zero-byte send, any other error or a poll timeout returns false; for example, a peer that
  // stops reading for the whole patience gets false.
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, which
    // would end the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      int ready = ::poll(&p, 1, static_cast<int>(patience.count()));
      if (ready > 0) continue;
      if (ready < 0 && errno == EINTR) continue;
    }
    return false;
  }
  return true;
}

// The Connection header is appended here from keepAlive, after the response's own headers. A false
// result from either send is treated by callers as a connection not to reuse.
bool writeResponse(int fd, const bridge::Response& res, bool keepAlive, std::chrono::milliseconds patience) {
  std::string head =
      "HTTP/1.1 " + std::to_string(res.status) + " " + std::string(bridge::reasonPhrase(res.status)) + "\r\n";
  for (const auto& [k, v] : res.headers) head += k + ": " + v + "\r\n";
  head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return sendAll(fd, head, patience) && sendAll(fd, res.body, patience);
}

// Only a value equal to "close", in any case, ends keep-alive.
bool wantsClose(const HttpRequest& req) {
  const std::string* c = req.header("Connection");
  return c && equalsIgnoreCase(*c, "close");
}

// Headers that name one thing: given twice, two readers could each take a
// different one.
constexpr std::string_view kSingleHeaders[] = {"Host", "Origin", "Content-Length"};

}  // namespace

// Linear scan that answers the first match; for Host, Origin and Content-Length, parseRequest has
// already refused a second copy.
const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoreCase(k, name)) return &v;
  }
  return nullptr;
}

std::string_view HttpRequest::path() const {
  std::string_view t = target;
  // npos is the largest size_t, so with neither '?' nor '#' the whole target is kept; "/a?b#c"
  // gives "/a".
  return t.substr(0, std::min(t.find('?'), t.find('#')));
}

Parsed parseRequest(std::string_view bytes, HttpRequest& req) {
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    // With no blank line yet, only the size matters: 70000 bytes gives 431, while fewer give
    // Incomplete with whole 0, so the caller keeps reading.
    return bytes.size() > kMaxHeaderBytes ? refuse(431) : Parsed{};
  }
  if (end > kMaxHeaderBytes) return refuse(431);
  req = HttpRequest{};
  std::string_view head = bytes.substr(0, end);
  size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  // Splitting at the first and last space puts the target between them; sp2 == sp1 means the line
  // has a single space.
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return refuse(400);
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  if (!line.substr(sp2 + 1).starts_with("HTTP/1.")) return refuse(505);
  // No CRLF in the head means it holds the request line alone, with no headers.
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    size_t e = rest.find("\r\n");
    std::string_view h = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
    size_t colon = h.find(':');
    if (colon == std::string_view::npos) return refuse(400);
    std::string_view name = trim(h.substr(0, colon));
    // Checked before the header is added, so a second copy is caught by req.header finding the
    // first.
    for (std::string_view single : kSingleHeaders) {
      if (equalsIgnoreCase(name, single) && req.header(single)) return refuse(400);
    }
    req.headers.emplace_back(std::string(name), std::string(trim(h.substr(colon + 1))));
  }

  // With Transfer-Encoding refused, the body length comes from Content-Length alone, and with no
  // Content-Length it is 0.
  if (req.header("Transfer-Encoding")) return refuse(501);
  size_t length = 0;
  if (const std::string* cl = req.header("Content-Length")) {
    if (cl->empty() || !std::all_of(cl->begin(), cl->end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return refuse(400);
    }
    std::string_view digits = *cl;
    // Leading zeros are dropped before counting digits, so "000012" reads as 12 and "000" as 0; at
    // most nine digits keeps length * 10 from overflowing before the kMaxBodyBytes check.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 9) return refuse(413);
    for (char c : digits) length = length * 10 + static_cast<size_t>(c - '0');
    if (length > kMaxBodyBytes) return refuse(413);
  }
  // The left side is the body bytes present. With the head ending at 100, Content-Length 50 and
  // 120 bytes received, 16 < 50 gives Incomplete with whole 154.
  if (bytes.size() - end - 4 < length) {
    Parsed p;
    p.whole = end + 4 + length;
    return p;
  }
  req.body = std::string(bytes.substr(end + 4, length));
  Parsed p;
  p.state = Parsed::State::Complete;
  // consumed lets the caller keep any bytes of a following pipelined request.
  p.consumed = end + 4 + length;
  return p;
}

// Owned by serve's map, keyed by descriptor. While busy, only the worker uses fd; the reading
// thread neither reads it nor times it out.
struct HttpServer::Connection {
  int fd;
  std::string bytes;                // received and not yet taken by a request
  SteadyClock::time_point last;     // when a byte last arrived
  SteadyClock::time_point started;  // when the request in `bytes` began to arrive
  size_t whole = 0;                 // what that request takes in all, once its head is read
  bool busy = false;                // a worker holds it

  // The memory its request being received holds, or will once all there.
  size_t claim() const { return std::max(bytes.size(), whole); }
};

// If pipe2 fails, the wake descriptors stay -1 and listen reports the error. The pipe is
// nonblocking, so wake never blocks and draining stops once it is empty.
HttpServer::HttpServer(ServerSettings settings) : settings_(settings) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
}

// Closes the listening socket and the pipe; client sockets are closed by serve.
HttpServer::~HttpServer() {
  for (int fd : {fd_, wakeRead_, wakeWrite_}) {
    if (fd >= 0) ::close(fd);
  }
}

Result<int> HttpServer::listen(int port) {
  if (wakeRead_ < 0) return fail(std::string("pipe: ") + std::strerror(errno));
  // The listening socket is nonblocking, so the accept4 loop in serve ends at EAGAIN instead of
  // blocking.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    return fail("bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
  }
  if (::listen(fd_, 64) < 0) return fail(std::string("listen: ") + std::strerror(errno));
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // When port 0 was asked, this reports the port the kernel chose.
  return static_cast<int>(ntohs(addr.sin_port));
}

void HttpServer::wake() {
  char c = 1;
  (void)!::write(wakeWrite_, &c, 1);  // a full pipe is awake enough
}

void HttpServer::stop() {
  stopping_ = true;
  wake();
}

// Runs on the worker thread; only the reading thread acts on the queued descriptor.
void HttpServer::giveBack(int fd, bool keepAlive) {
  {
    std::lock_guard lock(returnedMutex_);
    returned_.emplace_back(fd, keepAlive);
  }
  wake();
}

void HttpServer::serve(Handler handler, bridge::WorkerPool& pool, const SideLane& side) {
  // Each queued task holds a copy of this pointer, so the handler outlives any task still running.
  auto shared = std::make_shared<Handler>(std::move(handler));
  const auto patience = settings_.idle;  // for a worker sending an answer
  // The reading thread's own short answers (refusals, busy) fit any socket
  // buffer; it never waits long on a client that doesn't read.
  constexpr std::chrono::milliseconds kBriefly{100};
  std::map<int, std::unique_ptr<Connection>> connections;
  size_t busy = 0;

  auto drop = [&](int fd) {
    ::close(fd);
    connections.erase(fd);
  };
  auto refuseBusy = [&](int fd) {
    writeResponse(fd, bridge::busyResponse(), false, kBriefly);
    drop(fd);
  };
  // Sums claim() over every connection, at most maxConnections of them.
  auto claimed = [&] {
    size_t total = 0;
    for (const auto& [fd, c] : connections) total += c->claim();
    return total;
  };
  // Answers the first request the connection holds, if it is all there.
  auto dispatch = [&](Connection& c) {
    HttpRequest req;
    Parsed p = parseRequest(c.bytes, req);
    if (p.state == Parsed::State::Incomplete) {
      // whole only grows, and it grows once the head is first read.
      if (p.whole > c.whole) {
        // Its head says how large it will be: refused now if that would not
        // fit, rather than once its body has been taken in.
        c.whole = p.whole;
        // Example: with a 64 MiB cap, others claiming 50 MiB and a head announcing a 16 MiB body,
        // 66 MiB is over the cap, so the connection is answered busy before any body is read.
        if (claimed() > settings_.maxReceiving) return refuseBusy(c.fd);
        c.bytes.reserve(c.whole);
      }
      return;
    }
    if (p.state == Parsed::State::Refused) {
      writeResponse(c.fd, bridge::emptyResponse(p.status), false, kBriefly);
      drop(c.fd);
      return;
    }
    // Bytes past this request stay in c.bytes for the dispatch that follows giveBack.
    c.bytes.erase(0, p.consumed);
    c.whole = 0;
    if (c.bytes.empty()) std::string().swap(c.bytes);  // a large body's room goes with it
    c.busy = true;
    ++busy;
    const int fd = c.fd;
    auto request = std::make_shared<HttpRequest>(std::move(req));
    // The side lane is used only when both its pool and its predicate are set and the predicate
    // accepts the request.
    bridge::WorkerPool& lane = side.pool && side.takes && side.takes(*request) ? *side.pool : pool;
    // The shared handler and request go by shared_ptr so they outlive this lambda. The worker
    // writes the answer and hands back the descriptor, keeping it only if the write succeeded and
    // the client did not ask to close.
    bool taken = lane.trySubmit([this, shared, request, fd, patience] {
      bridge::Response res = (*shared)(*request);
      bool keepAlive = !wantsClose(*request);
      giveBack(fd, writeResponse(fd, res, keepAlive, patience) && keepAlive);
    });
    // The pool refused the task, so no giveBack will come: busy is undone here.
    if (!taken) {
      --busy;
      refuseBusy(fd);
    }
  };

  for (;;) {
    // busy counts connections held by workers, so serve returns only after every one has been
    // given back.
    if (stopping_ && busy == 0) break;
    std::vector<pollfd> polled{{wakeRead_, POLLIN, 0}};
    if (!stopping_) polled.push_back({fd_, POLLIN, 0});
    const auto now = SteadyClock::now();
    auto nextDeadline = now + std::chrono::hours(1);
    for (const auto& [fd, c] : connections) {
      if (c->busy) continue;
      polled.push_back({fd, POLLIN, 0});
      nextDeadline = std::min(nextDeadline, c->last + settings_.idle);
      if (!c->bytes.empty()) nextDeadline = std::min(nextDeadline, c->started + settings_.receive);
    }
    // The added 1 ms makes poll wake just after the deadline, not just before; the clamp makes the
    // loop recheck at least once a second. A deadline 250.4 ms away truncates to 250 and waits
    // 251.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline - now).count() + 1;
    if (::poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(wait, 0, 1000))) < 0 &&
        errno != EINTR) {
      break;
    }

    // All pending wake bytes are drained, so many wakes collapse into one pass.
    if (polled[0].revents) {
      char sink[256];
      while (::read(wakeRead_, sink, sizeof sink) > 0) {
      }
      std::deque<std::pair<int, bool>> back;
      {
        std::lock_guard lock(returnedMutex_);
        // Swapped out under the lock, so workers are not held while the list is processed.
        back.swap(returned_);
      }
      for (auto [fd, keepAlive] : back) {
        --busy;
        auto it = connections.find(fd);
        // busy has already been decremented, even when the connection is gone.
        if (it == connections.end()) continue;
        if (!keepAlive || stopping_) {
          drop(fd);
          continue;
        }
        it->second->busy = false;
        // Both timers restart, so the idle and receive deadlines count from the answer rather than
        // from the earlier request.
        it->second->last = it->second->started = SteadyClock::now();
        // Pipelined bytes already in c.bytes are not reported by poll again, so they are
        // dispatched here.
        dispatch(*it->second);  // a request sent right behind the last one
      }
    }

    for (size_t i = 1; i < polled.size(); ++i) {
      if (!polled[i].revents) continue;
      const int fd = polled[i].fd;
      if (fd == fd_) {
        for (int client; (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
          // Beyond maxConnections, the new client is answered busy and closed at once.
          if (connections.size() >= settings_.maxConnections) {
            writeResponse(client, bridge::busyResponse(), false, kBriefly);
            ::close(client);
            continue;
          }
          int one = 1;
          ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          const auto accepted = SteadyClock::now();
          connections[client] = std::make_unique<Connection>(Connection{client, {}, accepted, accepted, 0, false});
        }
        continue;
      }
      auto it = connections.find(fd);
      // An entry can be stale: the wake pass may have made it busy or dropped it.
      if (it == connections.end() || it->second->busy) continue;
      Connection& c = *it->second;
      char chunk[65536];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      // Zero means the peer closed; any other error also drops the connection.
      if (n <= 0) {
        drop(fd);
        continue;
      }
      const size_t got = static_cast<size_t>(n);
      // Only growth beyond the connection's claim counts against the cap, since bytes announced by
      // its head were counted when whole was set. With whole at 1 MiB, 900 KiB held and 64 KiB
      // received, no check is made.
      if (c.bytes.size() + got > c.claim() && claimed() + (c.bytes.size() + got - c.claim()) > settings_.maxReceiving) {
        refuseBusy(fd);
        continue;
      }
      c.last = SteadyClock::now();
      // started marks the first byte of a new request.
      if (c.bytes.empty()) c.started = c.last;
      c.bytes.append(chunk, got);
      dispatch(c);
    }

    const auto later = SteadyClock::now();
    std::vector<int> idle, slow;
    for (const auto& [fd, c] : connections) {
      if (c->busy) continue;
      // While stopping, every connection not held by a worker is dropped.
      if (stopping_ || later - c->last > settings_.idle) {
        idle.push_back(fd);
      } else if (!c->bytes.empty() && later - c->started > settings_.receive) {
        slow.push_back(fd);
      }
    }
    for (int fd : idle) drop(fd);
    for (int fd : slow) {
      writeResponse(fd, bridge::emptyResponse(408), false, kBriefly);
      drop(fd);
    }
  }
  // Connections left when the loop ends are closed here, and their objects are freed with the map.
  for (const auto& [fd, c] : connections) ::close(fd);
}

}  // namespace cp::tools
