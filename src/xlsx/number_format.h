#pragma once
// Number formats as a spreadsheet program displays them: sections for
// positive/negative/zero/text, conditions and colours in brackets, digit
// placeholders, thousands separators and scaling, percentages, scientific
// notation, fractions, quoted and escaped literal text, dates and times in the
// 1900 (with its 29 February 1900) and 1904 systems, and elapsed time.
//
// A format code is compiled once (number_format_compile.*); rendering a cell
// then only picks a section and walks its tokens (number_format_render*).
// Rounding works on the value's 15 significant decimal digits, half away from
// zero, as spreadsheets do (2.675 under "0.00" shows 2.68; decimal_digits.h).

#include <string>
#include <string_view>
#include <vector>

#include "xlsx/number_format_sections.h"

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

 private:
  const numfmt::Section* pick(double v, bool& showMinus) const;

  std::vector<numfmt::Section> sections_;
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
