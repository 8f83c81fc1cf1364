// appendQuoted copies valid text in runs and checks the common UTF-8 sequences
// itself, and quotedSize sizes texts eight bytes at a time; these tests hold
// both to the plain one-character-at-a-time rule.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/json.h"
#include "core/text.h"

namespace {

// The escaping rules spelled out character by character.
std::string referenceQuoted(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = cp::text::utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n > 1) {
      std::string_view ch = s.substr(i, n);
      if (ch == "\xE2\x80\xA8") out += "\\u2028";
      else if (ch == "\xE2\x80\xA9") out += "\\u2029";
      else out += ch;
      i += n;
      continue;
    }
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\b') out += "\\b";
    else if (c == '\f') out += "\\f";
    else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

std::string fastQuoted(std::string_view s) {
  std::string out;
  cp::json::appendQuoted(out, s);
  return out;
}

}  // namespace

TEST(JsonQuote, MultiByteEdgesMatchTheRule) {
  const std::string cases[] = {
      "张三 2024年1月5日",
      "é ß \xC2\xA0 \xDF\xBF",                                            // two-byte characters, the last one U+07FF
      "\xE0\xA0\x80 \xE0\x80\x80",                                        // U+0800, then an overlong form
      "\xED\x9F\xBF \xED\xA0\x80",                                        // U+D7FF, then a surrogate
      "\xEF\xBF\xBF \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xF4\x90\x80\x80",  // up to U+10FFFF and past it
      "a\xE2\x80\xA8"
      "b\xE2\x80\xA9"
      "c\xE2\x80\xAA",                            // the line and paragraph separators, then U+202A
      "\xC0\xAF \xC1\xBF \xF5\x80\x80\x80 \xFF",  // never valid
      "end\xE4\xB8",                              // cut short at the end
      "\xE4\xB8"
      "a",         // cut short before ASCII
      "\xC3",      // a lone lead byte
      "\x80\xBF",  // lone continuation bytes
      "<a href=\"x\">&amp;</a>\\\n\t\x01\x1F\x7F",
      "",
  };
  for (const std::string& s : cases) EXPECT_EQ(fastQuoted(s), referenceQuoted(s)) << s;
  EXPECT_EQ(fastQuoted("a\xFF"
                       "张"),
            "\"a\\ufffd张\"");
}

TEST(JsonQuote, RandomBytesMatchTheRule) {
  std::mt19937 rng(7);
  // Bytes weighted towards the interesting ones: leads, continuations, escapes.
  const unsigned char pool[] = {'a',  ' ',  '"',  '\\', '<',  '&',  '\n', 0x01, 0x7F, 0x80, 0x8F, 0xA0, 0xA8,
                                0xBF, 0xC2, 0xDF, 0xE0, 0xE2, 0xE4, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::uniform_int_distribution<size_t> pick(0, sizeof pool - 1), len(0, 24);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (size_t n = len(rng); n > 0; --n) s += static_cast<char>(pool[pick(rng)]);
    std::string reference = referenceQuoted(s);
    ASSERT_EQ(fastQuoted(s), reference) << testing::PrintToString(s);
    ASSERT_EQ(cp::json::quotedSize(s), reference.size()) << testing::PrintToString(s);
  }
}

// The import counts its reply before writing it, so the size must be what the
// quoting writes, escapes and replacements included.
TEST(JsonQuote, SizeIsWhatTheQuotingWrites) {
  const std::string cases[] = {
      "",
      "plain",
      "张三丰",
      "<a & b>",
      R"("quoted" \ back)",
      "line\nbreak\r\t\b\f",
      std::string("\x00\x01\x1f\x7f", 4),
      "\xe2\x80\xa8 and \xe2\x80\xa9",
      "\xff\xfe bad bytes",
      "cut \xe4\xb8",
      "\xed\xa0\x80 surrogate",
      "\xf0\x9f\x98\x80 four bytes",
      "\xc0\xaf overlong",
      "\xe0\x80\x80 overlong",
      "\xe0\xa4\x85 \xc3\xa9 \xf4\x8f\xbf\xbf",
      "\xf4\x90\x80\x80 too high",
      "\u3000全角\u00a0",
      // Each special byte early, late and in the middle of texts of 4 to 17 bytes.
      "abc<",
      "abcd>efg",
      "abcdefgh&",
      "abcdefghijklmnop\"",
      "\\bcdefghijklmnopq",
      "1234567\x1f",
      "12345678\x7f"
      "9",
      "2024-01-05",
      "1,234,567.00",
      "abcdefgh\xe2\x80\xa8",
      "abcdefghijk\xff",
      "abcdefgh张三",
  };
  for (const std::string& s : cases) {
    EXPECT_EQ(cp::json::quotedSize(s), referenceQuoted(s).size()) << s;
    EXPECT_EQ(cp::json::quotedExtra(s) == 0, fastQuoted(s) == "\"" + s + "\"") << s;
  }
}
