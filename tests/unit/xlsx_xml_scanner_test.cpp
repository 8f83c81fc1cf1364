/*
 * Tests the streaming XML scanner, the cell reference parser and the zip reader. trace turns the
 * scanner's events into one string, so a document read whole and one read through TrickleSource in
 * small steps compare directly, and an error shows as text after a '!'. Further cases cover
 * oversized tokens, malformed input, zip size caps and case-blind names, and memory counted in a
 * MemoryBudget.
 */
#include "xlsx/xml_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xlsx/workbook.h"
#include "xlsx/zip_archive.h"
#include "xlsx_test_package.h"

using cp::xlsx::ByteSource;
using cp::xlsx::StringSource;
using cp::xlsx::XmlScanner;
using Event = XmlScanner::Event;

namespace {

// Hands out its data a few bytes at a time, so every token crosses chunk edges.
class TrickleSource : public ByteSource {
 public:
  TrickleSource(std::string data, size_t step) : data_(std::move(data)), step_(step) {}
  size_t read(char* dst, size_t capacity) override {
    // At most step bytes per call, and zero once the data is used up, which readers take as the
    // end.
    size_t n = std::min({capacity, step_, data_.size() - pos_});
    std::memcpy(dst, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t step_;
  size_t pos_ = 0;
};

// Every event as a line of text, attributes r/s/t included.
std::string trace(ByteSource& src) {
  XmlScanner x(src);
  std::string out;
  for (;;) {
    Event e = x.next();
    switch (e) {
      case Event::Start:
        out += "<" + std::string(x.name());
        // Only these three attributes are looked up, in this order, so the trace lists them as r,
        // s, t whatever their source order; in the expected trace A1's t moves after s.
        for (const char* a : {"r", "s", "t"}) {
          bool found = false;
          std::string v(x.attr(a, &found));
          if (found) out += std::string(" ") + a + "=" + v;
        }
        out += ">";
        break;
      case Event::End: out += "</" + std::string(x.name()) + ">"; break;
      case Event::Text: out += "[" + std::string(x.text()) + "]"; break;
      case Event::Eof: return out;
      // The '!' marks where the error text starts; the refusal test looks for its message only
      // after it.
      case Event::Error: return out + "!" + x.error();
    }
  }
}

std::string traceWhole(const std::string& xml) {
  StringSource s(xml);
  return trace(s);
}

}  // namespace

TEST(XlsxXmlScanner, SameEventsWhateverTheChunkSize) {
  std::string xml =
      "<?xml version=\"1.0\"?>\r\n<!-- a comment with <tags> -->"
      "<x:worksheet xmlns:x=\"urn:x\"><x:sheetData>"
      "<row r=\"1\"><c r=\"A1\" t='s' s=\"a&gt;b\"><v>12</v></c><c r=\"B1\"/></row>"
      "<row r=\"2\"><c t=\"inlineStr\"><is><t>a &amp; b &#x4E2D;&#25991; &lt;&quot;&apos;&gt;</t></is></c></row>"
      "<?pi stuff?><row><c><v><![CDATA[<raw> & ]]></v></c></row>"
      "<row><c><v>line\r\nbreak</v></c></row>"
      "</x:sheetData></x:worksheet>\n";
  // The whole-string trace is checked once against the literal and then serves as the reference
  // for every chunk size.
  std::string expected = traceWhole(xml);
  // Element prefixes are dropped, references decoded, CDATA given as plain text and CRLF turned
  // into LF. The declaration, comment, processing instruction and whitespace outside the root give
  // no events.
  EXPECT_EQ(expected,
            "<worksheet><sheetData><row r=1><c r=A1 s=a>b t=s><v>[12]</v></c><c r=B1></c></row>"
            "<row r=2><c t=inlineStr><is><t>[a & b 中文 <\"'>]</t></is></c></row>"
            "<row><c><v>[<raw> & ]</v></c></row><row><c><v>[line\nbreak]</v></c></row></sheetData></worksheet>");
  for (size_t step : {1, 2, 3, 7, 64}) {
    TrickleSource src(xml, step);
    EXPECT_EQ(trace(src), expected) << "step " << step;
  }
}

TEST(XlsxXmlScanner, TokensLargerThanTheBufferGrowIt) {
  // A megabyte of text and a 300000-byte attribute, meant to exceed the scanner's buffer so it
  // must grow instead of failing or splitting them.
  std::string big(1 << 20, 'x');
  std::string xml = "<a><b v=\"" + std::string(300000, 'y') + "\">" + big + "</b></a>";
  StringSource src(xml);
  XmlScanner x(src);
  ASSERT_EQ(x.next(), Event::Start);
  ASSERT_EQ(x.next(), Event::Start);
  EXPECT_EQ(x.attr("v").size(), 300000u);
  ASSERT_EQ(x.next(), Event::Text);
  EXPECT_EQ(x.text().size(), big.size());
  EXPECT_EQ(x.next(), Event::End);
  EXPECT_EQ(x.next(), Event::End);
  EXPECT_EQ(x.next(), Event::Eof);
}

TEST(XlsxXmlScanner, RefusesWhatIsNotWellFormedOrDeclaresADtd) {
  // Each document is paired with a fragment its error must contain; &e; is refused both with a DTD
  // declaring it and without one.
  const std::pair<const char*, const char*> cases[] = {
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "DTD"},
      {"<a>&e;</a>", "实体"},
      {"<a>&#0;</a>", "字符引用"},
      {"<a>&#xD800;</a>", "字符引用"},
      {"<a><b></a></b>", "不匹配"},
      {"<a><b>", "不完整"},
      {"<a></a><b></b>", "多个根元素"},
      {"text<a/>", "格式错误"},
      {"", "没有根元素"},
      {"<a b=\"1\"c=\"2\"/>", "格式错误"},
      {"<a b=1/>", "格式错误"},
      {"<a b=\"<\"/>", "格式错误"},
      {"<a><!-- never closed </a>", "不完整"},
  };
  for (auto [xml, why] : cases) {
    std::string t = traceWhole(xml);
    size_t bang = t.find('!');
    ASSERT_NE(bang, std::string::npos) << xml << " gave " << t;
    EXPECT_NE(t.find(why, bang), std::string::npos) << xml << " gave " << t;
  }
}

// Columns and rows come back zero-based: A1 is 0,0 and XFD1048576 is 16383,1048575. One past
// either limit, row 0, digits first, no row or trailing text is rejected, while lower-case letters
// are accepted.
TEST(XlsxXmlScanner, CellReferences) {
  const struct {
    const char* ref;
    bool ok;
    std::uint32_t col, row;
  } cases[] = {
      {"A1", true, 0, 0},    {"Z9", true, 25, 8},       {"AA10", true, 26, 9}, {"XFD1048576", true, 16383, 1048575},
      {"XFE1", false, 0, 0}, {"A1048577", false, 0, 0}, {"A0", false, 0, 0},   {"1A", false, 0, 0},
      {"A", false, 0, 0},    {"A1x", false, 0, 0},      {"b2", true, 1, 1},
  };
  for (const auto& c : cases) {
    std::uint32_t col = 99, row = 99;
    EXPECT_EQ(cp::xlsx::parseCellRef(c.ref, col, row), c.ok) << c.ref;
    if (c.ok) {
      EXPECT_EQ(col, c.col) << c.ref;
      EXPECT_EQ(row, c.row) << c.ref;
    }
  }
}

TEST(XlsxZipArchive, PartsAreCappedAndChecked) {
  std::string dir = ::testing::TempDir();
  std::string path = dir + "/cp-zip-cap.zip";
  // Eight megabytes of zeros deflate to a small body, so the cap below applies to the uncompressed
  // size.
  std::string zeros(8 << 20, '\0');
  cp::testing::writeFile(path, cp::testing::zipBytes({{"big.xml", zeros}, {"Stored.XML", "plain", false}}));
  auto zip = cp::xlsx::ZipArchive::open(path);
  ASSERT_TRUE(zip.ok()) << zip.error();
  // Names compare without regard to case.
  const auto* stored = (*zip)->find("stored.xml");
  ASSERT_NE(stored, nullptr);
  auto text = (*zip)->readEntry(*stored, 100);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "plain");

  const auto* big = (*zip)->find("big.xml");
  ASSERT_NE(big, nullptr);
  // A limit below the part's size fails with a message containing the expected fragment, while a
  // limit above it returns the whole part.
  auto capped = (*zip)->readEntry(*big, 1 << 20);
  ASSERT_FALSE(capped.ok());
  EXPECT_NE(capped.error().find("过大"), std::string::npos) << capped.error();
  auto whole = (*zip)->readEntry(*big, 16 << 20);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->size(), zeros.size());
  std::remove(path.c_str());
}

// With a budget, what the scanner holds for a document (its buffer, the
// names of the open elements, decoded text) is counted in it, so deep
// nesting, a huge token or a long run of references fail once the budget
// is spent; everything is given back when the scanner goes.
TEST(XlsxXmlScanner, MemoryIsCountedInTheBudget) {
  auto repeated = [](std::string_view unit, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  // fits says whether scanning should reach Eof. Unclosed nesting keeps 300000 open names at once;
  // its closed copy, the big token and the run of references are each tried in a small and a
  // larger budget.
  const struct {
    const char* name;
    std::string xml;
    std::uint64_t budget;
    bool fits;
  } cases[] = {
      {"deep nesting", "<r>" + repeated("<a>", 300000), 2u << 20, false},
      {"the same nesting closed, in a larger budget",
       "<r>" + repeated("<a>", 300000) + repeated("</a>", 300000) + "</r>", 16u << 20, true},
      {"a long name, nested", "<r>" + repeated("<" + std::string(1000, 'n') + ">", 3000), 2u << 20, false},
      {"a token larger than the budget", "<r>" + std::string(3u << 20, 'x') + "</r>", 2u << 20, false},
      {"the same token in a larger budget", "<r>" + std::string(3u << 20, 'x') + "</r>", 16u << 20, true},
      {"a long run of references", "<r>" + repeated("&amp;", 400000) + "</r>", 3u << 20, false},
      {"the same run in a larger budget", "<r>" + repeated("&amp;", 400000) + "</r>", 16u << 20, true},
  };
  for (const auto& c : cases) {
    cp::xlsx::MemoryBudget budget(c.budget);
    {
      StringSource src(c.xml);
      XmlScanner x(src, &budget);
      Event e;
      while ((e = x.next()) != Event::Eof && e != Event::Error) {
      }
      // The loop stops at the first Error, so a spent budget ends the scan.
      EXPECT_EQ(e == Event::Eof, c.fits) << c.name << ": " << x.error();
      if (!c.fits) {
        EXPECT_EQ(x.error(), cp::xlsx::MemoryBudget::kExceededMessage) << c.name;
      }
      EXPECT_EQ(budget.exceeded(), !c.fits) << c.name;
      // The peak stays above zero even after a failure, showing the scanner charged the budget.
      EXPECT_GT(budget.peak(), 0u) << c.name;
    }
    EXPECT_EQ(budget.used(), 0u) << c.name;
  }
}
