#pragma once
// An XLSX workbook read as formatted text, one sheet at a time, streaming: the
// sheet's XML is inflated and scanned once, and each row is handed on as soon
// as it is complete, so memory follows the table the caller keeps, not the XML.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "xlsx/memory_budget.h"
#include "xlsx/number_format.h"
#include "xlsx/zip_archive.h"

namespace cp::xlsx {

struct CellRange {  // zero-based, inclusive
  std::uint32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
};

// A number cell's value, as the file stores it (a date as its serial number
// in the workbook's date system).
struct CellValue {
  std::uint32_t col = 0;
  double value = 0;
};

// Receives a sheet's rows in sheet order, row 1 first, every row up to the last
// one with a value or a formula (rows without one in between arrive empty).
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Cells run from column A to the row's last cell whose text is not empty;
  // the sink may move the strings out. An error stops the reading.
  virtual Result<void> row(std::span<std::string> cells) = 0;
  // Before the first row, when the sheet declares its extent: about how many
  // rows will follow (a hint for reserving room, never a promise).
  virtual void expectRows(std::uint64_t /*rows*/) {}
  // After the last row: the merged areas, whose cells other than the top-left
  // one must read as empty (so that a value such a cell still holds in the
  // file widens no row and keeps no row at the end). An error fails the reading.
  virtual Result<void> mergedAreas(const std::vector<CellRange>& areas) = 0;
  // Whether the sink wants the values of number and date cells besides their
  // text; asked once, before the first row.
  virtual bool wantsValues() const { return false; }
  // Just before row() of the same row, for a sink that wants them: the row's
  // cells that hold a number (a date's serial number for date cells), in the
  // order they were read.
  virtual void rowValues(std::span<const CellValue> /*values*/) {}
};

struct SheetInfo {
  std::string name;
  std::string part;  // package part name, empty when the relationship is missing
  bool isWorksheet = true;
};

class Workbook {
 public:
  // Fails when the file is no workbook package; the message names the reason.
  // Everything the workbook holds while it is read is counted in `budget`
  // (one of its own, of the default size, when none is given), which must
  // outlive the workbook; once it is spent, reading fails with its message.
  static Result<std::unique_ptr<Workbook>> open(const std::string& path, MemoryBudget* budget = nullptr);

  // In the workbook's own order (the order of its tabs), hidden sheets included.
  const std::vector<SheetInfo>& sheets() const { return sheets_; }
  bool date1904() const { return date1904_; }

  // Reads one sheet's rows as the text a spreadsheet shows.
  Result<void> readSheet(size_t index, RowSink& sink);

  // Ceilings on what a part may inflate to (whatever the budget says).
  static constexpr std::uint64_t kMaxSheetXml = 4ull << 30;
  static constexpr std::uint64_t kMaxSharedStringsXml = 512ull << 20;
  static constexpr std::uint64_t kMaxSmallPartXml = 64ull << 20;
  // A sheet whose XML is at least this large is inflated on a thread of its
  // own while it is read; a smaller one is not worth the thread.
  static constexpr std::uint64_t kReadAheadFrom = 1ull << 20;

  // What rendering a cell under a style can take at most, known before it
  // is done (public only so the sheet reader can name it).
  struct StyleBound {
    std::uint64_t number = 1024;  // a number under the style's format
    std::uint64_t fixed = 0;      // text through its text section: fixed + perText * text size
    std::uint64_t perText = 0;
  };

 private:
  explicit Workbook(MemoryBudget* budget);
  Result<void> loadWorkbookPart();
  Result<void> loadStyles();
  Result<void> loadSharedStrings();
  Result<void> budgetFailure(Result<void> r) const;

  std::unique_ptr<MemoryBudget> ownBudget_;  // first in, last out: the shares below count in it
  MemoryBudget* budget_;
  std::unique_ptr<ZipArchive> zip_;
  std::vector<SheetInfo> sheets_;
  std::string stylesPart_;
  std::string sharedStringsPart_;
  bool date1904_ = false;

  // Shared strings, one arena: string i is [offsets_[i], offsets_[i+1]). The
  // text is never longer than its XML, which is capped far below 4 GiB.
  std::string sharedText_;
  std::vector<std::uint32_t> sharedOffsets_;
  BudgetShare sharedShare_;
  // Number format of each cell style (cellXfs index).
  std::map<int, NumberFormat> formats_;
  std::vector<const NumberFormat*> styleFormats_;
  std::vector<StyleBound> styleBounds_;
  BudgetShare stylesShare_;
  NumberFormat general_;
};

// Parses "B12" into zero-based column and row; false when it is no cell reference
// inside the sheet's limits (16384 columns, 1048576 rows).
bool parseCellRef(std::string_view ref, std::uint32_t& col, std::uint32_t& row);

// Decodes the _xHHHH_ escapes that OOXML uses for characters XML cannot carry,
// in place (a decoded text is always shorter).
void decodeOoxmlEscapes(std::string& s);

}  // namespace cp::xlsx
