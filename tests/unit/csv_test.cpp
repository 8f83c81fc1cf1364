// Delimited text files as timing and registration systems write them: the
// encoding and the delimiter found on their own, quotes as RFC 4180 has them,
// and clear messages for what is not a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv/text_file.h"

namespace cp::csv {
namespace {

using Table = std::vector<std::vector<std::string>>;

// Keeps both the result of read and the rows its callback collected, so each test can check both.
struct Read {
  Result<Reading> reading;
  Table rows;
};

// read calls the callback once per row with that row's cells. The callback copies them and returns
// success so that reading goes on. The starting Reading is replaced by whatever read returns.
Read readAll(std::string_view bytes, ReadOptions options = {}) {
  Read out{Reading{}, {}};
  out.reading = read(bytes, options, [&](std::span<std::string> cells) -> Result<void> {
    out.rows.emplace_back(cells.begin(), cells.end());
    return {};
  });
  return out;
}

// Writes each UTF-16 code unit low byte first, behind the FF FE mark unless bom is false. For
// example, 'a' (0x61) becomes 61 00. The test strings use only single-unit characters.
std::string utf16le(std::u16string_view s, bool bom = true) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// High byte first, and always with the FE FF mark: 'a' becomes 00 61.
std::string utf16be(std::u16string_view s) {
  std::string out = "\xFE\xFF";
  for (char16_t c : s) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

// 姓名,成绩 / 张三,1:02:03 in GBK (a subset of GB18030), as Chinese Excel saves it.
const std::string kGbk = "\xD0\xD5\xC3\xFB,\xB3\xC9\xBC\xA8\r\n\xD5\xC5\xC8\xFD,1:02:03\r\n";

TEST(CsvRead, EncodingsAndDelimitersAreFoundOnTheirOwn) {
  struct Case {
    const char* name;
    std::string bytes;
    Encoding encoding;
    char delimiter;
    Table rows;
  } cases[] = {
      {"GBK without a mark", kGbk, Encoding::Gb18030, ',', {{"姓名", "成绩"}, {"张三", "1:02:03"}}},
      {"UTF-8 without a mark", "姓名,成绩\n李四,59.8\n", Encoding::Utf8, ',', {{"姓名", "成绩"}, {"李四", "59.8"}}},
      {"UTF-8 with a mark",
       "\xEF\xBB\xBF姓名;成绩\r\n李四;59,8\r\n",
       Encoding::Utf8Bom,
       ';',
       {{"姓名", "成绩"}, {"李四", "59,8"}}},
      {"UTF-16 LE", utf16le(u"姓名\t成绩\r\n王五\t3\r\n"), Encoding::Utf16Le, '\t', {{"姓名", "成绩"}, {"王五", "3"}}},
      {"UTF-16 BE", utf16be(u"a|b\nc|d\n"), Encoding::Utf16Be, '|', {{"a", "b"}, {"c", "d"}}},
      {"tab with commas in values",
       "名次\t奖金\n1\t1,000\n2\t500\n",
       Encoding::Utf8,
       '\t',
       {{"名次", "奖金"}, {"1", "1,000"}, {"2", "500"}}},
      {"one column", "姓名\n张三\n", Encoding::Utf8, ',', {{"姓名"}, {"张三"}}},
      {"a title row above the header",
       "2026 城市马拉松成绩\n号码,姓名,成绩\n1,张三,2:59:59\n2,李四,3:01:00\n",
       Encoding::Utf8,
       ',',
       {{"2026 城市马拉松成绩"}, {"号码", "姓名", "成绩"}, {"1", "张三", "2:59:59"}, {"2", "李四", "3:01:00"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither the encoding nor the delimiter is given, so both come from detection, and the test
    // checks them as well as the rows.
    Read r = readAll(c.bytes);
    ASSERT_TRUE(r.reading) << r.reading.error();
    EXPECT_EQ(r.reading->encoding, c.encoding);
    EXPECT_EQ(r.reading->delimiter, c.delimiter);
    EXPECT_EQ(r.rows, c.rows);
  }
}

// The cases follow quoting as in RFC 4180. Trailing empty cells are dropped, so "1,," gives the
// single cell "1". A line of only spaces or only delimiters counts as blank and is skipped.
TEST(CsvRead, QuotesLineEndsAndBlankLines) {
  struct Case {
    const char* name;
    std::string text;
    Table rows;
  } cases[] = {
      {"quoted delimiter and doubled quotes",
       "a,b\n\"x, y\",\"say \"\"hi\"\"\"\n",
       {{"a", "b"}, {"x, y", "say \"hi\""}}},
      {"line break inside quotes", "a,b\r\n\"line 1\r\nline 2\",2\r\n", {{"a", "b"}, {"line 1\r\nline 2", "2"}}},
      {"blank lines skipped", "a,b\n\n1,2\n   \n,\n3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
      {"cells run to the last with text", "a,b,c\n1,,\n,2,\n", {{"a", "b", "c"}, {"1"}, {"", "2"}}},
      {"a quote inside an unquoted cell is text", "a\n5\" disk\n", {{"a"}, {"5\" disk"}}},
      {"CR alone ends a line", "a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
      {"empty quoted cells", "a,b\n\"\",x\n", {{"a", "b"}, {"", "x"}}},
  };
  // Default options apply, so these texts are also read through detection.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = readAll(c.text);
    ASSERT_TRUE(r.reading) << r.reading.error();
    EXPECT_EQ(r.rows, c.rows);
  }
}

TEST(CsvRead, WhatIsNotATableIsSaidInChinese) {
  struct Case {
    const char* name;
    std::string bytes;
    ReadOptions options;
    const char* message;
  } cases[] = {
      {"unclosed quote", "a,b\n1,2\n3,\"open\n4,5\n", {}, "第 3 行的引号没有闭合，文件可能不完整"},
      {"binary named .csv",
       std::string("\x7F"
                   "ELF\x02\x01\x01\0\0\0\0\0",
                   12),
       {},
       "所选文件不是文本文件（含有二进制数据），请选择 CSV 或 Excel 文件"},
      {"binary with high bytes",
       std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18),
       {},
       "所选文件不是文本文件（含有二进制数据），请选择 CSV 或 Excel 文件"},
      {"GB18030 cut in the middle of a character",
       "\xD0\xD5\xC3",
       {},
       "文件不是有效的 GB18030 文本（结尾不完整），请换一种编码读取"},
      {"UTF-8 asked of GBK bytes", kGbk, {Encoding::Utf8, std::nullopt}, "文件不是有效的 UTF-8 文本，请换一种编码读取"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = readAll(c.bytes, c.options);
    ASSERT_FALSE(r.reading);
    EXPECT_EQ(r.reading.error(), c.message);
  }
}

TEST(CsvRead, TheOperatorsChoiceOverridesDetection) {
  // UTF-8 text read again as GB18030 on purpose, and a semicolon file split on commas.
  Read asGb = readAll("a;b\n1;2\n", {Encoding::Gb18030, ','});
  ASSERT_TRUE(asGb.reading);
  EXPECT_EQ(asGb.reading->encoding, Encoding::Gb18030);
  EXPECT_EQ(asGb.reading->delimiter, ',');
  EXPECT_EQ(asGb.rows, (Table{{"a;b"}, {"1;2"}}));
}

TEST(CsvRead, StrictUtf8AndNames) {
  EXPECT_EQ(detectEncoding("plain"), Encoding::Utf8);
  // Bytes that are not strictly valid UTF-8 make detection fall back to GB18030.
  EXPECT_EQ(detectEncoding("\xC0\xAF"), Encoding::Gb18030);          // overlong '/'
  EXPECT_EQ(detectEncoding("\xED\xA0\x80"), Encoding::Gb18030);      // a surrogate
  EXPECT_EQ(detectEncoding("\xF4\x90\x80\x80"), Encoding::Gb18030);  // past U+10FFFF
  // Only the full four-byte signature counts as a ZIP; "PK" followed by a comma does not.
  EXPECT_TRUE(looksLikeZip(std::string("PK\x03\x04rest", 8)));
  EXPECT_FALSE(looksLikeZip("PK,rest"));
  // A name from encodingName parses back to the same encoding, and "GBK" is taken as GB18030,
  // which contains it.
  EXPECT_EQ(parseEncoding(encodingName(Encoding::Utf16Le)), Encoding::Utf16Le);
  EXPECT_EQ(parseEncoding("GBK"), Encoding::Gb18030);
  EXPECT_EQ(std::string(delimiterName('\t')), "制表符");
}

}  // namespace
}  // namespace cp::csv
