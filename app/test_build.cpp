/*
 * Builds the shell options from compile-time switches. Automation is set only by an exact
 * --automation argument, and the print destination is set only when programDir is non-empty.
 */
#include "test_build.h"

#include <cstring>
#include <string>

#include "core/storage.h"
#ifdef CP_PRINT_TO_FILE
#include "platform/print_to_files.h"
#endif

namespace cp::app {

platform::ShellOptions testBuildOptions([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  platform::ShellOptions options;
#ifdef CP_ALLOW_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
#endif
#ifdef CP_PRINT_TO_FILE
  if (std::string dir = storage::programDir(); !dir.empty())
    options.printDestination = platform::printToFiles(dir + "/printed.pdf");
#endif
  return options;
}

}  // namespace cp::app
