/*
 * Checks NumberFormat, formatGeneral and builtinFormatCode by rendering numbers and text through
 * spreadsheet number-format codes and comparing the exact strings. Most cases go through runTable,
 * which formats one value per Case with a freshly parsed NumberFormat and names the code and value
 * on failure. The tables cover General's digit limits, fixed and grouped formats, sections with
 * conditions, scientific and fractional forms, both date systems, times, elapsed durations and the
 * built-in codes by id.
 */
#include <gtest/gtest.h>

#include <string>

#include "xlsx/number_format.h"

using cp::xlsx::builtinFormatCode;
using cp::xlsx::formatGeneral;
using cp::xlsx::NumberFormat;

namespace {

// One table row: a format code, the number to render, the exact text expected, and whether serials
// count from the 1904 epoch instead of the 1900 one.
struct Case {
  const char* code;
  double value;
  const char* expected;
  bool date1904 = false;
};

// Parses the code afresh on every call, so no state from an earlier rendering carries over.
std::string render(std::string_view code, double v, bool date1904 = false) {
  std::string out;
  NumberFormat(code).format(v, date1904, out);
  return out;
}

// EXPECT_EQ reports every failing row instead of stopping at the first.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(render(c.code, c.value, c.date1904), c.expected) << "format " << c.code << " value " << c.value;
}

}  // namespace

// formatGeneral rounds to at most 11 characters, not counting a minus sign, and whole numbers of
// up to 15 digits still print in full. For example, 1/3 gives 0.333333333: nine digits plus the 0
// and the point make 11.
TEST(XlsxNumberFormat, GeneralKeepsSpreadsheetDigits) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-42, "-42"},
      {0.1 + 0.2, "0.3"},        // 15 significant digits hide binary noise
      {1.0 / 3, "0.333333333"},  // 11 characters at most
      {2.0 / 3, "0.666666667"},
      {-2.0 / 3, "-0.666666667"},  // the sign does not count
      {1234.56789012345, "1234.56789"},
      {13800138000, "13800138000"},  // a phone number stays whole
      {123456789012345, "123456789012345"},
      {1e15, "1E+15"},
      {1.5e20, "1.5E+20"},
      {0.000123456789, "0.000123457"},
      {0.0000123456789, "1.23457E-05"},
      {1e-10, "1E-10"},
      {45292, "45292"},
      {2.5, "2.5"},
  };
  for (auto [v, expected] : cases) {
    std::string out;
    formatGeneral(v, out);
    EXPECT_EQ(out, expected) << v;
  }
  // Through NumberFormat, General, an empty code and General followed by quoted text all render as
  // General, with the quoted text appended.
  runTable({{"General", 0.5, "0.5"}, {"", 7, "7"}, {"General\"元\"", 12.5, "12.5元"}});
}

// 0 always shows a digit, # only a significant one, and ? a space in its place. Halves round away
// from zero, so 2.5 gives 3 and -2.5 gives -3, and rounding works on the decimal digits, so 2.675,
// stored in binary just below that, still gives 2.68. _x leaves a space the width of x.
TEST(XlsxNumberFormat, FixedDecimalsThousandsPercentAndRounding) {
  runTable({
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.4, "0"},
      {"0.00", 2.675, "2.68"},  // rounds the decimal digits, not the binary value
      {"0.00", 1.005, "1.01"},
      {"0.00", 1, "1.00"},
      {"0.0", 0.05, "0.1"},
      {"0.00", 9.999, "10.00"},
      {"#,##0", 1234567.8, "1,234,568"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0", 0, "0"},
      {"#,##0", 999.5, "1,000"},
      {"#,##0,", 1234567, "1,235"},  // trailing comma: thousands
      {"0.0,,", 1234567, "1.2"},     // two: millions
      {"0%", 0.256, "26%"},
      {"0.00%", 0.07, "7.00%"},
      {"0%", 1, "100%"},
      {"#.##", 1, "1."},
      {"0.0#", 1.5, "1.5"},
      {"0.0#", 1.256, "1.26"},
      {".00", 0.5, ".50"},
      {"00000", 42, "00042"},
      {"000-0000-0000", 13800138000, "138-0013-8000"},
      {"0.0?", 1.5, "1.5 "},
      {"#", 0, ""},
      {"\"¥\"#,##0.00", 1234.5, "¥1,234.50"},
      {"[$€-407]#,##0.00", 1234.5, "€1,234.50"},
      {"0 \"kg\"", 5, "5 kg"},
      {"0\"件\"", 3, "3件"},
      {"\\$0", 5, "$5"},
      {"0.00_);(0.00)", 1.5, "1.50 "},
      {"0.00_);(0.00)", -1.5, "(1.50)"},
      {"#,##0_);[Red](#,##0)", -1234, "(1,234)"},
  });
}

// Sections split by ; serve positive, negative, zero and text values in turn. An empty section
// shows nothing and colour tags add no text. A value in a section for negatives, the second one or
// one with a condition such as [<=-1], loses its sign.
TEST(XlsxNumberFormat, SectionsConditionsAndText) {
  runTable({
      {"0;-0;\"零\"", 0, "零"},
      {"0;(0)", -5, "(5)"},
      {"0;(0)", 0, "0"},
      {"0;;", -5, ""},
      {"0;;", 5, "5"},
      {"[Red]0.0;[Blue]-0.0", -1.25, "-1.3"},
      {"[Blue]0.0;[Red]0.0", -1.25, "1.3"},
      {"[>=100]\"大\";[<0]\"负\";0", 150, "大"},
      {"[>=100]\"大\";[<0]\"负\";0", -1, "负"},
      {"[>=100]\"大\";[<0]\"负\";0", 5, "5"},
      {"[<=9999999]###-####;(###) ###-####", 5551234, "555-1234"},
      {"[=1]\"一\";[=2]\"二\";0", 2, "二"},
      {"[>5]\"大\";0", 5, "5"},
      {"[<>0]0.0;\"零\"", 0, "零"},
      {"[<>0]0.0;\"零\"", -2, "-2.0"},  // only a section for values below zero drops the sign
      {"[<=-1]0;0", -2, "2"},
      {"@", 12.5, "12.5"},  // a text format shows numbers as General
      {"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)", 0, " - "},
  });
  // formatText uses a text section holding @ and puts the text where @ stands. It returns false
  // and writes nothing when the code has no text section or that section is @ alone.
  std::string out;
  EXPECT_TRUE(NumberFormat("0;-0;0;\"名称：\"@").formatText("张三", out));
  EXPECT_EQ(out, "名称：张三");
  out.clear();
  EXPECT_FALSE(NumberFormat("@").formatText("x", out));  // shows the text unchanged
  EXPECT_FALSE(NumberFormat("0.00").formatText("x", out));
  EXPECT_TRUE(out.empty());
}

// Scientific codes scale the mantissa to the digits before the point, and with ##0 the exponent is
// a multiple of three, so 12345 under ##0.0E+0 becomes 12.3E+3; E- omits the sign of a positive
// exponent. Fraction codes pick the closest numerator for the denominator digits or for the fixed
// denominator given.
TEST(XlsxNumberFormat, ScientificAndFractions) {
  runTable({
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.00012, "1.20E-04"},
      {"0.00E+00", 0, "0.00E+00"},
      {"0.00E+00", -99999, "-1.00E+05"},
      {"0.0E-0", 12345, "1.2E4"},
      {"##0.0E+0", 12345, "12.3E+3"},
      {"##0.0E+0", 0.001234, "1.2E-3"},
      {"# ?/?", 1.5, "1 1/2"},
      {"# ?/?", 0.75, " 3/4"},
      {"# ?/?", 2, "2"},
      {"# ?/?", 0, "0"},
      {"# ?/?", -1.5, "-1 1/2"},
      {"# ?"
       "?/??",
       3.14159265, "3 14/99"},
      {"?/?", 1.5, "3/2"},
      {"# ?/8", 2.3, "2 2/8"},
      {"# ?"
       "?/100",
       0.25, " 25/100"},
  });
}

// The 1900 system keeps serial 60 as a day that never existed, so later serials and weekdays line
// up with the spreadsheet's. Serial 0 shows day 00, a negative serial renders as General, and
// date1904 starts the count at its own epoch.
TEST(XlsxNumberFormat, DatesInBothSystemsWithTheLeapYearQuirk) {
  runTable({
      {"yyyy-mm-dd", 45292, "2024-01-01"},
      {"yyyy年m月d日", 45292, "2024年1月1日"},
      {"yyyy\"年\"m\"月\"d\"日\"", 45351, "2024年2月29日"},
      {"m/d/yy", 1, "1/1/00"},
      {"yyyy-mm-dd", 59, "1900-02-28"},
      {"yyyy-mm-dd", 60, "1900-02-29"},  // the day that never was, kept by the 1900 system
      {"yyyy-mm-dd", 61, "1900-03-01"},
      {"yyyy-mm-dd", 0, "1900-01-00"},
      {"ddd", 1, "Sun"},  // 1900-01-01 as the 1900 system counts weekdays
      {"ddd", 61, "Thu"},
      {"yyyy-mm-dd", 0, "1904-01-01", true},
      {"yyyy-mm-dd", 43830, "2024-01-01", true},
      {"dddd", 0, "Friday", true},
      {"yyyy-mm-dd", -1, "-1"},  // no date before the epoch: the number
      {"yyyy-mm-dd", 2958465, "9999-12-31"},
      {"dddd, mmmm d, yyyy", 45292, "Monday, January 1, 2024"},
      {"d-mmm-yy", 45292, "1-Jan-24"},
      {"mmmmm", 45292, "J"},
      {"aaaa", 45292, "星期一"},
      {"[$-804]dddd", 45293, "星期二"},
      {"[$-804]mmmm", 45292, "一月"},
      {"[$-F800]dddd, mmmm dd, yyyy", 45292, "2024年1月1日"},
      {"yyyy/m/d h:mm", 45292.75, "2024/1/1 18:00"},
  });
}

// Times round at the smallest unit shown and carry upward, so 0.999999 under h:mm:ss reaches
// midnight. A value 20 seconds short of the half hour still shows 29 minutes under h:mm. Bracketed
// units count elapsed time without wrapping, so 1.5 days is 36 hours, and m is minutes right after
// h or before s, otherwise month.
TEST(XlsxNumberFormat, TimesElapsedAndRounding) {
  runTable({
      {"h:mm:ss", 0.5, "12:00:00"},
      {"h:mm AM/PM", 0.75, "6:00 PM"},
      {"h:mm AM/PM", 0, "12:00 AM"},
      {"hh:mm A/P", 0.25, "06:00 A"},
      {"h:mm am/pm", 0.25, "6:00 am"},
      {"h a/p", 0.75, "6 p"},
      {"[$-F400]h:mm:ss AM/PM", 0.75, "18:00:00"},  // the system's time format replaces the code
      {"上午/下午h\"时\"mm\"分\"", 0.75, "下午6时00分"},
      {"h:mm", 10.5 / 24 - 20.0 / 86400, "10:29"},  // minutes are not rounded up
      {"h:mm:ss", 0.999999, "0:00:00"},             // rounds to the next day's midnight
      {"[h]:mm:ss", 1.5, "36:00:00"},
      {"[mm]:ss", 0.0625, "90:00"},
      {"[ss]", 0.001, "86"},
      {"mm:ss.0", 1.25 / 86400, "00:01.3"},
      {"mm:ss.00", 61.237 / 86400, "01:01.24"},
      {"yyyy-mm-dd hh:mm:ss", 45292.5 + 1.0 / 86400, "2024-01-01 12:00:01"},
      {"m", 45292, "1"},                  // month
      {"h:m", 0.5 + 5.0 / 1440, "12:5"},  // minute after an hour
      {"m:ss", 65.0 / 86400, "1:05"},     // minute before seconds
  });
}

// builtinFormatCode gives the code for an id as this locale shows it, and an empty string for an
// id without one, such as 23.
TEST(XlsxNumberFormat, BuiltInFormatsFollowTheChineseLocale) {
  const struct {
    int id;
    double value;
    const char* expected;
  } cases[] = {
      {0, 1.5, "1.5"},
      {1, 2.5, "3"},
      {2, 1.005, "1.01"},
      {3, 12345, "12,345"},
      {4, 12345, "12,345.00"},
      {9, 0.5, "50%"},
      {10, 0.123, "12.30%"},
      {11, 12345, "1.23E+04"},
      {12, 1.25, "1 1/4"},
      {13, 0.3, "  3/10"},
      {14, 45292, "2024/1/1"},
      {20, 0.5, "12:00"},
      {22, 45292.5, "2024/1/1 12:00"},
      {31, 45292, "2024年1月1日"},
      {32, 0.5, "12时00分"},
      {46, 1.25, "30:00:00"},
      {49, 3, "3"},
      {58, 45292, "1月1日"},
  };
  // Asserting first reports a missing code by its id, instead of as a wrong rendering.
  for (const auto& c : cases) {
    ASSERT_FALSE(builtinFormatCode(c.id).empty()) << c.id;
    EXPECT_EQ(render(builtinFormatCode(c.id), c.value), c.expected) << "built-in " << c.id;
  }
  EXPECT_TRUE(builtinFormatCode(23).empty());
  // isDate separates a date code such as id 14 from a number code such as id 4.
  EXPECT_TRUE(NumberFormat(builtinFormatCode(14)).isDate());
  EXPECT_FALSE(NumberFormat(builtinFormatCode(4)).isDate());
}
