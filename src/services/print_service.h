#pragma once
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/desktop.h"
#include "services/excel_data.h"
#include "services/print_chunk.h"

namespace cp {

// Workbook import and the print requests; keeps no state (the print dialog's
// choices for the jobs of a batch are the desktop's).
class PrintService {
 public:
  explicit PrintService(platform::Desktop& desktop);

  Result<std::optional<ExcelData>> ImportExcel();
  Result<void> PrintCertificates(double paperWidth, double paperHeight);
  // Prints one job of a batch and returns once it has gone to the printer.
  Result<PrintChunkResult> PrintChunk(const cp::PrintChunk& chunk);

 private:
  // Everything after the dialog: the chosen workbook's first sheet as a table.
  static Result<std::optional<ExcelData>> readWorkbook(const std::string& path);

  platform::Desktop& desktop_;
};

}  // namespace cp
