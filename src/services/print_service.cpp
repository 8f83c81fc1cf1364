#include "services/print_service.h"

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
      sawHeader_ = true;
      data_.headers.reserve(cells.size());
      for (std::string& c : cells) {
        trim(c);
        data_.headers.push_back(std::move(c));
      }
      width_ = data_.headers.size();
      return {};
    }
    std::vector<std::string> r;
    r.reserve(width_);
    size_t n = std::min(width_, cells.size());
    for (size_t i = 0; i < n; ++i) {
      trim(cells[i]);
      if (cells[i].size() > 15) bytes_ += cells[i].size();
      r.push_back(std::move(cells[i]));
    }
    r.resize(width_);
    bytes_ += sizeof(r) + width_ * sizeof(std::string);
    if (bytes_ > kMaxTableBytes) return fail("工作表过大，超出了可以导入的范围");
    data_.rows.push_back(std::move(r));
    return {};
  }

  void expectRows(std::uint64_t rows) override {
    if (rows > 1) data_.rows.reserve(static_cast<size_t>(rows - 1));  // the first is the header
  }

  void mergedAreas(const std::vector<xlsx::CellRange>& areas) override {
    // Only the top-left cell of a merged area keeps its value. Real files leave
    // the other cells empty anyway; the budget keeps a file of a million
    // overlapping areas from turning this into hours of work.
    std::uint64_t budget = 200'000'000;
    for (const xlsx::CellRange& a : areas) {
      for (std::uint64_t r = a.firstRow; r <= a.lastRow; ++r) {
        std::vector<std::string>* cells = rowAt(r);
        if (!cells) break;
        for (std::uint64_t c = a.firstCol; c <= a.lastCol && c < cells->size(); ++c) {
          if (r != a.firstRow || c != a.firstCol) (*cells)[c].clear();
          if (--budget == 0) return;
        }
      }
    }
  }

  bool empty() const { return !sawHeader_; }

 private:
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
};

std::string baseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace

PrintService::PrintService(platform::Desktop& desktop, std::string settingsPath, const Clock& clock)
    : desktop_(desktop), settings_(std::move(settingsPath), clock) {}

PrintService::PrintService(platform::Desktop& desktop) : PrintService(desktop, "", systemClock()) {}

Result<PrintSettings> PrintService::GetPrintSettings() { return settings_.get(); }

Result<PrintSettings> PrintService::SavePrintSettings(const PrintSettings& settings) { return settings_.save(settings); }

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

Result<PrintChunkResult> PrintService::PrintChunk(const cp::PrintChunk& chunk) {
  if (!(chunk.paperWidth > 0) || !(chunk.paperHeight > 0)) return fail("打印失败：纸张尺寸无效");
  platform::PrintRequest request;
  request.document = chunk.document;
  request.paperWidthMm = chunk.paperWidth;
  request.paperHeightMm = chunk.paperHeight;
  request.showDialog = chunk.showDialog;
  auto outcome = desktop_.printDocument(request);
  if (!outcome) return fail(outcome.error());
  if (outcome->result == platform::PrintResult::Failed) return fail("打印失败：" + outcome->error);
  PrintChunkResult r;
  r.result = outcome->result == platform::PrintResult::Printed ? "printed" : "cancelled";
  r.dialogShown = outcome->dialogShown;
  r.paperWidth = outcome->paperWidthMm;
  r.paperHeight = outcome->paperHeightMm;
  return r;
}

}  // namespace cp
