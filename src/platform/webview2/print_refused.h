#pragma once
// A run's print jobs and PDF files, which this backend does not have yet:
// each is refused with a message, in this file alone, so that the backend
// that prints replaces these three and nothing else.

#include <string>

#include "core/result.h"
#include "services/ports/document_printer.h"

namespace cp::platform::webview2 {

Result<ports::PrintOutcome> refusePrintDocument(const ports::PrintRequest& request);
bool writesPdf();
Result<void> refuseWritePdf(const ports::PrintRequest& request, const std::string& path);

}  // namespace cp::platform::webview2
