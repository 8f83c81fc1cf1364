/*
 * Renders a value as a fraction, possibly after a whole part. Digit placeholders just before the
 * slash form the numerator, and any digit placeholder further left makes the result mixed.
 * Placeholders after the slash bound the denominator, unless a literal starting with digits fixes
 * it. The fraction comes from rounding against a fixed denominator or from bestFraction, and
 * literals are written around the numbers in token order.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "xlsx/number_format.h"
#include "xlsx/number_format_render.h"

namespace cp::xlsx::numfmt {
namespace {

void bestFraction(double x, std::int64_t maxDen, std::int64_t& num, std::int64_t& den) {
  // Walks the continued fraction of x, keeping the last two convergents; when the next denominator
  // passes maxDen, the largest semiconvergent that fits replaces p1/q1 only if it is closer. For
  // 0.333 and maxDen 9: convergents 0/1 and 1/3, then denominator 1000 is too big and 2/7 is
  // farther off, so the result is 1/3.
  std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double y = x;
  for (int iter = 0; iter < 64; ++iter) {
    double a = std::floor(y);
    if (a > 1e15) break;
    auto ai = static_cast<std::int64_t>(a);
    std::int64_t p2 = ai * p1 + p0, q2 = ai * q1 + q0;
    if (q2 > maxDen) {
      std::int64_t k = q1 > 0 ? (maxDen - q0) / q1 : 0;
      std::int64_t ps = k * p1 + p0, qs = k * q1 + q0;
      if (q1 == 0 || (qs > 0 && std::fabs(x - static_cast<double>(ps) / static_cast<double>(qs)) <
                                    std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1)))) {
        p1 = ps;
        q1 = qs;
      }
      break;
    }
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    double frac = y - a;
    if (frac < 1e-10) break;
    y = 1 / frac;
  }
  num = p1;
  den = q1 > 0 ? q1 : 1;
}

void appendNumberPadded(std::string& out, std::int64_t v, const Section& s, size_t begin, size_t end, bool padRight) {
  // Width counts the Digit placeholders in [begin, end); any '0' pads with zeros, otherwise any
  // '?' pads with spaces, and '#' alone pads nothing. Right padding, used for denominators, is
  // spaces.
  int width = 0;
  char pad = 0;
  for (size_t k = begin; k < end; ++k)
    if (s.tokens[k].tok == Tok::Digit) {
      ++width;
      if (s.tokens[k].ch == '0') pad = '0';
      else if (s.tokens[k].ch == '?' && pad == 0) pad = ' ';
    }
  std::string digits = std::to_string(v);
  int missing = width - static_cast<int>(digits.size());
  if (missing > 0 && pad && !padRight) out.append(static_cast<size_t>(missing), pad);
  out += digits;
  if (missing > 0 && pad && padRight) out.append(static_cast<size_t>(missing), ' ');
}

}  // namespace

void renderFraction(const Section& s, double x, bool minus, std::string& out) {
  const auto& t = s.tokens;
  size_t slash = findTok(s, Tok::Slash);
  size_t numBegin = slash;
  while (numBegin > 0 && t[numBegin - 1].tok == Tok::Digit) --numBegin;
  size_t lastIntDigit = t.size();
  for (size_t k = 0; k < numBegin; ++k)
    if (t[k].tok == Tok::Digit) lastIntDigit = k;
  bool mixed = lastIntDigit != t.size();
  size_t denBegin = slash + 1, denEnd = denBegin;
  while (denEnd < t.size() && t[denEnd].tok == Tok::Digit) ++denEnd;
  std::int64_t fixedDen = 0;
  std::string_view afterFixed;
  // With no denominator placeholders, a literal such as "8" after the slash fixes the denominator
  // from its leading digits, at most nine; the rest of the literal follows it.
  if (denEnd == denBegin && denBegin < t.size() && t[denBegin].tok == Tok::Literal) {
    std::string_view lit = t[denBegin].text;
    size_t d = 0;
    while (d < lit.size() && d < 9 && lit[d] >= '0' && lit[d] <= '9') ++d;
    std::from_chars(lit.data(), lit.data() + d, fixedDen);
    afterFixed = lit.substr(d);
  }
  if (x >= 1e15) {  // beyond what fractions can show
    if (minus) out += '-';
    formatGeneral(x, out);
    return;
  }
  double ip = mixed ? std::floor(x) : 0;
  double f = x - ip;
  std::int64_t num = 0, den = 1;
  if (fixedDen > 0) {
    den = fixedDen;
    num = static_cast<std::int64_t>(std::llround(f * static_cast<double>(den)));
  } else {
    int denDigits = static_cast<int>(std::min<size_t>(denEnd - denBegin, 7));
    std::int64_t maxDen = 1;
    for (int k = 0; k < denDigits; ++k) maxDen *= 10;
    bestFraction(f, std::max<std::int64_t>(maxDen - 1, 1), num, den);
  }
  // Rounding can reach a whole one, as 0.97 over 8 giving 8/8, which then shows as the next whole
  // number.
  if (mixed && num == den) {
    ip += 1;
    num = 0;
  }
  auto whole = static_cast<std::int64_t>(ip);
  if (minus && (whole != 0 || num != 0)) out += '-';
  // Integer part: the tokens before the numerator.
  for (size_t k = 0; k < numBegin; ++k) {
    const Token& tok = t[k];
    if (tok.tok == Tok::Literal) {
      if (k > lastIntDigit && num == 0 && mixed) continue;  // separator of an absent fraction
      out += tok.text;
    } else if (tok.tok == Tok::Digit && k == lastIntDigit) {
      // A zero whole part shows only when no fraction follows or when the last non-'#' integer
      // placeholder is '0'.
      if (whole != 0 || num == 0) {
        out += std::to_string(whole);
      } else {
        char ch = '#';
        for (size_t j = 0; j <= lastIntDigit; ++j)
          if (t[j].tok == Tok::Digit && t[j].ch != '#') ch = t[j].ch;
        if (ch == '0') out += '0';
      }
    }
  }
  if (mixed && num == 0) {
    for (size_t k = denEnd + (fixedDen > 0 ? 1 : 0); k < t.size(); ++k)
      if (t[k].tok == Tok::Literal) out += t[k].text;
    return;
  }
  appendNumberPadded(out, num, s, numBegin, slash, false);
  out += '/';
  if (fixedDen > 0) {
    out += std::to_string(fixedDen);
    out += afterFixed;
    for (size_t k = denBegin + 1; k < t.size(); ++k)
      if (t[k].tok == Tok::Literal) out += t[k].text;
  } else {
    appendNumberPadded(out, den, s, denBegin, denEnd, true);
    for (size_t k = denEnd; k < t.size(); ++k)
      if (t[k].tok == Tok::Literal) out += t[k].text;
  }
}

}  // namespace cp::xlsx::numfmt
