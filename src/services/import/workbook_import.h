#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "core/json.h"
#include "core/result.h"
#include "services/excel_data.h"
#include "services/last_folder.h"
#include "services/ports/file_dialogs.h"

namespace cp {

// How the page asks for a file to be read; every member may be left out.
struct ImportOptions {
  // The file read last, again, without the dialog (another sheet, header
  // row, encoding or delimiter): the host keeps its path, the page never names one.
  bool again = false;
  // A workbook's sheet by name; empty: the first. A name the workbook does
  // not have is an error when reading again, and the first sheet otherwise
  // (the choice kept from another file).
  std::string sheet;
  // The header's row, 1 to 20; 0 counts as 1.
  std::int64_t headerRow = 0;
  // A text file's encoding ("UTF-8", "GB18030", "UTF-16 LE", "UTF-16 BE") and
  // delimiter (one of , ; tab |); empty: detected. Choices kept from another
  // file that do not fit this one (a first import) give way to detection.
  std::string encoding;
  std::string delimiter;
  // "workbook" or "text": the choices above were made for that kind of file
  // and are left aside for the other. Empty: for either.
  std::string kind;
};

constexpr auto jsonFields(json::Tag<ImportOptions>) {
  return std::tuple{json::optionalField("again", &ImportOptions::again),
                    json::optionalField("sheet", &ImportOptions::sheet),
                    json::optionalField("headerRow", &ImportOptions::headerRow),
                    json::optionalField("encoding", &ImportOptions::encoding),
                    json::optionalField("delimiter", &ImportOptions::delimiter),
                    json::optionalField("kind", &ImportOptions::kind)};
}

// The workbook import: the open-file dialog, then the chosen workbook's first
// sheet as the table the page receives. Everything one import holds, the
// table and its reply included, counts against a budget of `budget` bytes
// (see xlsx::MemoryBudget).
class WorkbookImport {
 public:
  WorkbookImport(ports::FileDialogs& desktop, std::uint64_t budget) : desktop_(desktop), budget_(budget) {}

  static constexpr std::int64_t kMaxHeaderRow = 20;

  // The table, or none when no file was chosen.
  Result<std::optional<ExcelData>> table(const ImportOptions& options = {});
  // The same table written straight into the JSON text json::encode makes of
  // it (null when no file was chosen), with the same errors. The table's rows
  // never exist as strings on the way, which spares the import most of its
  // memory and time.
  Result<json::Raw> reply(const ImportOptions& options = {});

 private:
  // A path, empty when the dialog was cancelled; with options.again the
  // file read last.
  Result<std::string> chooseWorkbook(const ImportOptions& options);

  ports::FileDialogs& desktop_;
  std::uint64_t budget_;
  LastFolder lastFolder_;
  std::mutex mu_;
  std::string lastPath_;  // the file the dialog gave last
};

}  // namespace cp
