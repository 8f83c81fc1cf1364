#pragma once
// What a test build lets the shell do. The program takes no options of its
// own; only a test build looks at argv.

#include "platform/shell.h"

namespace cp::app {

// A shipped build: nothing. A build with CP_ALLOW_AUTOMATION: a window that
// WebKitWebDriver drives when it starts the program with --automation. A
// build with CP_PRINT_TO_FILE: printing goes to PDF files beside the
// executable (printed.pdf, printed-1.pdf...) instead of the print dialog.
platform::ShellOptions testBuildOptions(int argc, char** argv);

}  // namespace cp::app
