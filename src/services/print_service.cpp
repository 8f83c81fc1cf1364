#include "services/print_service.h"

namespace cp {

namespace {

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace

PrintService::PrintService(platform::Desktop& desktop, std::string settingsPath, const Clock& clock,
                           std::uint64_t importBudget)
    : desktop_(desktop), import_(desktop, importBudget), settings_(std::move(settingsPath), clock) {}

PrintService::PrintService(platform::Desktop& desktop, std::uint64_t importBudget)
    : PrintService(desktop, "", systemClock(), importBudget) {}

Result<PrintSettings> PrintService::GetPrintSettings() { return settings_.get(); }

Result<PrintSettings> PrintService::SavePrintSettings(const PrintSettings& settings) {
  return settings_.save(settings);
}

Result<std::optional<ExcelData>> PrintService::ImportExcel() { return import_.table(); }

Result<json::Raw> PrintService::ImportExcelReply() { return import_.reply(); }

Result<void> PrintService::PrintCertificates(double paperWidth, double paperHeight) {
  return desktop_.printCurrentWindow(paperWidth, paperHeight);
}

Result<PrintChunkResult> PrintService::PrintChunk(const cp::PrintChunk& chunk) {
  if (!(chunk.paperWidth > 0) || !(chunk.paperHeight > 0)) return fail("打印失败：纸张尺寸无效");
  platform::PrintRequest request;
  request.document = chunk.document;
  request.paperWidthMm = chunk.paperWidth;
  request.paperHeightMm = chunk.paperHeight;
  request.showDialog = chunk.showDialog;
  auto outcome = desktop_.printDocument(request);
  if (!outcome) return fail(outcome.error());
  if (outcome->result == platform::PrintResult::Failed) return fail("打印失败：" + outcome->error);
  PrintChunkResult r;
  r.result = outcome->result == platform::PrintResult::Printed ? "printed" : "cancelled";
  r.dialogShown = outcome->dialogShown;
  r.paperWidth = outcome->paperWidthMm;
  r.paperHeight = outcome->paperHeightMm;
  return r;
}

}  // namespace cp
