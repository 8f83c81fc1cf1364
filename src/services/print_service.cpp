#include "services/print_service.h"

#include <algorithm>
#include <span>

#include "core/text.h"
#include "xlsx/workbook.h"

namespace cp {
namespace {

// Rows of the first sheet into the table the page receives: the first row is
// the header and sets the width, every further row is cut or padded to it.
class TableBuilder : public xlsx::RowSink {
 public:
  explicit TableBuilder(ExcelData& data) : data_(data) {}

  // A hostile file can describe a table far beyond any real one in a few
  // kilobytes of compressed XML (a million rows of a thousand cells); stop
  // before such a table exhausts memory.
  static constexpr std::uint64_t kMaxTableBytes = 1ull << 30;

  Result<void> row(std::span<std::string> cells) override {
    if (!sawHeader_) {
      // The header stays whole and untrimmed until the merged areas are
      // known: only then is it clear which of its cells hold a value.
      sawHeader_ = true;
      data_.headers.reserve(cells.size());
      for (std::string& c : cells) data_.headers.push_back(std::move(c));
      width_ = data_.headers.size();
      return {};
    }
    auto sheetRow = static_cast<std::uint32_t>(data_.rows.size() + 1);
    std::vector<std::string> r;
    r.reserve(width_);
    size_t n = std::min(width_, cells.size());
    for (size_t i = 0; i < n; ++i) {
      std::string& c = cells[i];
      if (!c.empty()) {
        trim(c);
        if (c.empty()) valued_.push_back({sheetRow, static_cast<std::uint32_t>(i)});
      }
      if (c.size() > 15) bytes_ += c.size();
      r.push_back(std::move(c));
    }
    for (size_t i = n; i < cells.size(); ++i)
      if (!cells[i].empty()) valued_.push_back({sheetRow, static_cast<std::uint32_t>(i)});
    r.resize(width_);
    bytes_ += sizeof(r) + width_ * sizeof(std::string);
    if (bytes_ > kMaxTableBytes) return fail("工作表过大，超出了可以导入的范围");
    data_.rows.push_back(std::move(r));
    return {};
  }

  void expectRows(std::uint64_t rows) override {
    if (rows > 1) data_.rows.reserve(static_cast<size_t>(rows - 1));  // the first is the header
  }

  Result<void> mergedAreas(const std::vector<xlsx::CellRange>& areas) override {
    if (!sawHeader_) return {};
    clearMerged(areas);
    // The width: up to the header's last cell with a value (a cell of
    // spaces is one, and arrives trimmed to an empty text).
    size_t h = data_.headers.size();
    while (h > 0 && data_.headers[h - 1].empty()) --h;
    data_.headers.resize(h);
    for (std::string& c : data_.headers) trim(c);
    // Rows at the end whose only values were in merged cells go.
    while (!data_.rows.empty() && !hasValue(data_.rows.size() - 1)) data_.rows.pop_back();
    if (h < width_)
      for (std::vector<std::string>& r : data_.rows) r.resize(h);
    width_ = h;
    return {};
  }

  // No row was delivered (or the merged areas left none).
  bool empty() const { return !sawHeader_ || (data_.headers.empty() && data_.rows.empty()); }

 private:
  // A cell of a data row that holds a value the table does not show: spaces
  // only (trimmed away), or beyond the header's width. Such a cell keeps its
  // row from counting as empty at the end of the sheet.
  struct Valued {
    std::uint32_t row;  // sheet row, the header's being 0
    std::uint32_t col;
  };

  bool hasValue(size_t dataRow) const {
    for (const std::string& c : data_.rows[dataRow])
      if (!c.empty()) return true;
    auto sheetRow = static_cast<std::uint32_t>(dataRow + 1);
    auto it = std::lower_bound(valued_.begin(), valued_.end(), sheetRow,
                               [](const Valued& v, std::uint32_t r) { return v.row < r; });
    return it != valued_.end() && it->row == sheetRow;
  }

  // Only the top-left cell of a merged area keeps its value. Real files leave
  // the other cells empty anyway; the step limit keeps a file of a million
  // overlapping areas from turning this into hours of work.
  void clearMerged(const std::vector<xlsx::CellRange>& areas) {
    std::uint64_t steps = 200'000'000;
    for (const xlsx::CellRange& a : areas)
      if (!clearArea(a, steps)) break;
    std::erase_if(valued_, [](const Valued& v) { return v.col == kCleared; });
  }

  // False once the steps run out.
  bool clearArea(const xlsx::CellRange& a, std::uint64_t& steps) {
    auto anchor = [&a](std::uint64_t r, std::uint64_t c) { return r == a.firstRow && c == a.firstCol; };
    for (std::uint64_t r = a.firstRow; r <= a.lastRow; ++r) {
      std::vector<std::string>* cells = rowAt(r);
      if (!cells) break;
      for (std::uint64_t c = a.firstCol; c <= a.lastCol && c < cells->size(); ++c) {
        if (!anchor(r, c)) (*cells)[c].clear();
        if (--steps == 0) return false;
      }
    }
    auto it = std::lower_bound(valued_.begin(), valued_.end(), a.firstRow,
                               [](const Valued& v, std::uint32_t r) { return v.row < r; });
    for (; it != valued_.end() && it->row <= a.lastRow; ++it) {
      if (it->col >= a.firstCol && it->col <= a.lastCol && !anchor(it->row, it->col)) it->col = kCleared;
      if (--steps == 0) return false;
    }
    return true;
  }
  static constexpr std::uint32_t kCleared = 0xFFFFFFFF;

  std::vector<std::string>* rowAt(std::uint64_t sheetRow) {
    if (sheetRow == 0) return &data_.headers;
    return sheetRow - 1 < data_.rows.size() ? &data_.rows[sheetRow - 1] : nullptr;
  }

  // Only text whose first or last character may be white space goes through
  // the trimming rule; the rest (nearly every cell) is kept as it is, without
  // a copy. Non-ASCII white space starts with one of the lead bytes C2 (U+0085,
  // U+00A0), E1 (U+1680), E2 (U+2000 to U+205F) or E3 (U+3000).
  static bool mayBeSpaceLead(unsigned char c) { return c <= 0x20 || c == 0xC2 || (c >= 0xE1 && c <= 0xE3); }
  static void trim(std::string& s) {
    if (s.empty()) return;
    size_t lastLead = s.size() - 1;
    while (lastLead > 0 && lastLead + 4 > s.size() && (static_cast<unsigned char>(s[lastLead]) & 0xC0) == 0x80)
      --lastLead;
    if (!mayBeSpaceLead(static_cast<unsigned char>(s.front())) &&
        !mayBeSpaceLead(static_cast<unsigned char>(s[lastLead])))
      return;
    s = text::trim(s);
  }

  ExcelData& data_;
  bool sawHeader_ = false;
  size_t width_ = 0;
  std::uint64_t bytes_ = 0;
  std::vector<Valued> valued_;  // in sheet order
};

std::string baseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

PrintService::PrintService(platform::Desktop& desktop) : desktop_(desktop) {}

Result<std::optional<ExcelData>> PrintService::ImportExcel() {
  platform::OpenFileOptions options;
  options.filters = {{"Excel 文件", "*.xlsx;*.xls"}};
  options.canCreateDirectories = true;
  auto chosen = desktop_.openFileDialog(options);
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<ExcelData>{};
  return readWorkbook(*chosen);
}

Result<std::optional<ExcelData>> PrintService::readWorkbook(const std::string& path) {
  // The workbook (its file and buffers) is released when `book` goes out of
  // scope, on every way out.
  auto book = xlsx::Workbook::open(path);
  if (!book) return fail("无法打开 Excel 文件：" + book.error());
  if ((*book)->sheets().empty()) return fail("Excel 文件没有工作表");

  ExcelData data;
  TableBuilder table(data);
  if (auto r = (*book)->readSheet(0, table); !r) return fail("读取 Excel 失败：" + r.error());
  if (table.empty()) return fail("Excel 文件为空");
  data.fileName = baseName(path);
  return std::optional<ExcelData>(std::move(data));
}

Result<void> PrintService::PrintCertificates(double paperWidth, double paperHeight) {
  return desktop_.printCurrentWindow(paperWidth, paperHeight);
}

}  // namespace cp
