#pragma once
// A small HTTP/1.1 server on the loopback interface for the bridge server.
// One thread reads every connection; each complete request is answered on a
// worker of the shared pool (bridge/worker_pool.h), and when every worker is
// taken the answer is busy at once. Keep-alive, bodies by Content-Length
// only; a connection that sends nothing for 30 seconds is dropped, one whose
// request is not whole 10 seconds after its first byte is answered 408 and
// closed, connections beyond a small number are answered busy and closed,
// and so is a request whose bytes would take the memory held by requests
// being received over a cap. So no client, however slow or numerous, holds a
// thread of its own, a connection slot for long, or much memory.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/message.h"
#include "bridge/worker_pool.h"
#include "core/result.h"

namespace cp::tools {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const;
  // The target without query and fragment.
  std::string_view path() const;
};

using Handler = std::function<bridge::Response(const HttpRequest&)>;

inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;

// How the first request in a connection's bytes reads.
struct Parsed {
  enum class State { Incomplete, Complete, Refused } state = State::Incomplete;
  size_t consumed = 0;  // Complete: the bytes the request took
  size_t whole = 0;     // Incomplete with its head read: the bytes the whole request takes
  int status = 0;       // Refused: the status to answer with before closing
};

// Refuses with 400 what two parties could read as different requests: a Host,
// Origin or Content-Length header given twice, a Content-Length that is not
// plain digits ("+5", "5, 5"); with 501 any Transfer-Encoding, with 413 a
// body over kMaxBodyBytes, with 431 a head over kMaxHeaderBytes.
Parsed parseRequest(std::string_view bytes, HttpRequest& out);

struct ServerSettings {
  std::chrono::milliseconds idle{30000};     // nothing received for this long: dropped
  std::chrono::milliseconds receive{10000};  // a request not whole this long after its first byte: 408, closed
  size_t maxConnections = 64;
  size_t maxReceiving = 64 * 1024 * 1024;  // bytes of requests being received, over all connections
};

// Requests that must not wait for the shared pool, served by a pool of their
// own: the bridge server's test endpoints answer the dialogs that calls on
// the shared pool wait for, so with every worker waiting they could never run.
struct SideLane {
  std::function<bool(const HttpRequest&)> takes;
  bridge::WorkerPool* pool = nullptr;
};

class HttpServer {
 public:
  explicit HttpServer(ServerSettings settings = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and gives the port bound.
  Result<int> listen(int port);
  // Serves until stop(), answering requests on the pool's workers (those the
  // side lane takes on its own pool); returns once every request taken has
  // been answered.
  void serve(Handler handler, bridge::WorkerPool& pool, const SideLane& side = {});
  // From any thread.
  void stop();

 private:
  struct Connection;
  void wake();
  void giveBack(int fd, bool keepAlive);  // a worker is done with a connection

  ServerSettings settings_;
  int fd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex returnedMutex_;
  std::deque<std::pair<int, bool>> returned_;
};

}  // namespace cp::tools
