/*
 * Formats a double the General way: non-finite values give "#NUM!", integers of up to 15 digits
 * print whole, and other values print fixed within eleven characters besides the sign. Scientific
 * form with six significant digits is used instead when a value has more than 15 integer digits or
 * when fixed form would keep fewer digits.
 */
#include <algorithm>
#include <cmath>

#include "xlsx/decimal_digits.h"
#include "xlsx/number_format.h"
#include "xlsx/number_format_render.h"

namespace cp::xlsx {
namespace {

using numfmt::appendPadded;

void appendScientific(DecimalDigits dec, int sig, std::string& out) {
  int exp10 = dec.point - 1;
  dec.point = 1;
  dec.roundSignificant(sig);
  exp10 += dec.point - 1;  // rounding 9.99999 up to 10
  // The mantissa is read from d[0] with one digit before the point, so point is reset once the
  // exponent has counted any carry.
  dec.point = 1;
  out += dec.d[0];
  if (dec.n > 1) {
    out += '.';
    out.append(dec.d + 1, static_cast<size_t>(dec.n - 1));
  }
  out += exp10 < 0 ? "E-" : "E+";
  appendPadded(out, exp10 < 0 ? -exp10 : exp10, 2);
}

void appendFixed(const DecimalDigits& dec, std::string& out) {
  if (dec.point <= 0) out += '0';
  else dec.appendInt(out);
  int fracLen = dec.n - dec.point;
  if (fracLen > 0) {
    out += '.';
    for (int k = 0; k < fracLen; ++k) out += dec.fracDigit(k);
  }
}

}  // namespace

void formatGeneral(double v, std::string& out) {
  if (!std::isfinite(v)) {
    out += "#NUM!";
    return;
  }
  if (v < 0) out += '-';
  DecimalDigits dec = DecimalDigits::of(std::fabs(v));
  if (dec.isZero()) {
    out += '0';
    return;
  }
  constexpr int kWidth = 11;  // characters a General number may take, sign aside
  bool integer = dec.n <= dec.point;
  if (integer && dec.point <= 15) {
    dec.appendInt(out);
    return;
  }
  if (dec.point > 15) {
    appendScientific(dec, 6, out);
    return;
  }
  if (dec.point >= 1) {
    DecimalDigits r = dec;
    r.round(std::max(0, kWidth - 1 - dec.point));
    appendFixed(r, out);
    return;
  }
  // Below 1: "0." and up to nine decimals, unless scientific keeps more digits.
  int decimals = kWidth - 2;
  int kept = decimals + dec.point;  // significant digits that survive in decimals
  int sciDigits = std::min(dec.n, 6);
  // Fixed form wins when nine decimals hold every digit or at least as many as scientific would;
  // 1.234e-10 has point -9, so kept is 0 against sciDigits 4 and scientific follows.
  if (dec.n <= kept || kept >= sciDigits) {
    DecimalDigits r = dec;
    r.round(decimals);
    if (r.isZero()) {
      appendScientific(dec, 6, out);
      return;
    }
    appendFixed(r, out);
    return;
  }
  appendScientific(dec, 6, out);
}

}  // namespace cp::xlsx
