#pragma once
// A value as the 15 significant decimal digits a spreadsheet keeps of it, and
// rounding on those digits, half away from zero (2.675 kept to two decimals is
// 2.68, though the double below 2.675 would round down).

#include <string>

namespace cp::xlsx {

// A non-negative value as 0.d1 d2 ... dn x 10^point, no trailing zeros; n == 0
// means zero. Scaling by powers of ten (percent, thousands scaling) is exact on
// this form: add to `point`.
struct DecimalDigits {
  char d[24];
  int n = 0;
  int point = 0;

  // The digits of a when it is finite and positive; zero otherwise.
  static DecimalDigits of(double a);

  // Keeps `frac` digits after the decimal point, rounding half away from zero.
  void round(int frac) {
    int keep = point + frac;
    if (keep >= n) return;
    if (keep < 0) {
      n = 0;
      point = 0;
      return;
    }
    bool up = d[keep] >= '5';
    n = keep;
    if (up) {
      int i = n - 1;
      while (i >= 0 && d[i] == '9') d[i--] = '0';
      if (i >= 0) {
        ++d[i];
      } else {
        d[0] = '1';
        n = 1;
        ++point;
      }
    }
    trim();
  }

  // Keeps `sig` significant digits.
  void roundSignificant(int sig) {
    if (n > sig) round(sig - point);
  }

  bool isZero() const { return n == 0; }

  // Integer digits, without leading zeros ("" below 1).
  void appendInt(std::string& out) const {
    for (int i = 0; i < point; ++i) out += i < n ? d[i] : '0';
  }
  int intLength() const { return point > 0 ? point : 0; }
  char fracDigit(int k) const {  // k-th digit after the point, from 0
    int p = point + k;
    return p >= 0 && p < n ? d[p] : '0';
  }

 private:
  bool fromShortDecimal(double a);
  void trim() {
    while (n > 0 && d[n - 1] == '0') --n;
    if (n == 0) point = 0;
  }
};

}  // namespace cp::xlsx
