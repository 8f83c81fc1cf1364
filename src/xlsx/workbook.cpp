#include "xlsx/workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "xlsx/read_ahead.h"
#include "xlsx/xml_scanner.h"

namespace cp::xlsx {
namespace {

using Event = XmlScanner::Event;

constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxCols = 16384;
constexpr size_t kMaxMergedAreas = 1u << 20;

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

std::string dirOf(std::string_view part) {
  size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// Resolves a relationship target against the folder of its source part. Targets
// that climb out of the package are refused rather than clamped.
Result<std::string> resolvePart(std::string_view baseDir, std::string_view target) {
  std::string decoded;
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size()) {
      unsigned v = 0;
      auto r = std::from_chars(target.data() + i + 1, target.data() + i + 3, v, 16);
      if (r.ec == std::errc() && r.ptr == target.data() + i + 3) {
        decoded += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    decoded += target[i] == '\\' ? '/' : target[i];
  }
  std::string full = !decoded.empty() && decoded[0] == '/' ? decoded.substr(1) : std::string(baseDir) + decoded;
  std::vector<std::string_view> parts;
  std::string_view rest = full;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (parts.empty()) return fail("工作簿中的部件路径超出了压缩包");
      parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  if (out.empty()) return fail("工作簿中的部件路径无效");
  return out;
}

std::string relsPartOf(std::string_view part) {
  size_t slash = part.rfind('/');
  std::string dir = slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
  std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + std::string(name) + ".rels";
}

// A small part read whole, its size counted in `share` for as long as the
// caller holds it.
Result<std::string> readSmallPart(const ZipArchive& zip, const ZipArchive::Entry& e, BudgetShare& share) {
  if (e.size <= Workbook::kMaxSmallPartXml && !share.set(e.size)) return fail(MemoryBudget::kExceededMessage);
  return zip.readEntry(e, Workbook::kMaxSmallPartXml);
}

Result<std::vector<Relationship>> readRelationships(const ZipArchive& zip, const std::string& relsPart,
                                                    MemoryBudget* budget) {
  std::vector<Relationship> rels;
  const ZipArchive::Entry* e = zip.find(relsPart);
  if (!e) return rels;
  BudgetShare share(budget);
  auto xml = readSmallPart(zip, *e, share);
  if (!xml) return fail(xml.error());
  StringSource src(*xml);
  XmlScanner x(src, budget, xml->size());
  for (;;) {
    Event ev = x.next();
    if (ev == Event::Error) return fail("关系部件无效（" + x.error() + "）");
    if (ev == Event::Eof) break;
    if (ev == Event::Start && x.name() == "Relationship") {
      Relationship r;
      r.id = x.attr("Id");
      r.type = x.attr("Type");
      r.target = x.attr("Target");
      r.external = x.attr("TargetMode") == "External";
      if (!share.add(sizeof r + r.id.size() + r.type.size() + r.target.size()))
        return fail(MemoryBudget::kExceededMessage);
      rels.push_back(std::move(r));
    }
  }
  return rels;
}

bool truthy(std::string_view v) { return v == "1" || v == "true"; }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// An ISO 8601 date-time of a t="d" cell as a serial number of the workbook's date system.
bool isoToSerial(std::string_view s, bool date1904, double& serial) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double sec = 0;
  auto num = [&](size_t at, size_t len, int& out) {
    if (at + len > s.size()) return false;
    auto r = std::from_chars(s.data() + at, s.data() + at + len, out);
    return r.ec == std::errc() && r.ptr == s.data() + at + len;
  };
  bool hasDate = s.size() >= 10 && s[4] == '-' && s[7] == '-';
  size_t t = 0;
  if (hasDate) {
    if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    t = 10;
    if (t < s.size() && (s[t] == 'T' || s[t] == ' ')) ++t;
  }
  if (t < s.size() && s.size() - t >= 5 && s[t + 2] == ':') {
    if (!num(t, 2, h) || !num(t + 3, 2, mi)) return false;
    size_t p = t + 5;
    if (p < s.size() && s[p] == ':') {
      const char* b = s.data() + p + 1;
      const char* e = b;
      while (e < s.data() + s.size() && ((*e >= '0' && *e <= '9') || *e == '.')) ++e;
      std::from_chars(b, e, sec);
    }
  } else if (!hasDate) {
    return false;
  }
  double days = 0;
  if (hasDate) {
    std::int64_t unix = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    if (date1904) days = static_cast<double>(unix + 24107);
    else days = static_cast<double>(unix + (unix + 25569 > 60 ? 25569 : 25568));
  }
  serial = days + (h * 3600 + mi * 60 + sec) / 86400.0;
  return true;
}

// Collects the plain text of a string item (<si> or <is>): the <t> runs, rich
// text runs included, phonetic guides (<rPh>) left out. Returns at the item's
// end; false on an XML error or when out would outgrow what `share` may take.
bool readStringItem(XmlScanner& x, std::string& out, BudgetShare& share) {
  int base = x.depth();
  bool inT = false;
  int skipDepth = 0;  // inside <rPh> when non-zero
  for (;;) {
    Event ev = x.next();
    switch (ev) {
      case Event::Error:
      case Event::Eof: return false;
      case Event::Start:
        if (skipDepth == 0 && x.name() == "rPh") skipDepth = x.depth();
        else if (skipDepth == 0 && x.name() == "t") inT = true;
        break;
      case Event::End:
        if (x.depth() < base) return true;
        if (skipDepth != 0 && x.depth() < skipDepth) skipDepth = 0;
        else if (x.name() == "t") inT = false;
        break;
      case Event::Text:
        if (inT && skipDepth == 0) {
          if (!reserveCounted(out, out.size() + x.text().size(), share)) return false;
          out += x.text();
        }
        break;
    }
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads s whole as an unsigned decimal, as from_chars would (false on junk or
// overflow). Short runs of digits, the cell references, style and string
// numbers of a sheet, are read inline.
template <typename T>
[[gnu::noinline]] bool parseLongUnsigned(std::string_view s, T& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}
template <typename T>
[[gnu::always_inline]] inline bool parseUnsigned(std::string_view s, T& out) {
  if (s.empty() || s.size() > 9) return parseLongUnsigned(s, out);
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (v > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(v);
  return true;
}

// A cell's number. Values as files write them ("88.53", "-0.057", "1998359")
// have at most 15 digits and no exponent: N / 10^k is then the correctly
// rounded value, since N and 10^k are exact doubles. Anything else goes
// through the general parser.
bool parseNumber(std::string_view s, double& v) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = s.data();
  const char* end = p + s.size();
  bool minus = p < end && *p == '-';
  if (minus) ++p;
  std::uint64_t n = 0;
  int digits = 0, frac = 0;
  const char* intStart = p;
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) n = n * 10 + static_cast<std::uint64_t>(*p - '0');
  bool simple = p > intStart;
  if (simple && p < end && *p == '.') {
    const char* fracStart = ++p;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) n = n * 10 + static_cast<std::uint64_t>(*p - '0');
    frac = static_cast<int>(p - fracStart);
    simple = frac > 0;
  }
  if (simple && p == end && digits <= 15) {
    double x = frac == 0 ? static_cast<double>(n) : static_cast<double>(n) / kPow10[frac];
    v = minus ? -x : x;
    return true;
  }
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The names and values compared in a sheet's hot loop are a byte or two; a
// plain comparison keeps them inline, where the library's may not be.
template <size_t N>
inline bool is(std::string_view s, const char (&lit)[N]) {
  if (s.size() != N - 1) return false;
  for (size_t i = 0; i + 1 < N; ++i)
    if (s[i] != lit[i]) return false;
  return true;
}

enum class CellType { Number, Shared, InlineString, FormulaString, Boolean, Error, Date };

CellType cellType(std::string_view t) {
  if (t.empty() || is(t, "n")) return CellType::Number;
  if (is(t, "s")) return CellType::Shared;
  if (is(t, "str")) return CellType::FormulaString;
  if (is(t, "inlineStr")) return CellType::InlineString;
  if (is(t, "b")) return CellType::Boolean;
  if (is(t, "e")) return CellType::Error;
  if (is(t, "d")) return CellType::Date;
  return CellType::Number;
}

}  // namespace

bool parseCellRef(std::string_view ref, std::uint32_t& col, std::uint32_t& row) {
  // Every cell carries one ("B12"): letters and digits in one pass each.
  const char* p = ref.data();
  const char* end = p + ref.size();
  std::uint32_t c = 0;
  const char* lettersEnd = p + std::min<size_t>(ref.size(), 4);
  for (; p < lettersEnd; ++p) {
    auto letter = static_cast<std::uint32_t>(static_cast<unsigned char>(*p) | 0x20) - 'a';  // either case
    if (letter > 25) break;
    c = c * 26 + letter + 1;
  }
  if (p == ref.data() || c > kMaxCols) return false;
  std::uint32_t r = 0;
  if (p == end || end - p > 9) {
    if (!parseUnsigned(std::string_view(p, static_cast<size_t>(end - p)), r)) return false;
  } else {
    for (; p < end; ++p) {
      auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(*p)) - '0';
      if (digit > 9) return false;
      r = r * 10 + digit;
    }
  }
  if (r == 0 || r > kMaxRows) return false;
  col = c - 1;
  row = r - 1;
  return true;
}

void decodeOoxmlEscapes(std::string& s) {
  size_t at = s.find("_x");
  if (at == std::string::npos) return;
  // Every escape is seven bytes and decodes to at most three, so the text is
  // rewritten over itself, the write position never passing the read one.
  size_t out = at;
  size_t i = at;
  while (i < s.size()) {
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      int v = 0;
      bool ok = true;
      for (size_t k = i + 2; k < i + 6; ++k) {
        int h = hexValue(s[k]);
        if (h < 0) ok = false;
        v = v * 16 + h;
      }
      if (ok && !(v >= 0xD800 && v <= 0xDFFF)) {
        auto cp = static_cast<unsigned>(v);
        if (cp < 0x80) {
          s[out++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
          s[out++] = static_cast<char>(0xC0 | (cp >> 6));
          s[out++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          s[out++] = static_cast<char>(0xE0 | (cp >> 12));
          s[out++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          s[out++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        i += 7;
        continue;
      }
    }
    s[out++] = s[i++];
  }
  s.resize(out);
}

// ------------------------------------------------------------ opening

Workbook::Workbook(MemoryBudget* budget)
    : ownBudget_(budget ? nullptr : std::make_unique<MemoryBudget>()),
      budget_(budget ? budget : ownBudget_.get()),
      sharedShare_(budget_),
      stylesShare_(budget_) {}

Result<std::unique_ptr<Workbook>> Workbook::open(const std::string& path, MemoryBudget* budget) {
  auto zip = ZipArchive::open(path);
  if (!zip) return fail(zip.error());
  std::unique_ptr<Workbook> wb(new Workbook(budget));
  wb->zip_ = std::move(*zip);
  if (auto r = wb->budgetFailure(wb->loadWorkbookPart()); !r) return fail(r.error());
  return wb;
}

// Whatever went wrong on the way, a spent budget is the reason to report.
Result<void> Workbook::budgetFailure(Result<void> r) const {
  if (!r && budget_->exceeded()) return fail(MemoryBudget::kExceededMessage);
  return r;
}

Result<void> Workbook::loadWorkbookPart() {
  std::string workbookPart;
  auto rootRels = readRelationships(*zip_, "_rels/.rels", budget_);
  if (!rootRels) return fail(rootRels.error());
  for (const Relationship& r : *rootRels) {
    if (!r.external && endsWith(r.type, "/officeDocument")) {
      auto p = resolvePart("", r.target);
      if (!p) return fail(p.error());
      workbookPart = *p;
      break;
    }
  }
  if (workbookPart.empty()) workbookPart = "xl/workbook.xml";
  const ZipArchive::Entry* entry = zip_->find(workbookPart);
  if (!entry) {
    if (zip_->find("word/document.xml") || zip_->find("ppt/presentation.xml"))
      return fail("这不是 Excel 工作簿（是其他 Office 文档）");
    if (zip_->find("content.xml")) return fail("这不是 XLSX 工作簿（是 OpenDocument 文件）");
    return fail("这不是 Excel 工作簿（缺少工作簿部件）");
  }
  BudgetShare share(budget_);
  auto xml = readSmallPart(*zip_, *entry, share);
  if (!xml) return fail(xml.error());

  std::vector<std::pair<std::string, std::string>> sheetIds;  // name, relationship id
  StringSource src(*xml);
  XmlScanner x(src, budget_, xml->size());
  for (;;) {
    Event ev = x.next();
    if (ev == Event::Error) return fail("工作簿部件无效（" + x.error() + "）");
    if (ev == Event::Eof) break;
    if (ev != Event::Start) continue;
    if (x.name() == "workbookPr") {
      date1904_ = truthy(x.attr("date1904"));
    } else if (x.name() == "sheet") {
      std::string name(x.attr("name"));
      std::string id(x.attr("id"));
      if (!share.add(2 * sizeof name + name.size() + id.size())) return fail(MemoryBudget::kExceededMessage);
      sheetIds.emplace_back(std::move(name), std::move(id));
    }
  }

  std::string base = dirOf(workbookPart);
  auto rels = readRelationships(*zip_, relsPartOf(workbookPart), budget_);
  if (!rels) return fail(rels.error());
  for (const Relationship& r : *rels) {
    if (r.external) continue;
    if (endsWith(r.type, "/styles") && stylesPart_.empty()) {
      if (auto p = resolvePart(base, r.target)) stylesPart_ = *p;
      else return fail(p.error());
    } else if (endsWith(r.type, "/sharedStrings") && sharedStringsPart_.empty()) {
      if (auto p = resolvePart(base, r.target)) sharedStringsPart_ = *p;
      else return fail(p.error());
    }
  }
  for (auto& [name, id] : sheetIds) {
    SheetInfo info;
    info.name = std::move(name);
    for (const Relationship& r : *rels) {
      if (r.id != id) continue;
      if (r.external) return fail("工作表指向压缩包之外");
      auto p = resolvePart(base, r.target);
      if (!p) return fail(p.error());
      info.part = *p;
      info.isWorksheet = endsWith(r.type, "/worksheet");
      break;
    }
    sheets_.push_back(std::move(info));
  }
  return {};
}

namespace {

// An upper bound of what compiling a format code takes: at most a token (some
// 40 bytes) and a section (some 70) per byte of the code, and the code's text
// once more.
std::uint64_t compiledFormatBytes(std::string_view code) {
  constexpr std::uint64_t kPerCodeByte = 128;
  return sizeof(NumberFormat) + 256 + (code.size() + 4) * kPerCodeByte;
}

// An upper bound of what rendering under a format code appends: a number's
// digits (a double has at most 309 before the point, with their separators)
// and, per byte of the code, a literal byte or a name of a month or weekday;
// text through a text section adds the text once per '@'.
void renderBounds(std::string_view code, std::uint64_t& number, std::uint64_t& fixed, std::uint64_t& perText) {
  number = 16 * code.size() + 1024;
  fixed = 16 * code.size();
  perText = static_cast<std::uint64_t>(std::count(code.begin(), code.end(), '@'));
}

}  // namespace

Result<void> Workbook::loadStyles() {
  formats_.clear();
  styleFormats_.clear();
  styleBounds_.clear();
  stylesShare_.set(0);
  const ZipArchive::Entry* e = stylesPart_.empty() ? nullptr : zip_->find(stylesPart_);
  if (!e) return {};
  BudgetShare partShare(budget_);
  auto xml = readSmallPart(*zip_, *e, partShare);
  if (!xml) return fail(xml.error());
  std::map<int, std::string> custom;
  std::vector<int> xfFormatIds;
  BudgetShare share(budget_);  // the two above
  StringSource src(*xml);
  XmlScanner x(src, budget_, xml->size());
  int cellXfsDepth = 0;
  for (;;) {
    Event ev = x.next();
    if (ev == Event::Error) return fail("样式部件无效（" + x.error() + "）");
    if (ev == Event::Eof) break;
    if (ev == Event::End && cellXfsDepth && x.depth() < cellXfsDepth) cellXfsDepth = 0;
    if (ev != Event::Start) continue;
    if (x.name() == "numFmt") {
      int id = -1;
      std::string_view idText = x.attr("numFmtId");
      std::from_chars(idText.data(), idText.data() + idText.size(), id);
      if (id >= 0) {
        std::string_view code = x.attr("formatCode");
        if (!share.add(64 + code.size())) return fail(MemoryBudget::kExceededMessage);
        custom[id] = std::string(code);
      }
    } else if (x.name() == "cellXfs") {
      cellXfsDepth = x.depth();
    } else if (x.name() == "xf" && cellXfsDepth && x.depth() == cellXfsDepth + 1) {
      int id = 0;
      std::string_view idText = x.attr("numFmtId");
      std::from_chars(idText.data(), idText.data() + idText.size(), id);
      if (xfFormatIds.size() == xfFormatIds.capacity() &&
          !reserveCounted(xfFormatIds, std::max<size_t>(16, 2 * xfFormatIds.capacity()), share))
        return fail(MemoryBudget::kExceededMessage);
      xfFormatIds.push_back(id);
    }
  }
  std::uint64_t perStyle = sizeof(const NumberFormat*) + sizeof(StyleBound);
  if (!stylesShare_.set(perStyle * xfFormatIds.size())) return fail(MemoryBudget::kExceededMessage);
  styleFormats_.reserve(xfFormatIds.size());
  styleBounds_.reserve(xfFormatIds.size());
  std::map<int, StyleBound> bounds;
  for (int id : xfFormatIds) {
    auto it = formats_.find(id);
    if (it == formats_.end()) {
      // A format the file declares wins; otherwise the built-in of that id.
      auto c = custom.find(id);
      std::string_view code = c != custom.end() ? std::string_view(c->second) : builtinFormatCode(id);
      if (code.empty()) code = "General";
      if (!stylesShare_.add(compiledFormatBytes(code) + sizeof(StyleBound) + 64))
        return fail(MemoryBudget::kExceededMessage);
      it = formats_.emplace(id, NumberFormat(code)).first;
      StyleBound& b = bounds[id];
      renderBounds(code, b.number, b.fixed, b.perText);
    }
    styleFormats_.push_back(&it->second);
    styleBounds_.push_back(bounds[id]);
  }
  return {};
}

Result<void> Workbook::loadSharedStrings() {
  sharedText_.clear();
  sharedOffsets_.assign(1, 0);
  sharedShare_.set(sharedText_.capacity() + sharedOffsets_.capacity() * sizeof(std::uint32_t));
  const ZipArchive::Entry* e = sharedStringsPart_.empty() ? nullptr : zip_->find(sharedStringsPart_);
  if (!e) return {};
  auto src = zip_->openEntry(*e, kMaxSharedStringsXml);
  if (!src) return fail(src.error());
  XmlScanner x(**src, budget_, e->size);
  std::string item;
  BudgetShare itemShare(budget_);
  auto tooLarge = [] { return fail(MemoryBudget::kExceededMessage); };
  for (;;) {
    Event ev = x.next();
    if (ev == Event::Error) return fail("共享字符串部件无效（" + x.error() + "）");
    if (ev == Event::Eof) break;
    if (ev == Event::Start && x.name() == "sst") {
      // The count is only a hint, and a hostile one must not reserve gigabytes.
      std::uint64_t n = 0;
      std::string_view c = x.attr("uniqueCount");
      std::from_chars(c.data(), c.data() + c.size(), n);
      size_t want = static_cast<size_t>(std::min<std::uint64_t>(n, 1u << 20)) + 1;
      reserveCounted(sharedOffsets_, want, sharedShare_);  // a hint: without room the list grows as it goes
    } else if (ev == Event::Start && x.name() == "si") {
      item.clear();
      if (!readStringItem(x, item, itemShare)) {
        if (budget_->exceeded()) return tooLarge();
        return fail("共享字符串部件无效（" + x.error() + "）");
      }
      decodeOoxmlEscapes(item);
      if (sharedText_.size() + item.size() > std::numeric_limits<std::uint32_t>::max()) return tooLarge();
      if (!reserveCounted(sharedText_, sharedText_.size() + item.size(), sharedShare_)) return tooLarge();
      sharedText_ += item;
      if (sharedOffsets_.size() == sharedOffsets_.capacity() &&
          !reserveCounted(sharedOffsets_, std::max<size_t>(1024, 2 * sharedOffsets_.capacity()), sharedShare_))
        return tooLarge();
      sharedOffsets_.push_back(static_cast<std::uint32_t>(sharedText_.size()));
    }
  }
  return {};
}

// ------------------------------------------------------------ the sheet

namespace {

// Numbers repeat down a column (the dates of an event, ranks, groups): each
// style keeps the texts it showed for its latest values, so a value seen
// again is copied instead of rendered again. A style whose values hardly
// repeat (scores, sums) soon stops keeping them. The tables count in the
// import's budget; without room there, numbers are simply rendered.
class RecentNumbers {
 public:
  explicit RecentNumbers(MemoryBudget* budget) : share_(budget) {}

  // The text `style` showed for `v` lately, if it is kept.
  bool find(std::uint32_t style, double v, std::string_view& text) {
    Table* t = table(style);
    if (!t) return false;
    ++t->lookups;
    const Entry& e = t->entries[slot(v)];
    if (e.textSize == 0 || std::memcmp(&e.value, &v, sizeof v) != 0) {
      if (t->lookups >= kTrial && t->hits < t->lookups / 8) drop(style);
      return false;
    }
    ++t->hits;
    text = std::string_view(e.text, e.textSize);
    return true;
  }

  void keep(std::uint32_t style, double v, std::string_view text) {
    if (text.empty() || text.size() > sizeof(Entry::text)) return;
    Table* t = table(style);
    if (!t) return;
    Entry& e = t->entries[slot(v)];
    e.value = v;
    e.textSize = static_cast<std::uint8_t>(text.size());
    std::memcpy(e.text, text.data(), text.size());
  }

 private:
  struct Entry {
    double value = 0;
    std::uint8_t textSize = 0;  // 0: an empty slot
    char text[39];
  };
  struct Table {
    std::uint32_t lookups = 0;
    std::uint32_t hits = 0;
    bool dropped = false;
    std::unique_ptr<Entry[]> entries;
  };
  static constexpr size_t kSlots = 1024;
  static constexpr size_t kStyles = 64;  // styles beyond these are rendered every time
  static constexpr std::uint32_t kTrial = 4096;

  static size_t slot(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 54);
  }

  Table* table(std::uint32_t style) {
    if (style >= kStyles) return nullptr;
    if (tables_.size() <= style) tables_.resize(style + 1);
    Table& t = tables_[style];
    if (t.entries) return &t;
    if (t.dropped || !share_.add(kSlots * sizeof(Entry))) return nullptr;
    t.entries = std::make_unique<Entry[]>(kSlots);
    return &t;
  }

  void drop(std::uint32_t style) {
    Table& t = tables_[style];
    t.entries.reset();
    t.dropped = true;
    share_.set(share_.bytes() - kSlots * sizeof(Entry));
  }

  std::vector<Table> tables_;
  BudgetShare share_;
};

class SheetReader {
 public:
  SheetReader(XmlScanner& x, RowSink& sink, const std::vector<const NumberFormat*>& styles,
              const std::vector<Workbook::StyleBound>& bounds, const NumberFormat& general,
              const std::string& sharedText, const std::vector<std::uint32_t>& sharedOffsets, bool date1904,
              std::uint64_t xmlSize, MemoryBudget* budget)
      : x_(x),
        sink_(sink),
        styles_(styles),
        bounds_(bounds),
        general_(general),
        sharedText_(sharedText),
        sharedOffsets_(sharedOffsets),
        date1904_(date1904),
        xmlSize_(xmlSize),
        valueShare_(budget),
        rowShare_(budget),
        cellsShare_(budget),
        mergedShare_(budget),
        attrsShare_(budget),
        numbersShare_(budget),
        recent_(budget),
        wantsValues_(sink.wantsValues()) {}

  Result<void> run() {
    for (;;) {
      Event ev = x_.next();
      if (ev == Event::Error) return malformed();
      if (ev == Event::Eof) break;
      if (ev != Event::Start) continue;
      if (x_.name() == "sheetData" && x_.depth() == 2) {
        if (auto r = readSheetData(); !r) return r;
      } else if (x_.name() == "mergeCell") {
        CellRange range;
        if (parseRange(x_.attr("ref"), range)) {
          if (merged_.size() >= kMaxMergedAreas) return fail("合并单元格过多");
          if (merged_.size() == merged_.capacity() &&
              !reserveCounted(merged_, std::max<size_t>(64, 2 * merged_.capacity()), mergedShare_))
            return tooLarge();
          merged_.push_back(range);
        }
      } else if (x_.depth() == 2 && x_.name() == "dimension") {
        // The declared extent, believed only as far as the XML is large
        // enough to hold that many rows.
        CellRange range;
        if (parseRange(x_.attr("ref"), range))
          sink_.expectRows(std::min<std::uint64_t>(range.lastRow + 1, xmlSize_ / kMinRowXml));
        if (!x_.skipElement()) return malformed();
      } else if (x_.depth() == 2 && x_.name() != "mergeCells") {
        if (!x_.skipElement()) return malformed();
      }
    }
    return sink_.mergedAreas(merged_);
  }

 private:
  Result<void> malformed() {
    return fail(x_.error().empty() ? std::string("工作表 XML 格式错误") : "工作表 XML 无效（" + x_.error() + "）");
  }
  static Result<void> tooLarge() { return fail(MemoryBudget::kExceededMessage); }

  static bool parseRange(std::string_view ref, CellRange& out) {
    size_t colon = ref.find(':');
    std::uint32_t c1, r1, c2, r2;
    if (colon == std::string_view::npos) {
      if (!parseCellRef(ref, c1, r1)) return false;
      c2 = c1, r2 = r1;
    } else if (!parseCellRef(ref.substr(0, colon), c1, r1) || !parseCellRef(ref.substr(colon + 1), c2, r2)) {
      return false;
    }
    out = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
    return true;
  }

  Result<void> readSheetData() {
    int depth = x_.depth();
    for (;;) {
      Event ev = x_.next();
      if (ev == Event::Error || ev == Event::Eof) return malformed();
      if (ev == Event::End && x_.depth() < depth) return {};
      if (ev != Event::Start) continue;
      if (!is(x_.name(), "row")) {
        if (!x_.skipElement()) return malformed();
        continue;
      }
      std::uint32_t rowIndex = nextRow_;
      bool found = false;
      std::string_view r = x_.attr("r", &found);
      if (found) {
        std::uint32_t v = 0;
        auto res = std::from_chars(r.data(), r.data() + r.size(), v);
        if (res.ec != std::errc() || v == 0 || v > kMaxRows) return fail("工作表的行号无效");
        rowIndex = v - 1;
      }
      if (rowIndex < nextRow_) return fail("工作表的行顺序无效");
      if (rowIndex >= kMaxRows) return fail("工作表的行号无效");
      auto res = readRow(rowIndex);
      endRow();
      if (!res) return res;
      nextRow_ = rowIndex + 1;
    }
  }

  Result<void> readRow(std::uint32_t rowIndex) {
    int depth = x_.depth();
    width_ = 0;
    extent_ = 0;
    numbers_.clear();
    std::uint32_t nextCol = 0;
    for (;;) {
      Event ev = x_.next();
      if (ev == Event::Error || ev == Event::Eof) return malformed();
      if (ev == Event::End && x_.depth() < depth) break;
      if (ev != Event::Start) continue;
      if (!is(x_.name(), "c")) {
        if (!x_.skipElement()) return malformed();
        continue;
      }
      std::uint32_t col = nextCol;
      // r, s and t, in one pass when none holds an entity (nearly always).
      std::string_view attrs[3];
      bool found[3];
      if (!x_.letterAttrs("rst", attrs, found)) {
        // attr() decodes into one scratch buffer: each value is kept apart.
        for (int k = 0; k < 3; ++k) {
          std::string_view v = x_.attr(std::string_view("rst" + k, 1), &found[k]);
          if (!reserveCounted(decodedAttrs_[k], v.size(), attrsShare_)) return tooLarge();
          decodedAttrs_[k].assign(v);
          attrs[k] = decodedAttrs_[k];
        }
      }
      if (found[0]) {
        std::uint32_t refRow;
        if (!parseCellRef(attrs[0], col, refRow)) return fail("单元格引用无效");
      }
      if (col >= kMaxCols) return fail("单元格引用无效");
      if (auto res = readCell(col, attrs); !res) return res;
      nextCol = col + 1;
    }
    if (extent_ == 0) return {};  // a row without values arrives only if a later row has some
    std::span<std::string> none;
    for (std::uint32_t r = emitted_; r < rowIndex; ++r)
      if (auto res = sink_.row(none); !res) return res;
    emitted_ = rowIndex + 1;
    // The sink counts what it keeps of the row.
    rowShare_.set(0);
    if (!numbers_.empty()) sink_.rowValues(numbers_);
    return sink_.row(std::span<std::string>(cells_.data(), extent_));
  }

  // The row's texts that the sink left are reused for the next row; long
  // ones are let go, so what stays uncounted is a few bytes a column.
  void endRow() {
    rowShare_.set(0);
    for (std::uint32_t k = 0; k < width_; ++k)
      if (cells_[k].capacity() > kKeptCapacity) std::string().swap(cells_[k]);
  }

  // The string of column col in the current row, the columns before it that
  // this row has not written cleared; nullptr when the budget cannot hold
  // the row this wide.
  std::string* cellAt(std::uint32_t col) {
    if (col >= cells_.size() && !widenRow(col)) return nullptr;
    for (std::uint32_t k = width_; k < col; ++k) cells_[k].clear();
    if (col >= width_) width_ = col + 1;
    return &cells_[col];
  }
  [[gnu::noinline]] bool widenRow(std::uint32_t col) {
    size_t next = std::min<size_t>(std::max<size_t>(col + 1, 2 * cells_.size()), kMaxCols);
    if (!reserveCounted(cells_, next, cellsShare_)) return false;
    cells_.resize(next);
    return true;
  }

  // A number cell's value for a sink that wants values; false when the budget
  // cannot hold the row's list of them.
  bool keepNumber(std::uint32_t col, double v) {
    if (numbers_.size() == numbers_.capacity() &&
        !reserveCounted(numbers_, std::max<size_t>(16, 2 * numbers_.capacity()), numbersShare_))
      return false;
    numbers_.push_back({col, v});
    return true;
  }

  // Appends a piece of a cell's value, counting the growth first.
  bool appendValue(std::string_view text) {
    if (!reserveCounted(value_, value_.size() + text.size(), valueShare_)) return false;
    value_ += text;
    return true;
  }

  // attrs: the cell's r, s and t.
  Result<void> readCell(std::uint32_t col, const std::string_view (&attrs)[3]) {
    int depth = x_.depth();
    std::uint32_t style = 0;
    std::string_view s = attrs[1];
    // A number followed by junk still counts, as it always has.
    if (!s.empty() && !parseUnsigned(s, style)) std::from_chars(s.data(), s.data() + s.size(), style);
    CellType type = cellType(attrs[2]);
    bool hasValue = false;
    value_.clear();
    for (;;) {
      // Nearly every cell holds just <v>value</v>, or <f>…</f> before it.
      if (std::string_view child, text; x_.leafChild(child, text)) {
        if (is(child, "v")) {
          hasValue = true;
          if (!appendValue(text)) return tooLarge();
        } else if (is(child, "is")) {  // plain text outside <t> is no part of the string
          hasValue = true;
          decodeOoxmlEscapes(value_);
        }
        continue;
      }
      Event ev = x_.next();
      if (ev == Event::Error || ev == Event::Eof) return malformed();
      if (ev == Event::End && x_.depth() < depth) break;
      if (ev != Event::Start) continue;
      std::string_view name = x_.name();
      if (is(name, "v")) {
        hasValue = true;
        if (std::string_view text; x_.leafText(text)) {
          if (!appendValue(text)) return tooLarge();
          continue;
        }
        int vDepth = x_.depth();
        for (;;) {
          Event e2 = x_.next();
          if (e2 == Event::Error || e2 == Event::Eof) return malformed();
          if (e2 == Event::Text) {
            if (!appendValue(x_.text())) return tooLarge();
          } else if (e2 == Event::End && x_.depth() < vDepth) {
            break;
          }
        }
      } else if (is(name, "is")) {
        hasValue = true;
        if (!readStringItem(x_, value_, valueShare_)) return malformed();
        decodeOoxmlEscapes(value_);
      } else if (!x_.skipElement()) {
        return malformed();
      }
    }
    // A number cell with an empty <v> holds nothing. A cell whose text comes
    // out empty (a formula without a stored result, an empty string) takes
    // no room either: like an absent cell, it neither widens the row nor
    // keeps a row at the end of the sheet.
    if (hasValue && value_.empty() &&
        (type == CellType::Number || type == CellType::Boolean || type == CellType::Date || type == CellType::Shared))
      hasValue = false;
    if (!hasValue) {
      if (col >= width_) {
        std::string* cell = cellAt(col);
        if (!cell) return tooLarge();
        cell->clear();
      }
      return {};
    }
    std::string* cell = cellAt(col);
    if (!cell) return tooLarge();
    std::string& out = *cell;
    out.clear();
    const NumberFormat& fmt = style < styles_.size() ? *styles_[style] : general_;
    static const Workbook::StyleBound kGeneral;
    const Workbook::StyleBound& bound = style < bounds_.size() ? bounds_[style] : kGeneral;
    const std::uint64_t before = rowShare_.bytes();
    // Room for what rendering may write, asked before it is written; small
    // amounts need not ask, the text's real size is counted after.
    auto room = [&](std::uint64_t bytes) { return bytes <= kUncountedRender || rowShare_.set(before + bytes); };
    switch (type) {
      case CellType::Number: {
        double v = 0;
        if (!parseNumber(value_, v)) {
          out.swap(value_);
          break;
        }
        if (wantsValues_ && !keepNumber(col, v)) return tooLarge();
        if (std::string_view seen; recent_.find(style, v, seen)) {
          out.assign(seen);
        } else {
          if (!room(bound.number)) return tooLarge();
          fmt.format(v, date1904_, out);
          recent_.keep(style, v, out);
        }
        break;
      }
      case CellType::Shared: {
        std::uint64_t idx = 0;
        bool ok = parseUnsigned(value_, idx) ||
                  std::from_chars(value_.data(), value_.data() + value_.size(), idx).ec == std::errc();
        if (!ok || idx >= sharedOffsets_.size() - 1) return fail("共享字符串的序号无效");
        std::string_view text(sharedText_.data() + sharedOffsets_[idx], sharedOffsets_[idx + 1] - sharedOffsets_[idx]);
        if (fmt.hasTextSection()) {
          if (!room(bound.fixed + bound.perText * text.size())) return tooLarge();
          if (fmt.formatText(text, out)) break;
        }
        if (!room(text.size())) return tooLarge();
        out.assign(text);
        break;
      }
      case CellType::InlineString:
      case CellType::FormulaString:
        if (fmt.hasTextSection()) {
          if (!room(bound.fixed + bound.perText * value_.size())) return tooLarge();
          if (fmt.formatText(value_, out)) break;
        }
        out.swap(value_);
        break;
      case CellType::Boolean: out = (is(value_, "0") || is(value_, "false")) ? "FALSE" : "TRUE"; break;
      case CellType::Error: out.swap(value_); break;
      case CellType::Date: {
        double serial = 0;
        if (isoToSerial(value_, date1904_, serial)) {
          if (wantsValues_ && !keepNumber(col, serial)) return tooLarge();
          if (!room(bound.number)) return tooLarge();
          fmt.format(serial, date1904_, out);
        } else {
          out.swap(value_);
        }
        break;
      }
    }
    // What the text took; after a swap the value's buffer is the cell's, and
    // the value holds what the cell had.
    std::uint64_t took = heapBytes(out);
    if ((took != 0 || rowShare_.bytes() != before) && !rowShare_.set(before + took)) return tooLarge();
    if (valueShare_.bytes() != value_.capacity() && !valueShare_.set(value_.capacity())) return tooLarge();
    if (!out.empty()) extent_ = std::max(extent_, col + 1);  // cells may come in any order
    return {};
  }

  XmlScanner& x_;
  RowSink& sink_;
  const std::vector<const NumberFormat*>& styles_;
  const std::vector<Workbook::StyleBound>& bounds_;
  const NumberFormat& general_;
  const std::string& sharedText_;
  const std::vector<std::uint32_t>& sharedOffsets_;
  bool date1904_;
  std::uint64_t xmlSize_;
  static constexpr std::uint64_t kMinRowXml = 32;  // bytes of a short row: <row r="9"><c ...><v>1</v></c></row>
  static constexpr std::uint64_t kUncountedRender = 4096;
  static constexpr size_t kKeptCapacity = 256;

  std::vector<std::string> cells_;  // the current row; reused from row to row
  std::uint32_t width_ = 0;         // cells_ written in this row
  std::uint32_t extent_ = 0;        // up to the last cell whose text is not empty
  std::uint32_t nextRow_ = 0;
  std::uint32_t emitted_ = 0;    // rows handed to the sink
  std::string value_;            // one cell's value as the XML holds it
  std::string decodedAttrs_[3];  // a cell's r, s and t when they hold entities
  std::vector<CellRange> merged_;
  BudgetShare valueShare_;
  BudgetShare rowShare_;  // the texts of the current row
  BudgetShare cellsShare_;
  BudgetShare mergedShare_;
  BudgetShare attrsShare_;
  BudgetShare numbersShare_;
  RecentNumbers recent_;
  const bool wantsValues_;
  std::vector<CellValue> numbers_;  // the current row's number cells, for a sink that wants them
};

}  // namespace

Result<void> Workbook::readSheet(size_t index, RowSink& sink) {
  if (index >= sheets_.size()) return fail("工作表不存在");
  const SheetInfo& info = sheets_[index];
  if (info.part.empty()) return fail("找不到工作表「" + info.name + "」的部件");
  const ZipArchive::Entry* e = zip_->find(info.part);
  if (!e) return fail("找不到工作表「" + info.name + "」的部件");
  if (auto r = budgetFailure(loadStyles()); !r) return r;
  if (auto r = budgetFailure(loadSharedStrings()); !r) return r;
  auto src = zip_->openEntry(*e, kMaxSheetXml);
  if (!src) return fail(src.error());
  std::unique_ptr<ByteSource> source = std::move(*src);
  // A large sheet is inflated on a second thread while this one reads it.
  BudgetShare readAheadShare(budget_);
  if (e->size >= kReadAheadFrom) {
    if (!readAheadShare.set(ReadAheadSource::kBytesHeld)) return fail(MemoryBudget::kExceededMessage);
    source = std::make_unique<ReadAheadSource>(std::move(source));
  }
  XmlScanner x(*source, budget_, e->size);
  SheetReader reader(x, sink, styleFormats_, styleBounds_, general_, sharedText_, sharedOffsets_, date1904_, e->size,
                     budget_);
  return budgetFailure(reader.run());
}

}  // namespace cp::xlsx
