#pragma once
// Number formats as a spreadsheet program displays them: sections for
// positive/negative/zero/text, conditions and colours in brackets, digit
// placeholders, thousands separators and scaling, percentages, scientific
// notation, fractions, quoted and escaped literal text, dates and times in the
// 1900 (with its 29 February 1900) and 1904 systems, and elapsed time.
//
// A format code is compiled once; rendering a cell then only walks its tokens.
// Rounding works on the value's 15 significant decimal digits, half away from
// zero, as spreadsheets do (2.675 under "0.00" shows 2.68).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cp::xlsx {

class NumberFormat {
 public:
  NumberFormat() : NumberFormat("General") {}
  explicit NumberFormat(std::string_view code);

  // Appends v as this format displays it.
  void format(double v, bool date1904, std::string& out) const;
  // Appends text through the format's text section; false (nothing appended)
  // when the format has none, so the text shows unchanged.
  bool formatText(std::string_view text, std::string& out) const;

  bool isGeneral() const { return general_; }
  bool hasTextSection() const { return textSection_ >= 0; }
  bool isDate() const;

  // Token and section layout; public only so the implementation's helpers can name them.
  enum class Tok : std::uint8_t {
    Literal, Digit, Point, Comma, Percent, Exp, Slash, Text, General,
    Year2, Year4, BuddhistYear2, BuddhistYear4, Month, Month2, MonthAbbr, MonthFull, MonthLetter,
    Day, Day2, DayAbbr, DayFull, WeekCnShort, WeekCnLong, Hour, Hour2, Minute, Minute2,
    Second, Second2, SubSecond, AmPm, ElapsedH, ElapsedM, ElapsedS,
  };
  enum class Kind : std::uint8_t { General, Number, Scientific, Fraction, Date, Text, Literal };
  struct Token {
    Tok tok;
    char ch = 0;          // Digit: '0' '#' '?'; Exp: '+' or '-'; AmPm: 'A' 'a' 'P'(short upper) 'p' 'C'(Chinese)
    std::uint8_t width = 0;  // SubSecond digits, Elapsed digits
    std::string text;     // Literal
  };
  struct Section {
    std::vector<Token> tokens;
    Kind kind = Kind::General;
    bool hasCondition = false;
    char condOp[3] = {0, 0, 0};
    double condValue = 0;
    bool chinese = false;  // a Chinese locale tag: month and day names in Chinese
    bool hasAmPm = false;
    int percent = 0;
    int scale = 0;         // trailing commas: divide by 1000 each
    bool thousands = false;
    int fracDigits = 0;    // placeholders after the point (number, scientific mantissa)
    // Only digit placeholders ("0.00", "#,##0", "0%"), rendered without
    // walking the tokens: the number of '0's before the point, or -1.
    int plainIntZeros = -1;
    bool plainPoint = false;
    int subSecondDigits = 0;
  };

 private:
  void compile(std::string_view code);
  const Section* pick(double v, bool& showMinus) const;

  std::vector<Section> sections_;
  int textSection_ = -1;
  bool general_ = false;
  bool anyCondition_ = false;  // a section has a [condition]
};

// The code of a built-in format id (Chinese locale variants for the
// locale-dependent ones), or an empty view when the id has none.
std::string_view builtinFormatCode(int id);

// Excel's General: integers up to 15 digits in full, other numbers in at most
// 11 characters (sign aside), scientific when decimals would lose more digits.
void formatGeneral(double v, std::string& out);

}  // namespace cp::xlsx
