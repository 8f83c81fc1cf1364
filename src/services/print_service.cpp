#include "services/print_service.h"

namespace cp {

PrintService::PrintService(platform::Desktop& desktop) : desktop_(desktop) {}

Result<std::optional<ExcelData>> PrintService::ImportExcel() { return fail("not built yet"); }

Result<void> PrintService::PrintCertificates(double paperWidth, double paperHeight) {
  return desktop_.printCurrentWindow(paperWidth, paperHeight);
}

}  // namespace cp
