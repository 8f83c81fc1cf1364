#include "csv/text_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "csv/decode.h"

namespace cp::csv {
namespace {

constexpr std::array<char, 4> kDelimiters = {',', ';', '\t', '|'};
// Lines the delimiter is judged on: enough to see a pattern, few enough that a
// title row or two above the header cannot decide it alone.
constexpr int kLinesToJudge = 20;
// A byte of the first 64 KiB below the tab, other than line ends and form
// feeds, marks a file as binary for the few that pass the encoding checks.
constexpr size_t kBinaryProbe = 64 * 1024;
constexpr const char* kNotText = "所选文件不是文本文件（含有二进制数据），请选择 CSV 或 Excel 文件";

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool looksBinary(std::string_view text) {
  size_t n = std::min(text.size(), kBinaryProbe);
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return true;
  }
  return false;
}

// Counts of each delimiter per line, outside quotes, for the first lines.
std::vector<std::array<int, 4>> delimiterCounts(std::string_view text) {
  std::vector<std::array<int, 4>> lines;
  std::array<int, 4> counts{};
  bool quoted = false, atFieldStart = true, lineHasText = false;
  for (size_t i = 0; i < text.size() && static_cast<int>(lines.size()) < kLinesToJudge; ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') ++i;
        else quoted = false;
      }
      continue;
    }
    if (c == '"' && atFieldStart) {
      quoted = true;
      lineHasText = true;
      atFieldStart = false;
      continue;
    }
    if (c == '\n' || c == '\r') {
      if (lineHasText) lines.push_back(counts);
      counts = {};
      lineHasText = false;
      atFieldStart = true;
      continue;
    }
    lineHasText = true;
    atFieldStart = false;
    for (size_t d = 0; d < kDelimiters.size(); ++d) {
      if (c == kDelimiters[d]) {
        ++counts[d];
        atFieldStart = true;
      }
    }
  }
  if (lineHasText && static_cast<int>(lines.size()) < kLinesToJudge) lines.push_back(counts);
  return lines;
}

bool blank(std::span<std::string> cells) {
  for (const std::string& c : cells)
    if (!text::trim(c).empty()) return false;
  return true;
}

}  // namespace

std::string_view encodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf8Bom: return "UTF-8 (BOM)";
    case Encoding::Utf16Le: return "UTF-16 LE";
    case Encoding::Utf16Be: return "UTF-16 BE";
    case Encoding::Gb18030: return "GB18030";
  }
  return "UTF-8";
}

std::optional<Encoding> parseEncoding(std::string_view name) {
  for (Encoding e : {Encoding::Utf8, Encoding::Utf8Bom, Encoding::Utf16Le, Encoding::Utf16Be, Encoding::Gb18030})
    if (encodingName(e) == name) return e;
  if (name == "GBK" || name == "GB2312") return Encoding::Gb18030;
  return std::nullopt;
}

std::string_view delimiterName(char delimiter) {
  switch (delimiter) {
    case ',': return "逗号";
    case ';': return "分号";
    case '\t': return "制表符";
    case '|': return "竖线";
  }
  return "逗号";
}

bool isDelimiter(char c) { return std::find(kDelimiters.begin(), kDelimiters.end(), c) != kDelimiters.end(); }

bool looksLikeZip(std::string_view bytes) { return startsWith(bytes, std::string_view("PK\x03\x04", 4)); }

Encoding detectEncoding(std::string_view bytes) {
  if (startsWith(bytes, "\xEF\xBB\xBF")) return Encoding::Utf8Bom;
  if (startsWith(bytes, "\xFF\xFE")) return Encoding::Utf16Le;
  if (startsWith(bytes, "\xFE\xFF")) return Encoding::Utf16Be;
  return validUtf8(bytes) ? Encoding::Utf8 : Encoding::Gb18030;
}

Result<std::string> toUtf8(std::string_view bytes, Encoding encoding) {
  // NUL bytes belong to UTF-16 text and to binary files; in any other
  // encoding they say the file is not text, whatever its decoding would say.
  bool utf16 = encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be;
  if (!utf16 && bytes.substr(0, kBinaryProbe).find('\0') != std::string_view::npos) return fail(kNotText);
  Result<std::string> text = decodeToUtf8(bytes, encoding);
  if (!text) return text;
  if (looksBinary(*text)) return fail(kNotText);
  return text;
}

char detectDelimiter(std::string_view text) {
  auto lines = delimiterCounts(text);
  char best = ',';
  size_t bestAgree = 0;
  int bestCount = 0;
  for (size_t d = 0; d < kDelimiters.size(); ++d) {
    // The header (the first line with the most of this delimiter among the
    // first three, so a title row above it does not hide it) sets the count
    // that the other lines should have.
    int header = 0;
    for (size_t l = 0; l < std::min<size_t>(3, lines.size()); ++l) header = std::max(header, lines[l][d]);
    if (header == 0) continue;
    size_t agree = 0;
    for (const auto& line : lines)
      if (line[d] == header) ++agree;
    if (agree > bestAgree || (agree == bestAgree && header > bestCount)) {
      best = kDelimiters[d];
      bestAgree = agree;
      bestCount = header;
    }
  }
  return best;
}

Result<void> parse(std::string_view text, char delimiter, const RowHandler& onRow) {
  std::vector<std::string> cells(1);
  size_t line = 1;        // the physical line being read
  size_t quoteLine = 0;   // where the open quote began
  bool quoted = false;    // inside a quoted part of a cell
  bool cellStart = true;  // nothing of the current cell read yet
  auto endRecord = [&]() -> Result<void> {
    while (cells.size() > 1 && cells.back().empty()) cells.pop_back();
    Result<void> r;
    if (!blank(cells)) r = onRow(std::span<std::string>(cells));
    cells.assign(1, std::string());
    cellStart = true;
    return r;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cells.back() += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
        cells.back() += c;
      }
      continue;
    }
    if (c == '"' && cellStart) {
      quoted = true;
      quoteLine = line;
      cellStart = false;
    } else if (c == delimiter) {
      cells.emplace_back();
      cellStart = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
      if (auto r = endRecord(); !r) return r;
    } else {
      // A quote inside an unquoted cell, or text after a closing quote, is
      // kept as it stands: spreadsheets write such files and mean the text.
      size_t run = i;
      while (run < text.size() && text[run] != delimiter && text[run] != '\n' && text[run] != '\r') ++run;
      cells.back().append(text.data() + i, run - i);
      i = run - 1;
      cellStart = false;
    }
  }
  if (quoted) return fail("第 " + std::to_string(quoteLine) + " 行的引号没有闭合，文件可能不完整");
  return endRecord();
}

Result<Reading> read(std::string_view bytes, const ReadOptions& options, const RowHandler& onRow) {
  Reading reading;
  reading.encoding = options.encoding ? *options.encoding : detectEncoding(bytes);
  Result<std::string> text = toUtf8(bytes, reading.encoding);
  if (!text) return fail(text.error());
  reading.delimiter =
      options.delimiter && isDelimiter(*options.delimiter) ? *options.delimiter : detectDelimiter(*text);
  if (auto parsed = parse(*text, reading.delimiter, onRow); !parsed) return fail(parsed.error());
  return reading;
}

}  // namespace cp::csv
