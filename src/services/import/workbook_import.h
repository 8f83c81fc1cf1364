#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "services/excel_data.h"
#include "services/last_folder.h"
#include "services/ports/file_dialogs.h"

namespace cp {

// The workbook import: the open-file dialog, then the chosen workbook's first
// sheet as the table the page receives. Everything one import holds, the
// table and its reply included, counts against a budget of `budget` bytes
// (see xlsx::MemoryBudget).
class WorkbookImport {
 public:
  WorkbookImport(ports::FileDialogs& desktop, std::uint64_t budget) : desktop_(desktop), budget_(budget) {}

  // The table, or none when no file was chosen.
  Result<std::optional<ExcelData>> table();
  // The same table written straight into the JSON text json::encode makes of
  // it (null when no file was chosen), with the same errors. The table's rows
  // never exist as strings on the way, which spares the import most of its
  // memory and time.
  Result<json::Raw> reply();

 private:
  // A path, empty when the dialog was cancelled.
  Result<std::string> chooseWorkbook();

  ports::FileDialogs& desktop_;
  std::uint64_t budget_;
  LastFolder lastFolder_;
};

}  // namespace cp
