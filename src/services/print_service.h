#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "services/excel_data.h"
#include "services/import/workbook_import.h"
#include "services/ports/desktop.h"
#include "services/print_chunk.h"
#include "services/print_settings.h"
#include "services/printer_choice.h"
#include "xlsx/memory_budget.h"

namespace cp {

// The print requests and the print settings kept for the next start (the
// print dialog's choices for the jobs of a batch are the desktop's); the
// workbook import (services/import) is reached through it, as the page knows it.
class PrintService {
 public:
  // settingsPath: print-settings.json, read now; empty keeps the settings in
  // memory only. importBudget: what one import may hold at once, the table
  // and its reply included (see xlsx::MemoryBudget).
  PrintService(ports::Desktop& desktop, std::string settingsPath, const Clock& clock,
               std::uint64_t importBudget = xlsx::MemoryBudget::kDefaultLimit);
  explicit PrintService(ports::Desktop& desktop, std::uint64_t importBudget = xlsx::MemoryBudget::kDefaultLimit);

  Result<std::optional<ExcelData>> ImportExcel(const ImportOptions& options = {});
  // ImportExcel as the page receives it (WorkbookImport::reply); the page's
  // first calls gave no options, and still may.
  Result<json::Raw> ImportExcelReply(std::optional<ImportOptions> options);
  Result<void> PrintCertificates(double paperWidth, double paperHeight);
  // Prints one job of a batch and returns once it has gone to the printer.
  Result<PrintChunkResult> PrintChunk(const cp::PrintChunk& chunk);
  Result<PrintSettings> GetPrintSettings();
  Result<PrintSettings> SavePrintSettings(const PrintSettings& settings);
  // A printer's calibration profile (the default one for an empty name).
  Result<PrintSettings> SaveCalibrationProfile(const CalibrationProfile& profile);
  Result<PrintSettings> DeleteCalibrationProfile(const std::string& printer);
  // Chooses the printer of the next run (its jobs then go there without a
  // dialog) and gives the profile its sheets are made with; the template's
  // last printer is offered first, and noted when a printer is chosen.
  Result<PrinterChoiceResult> ChoosePrinter(const PrinterChoiceRequest& request);

 private:
  ports::Desktop& desktop_;
  WorkbookImport import_;
  PrintSettingsStore settings_;
};

}  // namespace cp
