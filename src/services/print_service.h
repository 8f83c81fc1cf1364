#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/desktop.h"
#include "services/excel_data.h"
#include "xlsx/memory_budget.h"

namespace cp {

// Workbook import and the print request; keeps no state.
class PrintService {
 public:
  // importBudget: what one import may hold at once, the table and its reply
  // included (see xlsx::MemoryBudget).
  explicit PrintService(platform::Desktop& desktop, std::uint64_t importBudget = xlsx::MemoryBudget::kDefaultLimit);

  Result<std::optional<ExcelData>> ImportExcel();
  Result<void> PrintCertificates(double paperWidth, double paperHeight);

 private:
  // Everything after the dialog: the chosen workbook's first sheet as a table.
  static Result<std::optional<ExcelData>> readWorkbook(const std::string& path, std::uint64_t budget);

  platform::Desktop& desktop_;
  std::uint64_t importBudget_;
};

}  // namespace cp
