#include "services/import/sheet_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/text.h"

namespace cp {

namespace {

Result<void> tooLarge() { return fail(xlsx::MemoryBudget::kExceededMessage); }

// A string made of a text of `size` bytes: what it holds on the heap.
std::uint64_t stringBytes(std::uint64_t size) { return size <= 15 ? 0 : (size + 1 + 8 + 15) & ~std::uint64_t{15}; }

// The most a number of the reply's "values" takes: its row, column and value
// (the shortest text that reads back as the same double) with their commas.
constexpr std::uint64_t kNumberBytes = 10 + 1 + 5 + 1 + 24 + 1;

// A row's list and its allocator header; its texts are counted apart.
std::uint64_t rowBytes(size_t cells) { return (cells * sizeof(std::string) + 16 + 15) & ~std::uint64_t{15}; }

// Only text whose first or last character may be white space goes through
// the trimming rule; the rest (nearly every cell) is kept as it is, without
// a copy. Non-ASCII white space starts with one of the lead bytes C2 (U+0085,
// U+00A0), E1 (U+1680), E2 (U+2000 to U+205F) or E3 (U+3000).
bool mayBeSpaceLead(unsigned char c) { return c <= 0x20 || c == 0xC2 || (c >= 0xE1 && c <= 0xE3); }
void trim(std::string& s) {
  if (s.empty()) return;
  size_t lastLead = s.size() - 1;
  while (lastLead > 0 && lastLead + 4 > s.size() && (static_cast<unsigned char>(s[lastLead]) & 0xC0) == 0x80)
    --lastLead;
  if (!mayBeSpaceLead(static_cast<unsigned char>(s.front())) &&
      !mayBeSpaceLead(static_cast<unsigned char>(s[lastLead])))
    return;
  s = text::trim(s);
}

}  // namespace

SheetTable::SheetTable(Product product, xlsx::MemoryBudget& budget)
    : product_(product), compactShare_(&budget), productShare_(&budget), replyShare_(&budget) {}

inline Result<void> SheetTable::chargeReply() {
  if (!replyShare_.set(product_ == Product::Table ? reply_.held() : reply_.written())) return tooLarge();
  return {};
}

// Grows a block to at least twice its size, counted first; a block
// reserved from the sheet's hint makes this rare.
template <class T>
inline bool SheetTable::roomFor(CompactBlock<T>& block, size_t count) {
  if (block.size() + count <= block.capacity()) return true;
  return block.reserve(std::max<size_t>({block.size() + count, 2 * block.capacity(), 4096 / sizeof(T)}), compactShare_);
}

Result<void> SheetTable::fileName(std::string_view name) {
  reply_.text(name);
  return chargeReply();
}

void SheetTable::rowValues(std::span<const xlsx::CellValue> values) {
  if (!keepValues_) return;
  if (values.size() > pending_.capacity() && !xlsx::reserveCounted(pending_, values.size(), compactShare_)) {
    valuesTooLarge_ = true;
    return;
  }
  pending_.assign(values.begin(), values.end());
}

Result<void> SheetTable::row(std::span<std::string> cells) {
  if (valuesTooLarge_) return tooLarge();
  if (skipped_ < skip_) {
    ++skipped_;
    pending_.clear();
    return {};
  }
  if (!sawHeader_) {
    pending_.clear();
    return header(cells);
  }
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
  if (!pending_.empty())
    if (auto kept = keepNumbers(cells); !kept) return kept;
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

void SheetTable::expectRows(std::uint64_t rows) {
  if (rows > 1 + skip_) expected_ = rows - 1 - skip_;  // the header and the rows above it
}

// Only the values a text does not give back are kept: a number shown as
// itself (nearly every one under the General format) costs the reply nothing.
Result<void> SheetTable::keepNumbers(std::span<const std::string> cells) {
  for (const xlsx::CellValue& v : pending_) {
    if (v.col >= width_ || v.col >= cells.size() || !std::isfinite(v.value)) continue;
    const std::string& text = cells[v.col];
    double shown = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), shown);
    if (ec == std::errc() && end == text.data() + text.size() && shown == v.value) continue;
    if (numbers_.size() == numbers_.capacity() &&
        !xlsx::reserveCounted(numbers_, std::max<size_t>(64, 2 * numbers_.capacity()), compactShare_))
      return tooLarge();
    numbers_.push_back({static_cast<std::uint32_t>(rows_), v.col, v.value});
    reply_.raw(kNumberBytes);
  }
  pending_.clear();
  return {};
}

Result<void> SheetTable::mergedAreas(const std::vector<xlsx::CellRange>& areas) {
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

ExcelData SheetTable::table(std::string fileName) {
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
  forEachNumber([&](const Number& n) {
    data.values.insert(data.values.end(), {static_cast<double>(n.row), static_cast<double>(n.col), n.value});
  });
  if (skip_ > 0) data.headerRow = skip_ + 1;
  data.sheets = sheets_;
  data.sheet = sheet_;
  data.date1904 = date1904_;
  return data;
}

Result<json::Raw> SheetTable::reply(const std::string& fileName) {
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
  writeNumbers(w);
  if (skip_ > 0) {
    w.key("headerRow");
    w.integer(skip_ + 1);
  }
  if (!sheets_.empty()) {
    w.key("sheets");
    json::write(w, sheets_);
    w.key("sheet");
    json::write(w, sheet_);
  }
  if (date1904_) {
    w.key("date1904");
    w.boolean(true);
  }
  if (!textEncoding_.empty()) {
    w.key("textFile");
    w.beginObject();
    w.key("encoding");
    json::write(w, textEncoding_);
    w.key("delimiter");
    json::write(w, std::string(1, textDelimiter_));
    w.endObject();
  }
  w.endObject();
  json::Raw out{w.take()};
  std::uint64_t compact = text_.capacity() + ends_.capacity() * sizeof(std::uint32_t) +
                          numbers_.capacity() * sizeof(Number) + pending_.capacity() * sizeof(xlsx::CellValue);
  std::vector<Number>().swap(numbers_);
  std::vector<xlsx::CellValue>().swap(pending_);
  text_.release();
  ends_.release();
  compactShare_.set(compactShare_.bytes() - compact);
  // No more than was reserved for it while the rows were read.
  replyShare_.set(out.json.capacity());
  return out;
}

Result<void> SheetTable::header(std::span<std::string> cells) {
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

// Once the first rows show how much text a row holds, room for the rest of
// the rows the sheet declares.
void SheetTable::reserveForExpectedRows() {
  if (expected_ <= rows_) return;
  std::uint64_t perRow = text_.size() / rows_ + 1;
  reserveHint(text_, static_cast<std::uint64_t>(text_.size()) + perRow * (expected_ - rows_) / 16 * 17);
}

// Reserves `count` elements, when that takes no more than half of what is
// left of the budget: a declared extent can be wrong, and must not take
// the room the real rows need.
template <class T>
void SheetTable::reserveHint(CompactBlock<T>& block, std::uint64_t count) {
  const xlsx::MemoryBudget& budget = *compactShare_.budget();
  if (count <= block.capacity() || count * sizeof(T) > (budget.limit() - budget.used()) / 2) return;
  block.reserve(static_cast<size_t>(count), compactShare_);
}

// The rows as json::Writer writes them, straight into the buffer: the exact
// size first, then each text copied between its quotes. Only the few texts
// that need escapes go through the quoting rules; the rest were checked once
// already, when they were read.
void SheetTable::writeRows(std::string& out) const {
  std::uint64_t size = 2 + (rows_ > 0 ? rows_ - 1 : 0);
  for (size_t r = 0; r < rows_; ++r) {
    size += 2 + (outWidth_ > 0 ? outWidth_ - 1 : 0);
    for (size_t c = 0; c < outWidth_; ++c) {
      std::string_view t = cell(r, c);
      size += escaped(r, c) ? json::quotedSize(t) : t.size() + 2;
    }
  }
  size_t at = out.size();
  out.resize(at + size);
  char* d = out.data() + at;
  std::string escapedText;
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

// "values": row, column and value, one after the other, for each kept number
// still in the table (not cleared by a merged area, not cut off at its end).
template <class F>
void SheetTable::forEachNumber(F&& f) const {
  for (const Number& n : numbers_)
    if (n.row < rows_ && n.col < outWidth_ && !(ends_[n.row * width_ + n.col] & kCleared)) f(n);
}

void SheetTable::writeNumbers(json::Writer& w) const {
  bool any = false;
  std::string& out = w.buffer();
  forEachNumber([&](const Number& n) {
    if (!any) {
      w.key("values");
      out += '[';
      any = true;
    } else {
      out += ',';
    }
    out += std::to_string(n.row);
    out += ',';
    out += std::to_string(n.col);
    out += ',';
    out += json::formatNumber(n.value);
  });
  if (any) out += ']';
}

bool SheetTable::keepValued(std::uint32_t row, size_t col) {
  if (valued_.size() == valued_.capacity() &&
      !xlsx::reserveCounted(valued_, std::max<size_t>(64, 2 * valued_.capacity()), compactShare_))
    return false;
  valued_.push_back({row, static_cast<std::uint32_t>(col)});
  return true;
}

bool SheetTable::hasValue(size_t dataRow) const {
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
void SheetTable::clearMerged(const std::vector<xlsx::CellRange>& areas) {
  std::uint64_t steps = 200'000'000;
  // In the table's rows, the header's being 0. An area that begins above the
  // header has its value there, skipped: every cell of it in the table is cleared.
  for (const xlsx::CellRange& a : areas) {
    if (a.lastRow < skip_) continue;
    xlsx::CellRange t = a;
    bool anchored = a.firstRow >= skip_;
    t.firstRow = anchored ? a.firstRow - skip_ : 0;
    t.lastRow = a.lastRow - skip_;
    if (!clearArea(t, anchored, steps)) break;
  }
  std::erase_if(valued_, [](const Valued& v) { return v.col == kValuedCleared; });
}

// False once the steps run out.
bool SheetTable::clearArea(const xlsx::CellRange& a, bool anchored, std::uint64_t& steps) {
  auto anchor = [&a, anchored](std::uint64_t r, std::uint64_t c) {
    return anchored && r == a.firstRow && c == a.firstCol;
  };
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

}  // namespace cp
