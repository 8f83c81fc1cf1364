#include "platform/webview2/print_refused.h"

namespace cp::platform::webview2 {

Result<ports::PrintOutcome> refusePrintDocument(const ports::PrintRequest&) { return fail("此平台不支持分批打印"); }

// Asked before the save dialog, so that the refusal comes first.
bool writesPdf() { return false; }

Result<void> refuseWritePdf(const ports::PrintRequest&, const std::string&) { return fail("此平台不支持导出 PDF"); }

}  // namespace cp::platform::webview2
