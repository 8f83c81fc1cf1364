#pragma once
// Test builds only: print without a dialog, into PDF files. A run's jobs go
// to path numbered (printed.pdf -> printed-1.pdf, printed-2.pdf...), noted
// one line a job in a log beside it (printed-jobs.log), and the page's own
// print command to path itself. Only the GTK backend has it; the program
// asks for it only in a build made with CP_PRINT_TO_FILE.

#include <memory>
#include <string>

#include "platform/shell.h"

namespace cp::platform {

std::shared_ptr<PrintDestination> printToFiles(const std::string& path);

}  // namespace cp::platform
