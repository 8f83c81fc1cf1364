#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "services/excel_data.h"
#include "services/ports/desktop.h"
#include "services/print_chunk.h"
#include "services/print_settings.h"
#include "xlsx/memory_budget.h"

namespace cp {

// Workbook import, the print requests and the print settings kept for the
// next start (the print dialog's choices for the jobs of a batch are the
// desktop's).
class PrintService {
 public:
  // settingsPath: print-settings.json, read now; empty keeps the settings in
  // memory only. importBudget: what one import may hold at once, the table
  // and its reply included (see xlsx::MemoryBudget).
  PrintService(ports::Desktop& desktop, std::string settingsPath, const Clock& clock,
               std::uint64_t importBudget = xlsx::MemoryBudget::kDefaultLimit);
  explicit PrintService(ports::Desktop& desktop, std::uint64_t importBudget = xlsx::MemoryBudget::kDefaultLimit);

  Result<std::optional<ExcelData>> ImportExcel();
  // ImportExcel as the page receives it: the same table written straight into
  // the JSON text json::encode makes of it (null when no file was chosen),
  // with the same errors. The table's rows never exist as strings on the
  // way, which spares the import most of its memory and time.
  Result<json::Raw> ImportExcelReply();
  Result<void> PrintCertificates(double paperWidth, double paperHeight);
  // Prints one job of a batch and returns once it has gone to the printer.
  Result<PrintChunkResult> PrintChunk(const cp::PrintChunk& chunk);
  Result<PrintSettings> GetPrintSettings();
  Result<PrintSettings> SavePrintSettings(const PrintSettings& settings);

 private:
  // The open-file dialog of an import: a path, empty when cancelled.
  Result<std::string> chooseWorkbook();

  ports::Desktop& desktop_;
  std::uint64_t importBudget_;
  PrintSettingsStore settings_;
};

}  // namespace cp
