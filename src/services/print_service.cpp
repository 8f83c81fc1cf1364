#include "services/print_service.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "core/memory_hint.h"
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

// What the import makes of the sheet: the table, for callers in the host, or
// straight away the JSON text the page receives.
enum class Product { Table, Reply };

// The reply's size as it grows with the table. `plain` follows the guess
// by which the encoder reserves its buffer (every text as long as it is),
// `escaped` what it will write. The encoder reserves a sixteenth more than
// the guess; when escapes go past that, its buffer doubles, and the old and
// the new buffer are both held for a moment.
struct ReplySize {
  std::uint64_t plain = 64;
  std::uint64_t escaped = 64;

  // Counts s; gives the bytes its escapes add (0 for nearly every cell).
  std::uint64_t text(std::string_view s) {
    std::uint64_t extra = replyExtra(s);
    plain += s.size() + 3;
    escaped += s.size() + 3 + extra;
    return extra;
  }
  void list() {
    plain += 3;
    escaped += 3;
  }
  // What json::encode of the table holds for it.
  std::uint64_t held() const {
    std::uint64_t reserved = plain + plain / 16;
    return escaped <= reserved ? reserved : 3 * escaped;
  }
  // What the reply written from the compact table holds: it reserves what it
  // will write, with the encoder's sixteenth more.
  std::uint64_t written() const { return escaped + escaped / 16; }
};

// A string made of a text of `size` bytes: what it holds on the heap.
std::uint64_t stringBytes(std::uint64_t size) { return size <= 15 ? 0 : (size + 1 + 8 + 15) & ~std::uint64_t{15}; }

// A block of plain values that grows at its end, for the compact rows. From
// 2 MiB on it lies on a 2 MiB boundary, its size rounded up to one, and asks
// for huge pages: it is filled front to back once, and faulting fresh memory
// in 4 KiB at a time costs more than filling it (some 13 µs a page on the
// build machines, against some 0.3 µs a 4 KiB in 2 MiB pages).
template <class T>
class Block {
 public:
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { release(); }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& operator[](size_t i) { return data_[i]; }

  // Room for `count` elements in all, the new block counted in `share` whole
  // while the old one is still held. False, with nothing changed, when the
  // budget cannot give it.
  bool reserve(size_t count, xlsx::BudgetShare& share) {
    if (count <= capacity_) return true;
    size_t bytes = count * sizeof(T);
    bool huge = bytes >= kHuge;
    if (huge) bytes = (bytes + kHuge - 1) & ~(kHuge - 1);
    std::uint64_t old = capacity_ * sizeof(T);
    if (!share.add(bytes)) return false;
    void* p = huge ? ::operator new(bytes, std::align_val_t(kHuge)) : ::operator new(bytes);
    if (huge) adviseHugePages(p, bytes);
    size_t size = size_;
    if (size > 0) std::memcpy(p, data_, size * sizeof(T));
    release();
    data_ = static_cast<T*>(p);
    size_ = size;
    capacity_ = bytes / sizeof(T);
    huge_ = huge;
    share.set(share.bytes() - old);
    return true;
  }
  // Within the room reserved.
  void append(const T* values, size_t n) {
    if (n > 0) std::memcpy(data_ + size_, values, n * sizeof(T));
    size_ += n;
  }
  void push(T value) { data_[size_++] = value; }

  void release() {
    if (!data_) return;
    if (huge_) ::operator delete(data_, std::align_val_t(kHuge));
    else ::operator delete(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  static constexpr size_t kHuge = 2u << 20;
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool huge_ = false;
};

// Rows of the first sheet into the table the page receives: the first row is
// the header and sets the width, every further row is cut or padded to it.
// While the sheet is read, the data rows are kept compact (their texts one
// after the other in one block, and where each cell's text ends); the table,
// or its reply, is made from them once the merged areas at the sheet's end
// have had their say. Every byte this holds, and what the product will take,
// is counted in the import's budget before it grows.
class SheetTable : public xlsx::RowSink {
 public:
  SheetTable(Product product, xlsx::MemoryBudget& budget)
      : product_(product), compactShare_(&budget), productShare_(&budget), replyShare_(&budget) {}

  // Counts the reply's part that is not the table (the file name).
  Result<void> fileName(std::string_view name) {
    reply_.text(name);
    return chargeReply();
  }

  Result<void> row(std::span<std::string> cells) override {
    if (!sawHeader_) return header(cells);
    auto sheetRow = static_cast<std::uint32_t>(rows_ + 1);
    size_t n = std::min(width_, cells.size());
    std::uint64_t textBytes = 0;
    std::uint64_t tableBytes = rowBytes(width_) + sizeof(std::vector<std::string>);
    if (escapes_.size() < n) escapes_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      std::string& c = cells[i];
      if (!c.empty()) {
        trim(c);
        if (c.empty() && !keepValued(sheetRow, i)) return tooLarge();
      }
      textBytes += c.size();
      tableBytes += stringBytes(c.size());
      escapes_[i] = reply_.text(c) != 0;
    }
    for (size_t i = n; i < cells.size(); ++i)
      if (!cells[i].empty() && !keepValued(sheetRow, i)) return tooLarge();
    for (size_t i = n; i < width_; ++i) reply_.text({});
    reply_.list();
    if (text_.size() + textBytes > kMaxText) return tooLarge();
    if (!roomFor(text_, static_cast<size_t>(textBytes)) || !roomFor(ends_, width_)) return tooLarge();
    if (product_ == Product::Table && !productShare_.add(tableBytes)) return tooLarge();
    if (auto r = chargeReply(); !r) return r;
    for (size_t i = 0; i < n; ++i) {
      text_.append(cells[i].data(), cells[i].size());
      ends_.push(static_cast<std::uint32_t>(text_.size()) | (escapes_[i] ? kEscaped : 0));
    }
    for (size_t i = n; i < width_; ++i) ends_.push(static_cast<std::uint32_t>(text_.size()));
    ++rows_;
    if (rows_ == kRowsToEstimate) reserveForExpectedRows();
    return {};
  }

  void expectRows(std::uint64_t rows) override {
    if (rows > 1) expected_ = rows - 1;  // the first is the header
  }

  Result<void> mergedAreas(const std::vector<xlsx::CellRange>& areas) override {
    if (!sawHeader_) return {};
    clearMerged(areas);
    // The width: up to the header's last cell with a value (a cell of
    // spaces is one, and arrives trimmed to an empty text).
    size_t h = header_.size();
    while (h > 0 && header_[h - 1].empty()) --h;
    header_.resize(h);
    for (std::string& c : header_) trim(c);
    // Rows at the end whose only values were in merged cells go.
    while (rows_ > 0 && !hasValue(rows_ - 1)) --rows_;
    outWidth_ = std::min(h, width_);
    return {};
  }

  // No row was delivered (or the merged areas left none).
  bool empty() const { return !sawHeader_ || (header_.empty() && rows_ == 0); }

  // The finished table; the header is moved into it.
  ExcelData table(std::string fileName) {
    ExcelData data;
    data.fileName = std::move(fileName);
    data.headers = std::move(header_);
    data.rows.reserve(rows_);
    for (size_t r = 0; r < rows_; ++r) {
      std::vector<std::string> cells;
      cells.reserve(outWidth_);
      for (size_t c = 0; c < outWidth_; ++c) cells.emplace_back(cell(r, c));
      data.rows.push_back(std::move(cells));
    }
    return data;
  }

  // The finished table as the JSON text json::encode makes of it, written
  // by the same writer, member by member. The compact rows are let go once
  // it is written; the bridge takes the text over as its reply, uncopied.
  Result<json::Raw> reply(const std::string& fileName) {
    json::Writer w(json::Layout::Compact);
    json::reserveOutput(w.buffer(), reply_.escaped);  // the most it can come to
    const auto fields = jsonFields(json::Tag<ExcelData>{});
    w.beginObject();
    w.key(std::get<0>(fields).key);
    json::write(w, fileName);
    w.key(std::get<1>(fields).key);
    json::write(w, header_);
    w.key(std::get<2>(fields).key);
    writeRows(w.buffer());
    w.endObject();
    json::Raw out{w.take()};
    std::uint64_t compact = text_.capacity() + ends_.capacity() * sizeof(std::uint32_t);
    text_.release();
    ends_.release();
    compactShare_.set(compactShare_.bytes() - compact);
    // No more than was reserved for it while the rows were read.
    replyShare_.set(out.json.capacity());
    return out;
  }

 private:
  // A cell of a data row that holds a value the table does not show: spaces
  // only (trimmed away), or beyond the header's width. Such a cell keeps its
  // row from counting as empty at the end of the sheet.
  struct Valued {
    std::uint32_t row;  // sheet row, the header's being 0
    std::uint32_t col;
  };

  // A cell's end in the text block, and whether a merged area cleared it.
  static constexpr std::uint32_t kCleared = 0x80000000u;
  // The text needs escapes in the reply: the writer then can't copy it as it is.
  static constexpr std::uint32_t kEscaped = 0x40000000u;
  static constexpr std::uint32_t kFlags = kCleared | kEscaped;
  static constexpr std::uint64_t kMaxText = kEscaped - 1;
  // Rows read before the block for the texts is reserved for the rest.
  static constexpr size_t kRowsToEstimate = 256;

  static Result<void> tooLarge() { return fail(xlsx::MemoryBudget::kExceededMessage); }

  // A row's list and its allocator header; its texts are counted apart.
  static std::uint64_t rowBytes(size_t cells) { return (cells * sizeof(std::string) + 16 + 15) & ~std::uint64_t{15}; }

  Result<void> header(std::span<std::string> cells) {
    // The header stays whole and untrimmed until the merged areas are
    // known: only then is it clear which of its cells hold a value.
    sawHeader_ = true;
    std::uint64_t bytes = rowBytes(cells.size());
    for (const std::string& c : cells) {
      bytes += xlsx::heapBytes(c);
      reply_.text(c);
    }
    reply_.list();
    if (!compactShare_.add(bytes)) return tooLarge();
    if (auto r = chargeReply(); !r) return r;
    header_.reserve(cells.size());
    for (std::string& c : cells) header_.push_back(std::move(c));
    width_ = header_.size();
    outWidth_ = width_;
    // A hint only: the cells' ends of the rows the sheet declares, when the
    // budget has room to spare.
    if (expected_ > 0 && width_ > 0) reserveHint(ends_, expected_ * width_);
    return {};
  }

  Result<void> chargeReply() {
    if (!replyShare_.set(product_ == Product::Table ? reply_.held() : reply_.written())) return tooLarge();
    return {};
  }

  // Grows a block to at least twice its size, counted first; a block
  // reserved from the sheet's hint makes this rare.
  template <class T>
  bool roomFor(Block<T>& block, size_t count) {
    if (block.size() + count <= block.capacity()) return true;
    return block.reserve(std::max<size_t>({block.size() + count, 2 * block.capacity(), 4096 / sizeof(T)}),
                         compactShare_);
  }

  // Once the first rows show how much text a row holds, room for the rest of
  // the rows the sheet declares.
  void reserveForExpectedRows() {
    if (expected_ <= rows_) return;
    std::uint64_t perRow = text_.size() / rows_ + 1;
    reserveHint(text_, static_cast<std::uint64_t>(text_.size()) + perRow * (expected_ - rows_) / 16 * 17);
  }

  // Reserves `count` elements, when that takes no more than half of what is
  // left of the budget: a declared extent can be wrong, and must not take
  // the room the real rows need.
  template <class T>
  void reserveHint(Block<T>& block, std::uint64_t count) {
    const xlsx::MemoryBudget& budget = *compactShare_.budget();
    if (count <= block.capacity() || count * sizeof(T) > (budget.limit() - budget.used()) / 2) return;
    block.reserve(static_cast<size_t>(count), compactShare_);
  }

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

  // The rows as json::Writer writes them, straight into the buffer: the
  // exact size first, then each text copied between its quotes. Only the
  // few texts that need escapes go through the encoder (twice: once to
  // size them); the rest were checked once already, when they were read.
  void writeRows(std::string& out) const {
    std::uint64_t size = 2 + (rows_ > 0 ? rows_ - 1 : 0);
    std::string escapedText;
    for (size_t r = 0; r < rows_; ++r) {
      size += 2 + (outWidth_ > 0 ? outWidth_ - 1 : 0);
      for (size_t c = 0; c < outWidth_; ++c) {
        std::string_view t = cell(r, c);
        if (!escaped(r, c)) {
          size += t.size() + 2;
          continue;
        }
        escapedText.clear();
        json::appendQuoted(escapedText, t);
        size += escapedText.size();
      }
    }
    size_t at = out.size();
    out.resize(at + size);
    char* d = out.data() + at;
    *d++ = '[';
    for (size_t r = 0; r < rows_; ++r) {
      if (r > 0) *d++ = ',';
      *d++ = '[';
      for (size_t c = 0; c < outWidth_; ++c) {
        if (c > 0) *d++ = ',';
        std::string_view t = cell(r, c);
        if (escaped(r, c)) {
          escapedText.clear();
          json::appendQuoted(escapedText, t);
          std::memcpy(d, escapedText.data(), escapedText.size());
          d += escapedText.size();
          continue;
        }
        *d++ = '"';
        if (!t.empty()) std::memcpy(d, t.data(), t.size());
        d += t.size();
        *d++ = '"';
      }
      *d++ = ']';
    }
    *d++ = ']';
  }

  bool keepValued(std::uint32_t row, size_t col) {
    if (valued_.size() == valued_.capacity() &&
        !xlsx::reserveCounted(valued_, std::max<size_t>(64, 2 * valued_.capacity()), compactShare_))
      return false;
    valued_.push_back({row, static_cast<std::uint32_t>(col)});
    return true;
  }

  bool hasValue(size_t dataRow) const {
    for (size_t c = 0; c < width_; ++c)
      if (!cell(dataRow, c).empty()) return true;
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
    std::erase_if(valued_, [](const Valued& v) { return v.col == kValuedCleared; });
  }

  // False once the steps run out.
  bool clearArea(const xlsx::CellRange& a, std::uint64_t& steps) {
    auto anchor = [&a](std::uint64_t r, std::uint64_t c) { return r == a.firstRow && c == a.firstCol; };
    for (std::uint64_t r = a.firstRow; r <= a.lastRow; ++r) {
      if (r > rows_) break;
      size_t size = r == 0 ? header_.size() : width_;
      for (std::uint64_t c = a.firstCol; c <= a.lastCol && c < size; ++c) {
        if (!anchor(r, c)) {
          if (r == 0) header_[c].clear();
          else ends_[(r - 1) * width_ + c] |= kCleared;
        }
        if (--steps == 0) return false;
      }
    }
    auto it = std::lower_bound(valued_.begin(), valued_.end(), a.firstRow,
                               [](const Valued& v, std::uint32_t r) { return v.row < r; });
    for (; it != valued_.end() && it->row <= a.lastRow; ++it) {
      if (it->col >= a.firstCol && it->col <= a.lastCol && !anchor(it->row, it->col)) it->col = kValuedCleared;
      if (--steps == 0) return false;
    }
    return true;
  }
  static constexpr std::uint32_t kValuedCleared = 0xFFFFFFFF;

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

  Product product_;
  bool sawHeader_ = false;
  std::vector<std::string> header_;
  size_t width_ = 0;                   // the header's cells as it arrived: every data row is kept this wide
  size_t outWidth_ = 0;                // the table's width, once the merged areas are known
  Block<char> text_;                   // the data rows' texts, trimmed, one after the other
  Block<std::uint32_t> ends_;          // per cell, row by row: where its text ends, with kCleared and kEscaped
  std::vector<std::uint8_t> escapes_;  // the row being read: which of its texts need escapes
  size_t rows_ = 0;
  std::uint64_t expected_ = 0;  // data rows the sheet declares
  std::vector<Valued> valued_;  // in sheet order
  ReplySize reply_;
  xlsx::BudgetShare compactShare_;  // the header, the compact rows, valued_
  xlsx::BudgetShare productShare_;  // the table to be made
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

// Everything after the dialog up to the finished compact table: the chosen
// workbook's first sheet. The workbook (its file, buffers and shared strings)
// is let go on every way out, before the table is turned into its product.
Result<void> readFirstSheet(const std::string& path, const std::string& fileName, SheetTable& table,
                            xlsx::MemoryBudget& budget) {
  auto book = xlsx::Workbook::open(path, &budget);
  if (!book) return fail("无法打开 Excel 文件：" + book.error());
  if ((*book)->sheets().empty()) return fail("Excel 文件没有工作表");
  auto read = table.fileName(fileName);
  if (read) read = (*book)->readSheet(0, table);
  if (!read) return fail("读取 Excel 失败：" + read.error());
  if (table.empty()) return fail("Excel 文件为空");
  return {};
}

}  // namespace

PrintService::PrintService(ports::Desktop& desktop, std::string settingsPath, const Clock& clock,
                           std::uint64_t importBudget)
    : desktop_(desktop), importBudget_(importBudget), settings_(std::move(settingsPath), clock) {}

PrintService::PrintService(ports::Desktop& desktop, std::uint64_t importBudget)
    : PrintService(desktop, "", systemClock(), importBudget) {}

Result<PrintSettings> PrintService::GetPrintSettings() { return settings_.get(); }

Result<PrintSettings> PrintService::SavePrintSettings(const PrintSettings& settings) {
  return settings_.save(settings);
}

Result<std::string> PrintService::chooseWorkbook() {
  ports::OpenFileOptions options;
  options.filters = {{"Excel 文件", "*.xlsx;*.xls"}};
  options.canCreateDirectories = true;
  return desktop_.openFileDialog(options);
}

Result<std::optional<ExcelData>> PrintService::ImportExcel() {
  auto chosen = chooseWorkbook();
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<ExcelData>{};
  // Everything the import holds, the table and its reply included, counts
  // against this one budget; it outlives everything counted in it.
  xlsx::MemoryBudget budget(importBudget_);
  SheetTable table(Product::Table, budget);
  std::string name = baseName(*chosen);
  if (auto read = readFirstSheet(*chosen, name, table, budget); !read) return fail(read.error());
  return std::optional<ExcelData>(table.table(std::move(name)));
}

Result<json::Raw> PrintService::ImportExcelReply() {
  auto chosen = chooseWorkbook();
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return json::Raw{"null"};
  xlsx::MemoryBudget budget(importBudget_);
  SheetTable table(Product::Reply, budget);
  std::string name = baseName(*chosen);
  if (auto read = readFirstSheet(*chosen, name, table, budget); !read) return fail(read.error());
  auto reply = table.reply(name);
  if (!reply) return fail("读取 Excel 失败：" + reply.error());
  return std::move(*reply);
}

Result<void> PrintService::PrintCertificates(double paperWidth, double paperHeight) {
  return desktop_.printCurrentWindow(paperWidth, paperHeight);
}

Result<PrintChunkResult> PrintService::PrintChunk(const cp::PrintChunk& chunk) {
  if (!(chunk.paperWidth > 0) || !(chunk.paperHeight > 0)) return fail("打印失败：纸张尺寸无效");
  ports::PrintRequest request;
  request.document = chunk.document;
  request.paperWidthMm = chunk.paperWidth;
  request.paperHeightMm = chunk.paperHeight;
  request.showDialog = chunk.showDialog;
  auto outcome = desktop_.printDocument(request);
  if (!outcome) return fail(outcome.error());
  if (outcome->result == ports::PrintResult::Failed) return fail("打印失败：" + outcome->error);
  PrintChunkResult r;
  r.result = outcome->result == ports::PrintResult::Printed ? "printed" : "cancelled";
  r.dialogShown = outcome->dialogShown;
  r.paperWidth = outcome->paperWidthMm;
  r.paperHeight = outcome->paperHeightMm;
  r.pageRangeRefused = outcome->pageRangeRefused;
  return r;
}

}  // namespace cp
