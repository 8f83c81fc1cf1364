#include "services/print_service.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/text.h"
#include "xlsx/workbook.h"

namespace cp {

namespace {

// How each byte counts in the reply: 0 copied as it is, 1 or 5 the bytes an
// escape adds (the short escapes of " \ and the common control characters,
// \u00XX for the other control characters and for < > &), 2 or 3 the lead
// byte of a sequence of that length whose other bytes only need to be
// continuation bytes (the lead bytes of overlong forms, of surrogates and of
// four bytes are not among them), and kCheck for every other byte from 0x80 on.
constexpr unsigned char kCheck = 0xFF;
constexpr struct ByteClasses {
  unsigned char of[256];
  constexpr ByteClasses() : of() {
    for (int c = 0; c < 0x20; ++c) of[c] = 5;
    for (unsigned char c : {'<', '>', '&'}) of[c] = 5;
    for (unsigned char c : {'"', '\\', '\n', '\r', '\t', '\b', '\f'}) of[c] = 1;
    for (int c = 0x80; c < 0x100; ++c) of[c] = kCheck;
    for (int c = 0xC2; c <= 0xDF; ++c) of[c] = 2;
    for (int c = 0xE1; c <= 0xEF; ++c) of[c] = 3;
    of[0xED] = kCheck;  // surrogates
  }
} kByteClasses;

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Eight bytes at once: true when none of them is more than itself in the
// reply (no byte from 0x80 on, none below 0x20, none of " & \ < >).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
inline std::uint64_t zeroBytes(std::uint64_t v) { return (v - kOnes) & ~v; }  // high bit set where v had 0
inline bool plain8(std::uint64_t w) {
  std::uint64_t found = w | (w - 0x20 * kOnes) | zeroBytes((w | 4 * kOnes) ^ ('&' * kOnes)) |        // '"' and '&'
                        zeroBytes(w ^ ('\\' * kOnes)) | zeroBytes((w | 2 * kOnes) ^ ('>' * kOnes));  // '<' and '>'
  return (found & kHighs) == 0;
}
inline std::uint64_t load8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline std::uint64_t load4(const unsigned char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The bytes escapes and replacements add to a text in the reply.
inline std::uint64_t replyExtra(std::string_view s) {
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = begin + s.size();
  const auto* p = begin;
  // A text that starts with ASCII is most often all plain: checked eight
  // bytes a step, the last step overlapping the one before (two overlapping
  // halves for 4 to 7 bytes).
  if (s.size() >= 4 && *p < 0x80) {
    if (s.size() < 8) {
      if (plain8(load4(p) | load4(end - 4) << 32)) return 0;
    } else {
      while (end - p > 8 && plain8(load8(p))) p += 8;
      if (end - p <= 8 && plain8(load8(end - 8))) return 0;
    }
  }
  std::uint64_t n = 0;
  while (p < end) {
    unsigned char c = *p;
    unsigned char k = kByteClasses.of[c];
    if (c < 0x80) {
      n += k;
      ++p;
      continue;
    }
    // Chinese text: a lead byte of three and two continuation bytes, read as
    // one word (E2 80 is left to the checks below, for U+2028 and U+2029).
    if (end - p >= 4) {
      std::uint64_t w = load4(p);
      if (k == 3 && (w & 0xC0C000) == 0x808000 && (w & 0xFFFF) != 0x80E2) {
        p += 3;
        continue;
      }
    }
    if (k == 3 && end - p >= 3 && isContinuation(p[1]) && isContinuation(p[2])) {
      if (c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) n += 3;  // \u2028, \u2029
      p += 3;                                                                   // most of Chinese text
    } else if (k == 2 && end - p >= 2 && isContinuation(p[1])) {
      p += 2;
    } else if (size_t len = text::utf8SequenceLength(s, static_cast<size_t>(p - begin)); len != 0) {
      p += len;
    } else {
      n += 5;  // \ufffd for each byte of invalid UTF-8
      ++p;
    }
  }
  return n;
}

}  // namespace

std::uint64_t replyTextSize(std::string_view s) { return s.size() + 2 + replyExtra(s); }

namespace {

// The reply's size as it grows with the table. `plain` follows the guess
// by which the encoder reserves its buffer (every text as long as it is),
// `escaped` what it will write. The encoder reserves a sixteenth more than
// the guess; when escapes go past that, its buffer doubles, and the old and
// the new buffer are both held for a moment.
struct ReplySize {
  std::uint64_t plain = 64;
  std::uint64_t escaped = 64;

  void text(std::string_view s) {
    plain += s.size() + 3;
    escaped += s.size() + 3 + replyExtra(s);
  }
  void list() {
    plain += 3;
    escaped += 3;
  }
  std::uint64_t held() const {
    std::uint64_t reserved = plain + plain / 16;
    return escaped <= reserved ? reserved : 3 * escaped;
  }
};

// Rows of the first sheet into the table the page receives: the first row is
// the header and sets the width, every further row is cut or padded to it.
// Every byte the table and its reply will take is counted in the import's
// budget before the table grows.
class TableBuilder : public xlsx::RowSink {
 public:
  TableBuilder(ExcelData& data, xlsx::MemoryBudget& budget) : data_(data), tableShare_(&budget), replyShare_(&budget) {}

  // Counts the reply's part that is not the table (the file name).
  Result<void> fileName(std::string_view name) {
    reply_.text(name);
    return chargeReply();
  }

  Result<void> row(std::span<std::string> cells) override {
    if (!sawHeader_) {
      // The header stays whole and untrimmed until the merged areas are
      // known: only then is it clear which of its cells hold a value.
      sawHeader_ = true;
      std::uint64_t bytes = rowBytes(cells.size());
      for (const std::string& c : cells) {
        bytes += xlsx::heapBytes(c);
        reply_.text(c);
      }
      reply_.list();
      if (!tableShare_.add(bytes)) return tooLarge();
      if (auto r = chargeReply(); !r) return r;
      data_.headers.reserve(cells.size());
      for (std::string& c : cells) data_.headers.push_back(std::move(c));
      width_ = data_.headers.size();
      return {};
    }
    std::vector<std::vector<std::string>>& rows = data_.rows;
    if (rows.size() == rows.capacity() &&
        !xlsx::reserveCounted(rows, std::max<size_t>(64, 2 * rows.capacity()), tableShare_))
      return tooLarge();
    if (!tableShare_.add(rowBytes(width_))) return tooLarge();
    auto sheetRow = static_cast<std::uint32_t>(rows.size() + 1);
    std::vector<std::string> r;
    r.reserve(width_);
    size_t n = std::min(width_, cells.size());
    std::uint64_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
      std::string& c = cells[i];
      if (!c.empty()) {
        trim(c);
        if (c.empty() && !keepValued(sheetRow, i)) return tooLarge();
      }
      bytes += xlsx::heapBytes(c);
      reply_.text(c);
      r.push_back(std::move(c));
    }
    for (size_t i = n; i < cells.size(); ++i)
      if (!cells[i].empty() && !keepValued(sheetRow, i)) return tooLarge();
    for (size_t i = n; i < width_; ++i) reply_.text({});
    reply_.list();
    if (!tableShare_.add(bytes)) return tooLarge();
    if (auto res = chargeReply(); !res) return res;
    r.resize(width_);
    rows.push_back(std::move(r));
    return {};
  }

  void expectRows(std::uint64_t rows) override {
    // A hint only: reserved when the budget allows it, else the list grows.
    if (rows > 1)
      xlsx::reserveCounted(data_.rows, static_cast<size_t>(rows - 1), tableShare_);  // the first is the header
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

  static Result<void> tooLarge() { return fail(xlsx::MemoryBudget::kExceededMessage); }

  // A row's list and its allocator header; its texts are counted apart.
  static std::uint64_t rowBytes(size_t cells) { return (cells * sizeof(std::string) + 16 + 15) & ~std::uint64_t{15}; }

  Result<void> chargeReply() {
    if (!replyShare_.set(reply_.held())) return tooLarge();
    return {};
  }

  bool keepValued(std::uint32_t row, size_t col) {
    if (valued_.size() == valued_.capacity() &&
        !xlsx::reserveCounted(valued_, std::max<size_t>(64, 2 * valued_.capacity()), tableShare_))
      return false;
    valued_.push_back({row, static_cast<std::uint32_t>(col)});
    return true;
  }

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
  std::vector<Valued> valued_;  // in sheet order
  ReplySize reply_;
  xlsx::BudgetShare tableShare_;
  xlsx::BudgetShare replyShare_;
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

PrintService::PrintService(platform::Desktop& desktop, std::string settingsPath, const Clock& clock,
                           std::uint64_t importBudget)
    : desktop_(desktop), importBudget_(importBudget), settings_(std::move(settingsPath), clock) {}

PrintService::PrintService(platform::Desktop& desktop, std::uint64_t importBudget)
    : PrintService(desktop, "", systemClock(), importBudget) {}

Result<PrintSettings> PrintService::GetPrintSettings() { return settings_.get(); }

Result<PrintSettings> PrintService::SavePrintSettings(const PrintSettings& settings) {
  return settings_.save(settings);
}

Result<std::optional<ExcelData>> PrintService::ImportExcel() {
  platform::OpenFileOptions options;
  options.filters = {{"Excel 文件", "*.xlsx;*.xls"}};
  options.canCreateDirectories = true;
  auto chosen = desktop_.openFileDialog(options);
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<ExcelData>{};
  return readWorkbook(*chosen, importBudget_);
}

Result<std::optional<ExcelData>> PrintService::readWorkbook(const std::string& path, std::uint64_t budgetBytes) {
  // Everything the import holds, the table and its reply included, counts
  // against this one budget; it outlives the workbook and the table's counts.
  xlsx::MemoryBudget budget(budgetBytes);
  // The workbook (its file and buffers) is released when `book` goes out of
  // scope, on every way out.
  auto book = xlsx::Workbook::open(path, &budget);
  if (!book) return fail("无法打开 Excel 文件：" + book.error());
  if ((*book)->sheets().empty()) return fail("Excel 文件没有工作表");

  ExcelData data;
  data.fileName = baseName(path);
  TableBuilder table(data, budget);
  auto read = table.fileName(data.fileName);
  if (read) read = (*book)->readSheet(0, table);
  if (!read) return fail("读取 Excel 失败：" + read.error());
  if (table.empty()) return fail("Excel 文件为空");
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
