#pragma once
// Delimited text files (CSV, TSV, TXT) as the timing and registration systems
// export them: in UTF-8 with or without a byte-order mark, UTF-16, or the
// GB18030 family (GBK) that Chinese Excel and WPS write without a mark; with a
// comma, semicolon, tab or vertical bar between cells; quoted as RFC 4180 has
// it. Each record reaches the caller as a row of UTF-8 cells, the same shape
// the workbook reader gives, so the import keeps one table.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace cp::csv {

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Gb18030 };

// How a file was read: what the import's banner tells the operator.
struct Reading {
  Encoding encoding = Encoding::Utf8;
  char delimiter = ',';
};

// The operator's choice when the detected one was wrong; unset: detect.
struct ReadOptions {
  std::optional<Encoding> encoding;
  std::optional<char> delimiter;
};

// "UTF-8", "GB18030", …: the encoding as the banner names it; parse is its inverse.
std::string_view encodingName(Encoding encoding);
std::optional<Encoding> parseEncoding(std::string_view name);
// "逗号", "分号", "制表符", "竖线".
std::string_view delimiterName(char delimiter);
bool isDelimiter(char c);

// The encoding, in this order: a byte-order mark, then strict UTF-8, then GB18030.
Encoding detectEncoding(std::string_view bytes);

// The bytes as UTF-8 (a byte-order mark dropped). Fails with a Chinese
// message when they are not text in that encoding (NUL bytes, sequences
// the encoding does not have).
Result<std::string> toUtf8(std::string_view bytes, Encoding encoding);

// The delimiter that splits the first lines (outside quotes) most evenly into
// more than one cell; a comma when none does (one column).
char detectDelimiter(std::string_view text);

using RowHandler = std::function<Result<void>(std::span<std::string> cells)>;

// Splits UTF-8 text into records: doubled quotes inside quotes, delimiters
// and line breaks inside quotes, CRLF, LF or CR line ends. Lines with no
// text are skipped; each row's cells run to its last cell with any text
// (as the workbook reader's do). A quote left open fails with the line it
// was opened on.
Result<void> parse(std::string_view text, char delimiter, const RowHandler& onRow);

// The whole reading: detect (or take the given) encoding and delimiter,
// decode, split. The Reading says what was used.
Result<Reading> read(std::string_view bytes, const ReadOptions& options, const RowHandler& onRow);

// Whether bytes are a ZIP archive (a workbook) rather than text, by content.
bool looksLikeZip(std::string_view bytes);

}  // namespace cp::csv
