#pragma once
// Rendering a value through one compiled section. The number renderers take
// the value's magnitude x and whether a minus sign shows (a section meant for
// negative values shows none); dates take the serial itself.

#include <charconv>
#include <cstdint>
#include <string>

#include "xlsx/number_format_sections.h"

namespace cp::xlsx::numfmt {

// Digit placeholders, thousands, scaling and percent.
void renderNumber(const Section& s, double x, bool minus, std::string& out);
void renderScientific(const Section& s, double x, bool minus, std::string& out);
void renderFraction(const Section& s, double x, bool minus, std::string& out);
// Literal text and General in a section without digit placeholders.
void renderPlain(const Section& s, double x, bool minus, std::string& out);
// Dates, times and elapsed time; General for serials no date shows.
void renderDate(const Section& s, double v, bool date1904, std::string& out);

// v with at least `width` digits, zeros in front.
inline void appendPadded(std::string& out, std::int64_t v, int width) {
  if (v >= 0 && v < 100 && width <= 2) {  // the parts of dates and times
    if (v >= 10 || width == 2) out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
    return;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int i = static_cast<int>(r.ptr - buf); i < width; ++i) out += '0';
  out.append(buf, r.ptr);
}

}  // namespace cp::xlsx::numfmt
