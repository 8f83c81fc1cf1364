// certificate-printer: checks the web view runtime, puts the program
// together, and runs the main window until the operator closes it. Its one
// option, --diagnose, writes what it finds about the machine instead.

#include <cstdio>
#include <ctime>
#include <exception>
#include <string>

#include "assembly/program.h"
#include "bridge/bundle.h"
#include "bridge/router.h"
#include "core/storage.h"
#include "diagnose.h"
#include "platform/shell.h"
#include "test_build.h"

namespace {

// The one line a failed run leaves: local date and time, then the reason.
void logFailure(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::string line = message;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
}

cp::platform::WindowSettings mainWindow(const cp::bridge::Bundle& bundle) {
  cp::platform::WindowSettings w;
  w.title = "Varnelo训练助手 - 证书打印工具";
  w.width = 900;
  w.height = 620;
  w.background = {241, 245, 249, 255};
  w.icon = bundle.find("favicon.png").value_or(std::string_view{});
  w.startPath = "/";
  return w;
}

int run(cp::platform::Shell& shell) {
  // Nothing else happens when the web view is missing: no service, no file, no window.
  if (auto supported = shell.checkSystemSupport(); !supported) {
    shell.showSystemError(supported.error());
    return 0;
  }
  cp::assembly::Program program(cp::storage::dataDir(), shell);
  const cp::bridge::Bundle& bundle = cp::bridge::embeddedBundle();
  const cp::bridge::Router router(
      bundle, program.methods(), [&shell](const std::string& url) { return shell.openAddress(url); },
      [&shell] { shell.pageAgreesToClose(); });

  auto ran = shell.run(mainWindow(bundle), router);
  if (!ran) {
    logFailure(ran.error());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    auto shell = cp::platform::createShell(cp::app::testBuildOptions(argc, argv));
    if (cp::app::asksForDiagnosis(argc, argv)) return cp::app::diagnose(*shell);
    return run(*shell);
  } catch (const std::exception& e) {
    logFailure(e.what());
    return 1;
  }
}
