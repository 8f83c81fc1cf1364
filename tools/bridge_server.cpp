// bridge-server --data-dir DIR [--port N]
//
// Serves the embedded page bundle and the bridge's call endpoint over HTTP on
// 127.0.0.1, with the real services on DIR and a scripted desktop, so browser
// tests (and developers) can drive the page without the desktop window.
// Test endpoints: POST /__test/dialog queues a dialog answer, POST
// /__test/print the outcome of a batch's next print job, POST /__test/printer
// the next print dialog's printer; GET /__test/dialogs, /__test/prints,
// /__test/print-jobs (PDF files written included), /__test/printer-choices
// and /__test/opened report what was asked.
// Test endpoints are served on workers of their own, beside the calls'.
// Never installed; it answers only requests addressed to its own loopback
// address and port, and refuses cross-origin calls.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "assembly/program.h"
#include "bridge/bundle.h"
#include "bridge/router.h"
#include "bridge/worker_pool.h"
#include "http_server.h"
#include "platform/scripted/scripted_desktop.h"

namespace {

using cp::bridge::Response;
using cp::tools::HttpRequest;

constexpr std::string_view kTestPrefix = "/__test/";

class BridgeServer {
 public:
  BridgeServer(const cp::bridge::Router& router, cp::platform::ScriptedDesktop& desktop, int port)
      : router_(router), desktop_(desktop), host_("127.0.0.1:" + std::to_string(port)), origin_("http://" + host_) {}

  Response handle(const HttpRequest& req) const {
    // DNS rebinding: a page on another site that resolves its own name to
    // 127.0.0.1 still sends its own Host.
    const std::string* host = req.header("Host");
    if (!host || *host != host_) return cp::bridge::emptyResponse(421);
    if (!sameOrigin(req)) return cp::bridge::textResponse(403, "cross-origin requests are refused");

    std::string_view path = req.path();
    if (path.starts_with(kTestPrefix)) return handleTest(req, path.substr(kTestPrefix.size()));
    const std::string* range = req.header("Range");
    return router_.handle({req.method, req.target, range ? std::string_view(*range) : std::string_view{}, req.body});
  }

 private:
  bool sameOrigin(const HttpRequest& req) const {
    if (const std::string* origin = req.header("Origin"); origin && *origin != origin_) return false;
    const std::string* site = req.header("Sec-Fetch-Site");
    return !site || *site == "same-origin" || *site == "none";
  }

  Response handleTest(const HttpRequest& req, std::string_view what) const {
    if (what == "dialog") {
      if (req.method != "POST") return cp::bridge::emptyResponse(405);
      auto queued = desktop_.queueAnswer(req.body);
      return queued ? cp::bridge::emptyResponse(204) : cp::bridge::textResponse(400, queued.error());
    }
    if (what == "print") {
      if (req.method != "POST") return cp::bridge::emptyResponse(405);
      auto queued = desktop_.queuePrintAnswer(req.body);
      return queued ? cp::bridge::emptyResponse(204) : cp::bridge::textResponse(400, queued.error());
    }
    if (what == "printer") {
      if (req.method != "POST") return cp::bridge::emptyResponse(405);
      auto queued = desktop_.queuePrinterAnswer(req.body);
      return queued ? cp::bridge::emptyResponse(204) : cp::bridge::textResponse(400, queued.error());
    }
    if (req.method != "GET") return cp::bridge::emptyResponse(405);
    if (what == "dialogs") return cp::bridge::fromReply(cp::bridge::jsonReply(desktop_.dialogsJson()));
    if (what == "prints") return cp::bridge::fromReply(cp::bridge::jsonReply(desktop_.printsJson()));
    if (what == "print-jobs") return cp::bridge::fromReply(cp::bridge::jsonReply(desktop_.printJobsJson()));
    if (what == "printer-choices") return cp::bridge::fromReply(cp::bridge::jsonReply(desktop_.printerChoicesJson()));
    if (what == "opened") return cp::bridge::fromReply(cp::bridge::jsonReply(desktop_.openedJson()));
    return cp::bridge::emptyResponse(404);
  }

  const cp::bridge::Router& router_;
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
  cp::assembly::Program program(dataDir, desktop);
  const cp::bridge::Router router(cp::bridge::embeddedBundle(), program.methods(), [&desktop](const std::string& url) {
    desktop.recordOpened(url);
    return true;
  });
  BridgeServer bridge(router, desktop, *bound);

  std::cout << "listening on http://127.0.0.1:" << *bound << "/" << std::endl;
  cp::bridge::WorkerPool workers;
  // The test endpoints answer the dialogs that calls on `workers` wait for:
  // they get workers of their own, or eight waiting calls would lock them out.
  cp::bridge::WorkerPool testWorkers(2, 16);
  const cp::tools::SideLane tests{[](const HttpRequest& req) { return req.path().starts_with(kTestPrefix); },
                                  &testWorkers};
  server.serve([&bridge](const HttpRequest& req) { return bridge.handle(req); }, workers, tests);
  return 0;
}
