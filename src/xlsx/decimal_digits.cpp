#include "xlsx/decimal_digits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace cp::xlsx {

DecimalDigits DecimalDigits::of(double a) {
  DecimalDigits r;
  if (!(a > 0) || !std::isfinite(a)) return r;
  if (r.fromShortDecimal(a)) return r;
  char buf[40];
  // The shortest form that reads back is exact to 15 digits when it has no
  // more than 15; only longer ones need rounding to 15 (the slower call).
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const char* e = std::find(buf, res.ptr, 'e');
  if (e - buf > 16) {  // more than 15 digits and the point
    res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
    e = std::find(buf, res.ptr, 'e');
  }
  int exp10 = 0;
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), res.ptr, exp10);
  for (const char* p = buf; p < e; ++p)
    if (*p != '.') r.d[r.n++] = *p;
  r.point = exp10 + 1;
  r.trim();
  return r;
}

// Most cell values are written with a few decimals (88.53, 0.057, 1998359).
// When a * 10^k is near an integer N below 10^15 and N / 10^k gives a
// back, N's digits are the value's: no other decimal of at most 15 digits
// lies within half a unit in the last place of a (such decimals are at
// least 10^-15 a apart, the interval is 2^-52 a wide), and the division
// rounds N x 10^-k correctly because N and 10^k are both exact doubles.
// Values that need more digits fall through to the general conversion.
bool DecimalDigits::fromShortDecimal(double a) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (a >= 1e15) return false;
  for (int k = 0; k < 16; ++k) {
    double x = a * kPow10[k];
    if (x >= 1e15) return false;
    // Any nearby integer will do as the candidate: the test below decides.
    auto whole = static_cast<std::uint64_t>(x + 0.5);
    if (whole == 0 || (k == 0 ? static_cast<double>(whole) : static_cast<double>(whole) / kPow10[k]) != a) continue;
    auto res = std::to_chars(d, d + sizeof d, whole);
    n = static_cast<int>(res.ptr - d);
    point = n - k;
    trim();
    return true;
  }
  return false;
}

}  // namespace cp::xlsx
