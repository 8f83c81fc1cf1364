/*
 * Passes the page's calls on to the desktop port, the workbook import and the print settings
 * store. It turns the desktop's outcomes into the result records the page reads. PrintChunk sends
 * one job's HTML to the desktop. ChoosePrinter asks the desktop for a printer at the run's paper
 * size, offering the template's last printer. It then notes the chosen printer and returns the
 * calibration profile the sheets should use. The settings calls pass straight to
 * PrintSettingsStore, which handles its own locking and file.
 */
#include "services/print_service.h"

namespace cp {

namespace {

// A function-local static, because the settings store keeps a reference to the clock and it must
// outlive every service.
const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace

PrintService::PrintService(ports::Desktop& desktop, std::string settingsPath, const Clock& clock,
                           std::uint64_t importBudget)
    : desktop_(desktop), import_(desktop, importBudget), settings_(std::move(settingsPath), clock) {}

// With an empty settings path, the settings live in memory only. Each save still changes them but
// returns an error.
PrintService::PrintService(ports::Desktop& desktop, std::uint64_t importBudget)
    : PrintService(desktop, "", systemClock(), importBudget) {}

Result<PrintSettings> PrintService::GetPrintSettings() { return settings_.get(); }

Result<PrintSettings> PrintService::SavePrintSettings(const PrintSettings& settings) {
  return settings_.save(settings);
}

Result<PrintSettings> PrintService::SaveCalibrationProfile(const CalibrationProfile& profile) {
  return settings_.saveProfile(profile);
}

Result<PrintSettings> PrintService::DeleteCalibrationProfile(const std::string& printer) {
  return settings_.removeProfile(printer);
}

Result<PrinterChoiceResult> PrintService::ChoosePrinter(const PrinterChoiceRequest& request) {
  // Written as !(x > 0) so that NaN is refused along with zero and negative sizes.
  if (!(request.paperWidth > 0) || !(request.paperHeight > 0)) return fail("打印失败：纸张尺寸无效");
  ports::PrinterChoice choice;
  choice.paperWidthMm = request.paperWidth;
  choice.paperHeightMm = request.paperHeight;
  // get() rereads the file, so a printer noted by another copy of the program is offered too.
  choice.printer = settings_.get().lastPrinterOf(request.templateId);
  // A template with no known printer always shows the dialog, even when the page asked for none.
  choice.showDialog = request.showDialog || choice.printer.empty();
  auto outcome = desktop_.choosePrinter(choice);
  if (!outcome) return fail(outcome.error());
  // Only Failed is an error. Any other result that is not Printed is an ordinary cancel reply.
  if (outcome->result == ports::PrintResult::Failed) return fail("打印失败：" + outcome->error);
  PrinterChoiceResult r;
  r.dialogShown = outcome->dialogShown;
  r.pageRangeRefused = outcome->pageRangeRefused;
  if (outcome->result != ports::PrintResult::Printed) {
    r.result = "cancelled";
    return r;
  }
  r.result = "chosen";
  r.printer = outcome->printer;
  // Not being able to note the printer costs only the offer next time.
  auto noted = settings_.rememberPrinter(request.templateId, r.printer);
  // rememberPrinter gives the settings as written. When it fails, a fresh get() still holds the
  // printer's profile, since profiles do not depend on the note.
  r.profile = (noted ? *noted : settings_.get()).profileFor(r.printer);
  return r;
}

Result<std::optional<ExcelData>> PrintService::ImportExcel(const ImportOptions& options) {
  return import_.table(options);
}

Result<json::Raw> PrintService::ImportExcelReply(std::optional<ImportOptions> options) {
  return import_.reply(options.value_or(ImportOptions{}));
}

Result<void> PrintService::PrintCertificates(double paperWidth, double paperHeight) {
  return desktop_.printCurrentWindow(paperWidth, paperHeight);
}

Result<PrintChunkResult> PrintService::PrintChunk(const cp::PrintChunk& chunk) {
  if (!(chunk.paperWidth > 0) || !(chunk.paperHeight > 0)) return fail("打印失败：纸张尺寸无效");
  ports::PrintRequest request;
  request.document = chunk.document;
  request.paperWidthMm = chunk.paperWidth;
  request.paperHeightMm = chunk.paperHeight;
  request.showDialog = chunk.showDialog;
  auto outcome = desktop_.printDocument(request);
  if (!outcome) return fail(outcome.error());
  if (outcome->result == ports::PrintResult::Failed) return fail("打印失败：" + outcome->error);
  PrintChunkResult r;
  // Every outcome that is neither Failed nor Printed is reported as cancelled.
  r.result = outcome->result == ports::PrintResult::Printed ? "printed" : "cancelled";
  r.dialogShown = outcome->dialogShown;
  // The paper the desktop reports, which may differ from what the chunk asked for.
  r.paperWidth = outcome->paperWidthMm;
  r.paperHeight = outcome->paperHeightMm;
  r.pageRangeRefused = outcome->pageRangeRefused;
  r.printer = outcome->printer;
  return r;
}

}  // namespace cp
