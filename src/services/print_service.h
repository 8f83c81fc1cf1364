#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "platform/desktop.h"
#include "services/excel_data.h"
#include "services/print_chunk.h"
#include "xlsx/memory_budget.h"

namespace cp {

// Workbook import and the print requests; keeps no state (the print dialog's
// choices for the jobs of a batch are the desktop's).
class PrintService {
 public:
  // importBudget: what one import may hold at once, the table and its reply
  // included (see xlsx::MemoryBudget).
  explicit PrintService(platform::Desktop& desktop, std::uint64_t importBudget = xlsx::MemoryBudget::kDefaultLimit);

  Result<std::optional<ExcelData>> ImportExcel();
  // ImportExcel as the page receives it: the same table written straight into
  // the JSON text json::encode makes of it (null when no file was chosen),
  // with the same errors. The table's rows never exist as strings on the
  // way, which spares the import most of its memory and time.
  Result<json::Raw> ImportExcelReply();
  Result<void> PrintCertificates(double paperWidth, double paperHeight);
  // Prints one job of a batch and returns once it has gone to the printer.
  Result<PrintChunkResult> PrintChunk(const cp::PrintChunk& chunk);

 private:
  // The open-file dialog of an import: a path, empty when cancelled.
  Result<std::string> chooseWorkbook();

  platform::Desktop& desktop_;
  std::uint64_t importBudget_;
};

}  // namespace cp
