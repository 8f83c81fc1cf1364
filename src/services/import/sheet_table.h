#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "services/excel_data.h"
#include "services/import/compact_block.h"
#include "services/import/reply_size.h"
#include "xlsx/memory_budget.h"
#include "xlsx/workbook.h"

namespace cp {

// Rows of the first sheet into the table the page receives: the first row is
// the header and sets the width, every further row is cut or padded to it.
// While the sheet is read, the data rows are kept compact (their texts one
// after the other in one block, and where each cell's text ends); the table,
// or its reply, is made from them once the merged areas at the sheet's end
// have had their say. Every byte this holds, and what the product will take,
// is counted in the import's budget before it grows.
class SheetTable : public xlsx::RowSink {
 public:
  // What the import makes of the sheet: the table, for callers in the host,
  // or straight away the JSON text the page receives.
  enum class Product { Table, Reply };

  SheetTable(Product product, xlsx::MemoryBudget& budget);

  // The header's row, 1-based: the rows above it (a title, a date) are
  // skipped. Before the first row.
  void headerRow(std::uint32_t row) { skip_ = row > 0 ? row - 1 : 0; }
  // Keep the values of number and date cells whose text does not give them
  // back (a date, a rounded or grouped number), for the reply's "values".
  void keepValues(bool keep) { keepValues_ = keep; }
  bool wantsValues() const override { return keepValues_; }
  void rowValues(std::span<const xlsx::CellValue> values) override;

  // Counts the reply's part that is not the table (the file name).
  Result<void> fileName(std::string_view name);

  Result<void> row(std::span<std::string> cells) override;
  void expectRows(std::uint64_t rows) override;
  Result<void> mergedAreas(const std::vector<xlsx::CellRange>& areas) override;

  // No row was delivered (or the merged areas left none).
  bool empty() const { return !sawHeader_ || (header_.empty() && rows_ == 0); }

  // The finished table; the header is moved into it.
  ExcelData table(std::string fileName);

  // The finished table as the JSON text json::encode makes of it, written
  // by the same writer, member by member. The compact rows are let go once
  // it is written; the bridge takes the text over as its reply, uncopied.
  Result<json::Raw> reply(const std::string& fileName);
  // A table read from a delimited text file: the reply then also says how
  // ("textFile": its encoding and delimiter), for the import's banner. A
  // workbook's reply has no such member.
  void describeTextReading(std::string encoding, char delimiter) {
    textEncoding_ = std::move(encoding);
    textDelimiter_ = delimiter;
  }
  // A table read from a workbook: the reply then lists its sheets by name
  // ("sheets"), names the one read ("sheet"), and says when its dates count
  // from 1904 ("date1904").
  void describeWorkbook(std::vector<std::string> sheets, std::string sheet, bool date1904) {
    for (const std::string& name : sheets) reply_.text(name);
    reply_.text(sheet);
    sheets_ = std::move(sheets);
    sheet_ = std::move(sheet);
    date1904_ = date1904;
  }

 private:
  // A cell of a data row that holds a value the table does not show: spaces
  // only (trimmed away), or beyond the header's width. Such a cell keeps its
  // row from counting as empty at the end of the sheet.
  struct Valued {
    std::uint32_t row;  // sheet row, the header's being 0
    std::uint32_t col;
  };
  // A number cell's value, by data row (0-based) and column.
  struct Number {
    std::uint32_t row;
    std::uint32_t col;
    double value;
  };

  // A cell's end in the text block, and whether a merged area cleared it.
  static constexpr std::uint32_t kCleared = 0x80000000u;
  // The text needs escapes in the reply: the writer then can't copy it as it is.
  static constexpr std::uint32_t kEscaped = 0x40000000u;
  static constexpr std::uint32_t kFlags = kCleared | kEscaped;
  static constexpr std::uint64_t kMaxText = kEscaped - 1;
  // Rows read before the block for the texts is reserved for the rest.
  static constexpr size_t kRowsToEstimate = 256;
  static constexpr std::uint32_t kValuedCleared = 0xFFFFFFFF;

  Result<void> header(std::span<std::string> cells);
  Result<void> chargeReply();
  template <class T>
  bool roomFor(CompactBlock<T>& block, size_t count);
  void reserveForExpectedRows();
  template <class T>
  void reserveHint(CompactBlock<T>& block, std::uint64_t count);
  std::string_view cell(size_t row, size_t col) const {
    size_t i = row * width_ + col;
    std::uint32_t end = ends_[i];
    if (end & kCleared) return {};
    end &= ~kFlags;
    std::uint32_t begin = i == 0 ? 0 : ends_[i - 1] & ~kFlags;
    if (end == begin) return {};
    return {&text_[begin], end - begin};
  }
  // Whether a cell's text needs escapes in the reply (as counted when it was read).
  bool escaped(size_t row, size_t col) const { return (ends_[row * width_ + col] & kFlags) == kEscaped; }
  void writeRows(std::string& out) const;
  bool keepValued(std::uint32_t row, size_t col);
  bool hasValue(size_t dataRow) const;
  void clearMerged(const std::vector<xlsx::CellRange>& areas);
  bool clearArea(const xlsx::CellRange& a, bool anchored, std::uint64_t& steps);
  Result<void> keepNumbers(std::span<const std::string> cells);
  void writeNumbers(json::Writer& w) const;
  template <class F>
  void forEachNumber(F&& f) const;

  Product product_;
  bool sawHeader_ = false;
  std::vector<std::string> header_;
  size_t width_ = 0;                   // the header's cells as it arrived: every data row is kept this wide
  size_t outWidth_ = 0;                // the table's width, once the merged areas are known
  CompactBlock<char> text_;            // the data rows' texts, trimmed, one after the other
  CompactBlock<std::uint32_t> ends_;   // per cell, row by row: where its text ends, with kCleared and kEscaped
  std::vector<std::uint8_t> escapes_;  // the row being read: which of its texts need escapes
  size_t rows_ = 0;
  std::uint64_t expected_ = 0;  // data rows the sheet declares
  std::vector<Valued> valued_;  // in sheet order
  ReplySize reply_;
  std::string textEncoding_;  // empty for a workbook
  char textDelimiter_ = ',';
  std::vector<std::string> sheets_;  // empty for a text file
  std::string sheet_;
  bool date1904_ = false;
  std::uint32_t skip_ = 0;  // rows above the header
  std::uint32_t skipped_ = 0;
  bool keepValues_ = false;
  bool valuesTooLarge_ = false;
  std::vector<xlsx::CellValue> pending_;  // the values of the row about to arrive
  std::vector<Number> numbers_;
  xlsx::BudgetShare compactShare_;  // the header, the compact rows, valued_, numbers_
  xlsx::BudgetShare productShare_;  // the table to be made
  xlsx::BudgetShare replyShare_;
};

}  // namespace cp
