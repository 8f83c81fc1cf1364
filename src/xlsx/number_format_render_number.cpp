/*
 * Renders numbers through digit placeholders, in fixed and scientific form, and also sections of
 * literals with General. A value becomes DecimalDigits, is scaled by percent and scaling commas,
 * and is rounded to the section's fraction placeholders. Plain sections are written into a
 * presized buffer; others walk their tokens, with the integer part before the point and the
 * fraction part after it. Scientific form first picks an exponent that fits the mantissa to its
 * integer placeholders.
 */
#include <algorithm>
#include <cmath>
#include <string_view>

#include "xlsx/decimal_digits.h"
#include "xlsx/number_format.h"
#include "xlsx/number_format_render.h"

namespace cp::xlsx::numfmt {
namespace {

// Integer placeholders from the right; the leftmost one takes any extra digits.
void appendIntegerPart(const Section& s, size_t begin, size_t end, std::string_view digits, std::string& out) {
  int nInt = 0;
  for (size_t k = begin; k < end; ++k) nInt += s.tokens[k].tok == Tok::Digit;
  // Under thousands, leading '#' placeholders show only real digits, and from the first '0' or '?'
  // on the digits are padded to the remaining count. Every digit then comes out at the first
  // placeholder, grouped by three over the non-space part, so "#,##0" with 1234567 gives
  // 1,234,567.
  if (s.thousands) {
    std::string full(digits);
    int first = 0;  // placeholders from the first non-'#' one always show
    char padCh = 0;
    for (size_t k = begin; k < end; ++k) {
      if (s.tokens[k].tok != Tok::Digit) continue;
      if (s.tokens[k].ch != '#') {
        padCh = s.tokens[k].ch == '0' ? '0' : ' ';
        break;
      }
      ++first;
    }
    int minLen = padCh ? nInt - first : 0;
    if (static_cast<int>(full.size()) < minLen)
      full.insert(0, static_cast<size_t>(minLen) - full.size(), padCh == '0' ? '0' : ' ');
    bool emitted = false;
    for (size_t k = begin; k < end; ++k) {
      const Token& t = s.tokens[k];
      if (t.tok == Tok::Literal) out += t.text;
      else if (t.tok == Tok::Percent) out += '%';
      else if (t.tok == Tok::Digit && !emitted) {
        emitted = true;
        size_t lead = full.find_first_not_of(' ');
        if (lead == std::string::npos) lead = full.size();
        out.append(full, 0, lead);
        size_t len = full.size() - lead;
        for (size_t i = 0; i < len; ++i) {
          out += full[lead + i];
          size_t left = len - 1 - i;
          if (left > 0 && left % 3 == 0) out += ',';
        }
      }
    }
    return;
  }
  int len = static_cast<int>(digits.size());
  int k = 0;
  for (size_t idx = begin; idx < end; ++idx) {
    const Token& t = s.tokens[idx];
    if (t.tok == Tok::Literal) {
      out += t.text;
    } else if (t.tok == Tok::Percent) {
      out += '%';
    } else if (t.tok == Tok::Digit) {
      // Placeholders line up with the digits from the right, and the first takes any surplus:
      // "12345" under "00" gives "123" and "4", then "5"; "7" under "000" gives pos -2, -1, 0, so
      // "007".
      int pos = len - (nInt - k);  // digit index for this placeholder
      if (k == 0 && pos > 0) out.append(digits.substr(0, static_cast<size_t>(pos)));
      if (pos >= 0) out += digits[static_cast<size_t>(pos)];
      else if (t.ch == '0') out += '0';
      else if (t.ch == '?') out += ' ';
      ++k;
    }
  }
}

void appendFractionPart(const Section& s, size_t begin, size_t end, const DecimalDigits& dec, std::string& out) {
  int last = -1;  // last significant fraction digit
  for (int k = 0; k < s.fracDigits; ++k)
    if (dec.fracDigit(k) != '0') last = k;
  int k = 0;
  for (size_t idx = begin; idx < end; ++idx) {
    const Token& t = s.tokens[idx];
    if (t.tok == Tok::Literal) {
      out += t.text;
    } else if (t.tok == Tok::Percent) {
      out += '%';
    } else if (t.tok == Tok::Digit) {
      // Up to the last nonzero fraction digit, every placeholder shows its digit; past it '0'
      // shows one, '?' a space and '#' nothing, so 0.50 under "0.0#" gives "0.5".
      if (k <= last || t.ch == '0') out += dec.fracDigit(k);
      else if (t.ch == '?') out += ' ';
      ++k;
    }
  }
}

// A plain section: the integer digits padded with zeros to the '0'
// placeholders, grouped by three under thousands, every fraction digit.
void renderPlainNumber(const Section& s, const DecimalDigits& dec, bool minus, std::string& out) {
  int intLen = dec.intLength();
  int width = std::max(intLen, s.plainIntZeros);
  int commas = s.thousands && width > 0 ? (width - 1) / 3 : 0;
  size_t at = out.size();
  // The exact length is reserved first: sign, integer digits, commas, point and fraction digits,
  // and percent signs.
  out.resize(at + static_cast<size_t>(minus + width + commas + (s.plainPoint ? 1 + s.fracDigits : 0) + s.percent));
  char* p = out.data() + at;
  if (minus) *p++ = '-';
  for (int i = 0; i < width; ++i) {
    // Positions before the value's digits are zeros, as 5 under "000" gives 005.
    int digit = i - (width - intLen);  // index among the value's integer digits
    *p++ = digit < 0 || digit >= dec.n ? '0' : dec.d[digit];
    int left = width - 1 - i;
    if (s.thousands && left > 0 && left % 3 == 0) *p++ = ',';
  }
  if (s.plainPoint) {
    *p++ = '.';
    for (int k = 0; k < s.fracDigits; ++k) *p++ = dec.fracDigit(k);
  }
  for (int k = 0; k < s.percent; ++k) *p++ = '%';
}

}  // namespace

void renderNumber(const Section& s, double x, bool minus, std::string& out) {
  DecimalDigits dec = DecimalDigits::of(x);
  // Each percent multiplies by 100 and each scaling comma divides by 1000 by moving the point:
  // 0.125 under "0.0%" becomes 12.5.
  dec.point += 2 * s.percent - 3 * s.scale;
  if (dec.isZero()) dec.point = 0;
  dec.round(s.fracDigits);
  if (s.plain) {
    renderPlainNumber(s, dec, minus, out);
    return;
  }
  if (minus) out += '-';
  size_t point = findTok(s, Tok::Point);
  std::string intDigits;
  dec.appendInt(intDigits);
  bool anyIntPlaceholder = false;
  for (size_t k = 0; k < point; ++k) anyIntPlaceholder |= s.tokens[k].tok == Tok::Digit;
  // With no integer placeholders before a point, the literals and percent there come first and the
  // integer digits follow.
  if (!anyIntPlaceholder && point < s.tokens.size()) {
    appendIntegerPart(s, 0, point, {}, out);
    out += intDigits;
  } else {
    appendIntegerPart(s, 0, point, intDigits, out);
  }
  if (point < s.tokens.size()) {
    out += '.';
    appendFractionPart(s, point + 1, s.tokens.size(), dec, out);
  }
}

void renderScientific(const Section& s, double x, bool minus, std::string& out) {
  size_t exp = findTok(s, Tok::Exp);
  size_t point = std::min(findTok(s, Tok::Point), exp);
  int nInt = 0;
  bool hash = false;
  for (size_t k = 0; k < point; ++k)
    if (s.tokens[k].tok == Tok::Digit) {
      ++nInt;
      hash |= s.tokens[k].ch == '#';
    }
  // Any '#' among several integer placeholders makes the exponent a multiple of their count: under
  // "##0.0E+0", 12345 has lead 4, e = 3 and mantissa 12.3.
  int step = (hash && nInt > 1) ? nInt : 1;
  int intWidth = std::max(nInt, 1);
  DecimalDigits dec = DecimalDigits::of(x);
  dec.point += 2 * s.percent;
  int e = 0;
  DecimalDigits m = dec;
  if (!dec.isZero()) {
    int lead = dec.point - 1;
    e = step > 1 ? static_cast<int>(std::floor(static_cast<double>(lead) / step)) * step : lead - (intWidth - 1);
    // A rounding carry into an extra integer digit moves the exponent one step and rounds again:
    // 9.996 under "0.00E+00" gives 10.00 at e = 0, then 1.00 at e = 1.
    for (int attempt = 0; attempt < 2; ++attempt) {
      m = dec;
      m.point -= e;
      m.round(s.fracDigits);
      if (m.intLength() <= (step > 1 ? step : intWidth)) break;
      e += step;
    }
  }
  if (minus) out += '-';
  std::string intDigits;
  m.appendInt(intDigits);
  appendIntegerPart(s, 0, point, intDigits, out);
  if (point < exp && s.tokens[point].tok == Tok::Point) {
    out += '.';
    appendFractionPart(s, point + 1, exp, m, out);
  }
  if (exp < s.tokens.size()) {
    out += 'E';
    if (e < 0) out += '-';
    else if (s.tokens[exp].ch == '+') out += '+';
    int width = 0;
    size_t k = exp + 1;
    // Only '0' placeholders set the exponent's minimum width, which is at least one digit.
    for (; k < s.tokens.size() && s.tokens[k].tok == Tok::Digit; ++k) width += s.tokens[k].ch == '0';
    appendPadded(out, e < 0 ? -e : e, std::max(width, 1));
    for (; k < s.tokens.size(); ++k)
      if (s.tokens[k].tok == Tok::Literal) out += s.tokens[k].text;
  }
}

void renderPlain(const Section& s, double x, bool minus, std::string& out) {
  for (const Token& t : s.tokens) {
    if (t.tok == Tok::Literal) {
      out += t.text;
    } else if (t.tok == Tok::General) {
      // The minus goes right before the General number, after any literals ahead of it.
      if (minus) out += '-';
      formatGeneral(x, out);
    }
  }
}

}  // namespace cp::xlsx::numfmt
