#pragma once
// A small HTTP/1.1 server on the loopback interface for the bridge server:
// one thread per connection, keep-alive, bodies by Content-Length only.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/message.h"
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

class HttpServer {
 public:
  ~HttpServer();
  // Binds 127.0.0.1:port (0: any free port) and gives the port bound.
  Result<int> listen(int port);
  // Accepts connections until the process ends.
  [[noreturn]] void serve(Handler handler);

 private:
  int fd_ = -1;
};

}  // namespace cp::tools
