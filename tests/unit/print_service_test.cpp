#include "services/print_service.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "assembly/program.h"
#include "bridge/method_table.h"
#include "core/utf8_path.h"
#include "fake_desktop.h"
#include "xlsx/workbook.h"
#include "xlsx_test_package.h"

namespace fs = std::filesystem;
using cp::ExcelData;
using cp::testing::WorkbookParts;
using cp::testing::writeFile;
using cp::testing::zipBytes;
using Rows = std::vector<std::vector<std::string>>;

namespace {

using cp::test::FakeDesktop;

class ImportExcelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("cp-import-" + std::to_string(rd()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  cp::Result<std::optional<ExcelData>> import(const std::string& path,
                                              std::uint64_t budget = cp::xlsx::MemoryBudget::kDefaultLimit) {
    desktop_.answer = path;
    cp::PrintService service(desktop_, budget);
    return service.ImportExcel();
  }

  // Imports and expects a table.
  ExcelData table(const std::string& path) {
    auto r = import(path);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (!r.ok() || !r->has_value()) return {};
    return **r;
  }

  std::string write(const std::string& name, const WorkbookParts& parts) {
    std::string path = cp::storage::fromPath(dir_ / cp::storage::toPath(name));
    writeFile(path, zipBytes(parts.parts()));
    return path;
  }

  std::string writeSheet(const std::string& sheetData, const std::string& after = "") {
    WorkbookParts p;
    p.sheet = WorkbookParts::sheetXml(sheetData, after);
    return write("sheet.xlsx", p);
  }

  fs::path dir_;
  FakeDesktop desktop_;
};

}  // namespace

TEST_F(ImportExcelTest, AsksForOneExcelFileAndPassesOnCancelAndDialogErrors) {
  auto cancelled = import("");
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled->has_value());
  ASSERT_EQ(desktop_.opened.size(), 1u);
  ASSERT_EQ(desktop_.opened[0].filters.size(), 5u);
  EXPECT_EQ(desktop_.opened[0].filters[0].pattern, "*.xlsx;*.xls;*.csv;*.tsv;*.txt");
  EXPECT_EQ(desktop_.opened[0].filters[1].label, "Excel 文件");
  EXPECT_EQ(desktop_.opened[0].filters[1].pattern, "*.xlsx;*.xls");
  EXPECT_TRUE(desktop_.opened[0].canCreateDirectories);

  desktop_.answer = cp::fail("无法显示对话框");
  cp::PrintService service(desktop_);
  auto failed = service.ImportExcel();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "无法显示对话框");
}

// A workbook as an operator's spreadsheet program would write it, through
// libxlsxwriter: shared strings, number formats, dates, a formula with its
// cached result, booleans, merged cells, empty rows and cells.
TEST_F(ImportExcelTest, ReadsTheFirstSheetAsTheTextASpreadsheetShows) {
  // Written under a plain name and then renamed: libxlsxwriter opens files
  // by narrow name, which on Windows is not UTF-8.
  std::string written = (dir_ / "written.xlsx").string();
  std::string path = cp::storage::fromPath(dir_ / cp::storage::toPath("名单.xlsx"));
  lxw_workbook* wb = workbook_new(written.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "名单");
  workbook_add_worksheet(wb, "其他");
  lxw_format* isoDate = workbook_add_format(wb);
  format_set_num_format(isoDate, "yyyy-mm-dd");
  lxw_format* cnDate = workbook_add_format(wb);
  format_set_num_format(cnDate, "yyyy年m月d日");
  lxw_format* twoDec = workbook_add_format(wb);
  format_set_num_format(twoDec, "0.00");
  lxw_format* thousands = workbook_add_format(wb);
  format_set_num_format(thousands, "#,##0");
  lxw_format* percent = workbook_add_format(wb);
  format_set_num_format(percent, "0%");
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);

  const char* headers[] = {"姓名", "日期", "生日", "成绩", "奖金", "完成率", "合计", "通过", "备注"};
  for (lxw_col_t c = 0; c < 9; ++c) worksheet_write_string(ws, 0, c, headers[c], bold);
  worksheet_write_blank(ws, 0, 12, bold);  // a styled empty cell does not widen the table
  worksheet_write_string(ws, 1, 0, " 张三\u3000", nullptr);
  lxw_datetime d1 = {2024, 1, 5, 0, 0, 0};
  worksheet_write_datetime(ws, 1, 1, &d1, isoDate);
  lxw_datetime d2 = {2010, 3, 8, 0, 0, 0};
  worksheet_write_datetime(ws, 1, 2, &d2, cnDate);
  worksheet_write_number(ws, 1, 3, 95.5, twoDec);
  worksheet_write_number(ws, 1, 4, 12345, thousands);
  worksheet_write_number(ws, 1, 5, 0.875, percent);
  worksheet_write_formula_num(ws, 1, 6, "=D2*2", nullptr, 191);
  worksheet_write_boolean(ws, 1, 7, 1, nullptr);
  worksheet_write_string(ws, 1, 8, "\u3000 ", nullptr);
  // Row 3 stays empty.
  worksheet_write_string(ws, 3, 0, "李四", nullptr);
  worksheet_write_number(ws, 3, 3, 60, twoDec);
  worksheet_merge_range(ws, 4, 1, 4, 2, "合并", nullptr);
  worksheet_write_string(ws, 5, 0, "王五", nullptr);
  worksheet_write_boolean(ws, 5, 7, 0, nullptr);
  worksheet_write_string(ws, 5, 10, "多余", nullptr);  // beyond the header: cut
  worksheet_write_blank(ws, 9, 0, bold);               // formatting only: no row
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  fs::rename(written, cp::storage::toPath(path));

  ExcelData t = table(path);
  EXPECT_EQ(t.fileName, "名单.xlsx");
  EXPECT_EQ(t.headers,
            (std::vector<std::string>{"姓名", "日期", "生日", "成绩", "奖金", "完成率", "合计", "通过", "备注"}));
  std::vector<std::string> empty(9);
  Rows expected = {
      {"张三", "2024-01-05", "2010年3月8日", "95.50", "12,345", "88%", "191", "TRUE", ""},
      empty,
      {"李四", "", "", "60.00", "", "", "", "", ""},
      {"", "合并", "", "", "", "", "", "", ""},
      {"王五", "", "", "", "", "", "", "FALSE", ""},
  };
  EXPECT_EQ(t.rows, expected);
}

TEST_F(ImportExcelTest, WidthComesFromTheHeaderRowAndRowsArePaddedOrCut) {
  // Header "姓名", empty, "名次", then styled empty cells; rows longer and
  // shorter than it; an empty row between data rows and one after them.
  std::string path = writeSheet(
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>姓名</t></is></c><c r="C1" t="inlineStr"><is><t> 名次 </t></is></c><c r="D1" s="0"/></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>甲</t></is></c><c r="B2"><v>1</v></c><c r="C2"><v>2</v></c><c r="D2"><v>3</v></c></row>)"
      R"(<row r="3"><c r="A3" t="inlineStr"><is><t>乙</t></is></c></row>)"
      R"(<row r="4" ht="20" customHeight="1"/>)"
      R"(<row r="5"><c r="B5" t="inlineStr"><is><t>丙</t></is></c></row>)"
      R"(<row r="7"><c r="A7" s="0"/></row>)");
  ExcelData t = table(path);
  EXPECT_EQ(t.headers, (std::vector<std::string>{"姓名", "", "名次"}));
  EXPECT_EQ(t.rows, (Rows{{"甲", "1", "2"}, {"乙", "", ""}, {"", "", ""}, {"", "丙", ""}}));
}

TEST_F(ImportExcelTest, HeaderOnlyAndEmptyFirstRow) {
  ExcelData headerOnly = table(writeSheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>姓名</t></is></c></row>)"));
  EXPECT_EQ(headerOnly.headers, (std::vector<std::string>{"姓名"}));
  EXPECT_TRUE(headerOnly.rows.empty());

  ExcelData noHeader = table(writeSheet(R"(<row r="3"><c r="A3"><v>1</v></c><c r="B3"><v>2</v></c></row>)"));
  EXPECT_TRUE(noHeader.headers.empty());
  EXPECT_EQ(noHeader.rows, (Rows{{}, {}}));
}

TEST_F(ImportExcelTest, CellKindsAndStringForms) {
  WorkbookParts p;
  p.sharedStrings =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3">)"
      R"(<si><t>共享</t></si>)"
      R"(<si><r><rPr><b/></rPr><t>富</t></r><r><t xml:space="preserve">文本 </t></r><rPh sb="0" eb="1"><t>フ</t></rPh></si>)"
      R"(<si><t>行一_x000D_
行二 &amp; &lt;三&gt;</t></si></sst>)";
  p.styles =
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="2">)"
      R"(<numFmt numFmtId="164" formatCode="&quot;第&quot;0&quot;名&quot;"/><numFmt numFmtId="165" formatCode="[$-804]yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot; aaaa"/>)"
      R"(</numFmts><cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="14"/></cellXfs></styleSheet>)";
  p.sheet = WorkbookParts::sheetXml(
      R"(<row><c t="s"><v>0</v></c><c t="s"><v>1</v></c><c t="s"><v>2</v></c><c t="inlineStr"><is><t>内联</t></is></c>)"
      R"(<c t="str"><f>A1&amp;"x"</f><v>公式文本</v></c><c t="e"><f>1/0</f><v>#DIV/0!</v></c><c t="b"><v>0</v></c>)"
      R"(<c><f>NOW()</f></c><c s="1"><v>3</v></c><c s="2"><v>45292</v></c><c s="3" t="d"><v>2024-02-29T00:00:00</v></c>)"
      R"(<c s="99"><v>0.1</v></c><c><v>1E-3</v></c></row>)"
      R"(<row><c><v>1</v></c></row>)");
  ExcelData t = table(write("kinds.xlsx", p));
  EXPECT_EQ(t.headers,
            (std::vector<std::string>{"共享", "富文本", "行一\r\n行二 & <三>", "内联", "公式文本", "#DIV/0!", "FALSE",
                                      "", "第3名", "2024年1月1日 星期一", "2024/2/29", "0.1", "0.001"}));
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].size(), 13u);
}

// A number that comes again under the same style is not rendered again;
// what shows must not depend on that: the same value under another style,
// a style whose values never repeat, and one that shares a column with it.
TEST_F(ImportExcelTest, RepeatedNumbersShowAsTheirStyleSays) {
  WorkbookParts p;
  p.styles = R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1">)"
             R"(<numFmt numFmtId="164" formatCode="0.00;[Red]&quot;负&quot;0.0"/></numFmts>)"
             R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>)";
  const cp::xlsx::NumberFormat general, date(cp::xlsx::builtinFormatCode(14)), custom("0.00;[Red]\"负\"0.0");
  auto shown = [](const cp::xlsx::NumberFormat& f, double v) {
    std::string out;
    f.format(v, false, out);
    return out;
  };
  std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c><c r="B1" t="inlineStr"><is><t>b</t>)"
                     R"(</is></c><c r="C1" t="inlineStr"><is><t>c</t></is></c></row>)";
  Rows expected;
  for (int r = 2; r < 12000; ++r) {
    std::string n = std::to_string(r);
    double repeating = 45000 + r % 5 - (r % 3 == 0 ? 0.5 : 0);
    double distinct = r % 2 ? r / 8.0 : -r / 8.0;
    // Column C: values that never repeat (the style stops keeping them), then ones that do.
    double c = r < 6000 ? distinct : r % 4;
    std::string cText = std::to_string(c);
    std::string v = std::to_string(repeating);
    rows += R"(<row r=")" + n + R"("><c r="A)" + n + R"(" s="1"><v>)" + v + R"(</v></c><c r="B)" + n + R"("><v>)" + v +
            R"(</v></c><c r="C)" + n + R"(" s="2"><v>)" + cText + "</v></c></row>";
    expected.push_back({shown(date, repeating), shown(general, repeating), shown(custom, c)});
  }
  p.sheet = WorkbookParts::sheetXml(rows);
  ExcelData t = table(write("repeats.xlsx", p));
  ASSERT_EQ(t.rows.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(t.rows[i], expected[i]) << "row " << i + 2;
  EXPECT_EQ(t.rows[0][0], "2023/3/17");
  EXPECT_EQ(t.rows[1][2], "0.38");
  EXPECT_EQ(t.rows.back()[2], "3.00");
}

TEST_F(ImportExcelTest, The1904DateSystemAndPrefixedElements) {
  WorkbookParts p;
  p.workbook =
      R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:workbookPr date1904="1"/>)"
      R"(<x:sheets><x:sheet name="A" sheetId="1" r:id="rId1"/></x:sheets></x:workbook>)";
  p.styles =
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)";
  p.sheet = R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
            R"(<x:row r="1"><x:c r="A1" s="1"><x:v>43830</x:v></x:c></x:row></x:sheetData></x:worksheet>)";
  EXPECT_EQ(table(write("1904.xlsx", p)).headers, (std::vector<std::string>{"2024/1/1"}));
}

TEST_F(ImportExcelTest, TheFirstSheetIsReadEvenWhenHidden) {
  std::string path = (dir_ / "hidden.xlsx").string();
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* first = workbook_add_worksheet(wb, "隐藏");
  lxw_worksheet* second = workbook_add_worksheet(wb, "可见");
  worksheet_write_string(first, 0, 0, "隐藏表", nullptr);
  worksheet_write_string(second, 0, 0, "可见表", nullptr);
  worksheet_activate(second);
  worksheet_hide(first);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  EXPECT_EQ(table(path).headers, (std::vector<std::string>{"隐藏表"}));
}

TEST_F(ImportExcelTest, MergedAreasKeepOnlyTheirTopLeftValue) {
  // C1 lies in the merged area, so it holds no value and the table is two wide.
  std::string path =
      writeSheet(R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><v>3</v></c></row>)"
                 R"(<row r="2"><c r="A2"><v>4</v></c><c r="B2"><v>5</v></c><c r="C2"><v>6</v></c></row>)",
                 R"(<mergeCells count="1"><mergeCell ref="B1:C2"/></mergeCells>)");
  ExcelData t = table(path);
  EXPECT_EQ(t.headers, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(t.rows, (Rows{{"4", ""}}));
}

// What counts as a value for the table's width (the header's last cell with
// one) and for its length (the last row with one): a cell whose text is
// empty does not, nor does a cell that a merged area covers; a cell of
// spaces does, and so does a value beyond the header's width.
TEST_F(ImportExcelTest, EmptyTextsAndMergedCellsTakeNoRoom) {
  const std::string inlineEmpty = R"(t="inlineStr"><is><t></t></is></c>)";
  const std::string sharedEmpty = R"(t="s"><v>1</v></c>)";  // shared string 1 is ""
  struct Case {
    const char* name;
    std::string sheetData;
    std::string after;
    std::vector<std::string> headers;
    Rows rows;
  };
  const std::string header = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>2</v></c>)";
  const Case cases[] = {
      {"empty texts after the header",
       header + R"(<c r="C1" )" + sharedEmpty + R"(<c r="D1" )" + inlineEmpty +
           "</row>"
           R"(<row r="2"><c r="A2"><v>1</v></c></row>)",
       "",
       {"甲", "2"},
       {{"1", ""}}},
      {"a formula without a stored result after the header",
       header + R"(<c r="C1"><f>A1</f></c></row><row r="2"><c r="A2"><v>1</v></c></row>)",
       "",
       {"甲", "2"},
       {{"1", ""}}},
      {"trailing rows of empty texts",
       header +
           R"(</row><row r="2"><c r="A2"><v>1</v></c></row>)"
           R"(<row r="3"><c r="A3" )" +
           sharedEmpty + R"(</row><row r="5"><c r="B5" )" + inlineEmpty + "</row>",
       "",
       {"甲", "2"},
       {{"1", ""}}},
      {"an empty-text row between data rows",
       header + R"(</row><row r="2"><c r="A2" )" + sharedEmpty + R"(</row><row r="3"><c r="A3"><v>3</v></c></row>)",
       "",
       {"甲", "2"},
       {{"", ""}, {"3", ""}}},
      {"a row of spaces at the end",
       header + R"(</row><row r="2"><c r="B2" t="inlineStr"><is><t> </t></is></c></row>)",
       "",
       {"甲", "2"},
       {{"", ""}}},
      {"a value beyond the header's width at the end",
       header + R"(</row><row r="2"><c r="E2"><v>5</v></c></row>)",
       "",
       {"甲", "2"},
       {{"", ""}}},
      {"a merged area over the header's end",
       header + R"(<c r="C1"><v>3</v></c><c r="D1"><v>4</v></c></row>)"
                R"(<row r="2"><c r="D2"><v>1</v></c></row>)",
       R"(<mergeCells count="1"><mergeCell ref="B1:D1"/></mergeCells>)",
       {"甲", "2"},
       {{"", ""}}},
      {"a merged area over the last rows",
       header + R"(</row><row r="2"><c r="A2"><v>1</v></c><c r="B2"><v>2</v></c></row>)"
                R"(<row r="3"><c r="B3"><v>3</v></c></row><row r="4"><c r="E4"><v>4</v></c></row>)",
       R"(<mergeCells count="1"><mergeCell ref="A2:E4"/></mergeCells>)",
       {"甲", "2"},
       {{"1", ""}}},
      {"a header of spaces keeps its width",
       R"(<row r="1"><c r="A1" t="inlineStr"><is><t>甲</t></is></c>)"
       R"(<c r="B1" t="inlineStr"><is><t>  </t></is></c></row>)",
       "",
       {"甲", ""},
       {}},
  };
  for (const Case& c : cases) {
    WorkbookParts p;
    p.sharedStrings = R"(<sst><si><t>甲</t></si><si><t></t></si></sst>)";
    p.sheet = WorkbookParts::sheetXml(c.sheetData, c.after);
    ExcelData t = table(write("empty.xlsx", p));
    EXPECT_EQ(t.headers, c.headers) << c.name;
    EXPECT_EQ(t.rows, c.rows) << c.name;
  }

  // Nothing is left when the merged areas take every value.
  auto e = import(writeSheet(R"(<row r="1"><c r="B1"><v>1</v></c></row><row r="2"><c r="B2"><v>2</v></c></row>)",
                             R"(<mergeCells count="1"><mergeCell ref="A1:B2"/></mergeCells>)"));
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "Excel 文件为空");
}

// Cells stand where their reference puts them, in whatever order the row
// lists them; cells without a reference follow the one before.
TEST_F(ImportExcelTest, CellsArePlacedByTheirReference) {
  struct Case {
    const char* name;
    std::string row2;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"reversed", R"(<c r="C2"><v>3</v></c><c r="B2"><v>2</v></c><c r="A2"><v>1</v></c>)", {"1", "2", "3"}},
      {"shuffled", R"(<c r="B2"><v>2</v></c><c r="C2"><v>3</v></c><c r="A2"><v>1</v></c>)", {"1", "2", "3"}},
      {"a gap filled later", R"(<c r="C2"><v>3</v></c><c r="A2"><v>1</v></c>)", {"1", "", "3"}},
      {"unreferenced after an earlier one",
       R"(<c r="B2"><v>2</v></c><c><v>3</v></c><c r="A2"><v>1</v></c>)",
       {"1", "2", "3"}},
      {"references and types in character references",
       R"(<c r="&#67;2"><v>3</v></c><c r="A&#x32;" t="&#x62;"><v>1</v></c>)",
       {"TRUE", "", "3"}},
  };
  for (const Case& c : cases) {
    ExcelData t =
        table(writeSheet(R"(<row r="1"><c r="C1"><v>9</v></c><c r="A1"><v>7</v></c><c r="B1"><v>8</v></c></row>)"
                         R"(<row r="2">)" +
                         c.row2 + "</row>"));
    EXPECT_EQ(t.headers, (std::vector<std::string>{"7", "8", "9"})) << c.name;
    EXPECT_EQ(t.rows, (Rows{c.expected})) << c.name;
  }
}

// The <dimension> a sheet declares only reserves room: a claim of a million
// rows, or of fewer rows than there are, changes nothing in the table.
TEST_F(ImportExcelTest, TheDeclaredExtentIsOnlyAHint) {
  const std::string rows = R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>)"
                           R"(<row r="4"><c r="A4"><v>4</v></c></row>)";
  for (std::string ref : {"A1:XFD1048576", "A1", "A1:A4", "nonsense"}) {
    WorkbookParts p;
    p.sheet =
        R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<dimension ref=")" +
        ref + R"("/><sheetData>)" + rows + "</sheetData></worksheet>";
    ExcelData t = table(write("dim.xlsx", p));
    EXPECT_EQ(t.headers, (std::vector<std::string>{"1"})) << ref;
    EXPECT_EQ(t.rows, (Rows{{"2"}, {""}, {"4"}})) << ref;
  }
}

TEST_F(ImportExcelTest, FileNameIsThePartAfterTheLastSeparator) {
  WorkbookParts p;
  p.sheet = WorkbookParts::sheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  // On Linux a backslash is an ordinary file-name character, which lets the
  // test see that it counts as a separator too; on Windows it names a folder.
  fs::create_directories(dir_ / "a");
  std::string backslashed = write("a\\b.xlsx", p);
  EXPECT_EQ(table(backslashed).fileName, "b.xlsx");

  write("plain.xlsx", p);
  fs::path before = fs::current_path();
  fs::current_path(dir_);
  ExcelData bare = table("plain.xlsx");
  fs::current_path(before);
  EXPECT_EQ(bare.fileName, "plain.xlsx");
}

TEST_F(ImportExcelTest, AWorkbookWrittenByLibreOffice) {
  ExcelData t = table(std::string(CP_FIXTURES_DIR) + "/xlsx/libreoffice.xlsx");
  EXPECT_EQ(t.fileName, "libreoffice.xlsx");
  EXPECT_EQ(t.headers, (std::vector<std::string>{"姓名", "日期", "成绩", "完成率", "通过", "合计"}));
  EXPECT_EQ(t.rows, (Rows{{"张三", "2024-01-05", "95.5", "87.50%", "TRUE", "=C2*2"},
                          {"李四", "2023-12-31", "60", "100.00%", "FALSE", "=C3*2"},
                          {"", "", "", "", "", ""},
                          {"王五", "2024-02-29", "-3.25", "5.00%", "TRUE", "=C5*2"}}));
}

TEST_F(ImportExcelTest, SheetlessAndValuelessWorkbooks) {
  WorkbookParts noSheets;
  noSheets.workbook =
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>)";
  auto r = import(write("nosheets.xlsx", noSheets));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Excel 文件没有工作表");

  auto e = import(writeSheet(R"(<row r="1"><c r="A1" s="0"/></row><row r="2"/>)"));
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "Excel 文件为空");
}

TEST_F(ImportExcelTest, BadFilesFailWithTheirMessage) {
  const std::string cannotOpen = "无法打开 Excel 文件：";
  const std::string cannotRead = "读取 Excel 失败：";
  WorkbookParts good;
  good.sheet = WorkbookParts::sheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  std::string goodZip = zipBytes(good.parts());

  struct Case {
    std::string name;
    std::string bytes;
    std::string prefix;
    std::string mentions;  // a word the reason must contain
  };
  std::vector<Case> cases;
  // Text named as a workbook is read as one (a text file named .csv is a table: TextFilesFillTheSameTable).
  cases.push_back({"text.xlsx", "姓名,名次\n张三,1\n", cannotOpen, "zip"});
  // A damaged package says what the operator can do about it, not what the zip reader found.
  const std::string damaged = "文件已损坏或不完整，请在 Excel 中打开后另存一份再导入";
  cases.push_back({"truncated.xlsx", goodZip.substr(0, goodZip.size() / 2), cannotOpen + damaged, ""});
  // Excel's owner file beside a workbook it has open: the operator picked the wrong one.
  const std::string lockFile = "这是 Excel 打开文件时生成的临时文件，请选择原文件";
  cases.push_back({"~$名单.xlsx", "张三" + std::string(160, ' '), lockFile, ""});
  cases.push_back({"~$empty.xlsx", "", lockFile, ""});
  {
    std::string xls;
    std::ifstream f(std::string(CP_FIXTURES_DIR) + "/xlsx/old_format.xls", std::ios::binary);
    xls.assign(std::istreambuf_iterator<char>(f), {});
    ASSERT_FALSE(xls.empty());
    cases.push_back({"old.xlsx", xls, cannotOpen, ".xls"});
  }
  {
    // The container of a password-protected workbook: a compound file with
    // an "EncryptedPackage" stream.
    std::string cfb("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    cfb.resize(1024, '\0');
    for (char c : std::string("EncryptedPackage")) cfb += std::string{c, '\0'};
    cfb.resize(4096, '\0');
    cases.push_back({"encrypted", cfb, cannotOpen, "密码"});
  }
  {
    auto parts = good.parts();
    for (auto& p : parts) p.flags = 1;  // zip-level encryption
    cases.push_back({"zipcrypto", zipBytes(parts), cannotOpen, "密码"});
  }
  cases.push_back({"nodoc", zipBytes({{"readme.txt", "hello"}}), cannotOpen, "工作簿"});
  {
    WorkbookParts p = good;
    p.rootRels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="../../etc/passwd"/>)"
        R"(</Relationships>)";
    cases.push_back({"escape", zipBytes(p.parts()), cannotOpen, "路径"});
  }
  {
    WorkbookParts p = good;
    p.workbook = "<workbook><sheets><sheet name='a' r:id='rId1'></sheets></workbook>";
    cases.push_back({"badworkbook", zipBytes(p.parts()), cannotOpen, "XML"});
  }
  {
    auto parts = good.parts();
    parts.pop_back();  // the sheet part
    cases.push_back({"nosheet", zipBytes(parts), cannotRead, "工作表"});
  }
  {
    WorkbookParts p = good;
    p.sheet = WorkbookParts::sheetXml(R"(<row r="1"><c r="A1"><v>1</c></v></row>)");
    cases.push_back({"mismatch", zipBytes(p.parts()), cannotRead, "XML"});
  }
  {
    WorkbookParts p = good;
    p.sheet = R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaaaaaaaa">]><worksheet><sheetData/></worksheet>)";
    cases.push_back({"dtd", zipBytes(p.parts()), cannotRead, "DTD"});
  }
  {
    WorkbookParts p = good;
    p.sheet = WorkbookParts::sheetXml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>&lol;</t></is></c></row>)");
    cases.push_back({"entity", zipBytes(p.parts()), cannotRead, "实体"});
  }
  {
    auto parts = good.parts();
    parts.back().corruptCrc = true;
    cases.push_back({"crc", zipBytes(parts), cannotRead + damaged, ""});
  }
  {
    // The same damage in a sheet large enough to be inflated on a thread of
    // its own: a wrong checksum, found only at its end, and more data than
    // the sheet's recorded size, found two thirds in.
    std::string rows;
    for (int r = 1; r <= 40000; ++r) {
      std::string n = std::to_string(r);
      rows +=
          R"(<row r=")" + n + R"("><c r="A)" + n + R"("><v>)" + std::to_string(r * 7919 % 100003) + "</v></c></row>";
    }
    auto parts = good.parts();
    parts.back().data = WorkbookParts::sheetXml(rows);
    parts.back().corruptCrc = true;
    cases.push_back({"crc-large", zipBytes(parts), cannotRead + damaged, ""});
    parts.back().corruptCrc = false;
    parts.back().declaredSize = static_cast<std::int64_t>(parts.back().data.size() * 2 / 3);
    ASSERT_GE(static_cast<std::uint64_t>(parts.back().declaredSize), cp::xlsx::Workbook::kReadAheadFrom);
    cases.push_back({"longer-large", zipBytes(parts), cannotRead + damaged, ""});
  }
  {
    // A bomb that lies about its size: the sheet says 300 bytes and inflates to 16 MB.
    auto parts = good.parts();
    parts.back().data = WorkbookParts::sheetXml("") + std::string(16 << 20, ' ');
    parts.back().declaredSize = 300;
    cases.push_back({"bomb", zipBytes(parts), cannotRead, "损坏"});
  }
  for (std::string index : {"18446744073709551615", "18446744073709551616", "2", "-1"}) {
    // Two shared strings; an index past them, one that wraps a 64-bit sum, one too large to read.
    WorkbookParts p = good;
    p.sharedStrings = R"(<sst><si><t>甲</t></si><si><t>乙</t></si></sst>)";
    p.sheet = WorkbookParts::sheetXml(R"(<row r="1"><c r="A1" t="s"><v>)" + index + "</v></c></row>");
    cases.push_back({"sharedindex" + index, zipBytes(p.parts()), cannotRead, "共享字符串"});
  }
  {
    // A few hundred bytes that describe a table of 16384 columns and a million rows.
    WorkbookParts p = good;
    p.sheet = WorkbookParts::sheetXml(
        R"(<row r="1"><c r="XFD1"><v>1</v></c></row><row r="1048576"><c r="A1048576"><v>1</v></c></row>)");
    cases.push_back({"hugetable", zipBytes(p.parts()), cannotRead, "过大"});
  }

  for (const Case& c : cases) {
    std::string path = (dir_ / c.name).string();
    writeFile(path, c.bytes);
    auto r = import(path);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << c.name << ": " << r.error();
    EXPECT_GE(r.error().size(), c.prefix.size()) << c.name;
    if (!c.mentions.empty()) {
      EXPECT_NE(r.error().find(c.mentions), std::string::npos) << c.name << ": " << r.error();
    }
  }
  auto missing = import((dir_ / "nowhere.xlsx").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind(cannotOpen, 0), 0u) << missing.error();
}

// Only a regular file is opened: a named pipe would keep the import waiting
// for a writer (and the page's import button disabled) for good.
TEST_F(ImportExcelTest, OnlyRegularFilesAreOpened) {
#ifdef _WIN32
  const std::pair<std::string, const char*> cases[] = {{dir_.string(), "文件夹"}, {"NUL", "不是普通文件"}};
#else
  std::string fifo = (dir_ / "pipe.xlsx").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, const char*> cases[] = {
      {fifo, "管道"}, {dir_.string(), "文件夹"}, {"/dev/null", "设备"}};
#endif
  for (const auto& [path, mentions] : cases) {
    auto pending = std::async(std::launch::async, [this, p = path] { return import(p); });
    if (pending.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
#ifndef _WIN32
      // Let the waiting open go, so the test can report instead of hanging.
      int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
#endif
      ADD_FAILURE() << path << ": the import waited on the file";
    }
    auto r = pending.get();
    ASSERT_FALSE(r.ok()) << path;
    // "无法打开 Excel 文件：" for a name of a workbook, "无法打开文件：" for any other.
    EXPECT_EQ(r.error().rfind("无法打开", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(mentions), std::string::npos) << path << ": " << r.error();
  }
}

namespace {

std::string repeated(std::string_view unit, size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

}  // namespace

// Workbooks of a few kilobytes that describe gigabytes, each refused as soon
// as what the import would hold passes its budget (here 16 MiB): the header
// row, the rows, the shared strings, the number formats' output, one cell's
// text, the open elements, the reply with its escapes. Their real-content
// counterparts of the same shape import.
TEST_F(ImportExcelTest, HostileWorkbooksRunIntoTheImportBudget) {
  constexpr std::uint64_t kBudget = 16u << 20;
  const std::string tooLarge = "读取 Excel 失败：工作表过大，超出了可以导入的范围";
  const std::string wideShared = "<row>" + repeated(R"(<c t="s"><v>0</v></c>)", 16384) + "</row>";
  auto withShared = [](std::string sharedXmlText, std::string sheetData) {
    WorkbookParts p;
    p.sharedStrings = "<sst><si><t>" + sharedXmlText + "</t></si></sst>";
    p.sheet = WorkbookParts::sheetXml(sheetData);
    return p;
  };
  struct Case {
    const char* name;
    WorkbookParts parts;
    bool refused;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"one long shared string under a wide header", withShared(std::string(48 << 10, 'x'), wideShared), true});
  cases.push_back({"one short shared string under a wide header", withShared("甲", wideShared), false});
  {
    WorkbookParts p;
    p.styles = R"(<styleSheet><numFmts count="1"><numFmt numFmtId="164" formatCode="&quot;)" +
               std::string(48 << 10, 'x') +
               R"(&quot;"/></numFmts><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)";
    p.sheet = WorkbookParts::sheetXml("<row>" + repeated(R"(<c s="1"><v>1</v></c>)", 16384) + "</row>");
    cases.push_back({"a number format of a long literal under a wide header", p, true});
  }
  {
    WorkbookParts p;
    p.sheet = WorkbookParts::sheetXml(R"(<row><c t="inlineStr"><is><t>)" +
                                      repeated(std::string(1017, 'x') + "<!---->", 20000) + "</t></is></c></row>");
    cases.push_back({"one cell's text in pieces between comments", p, true});
  }
  {
    WorkbookParts p = withShared("甲", R"(<row><c t="s"><v>0</v></c></row><row><c t="s"><v>1</v></c></row>)");
    p.sharedStrings = "<sst><si><t>甲</t></si>" + repeated("<si/>", 5'000'000) + "</sst>";
    cases.push_back({"millions of empty shared strings", p, true});
  }
  {
    WorkbookParts p;
    p.sheet = "<worksheet><sheetData>" + repeated("<a>", 2'000'000);
    cases.push_back({"elements nested two million deep", p, true});
  }
  cases.push_back(
      {"rows of characters the reply escapes", withShared(repeated("&lt;", 15), repeated(wideShared, 16)), true});
  cases.push_back(
      {"a sheet of real content",
       withShared("张三丰",
                  repeated("<row>" + repeated(R"(<c t="s"><v>0</v></c><c><v>95.5</v></c>)", 5) + "</row>", 3000)),
       false});

  for (const Case& c : cases) {
    auto r = import(write("hostile.xlsx", c.parts), kBudget);
    EXPECT_EQ(!r.ok(), c.refused) << c.name << (r.ok() ? "" : ": " + r.error());
    if (c.refused && !r.ok()) {
      EXPECT_EQ(r.error(), tooLarge) << c.name;
    }
  }
}

// Delimited text files fill the same table as workbooks; what a file is, is
// told by its content (a workbook named .csv is still read as one), and the
// page's reply says how a text file was read.
TEST_F(ImportExcelTest, TextFilesFillTheSameTable) {
  auto writeText = [&](const std::string& name, const std::string& bytes) {
    std::string path = cp::storage::fromPath(dir_ / cp::storage::toPath(name));
    writeFile(path, bytes);
    return path;
  };
  // 名次,姓名 / 1,张三 in GBK, with a row shorter and one longer than the header.
  const std::string gbk = "\xC3\xFB\xB4\xCE,\xD0\xD5\xC3\xFB\r\n1, \xD5\xC5\xC8\xFD \r\n2\r\n3,x,extra\r\n";
  ExcelData fromGbk = table(writeText("results.csv", gbk));
  EXPECT_EQ(fromGbk.fileName, "results.csv");
  EXPECT_EQ(fromGbk.headers, (std::vector<std::string>{"名次", "姓名"}));
  EXPECT_EQ(fromGbk.rows, (Rows{{"1", "张三"}, {"2", ""}, {"3", "x"}}));

  WorkbookParts p;
  p.sheet = WorkbookParts::sheetXml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>甲</t></is></c></row>)");
  std::string disguised = write("really-a-workbook.csv", p);
  EXPECT_EQ(table(disguised).headers, (std::vector<std::string>{"甲"}));

  struct Failure {
    const char* name;
    std::string bytes;
    std::string message;
  } failures[] = {
      {"empty.csv", "", "文件为空"},
      {"blank.txt", "\r\n \r\n", "文件为空"},
      {"program.csv", std::string("MZ\x90\0\x03\0\0\0", 8),
       "读取 CSV 文件失败：所选文件不是文本文件（含有二进制数据），请选择 CSV 或 Excel 文件"},
      {"cut.csv", "a,b\n\"open,1\n", "读取 CSV 文件失败：第 2 行的引号没有闭合，文件可能不完整"},
  };
  for (const auto& f : failures) {
    auto r = import(writeText(f.name, f.bytes));
    ASSERT_FALSE(r.ok()) << f.name;
    EXPECT_EQ(r.error(), f.message) << f.name;
  }
  // Too large for the budget: refused before the file is read whole.
  auto large = import(writeText("large.csv", std::string(4096, 'a')), 1024);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(), cp::xlsx::MemoryBudget::kExceededMessage);

  // The reply: the same table, and how the text was read; a workbook's has no such member.
  cp::assembly::Program program((dir_ / "data").string(), desktop_);
  const std::string call =
      R"({"id":)" + std::to_string(cp::bridge::methodId("main.PrintService.ImportExcel")) + R"(,"args":[]})";
  desktop_.answer = writeText("semi.txt",
                              "\xEF\xBB\xBF"
                              "a;b\n1;2\n");
  EXPECT_EQ(
      program.methods().call(call).body,
      R"js({"fileName":"semi.txt","headers":["a","b"],"rows":[["1","2"]],"textFile":{"encoding":"UTF-8 (BOM)","delimiter":";"}})js");
  desktop_.answer = disguised;
  EXPECT_EQ(program.methods().call(call).body.find("textFile"), std::string::npos);
}

// The page's ImportExcel goes through the method table, which gets the table
// already written as JSON while the sheet was read: byte for byte what
// json::encode makes of ImportExcel's table, with the same failures. The
// workbooks hold what changes rows after they were read (merged areas, a
// header with cells of spaces), rows cut and padded, texts the reply
// escapes, and a sheet large enough to be inflated on a second thread.
TEST_F(ImportExcelTest, ThePagesReplyIsTheTableAsJson) {
  auto text = [](const std::string& ref, const std::string& t) {
    return R"(<c r=")" + ref + R"(" t="inlineStr"><is><t xml:space="preserve">)" + t + "</t></is></c>";
  };
  const std::string header = R"(<row r="1">)" + text("A1", "姓名") + text("B1", " 单位 ") + text("C1", "x") + "</row>";
  std::string large = header;
  for (int r = 2; r < 30000; ++r) {
    std::string n = std::to_string(r);
    large += R"(<row r=")" + n + R"(">)" + text("A" + n, "张" + n) + R"(<c r="B)" + n + R"("><v>)" + n +
             R"(.5</v></c>)" + (r % 7 ? text("C" + n, "&lt;b&gt; &amp; \"q\"\t" + n) : "") + "</row>";
  }
  struct Case {
    const char* name;
    std::string sheetData;
    std::string after;
  };
  const Case cases[] = {
      {"rows cut and padded, an empty row between",
       header + R"(<row r="2">)" + text("A2", "甲") + text("E2", "多余") + R"(</row><row r="4">)" + text("B4", "乙") +
           "</row>",
       ""},
      {"texts the reply escapes",
       header + R"(<row r="2">)" + text("A2", "&lt;script&gt;&amp;") + text("B2", "\"\\ line\nbreak") +
           text("C2", "\xe2\x80\xa8 \x7f tab\t") + "</row>",
       ""},
      {"a merged area over the header's end", header + R"(<row r="2">)" + text("C2", "1") + "</row>",
       R"(<mergeCells count="1"><mergeCell ref="B1:C1"/></mergeCells>)"},
      {"a merged area over data rows and the last ones",
       header + R"(<row r="2">)" + text("A2", "1") + text("B2", "&lt;2&gt;\"") + R"(</row><row r="3">)" +
           text("B3", "3") + R"(</row><row r="4">)" + text("C4", "4") + "</row>",
       R"(<mergeCells count="2"><mergeCell ref="A2:B3"/><mergeCell ref="C3:C4"/></mergeCells>)"},
      {"a header of spaces at its end", R"(<row r="1">)" + text("A1", "甲") + text("B1", "\u3000 ") + "</row>", ""},
      {"an empty first row", R"(<row r="2">)" + text("A2", "甲") + "</row>", ""},
      {"a header alone", header, ""},
      {"a sheet inflated on a second thread", large, ""},
      {"no value at all", R"(<row r="1"><c r="A1" s="0"/></row>)", ""},
  };
  cp::assembly::Program program((dir_ / "data").string(), desktop_);
  const std::string call =
      R"({"id":)" + std::to_string(cp::bridge::methodId("main.PrintService.ImportExcel")) + R"(,"args":[]})";
  auto expectSame = [&](const std::string& name) {
    auto direct = cp::PrintService(desktop_).ImportExcel();
    cp::bridge::Reply reply = program.methods().call(call);
    if (direct.ok()) {
      EXPECT_EQ(reply.status, 200) << name;
      EXPECT_EQ(reply.body, cp::json::encode(*direct)) << name;
    } else {
      EXPECT_EQ(reply.status, 422) << name;
      EXPECT_EQ(reply.body, cp::bridge::failureReply("RuntimeError", direct.error()).body) << name;
    }
  };
  for (const Case& c : cases) {
    WorkbookParts p;
    p.sheet = WorkbookParts::sheetXml(c.sheetData, c.after);
    desktop_.answer = write("reply.xlsx", p);
    expectSame(c.name);
  }
  desktop_.answer = std::string(CP_FIXTURES_DIR) + "/xlsx/libreoffice.xlsx";
  expectSame("a workbook written by LibreOffice");
  desktop_.answer = (dir_ / "nowhere.xlsx").string();
  expectSame("a missing file");
  desktop_.answer = std::string();
  EXPECT_EQ(program.methods().call(call).body, "null");

  // Under a small budget: the same refusals, and the same table where it fits.
  WorkbookParts escapes;
  escapes.sharedStrings = "<sst><si><t>" + std::string(60, '<') + "</t></si></sst>";
  std::string cells;
  for (int i = 0; i < 16384; ++i) cells += R"(<c t="s"><v>0</v></c>)";
  escapes.sheet = WorkbookParts::sheetXml("<row>" + cells + "</row><row>" + cells + "</row>");
  constexpr std::uint64_t kBudget = 16u << 20;
  for (const auto& [name, path] : {std::pair<const char*, std::string>{"the large sheet", ""},
                                   {"texts that escape sixfold", write("escapes.xlsx", escapes)}}) {
    std::string file = path;
    if (file.empty()) {
      WorkbookParts p;
      p.sheet = WorkbookParts::sheetXml(large);
      file = write("large.xlsx", p);
    }
    desktop_.answer = file;
    auto table = cp::PrintService(desktop_, kBudget).ImportExcel();
    auto reply = cp::PrintService(desktop_, kBudget).ImportExcelReply();
    ASSERT_EQ(table.ok(), reply.ok()) << name;
    if (table.ok()) EXPECT_EQ(reply->json, cp::json::encode(*table)) << name;
    else EXPECT_EQ(reply.error(), table.error()) << name;
  }
}

namespace {

cp::ports::PrintOutcome outcomeOf(cp::ports::PrintResult result, bool dialog, std::string error = "") {
  cp::ports::PrintOutcome o;
  o.result = result;
  o.dialogShown = dialog;
  o.paperWidthMm = 297;
  o.paperHeightMm = 210;
  o.error = std::move(error);
  return o;
}

}  // namespace

// Through the method table, as the page calls it: the JSON of the request in,
// the outcome or the failure out.
TEST(PrintChunk, HandsTheDocumentToTheDesktopAndReportsHowItWent) {
  using cp::ports::PrintResult;
  FakeDesktop desktop;
  cp::PrintService service(desktop);
  cp::bridge::MethodTable table;
  table.addService("PrintService");
  table.add("PrintService", "PrintChunk", service, &cp::PrintService::PrintChunk);
  const std::string call =
      R"({"id":1634201374,"args":[{"document":"<p>1 / 450</p>","paperWidth":297,"paperHeight":210,"showDialog":true}]})";

  // A page range typed in the dialog: nothing printed, and the page is told why.
  cp::ports::PrintOutcome rangeRefused = outcomeOf(PrintResult::Cancelled, true);
  rangeRefused.pageRangeRefused = true;
  struct Case {
    cp::Result<cp::ports::PrintOutcome> outcome;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {outcomeOf(PrintResult::Printed, true), 200,
       R"({"result":"printed","dialogShown":true,"paperWidth":297,"paperHeight":210})"},
      {outcomeOf(PrintResult::Cancelled, true), 200,
       R"({"result":"cancelled","dialogShown":true,"paperWidth":297,"paperHeight":210})"},
      {rangeRefused, 200,
       R"({"result":"cancelled","dialogShown":true,"paperWidth":297,"paperHeight":210,"pageRangeRefused":true})"},
      {outcomeOf(PrintResult::Failed, false, "打印机没有响应"), 422,
       R"({"kind":"RuntimeError","message":"打印失败：打印机没有响应"})"},
      {cp::fail("无法获取当前窗口"), 422, R"({"kind":"RuntimeError","message":"无法获取当前窗口"})"},
  };
  for (const Case& c : cases) {
    desktop.printAnswer = c.outcome;
    cp::bridge::Reply reply = table.call(call);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.body);
  }
  ASSERT_EQ(desktop.jobs.size(), std::size(cases));
  const cp::ports::PrintRequest& r = desktop.jobs.front();
  EXPECT_EQ(r.document, "<p>1 / 450</p>");
  EXPECT_EQ(r.paperWidthMm, 297);
  EXPECT_EQ(r.paperHeightMm, 210);
  EXPECT_TRUE(r.showDialog);

  // No paper, no job: the desktop is not asked.
  cp::bridge::Reply noPaper = table.call(R"({"id":1634201374,"args":[{"document":"x","paperWidth":0}]})");
  EXPECT_EQ(noPaper.body, R"({"kind":"RuntimeError","message":"打印失败：纸张尺寸无效"})");
  EXPECT_EQ(desktop.jobs.size(), std::size(cases));
}

TEST(PrintChunk, ADesktopWithoutBatchPrintingRefusesIt) {
  FakeDesktop desktop;
  desktop.printAnswer = cp::fail("此平台不支持分批打印");
  cp::PrintService service(desktop);
  cp::PrintChunk chunk;
  chunk.paperWidth = 210;
  chunk.paperHeight = 297;
  auto r = service.PrintChunk(chunk);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "此平台不支持分批打印");
}
