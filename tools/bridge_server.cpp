// bridge-server --data-dir DIR [--port N]
//
// Serves the embedded page bundle and the bridge's call endpoint over HTTP on
// 127.0.0.1, with the real services on DIR and a scripted desktop, so browser
// tests (and developers) can drive the page without the desktop window.
// Test endpoints: POST /__test/dialog queues a dialog answer; GET
// /__test/dialogs, /__test/prints and /__test/opened report what was asked.
// Never installed; it answers only requests addressed to its own loopback
// address and port, and refuses cross-origin calls.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "bridge/bundle.h"
#include "bridge/serve.h"
#include "bridge/services_table.h"
#include "core/clock.h"
#include "http_server.h"
#include "platform/scripted/scripted_desktop.h"
#include "services/auth_service.h"
#include "services/print_service.h"
#include "services/template_service.h"

namespace {

using cp::bridge::HttpResponse;
using cp::tools::HttpRequest;

constexpr std::string_view kTestPrefix = "/__test/";

HttpResponse empty(int status) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Length", "0");
  return r;
}

HttpResponse json(std::string body) {
  return cp::bridge::fromReply(cp::bridge::Reply{200, "application/json", std::move(body)});
}

HttpResponse text(int status, std::string body) {
  return cp::bridge::fromReply(cp::bridge::Reply{status, "text/plain; charset=utf-8", std::move(body)});
}

class BridgeServer {
 public:
  BridgeServer(const cp::bridge::MethodTable& table, cp::platform::ScriptedDesktop& desktop, int port)
      : table_(table), desktop_(desktop), host_("127.0.0.1:" + std::to_string(port)),
        origin_("http://" + host_) {}

  HttpResponse handle(const HttpRequest& req) const {
    // DNS rebinding: a page on another site that resolves its own name to
    // 127.0.0.1 still sends its own Host.
    const std::string* host = req.header("Host");
    if (!host || *host != host_) return empty(421);
    if (!sameOrigin(req)) return text(403, "cross-origin requests are refused");

    std::string_view path = req.path();
    if (path == cp::bridge::kCallPath) {
      if (req.method != "POST") return empty(405);
      return cp::bridge::fromReply(table_.call(req.body));
    }
    if (path == cp::bridge::kOpenPath) {
      if (req.method != "POST") return empty(405);
      auto url = cp::bridge::browsableAddress(req.body);
      if (!url) return text(400, "only http and https addresses can be opened");
      desktop_.recordOpened(*url);
      return empty(204);
    }
    if (path.starts_with(kTestPrefix)) return handleTest(req, path.substr(kTestPrefix.size()));

    const std::string* range = req.header("Range");
    return cp::bridge::servePageFile(cp::bridge::embeddedBundle(), req.method, req.target,
                                     range ? *range : std::string_view{});
  }

 private:
  bool sameOrigin(const HttpRequest& req) const {
    if (const std::string* origin = req.header("Origin"); origin && *origin != origin_) return false;
    const std::string* site = req.header("Sec-Fetch-Site");
    return !site || *site == "same-origin" || *site == "none";
  }

  HttpResponse handleTest(const HttpRequest& req, std::string_view what) const {
    if (what == "dialog") {
      if (req.method != "POST") return empty(405);
      auto queued = desktop_.queueAnswer(req.body);
      return queued ? empty(204) : text(400, queued.error());
    }
    if (req.method != "GET") return empty(405);
    if (what == "dialogs") return json(desktop_.dialogsJson());
    if (what == "prints") return json(desktop_.printsJson());
    if (what == "opened") return json(desktop_.openedJson());
    return empty(404);
  }

  const cp::bridge::MethodTable& table_;
  cp::platform::ScriptedDesktop& desktop_;
  std::string host_;
  std::string origin_;
};

int usage() {
  std::cerr << "usage: bridge-server --data-dir DIR [--port N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dataDir;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) {
      dataDir = argv[++i];
    } else if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long p = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || p < 0 || p > 65535) return usage();
      port = static_cast<int>(p);
    } else {
      return usage();
    }
  }
  if (dataDir.empty()) return usage();

  cp::tools::HttpServer server;
  auto bound = server.listen(port);
  if (!bound) {
    std::cerr << "bridge-server: " << bound.error() << "\n";
    return 1;
  }

  cp::platform::ScriptedDesktop desktop;
  cp::SystemClock clock;
  cp::AuthService auth(cp::AuthService::configFilePath(dataDir));
  cp::TemplateService templates(cp::TemplateService::templatesFilePath(dataDir), clock, desktop);
  cp::PrintService print(desktop);
  const cp::bridge::MethodTable table = cp::bridge::buildMethodTable(auth, templates, print);
  BridgeServer bridge(table, desktop, *bound);

  std::cout << "listening on http://127.0.0.1:" << *bound << "/" << std::endl;
  server.serve([&bridge](const HttpRequest& req) { return bridge.handle(req); });
}
