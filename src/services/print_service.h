#pragma once
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/desktop.h"
#include "services/excel_data.h"

namespace cp {

// Workbook import and the print request; keeps no state.
class PrintService {
 public:
  explicit PrintService(platform::Desktop& desktop);

  Result<std::optional<ExcelData>> ImportExcel();
  Result<void> PrintCertificates(double paperWidth, double paperHeight);

 private:
  // Everything after the dialog: the chosen workbook's first sheet as a table.
  static Result<std::optional<ExcelData>> readWorkbook(const std::string& path);

  platform::Desktop& desktop_;
};

}  // namespace cp
