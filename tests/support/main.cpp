// The fake event platform as a process, for the browser tests. It prints its
// address (http://127.0.0.1:<port>) on the first line and serves until SIGTERM
// or SIGINT. Logging in with wrong@example.com gives the server's failure
// message "邮箱或密码错误", with slow@example.com an answer after 3 s; any
// other address logs in as 李四 (裁判长).

#include <csignal>
#include <iostream>
#include <string>

#include "fake_platform.h"

int main() {
  // Blocked before the server's threads start, so that only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  cp::test::FakePlatform platform;
  platform.handle("/api/auth", [](const cp::test::SeenRequest& r) {
    auto reply = cp::test::FakeReply::json(200, cp::test::envelope(0, "", R"({"token":"token-1"})"));
    if (r.body.find("\"wrong@example.com\"") != std::string::npos) {
      reply.body = cp::test::envelope(1001, "邮箱或密码错误");
    } else if (r.body.find("\"slow@example.com\"") != std::string::npos) {
      reply.delay = std::chrono::seconds(3);
    }
    return reply;
  });
  std::cout << platform.url() << std::endl;

  int received = 0;
  sigwait(&stopSignals, &received);
  return 0;
}
