#pragma once
// What a test build lets the shell do. The program takes no options of its
// own; only a test build looks at argv.

#include "platform/shell.h"

namespace cp::app {

// A shipped build: nothing. A build with CP_ALLOW_AUTOMATION: a window that
// WebKitWebDriver drives when it starts the program with --automation. A
// build with CP_PRINT_TO_FILE: print jobs go to printed.pdf beside the
// executable.
platform::ShellOptions testBuildOptions(int argc, char** argv);

}  // namespace cp::app
