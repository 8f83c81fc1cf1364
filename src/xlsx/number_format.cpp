#include "xlsx/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace cp::xlsx {
namespace {

using Tok = NumberFormat::Tok;
using Kind = NumberFormat::Kind;
using Token = NumberFormat::Token;
using Section = NumberFormat::Section;

// ------------------------------------------------------------ decimal digits

// A non-negative value as its 15 significant decimal digits:
// value = 0.d1 d2 ... dn x 10^point, no trailing zeros; n == 0 means zero.
// Scaling by powers of ten (percent, thousands scaling) is exact on this form.
struct Decimal {
  char d[24];
  int n = 0;
  int point = 0;

  static Decimal of(double a) {
    Decimal r;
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
  bool fromShortDecimal(double a) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (a >= 1e15) return false;
    for (int k = 0; k < 16; ++k) {
      double x = a * kPow10[k];
      if (x >= 1e15) return false;
      // Any nearby integer will do as the candidate: the test below decides.
      auto whole = static_cast<std::uint64_t>(x + 0.5);
      if (whole == 0 || (k == 0 ? static_cast<double>(whole) : static_cast<double>(whole) / kPow10[k]) != a)
        continue;
      auto res = std::to_chars(d, d + sizeof d, whole);
      n = static_cast<int>(res.ptr - d);
      point = n - k;
      trim();
      return true;
    }
    return false;
  }

  void trim() {
    while (n > 0 && d[n - 1] == '0') --n;
    if (n == 0) point = 0;
  }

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
};

void appendPadded(std::string& out, std::int64_t v, int width) {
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

// ------------------------------------------------------------ General

void appendScientific(Decimal dec, int sig, std::string& out) {
  int exp10 = dec.point - 1;
  dec.point = 1;
  dec.roundSignificant(sig);
  exp10 += dec.point - 1;  // rounding 9.99999 up to 10
  dec.point = 1;
  out += dec.d[0];
  if (dec.n > 1) {
    out += '.';
    out.append(dec.d + 1, static_cast<size_t>(dec.n - 1));
  }
  out += exp10 < 0 ? "E-" : "E+";
  appendPadded(out, exp10 < 0 ? -exp10 : exp10, 2);
}

void appendFixed(const Decimal& dec, std::string& out) {
  if (dec.point <= 0) out += '0';
  else dec.appendInt(out);
  int fracLen = dec.n - dec.point;
  if (fracLen > 0) {
    out += '.';
    for (int k = 0; k < fracLen; ++k) out += dec.fracDigit(k);
  }
}

// ------------------------------------------------------------ parsing

size_t codePointLength(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(len, s.size() - i);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view s, size_t i, std::string_view prefix) {
  if (s.size() - i < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k)
    if (lower(s[i + k]) != prefix[k]) return false;
  return true;
}

bool isChineseLocale(unsigned long lcid) {
  switch (lcid & 0xFFFF) {
    case 0x0804: case 0x0404: case 0x0C04: case 0x1004: case 0x1404: return true;
    default: return false;
  }
}

bool isDateTok(Tok t) { return t >= Tok::Year2; }

void addLiteral(Section& s, std::string_view text) {
  if (!s.tokens.empty() && s.tokens.back().tok == Tok::Literal) s.tokens.back().text += text;
  else s.tokens.push_back(Token{Tok::Literal, 0, 0, std::string(text)});
}

void add(Section& s, Tok t, char ch = 0, std::uint8_t width = 0) { s.tokens.push_back(Token{t, ch, width, {}}); }

size_t runLength(std::string_view code, size_t i, char lc) {
  size_t j = i;
  while (j < code.size() && lower(code[j]) == lc) ++j;
  return j - i;
}

constexpr std::string_view kChineseLongDate = "yyyy\"年\"m\"月\"d\"日\"";

void parseSection(std::string_view code, size_t& i, Section& s);

void parseBracket(std::string_view inner, Section& s) {
  if (inner.empty()) return;
  char c0 = inner[0];
  if (c0 == '$') {
    size_t dash = inner.find('-');
    std::string_view symbol = inner.substr(1, dash == std::string_view::npos ? inner.size() - 1 : dash - 1);
    if (!symbol.empty()) addLiteral(s, symbol);
    if (dash != std::string_view::npos) {
      unsigned long lcid = 0;
      std::string_view hex = inner.substr(dash + 1);
      std::from_chars(hex.data(), hex.data() + hex.size(), lcid, 16);
      if (isChineseLocale(lcid)) s.chinese = true;
      // The system's long date and time formats.
      if ((lcid & 0xFFFF) == 0xF800 || (lcid & 0xFFFF) == 0xF400) {
        Section sys;
        size_t k = 0;
        parseSection((lcid & 0xFFFF) == 0xF800 ? kChineseLongDate : std::string_view("h:mm:ss"), k, sys);
        s.tokens = std::move(sys.tokens);
        s.chinese = false;
        s.hasAmPm = false;
        s.condOp[2] = 'S';  // marks "rest of the section is ignored"
      }
    }
    return;
  }
  if (c0 == '<' || c0 == '>' || c0 == '=') {
    size_t k = 1;
    if (k < inner.size() && (inner[k] == '=' || (c0 == '<' && inner[k] == '>'))) ++k;
    s.hasCondition = true;
    s.condOp[0] = c0;
    s.condOp[1] = k == 2 ? inner[1] : 0;
    std::string_view num = inner.substr(k);
    while (!num.empty() && num.front() == ' ') num.remove_prefix(1);
    double v = 0;
    std::from_chars(num.data(), num.data() + num.size(), v);
    s.condValue = v;
    return;
  }
  char lc = lower(c0);
  if ((lc == 'h' || lc == 'm' || lc == 's') && runLength(inner, 0, lc) == inner.size()) {
    Tok t = lc == 'h' ? Tok::ElapsedH : lc == 'm' ? Tok::ElapsedM : Tok::ElapsedS;
    add(s, t, 0, static_cast<std::uint8_t>(std::min<size_t>(inner.size(), 9)));
  }
  // Colours, [DBNum…] and other tags change nothing in the text.
}

void parseSection(std::string_view code, size_t& i, Section& s) {
  while (i < code.size()) {
    char c = code[i];
    char lc = lower(c);
    if (c == ';') {
      ++i;
      return;
    }
    if (s.condOp[2] == 'S' && c != '[') {  // after a system-format tag
      ++i;
      continue;
    }
    switch (c) {
      case '"': {
        size_t close = code.find('"', i + 1);
        if (close == std::string_view::npos) close = code.size();
        addLiteral(s, code.substr(i + 1, close - i - 1));
        i = std::min(close + 1, code.size());
        continue;
      }
      case '\\':
        if (i + 1 < code.size()) {
          size_t len = codePointLength(code, i + 1);
          addLiteral(s, code.substr(i + 1, len));
          i += 1 + len;
        } else {
          ++i;
        }
        continue;
      case '_':
        // Room for the width of the next character: a space in plain text.
        addLiteral(s, " ");
        i += 1 + (i + 1 < code.size() ? codePointLength(code, i + 1) : 0);
        continue;
      case '*':  // fill to the column width: nothing in plain text
        i += 1 + (i + 1 < code.size() ? codePointLength(code, i + 1) : 0);
        continue;
      case '[': {
        size_t close = code.find(']', i + 1);
        if (close == std::string_view::npos) close = code.size();
        parseBracket(code.substr(i + 1, close - i - 1), s);
        i = std::min(close + 1, code.size());
        continue;
      }
      case '0': case '#': case '?':
        if (c == '0' && !s.tokens.empty() && s.tokens.back().tok == Tok::Literal &&
            !s.tokens.back().text.empty() && s.tokens.back().text.back() >= '0' &&
            s.tokens.back().text.back() <= '9' && s.tokens.size() >= 2 &&
            s.tokens[s.tokens.size() - 2].tok == Tok::Slash) {
          s.tokens.back().text += c;  // a fixed denominator such as "/100"
          ++i;
          continue;
        }
        add(s, Tok::Digit, c);
        ++i;
        continue;
      case '.': add(s, Tok::Point); ++i; continue;
      case ',': add(s, Tok::Comma); ++i; continue;
      case '%': add(s, Tok::Percent); ++i; continue;
      case '/': add(s, Tok::Slash); ++i; continue;
      case '@': add(s, Tok::Text); ++i; continue;
      default: break;
    }
    if (lc == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
      add(s, Tok::Exp, code[i + 1]);
      i += 2;
      continue;
    }
    if (lc == 'g') {
      if (startsWithIgnoringCase(code, i, "general")) {
        add(s, Tok::General);
        i += 7;
      } else {
        i += runLength(code, i, 'g');  // era names: not shown
      }
      continue;
    }
    if (lc == 'a') {
      if (startsWithIgnoringCase(code, i, "am/pm")) {
        add(s, Tok::AmPm, c == 'a' ? 'a' : 'A');
        s.hasAmPm = true;
        i += 5;
        continue;
      }
      if (startsWithIgnoringCase(code, i, "a/p")) {
        add(s, Tok::AmPm, c == 'a' ? 'p' : 'P');
        s.hasAmPm = true;
        i += 3;
        continue;
      }
      size_t run = runLength(code, i, 'a');
      if (run >= 3) {
        add(s, run >= 4 ? Tok::WeekCnLong : Tok::WeekCnShort);
        i += run;
        continue;
      }
    }
    if (code.substr(i, 13) == "上午/下午") {
      add(s, Tok::AmPm, 'C');
      s.hasAmPm = true;
      i += 13;
      continue;
    }
    if (lc == 'y' || lc == 'e') {
      size_t run = runLength(code, i, lc);
      add(s, (lc == 'e' || run > 2) ? Tok::Year4 : Tok::Year2);
      i += run;
      continue;
    }
    if (lc == 'b') {
      size_t run = runLength(code, i, 'b');
      if (run >= 2) {
        add(s, run > 2 ? Tok::BuddhistYear4 : Tok::BuddhistYear2);
        i += run;
        continue;
      }
    }
    if (lc == 'm') {
      size_t run = runLength(code, i, 'm');
      static constexpr Tok kinds[] = {Tok::Month, Tok::Month2, Tok::MonthAbbr, Tok::MonthFull, Tok::MonthLetter};
      add(s, kinds[std::min<size_t>(run, 5) - 1]);
      i += run;
      continue;
    }
    if (lc == 'd') {
      size_t run = runLength(code, i, 'd');
      static constexpr Tok kinds[] = {Tok::Day, Tok::Day2, Tok::DayAbbr, Tok::DayFull};
      add(s, kinds[std::min<size_t>(run, 4) - 1]);
      i += run;
      continue;
    }
    if (lc == 'h') {
      size_t run = runLength(code, i, 'h');
      add(s, run == 1 ? Tok::Hour : Tok::Hour2);
      i += run;
      continue;
    }
    if (lc == 's') {
      size_t run = runLength(code, i, 's');
      add(s, run == 1 ? Tok::Second : Tok::Second2);
      i += run;
      continue;
    }
    size_t len = codePointLength(code, i);
    addLiteral(s, code.substr(i, len));
    i += len;
  }
}

void literalize(Token& t, std::string_view text) {
  t.tok = Tok::Literal;
  t.text = std::string(text);
}

void finishDate(Section& s) {
  auto& t = s.tokens;
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k].tok != Tok::Month && t[k].tok != Tok::Month2) continue;
    bool minute = false;
    for (size_t b = k; b-- > 0;) {
      if (!isDateTok(t[b].tok) || t[b].tok == Tok::AmPm) continue;
      minute = t[b].tok == Tok::Hour || t[b].tok == Tok::Hour2 || t[b].tok == Tok::ElapsedH;
      break;
    }
    for (size_t f = k + 1; !minute && f < t.size(); ++f) {
      if (!isDateTok(t[f].tok) || t[f].tok == Tok::AmPm) continue;
      minute = t[f].tok == Tok::Second || t[f].tok == Tok::Second2 || t[f].tok == Tok::ElapsedS;
      break;
    }
    if (minute) t[k].tok = t[k].tok == Tok::Month ? Tok::Minute : Tok::Minute2;
  }
  // ".0", ".00", ".000" after seconds are fractions of a second.
  std::vector<Token> out;
  out.reserve(t.size());
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k].tok == Tok::Point && k + 1 < t.size() && t[k + 1].tok == Tok::Digit && t[k + 1].ch == '0') {
      std::uint8_t w = 0;
      size_t j = k + 1;
      while (j < t.size() && t[j].tok == Tok::Digit && t[j].ch == '0') ++w, ++j;
      w = std::min<std::uint8_t>(w, 3);
      out.push_back(Token{Tok::SubSecond, 0, w, {}});
      s.subSecondDigits = std::max<int>(s.subSecondDigits, w);
      k = j - 1;
      continue;
    }
    Token tok = std::move(t[k]);
    switch (tok.tok) {
      case Tok::Point: literalize(tok, "."); break;
      case Tok::Comma: literalize(tok, ","); break;
      case Tok::Percent: literalize(tok, "%"); break;
      case Tok::Slash: literalize(tok, "/"); break;
      case Tok::Digit: literalize(tok, std::string_view(&tok.ch, 1)); break;
      case Tok::Text: case Tok::General: case Tok::Exp: literalize(tok, ""); break;
      default: break;
    }
    out.push_back(std::move(tok));
  }
  t = std::move(out);
  s.kind = Kind::Date;
}

void finishNumber(Section& s) {
  auto& t = s.tokens;
  size_t point = t.size();
  size_t exp = t.size();
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k].tok == Tok::Point && point == t.size()) point = k;
    if (t[k].tok == Tok::Exp && exp == t.size()) exp = k;
  }
  std::vector<Token> out;
  for (size_t k = 0; k < t.size(); ++k) {
    Token& tok = t[k];
    if (tok.tok == Tok::Comma) {
      bool prevDigit = false;
      for (size_t b = k; b-- > 0;) {
        if (t[b].tok == Tok::Comma) continue;
        prevDigit = t[b].tok == Tok::Digit;
        break;
      }
      size_t f = k + 1;
      while (f < t.size() && t[f].tok == Tok::Comma) ++f;
      bool nextDigit = f < t.size() && t[f].tok == Tok::Digit;
      if (prevDigit && nextDigit && k < point) {
        s.thousands = true;
        continue;
      }
      if (prevDigit && !nextDigit) {
        ++s.scale;
        continue;
      }
      literalize(tok, ",");
    } else if (tok.tok == Tok::Percent) {
      ++s.percent;
    } else if (tok.tok == Tok::Point && k != point) {
      literalize(tok, ".");
    } else if (tok.tok == Tok::Slash && s.kind != Kind::Fraction) {
      literalize(tok, "/");
    } else if (tok.tok == Tok::Digit && k > point && k < exp) {
      ++s.fracDigits;
    }
    out.push_back(std::move(tok));
  }
  t = std::move(out);
}

// '#'s then '0's before an optional point, '0's after it, percent signs at the end.
void markPlain(Section& s) {
  const auto& t = s.tokens;
  auto placeholder = [&](size_t k, char ch) { return k < t.size() && t[k].tok == Tok::Digit && t[k].ch == ch; };
  size_t k = 0;
  int zeros = 0;
  while (placeholder(k, '#')) ++k;
  for (; placeholder(k, '0'); ++k) ++zeros;
  bool point = k < t.size() && t[k].tok == Tok::Point;
  if (point)
    for (++k; placeholder(k, '0');) ++k;
  while (k < t.size() && t[k].tok == Tok::Percent) ++k;
  if (k != t.size()) return;
  s.plainIntZeros = zeros;
  s.plainPoint = point;
}

bool hasTok(const Section& s, Tok t) {
  return std::any_of(s.tokens.begin(), s.tokens.end(), [t](const Token& x) { return x.tok == t; });
}

void classify(Section& s) {
  bool date = std::any_of(s.tokens.begin(), s.tokens.end(), [](const Token& x) { return isDateTok(x.tok); });
  if (date) {
    finishDate(s);
    return;
  }
  bool digits = hasTok(s, Tok::Digit);
  if (hasTok(s, Tok::Text)) {
    s.kind = Kind::Text;
  } else if (digits && hasTok(s, Tok::Exp)) {
    s.kind = Kind::Scientific;
    finishNumber(s);
  } else if (digits && hasTok(s, Tok::Slash)) {
    s.kind = Kind::Fraction;
    finishNumber(s);
  } else if (digits) {
    s.kind = Kind::Number;
    finishNumber(s);
    markPlain(s);
  } else if (hasTok(s, Tok::General)) {
    s.kind = Kind::General;
  } else {
    s.kind = Kind::Literal;
    for (Token& t : s.tokens) {
      if (t.tok == Tok::Point) literalize(t, ".");
      else if (t.tok == Tok::Comma) literalize(t, ",");
      else if (t.tok == Tok::Percent) literalize(t, "%");
      else if (t.tok == Tok::Slash) literalize(t, "/");
      else if (t.tok == Tok::Exp) literalize(t, std::string("E") + t.ch);
    }
  }
}

// ------------------------------------------------------------ rendering

// Integer placeholders from the right; the leftmost one takes any extra digits.
void appendIntegerPart(const Section& s, size_t begin, size_t end, std::string_view digits,
                       std::string& out) {
  int nInt = 0;
  for (size_t k = begin; k < end; ++k) nInt += s.tokens[k].tok == Tok::Digit;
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
      int pos = len - (nInt - k);  // digit index for this placeholder
      if (k == 0 && pos > 0) out.append(digits.substr(0, static_cast<size_t>(pos)));
      if (pos >= 0) out += digits[static_cast<size_t>(pos)];
      else if (t.ch == '0') out += '0';
      else if (t.ch == '?') out += ' ';
      ++k;
    }
  }
}

void appendFractionPart(const Section& s, size_t begin, size_t end, const Decimal& dec, std::string& out) {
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
      if (k <= last || t.ch == '0') out += dec.fracDigit(k);
      else if (t.ch == '?') out += ' ';
      ++k;
    }
  }
}

size_t findTok(const Section& s, Tok t, size_t from = 0) {
  for (size_t k = from; k < s.tokens.size(); ++k)
    if (s.tokens[k].tok == t) return k;
  return s.tokens.size();
}

// A plain section: the integer digits padded with zeros to the '0'
// placeholders, grouped by three under thousands, every fraction digit.
void renderPlainNumber(const Section& s, const Decimal& dec, bool minus, std::string& out) {
  int intLen = dec.intLength();
  int width = std::max(intLen, s.plainIntZeros);
  int commas = s.thousands && width > 0 ? (width - 1) / 3 : 0;
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(minus + width + commas + (s.plainPoint ? 1 + s.fracDigits : 0) + s.percent));
  char* p = out.data() + at;
  if (minus) *p++ = '-';
  for (int i = 0; i < width; ++i) {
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

void renderNumber(const Section& s, double x, bool minus, std::string& out) {
  Decimal dec = Decimal::of(x);
  dec.point += 2 * s.percent - 3 * s.scale;
  if (dec.isZero()) dec.point = 0;
  dec.round(s.fracDigits);
  if (s.plainIntZeros >= 0) {
    renderPlainNumber(s, dec, minus, out);
    return;
  }
  if (minus) out += '-';
  size_t point = findTok(s, Tok::Point);
  std::string intDigits;
  dec.appendInt(intDigits);
  bool anyIntPlaceholder = false;
  for (size_t k = 0; k < point; ++k) anyIntPlaceholder |= s.tokens[k].tok == Tok::Digit;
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
  int step = (hash && nInt > 1) ? nInt : 1;
  int intWidth = std::max(nInt, 1);
  Decimal dec = Decimal::of(x);
  dec.point += 2 * s.percent;
  int e = 0;
  Decimal m = dec;
  if (!dec.isZero()) {
    int lead = dec.point - 1;
    e = step > 1 ? static_cast<int>(std::floor(static_cast<double>(lead) / step)) * step : lead - (intWidth - 1);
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
    for (; k < s.tokens.size() && s.tokens[k].tok == Tok::Digit; ++k) width += s.tokens[k].ch == '0';
    appendPadded(out, e < 0 ? -e : e, std::max(width, 1));
    for (; k < s.tokens.size(); ++k)
      if (s.tokens[k].tok == Tok::Literal) out += s.tokens[k].text;
  }
}

void bestFraction(double x, std::int64_t maxDen, std::int64_t& num, std::int64_t& den) {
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

void appendNumberPadded(std::string& out, std::int64_t v, const Section& s, size_t begin, size_t end,
                        bool padRight) {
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

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

constexpr const char* kMonthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonthFull[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kMonthCn[] = {"一月", "二月", "三月", "四月",   "五月",   "六月",
                                    "七月", "八月", "九月", "十月", "十一月", "十二月"};
constexpr const char* kDayAbbr[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kDayFull[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kDayCn[] = {"日", "一", "二", "三", "四", "五", "六"};

constexpr double kMaxSerial = 2958466;  // 10000-01-01: past the last date spreadsheets show

void renderDate(const Section& s, double v, bool date1904, std::string& out) {
  std::int64_t scale = 1;
  for (int k = 0; k < s.subSecondDigits; ++k) scale *= 10;
  auto ticks = static_cast<std::int64_t>(std::llround(v * 86400.0 * static_cast<double>(scale)));
  std::int64_t perDay = 86400 * scale;
  std::int64_t serial = ticks / perDay;
  std::int64_t inDay = ticks % perDay;
  std::int64_t secs = inDay / scale;
  std::int64_t sub = inDay % scale;
  std::int64_t totalSecs = ticks / scale;
  int hour = static_cast<int>(secs / 3600), minute = static_cast<int>(secs / 60 % 60),
      second = static_cast<int>(secs % 60);

  int y = 1900, m = 1, d = 0, wday;
  if (date1904) {
    civilFromDays(serial - 24107, y, m, d);
    wday = static_cast<int>((serial + 5) % 7);
  } else {
    // Serial 60 is 29 February 1900, a day that never was: the 1900 system
    // keeps it for compatibility, so serials before it are one day early.
    if (serial == 0) y = 1900, m = 1, d = 0;
    else if (serial == 60) y = 1900, m = 2, d = 29;
    else civilFromDays(serial < 60 ? serial - 25568 : serial - 25569, y, m, d);
    wday = static_cast<int>((serial + 6) % 7);
  }

  for (const Token& t : s.tokens) {
    switch (t.tok) {
      case Tok::Literal: out += t.text; break;
      case Tok::Year2: appendPadded(out, y % 100, 2); break;
      case Tok::Year4: appendPadded(out, y, 4); break;
      case Tok::BuddhistYear2: appendPadded(out, (y + 543) % 100, 2); break;
      case Tok::BuddhistYear4: appendPadded(out, y + 543, 4); break;
      case Tok::Month: appendPadded(out, m, 1); break;
      case Tok::Month2: appendPadded(out, m, 2); break;
      case Tok::MonthAbbr:
        if (s.chinese) {
          appendPadded(out, m, 1);
          out += "月";
        } else {
          out += kMonthAbbr[m - 1];
        }
        break;
      case Tok::MonthFull: out += s.chinese ? kMonthCn[m - 1] : kMonthFull[m - 1]; break;
      case Tok::MonthLetter:
        if (s.chinese) appendPadded(out, m, 1);
        else out += kMonthAbbr[m - 1][0];
        break;
      case Tok::Day: appendPadded(out, d, 1); break;
      case Tok::Day2: appendPadded(out, d, 2); break;
      case Tok::DayAbbr:
        if (s.chinese) {
          out += "周";
          out += kDayCn[wday];
        } else {
          out += kDayAbbr[wday];
        }
        break;
      case Tok::DayFull:
        if (s.chinese) {
          out += "星期";
          out += kDayCn[wday];
        } else {
          out += kDayFull[wday];
        }
        break;
      case Tok::WeekCnShort: out += kDayCn[wday]; break;
      case Tok::WeekCnLong:
        out += "星期";
        out += kDayCn[wday];
        break;
      case Tok::Hour:
      case Tok::Hour2: {
        int h = hour;
        if (s.hasAmPm) h = h % 12 == 0 ? 12 : h % 12;
        appendPadded(out, h, t.tok == Tok::Hour2 ? 2 : 1);
        break;
      }
      case Tok::Minute: appendPadded(out, minute, 1); break;
      case Tok::Minute2: appendPadded(out, minute, 2); break;
      case Tok::Second: appendPadded(out, second, 1); break;
      case Tok::Second2: appendPadded(out, second, 2); break;
      case Tok::SubSecond: {
        out += '.';
        std::int64_t digits = sub;
        for (int k = t.width; k < s.subSecondDigits; ++k) digits /= 10;
        appendPadded(out, digits, t.width);
        break;
      }
      case Tok::AmPm: {
        bool pm = hour >= 12;
        if (t.ch == 'C' || s.chinese) out += pm ? "下午" : "上午";
        else if (t.ch == 'A') out += pm ? "PM" : "AM";
        else if (t.ch == 'a') out += pm ? "pm" : "am";
        else if (t.ch == 'P') out += pm ? 'P' : 'A';
        else out += pm ? 'p' : 'a';
        break;
      }
      case Tok::ElapsedH: appendPadded(out, totalSecs / 3600, t.width); break;
      case Tok::ElapsedM: appendPadded(out, totalSecs / 60, t.width); break;
      case Tok::ElapsedS: appendPadded(out, totalSecs, t.width); break;
      default: break;
    }
  }
}

void renderPlain(const Section& s, double x, bool minus, std::string& out) {
  for (const Token& t : s.tokens) {
    if (t.tok == Tok::Literal) {
      out += t.text;
    } else if (t.tok == Tok::General) {
      if (minus) out += '-';
      formatGeneral(x, out);
    }
  }
}

bool conditionHolds(const Section& s, double v) {
  double c = s.condValue;
  switch (s.condOp[0]) {
    case '<':
      if (s.condOp[1] == '=') return v <= c;
      if (s.condOp[1] == '>') return v != c;
      return v < c;
    case '>': return s.condOp[1] == '=' ? v >= c : v > c;
    case '=': return v == c;
    default: return true;
  }
}

}  // namespace

// ------------------------------------------------------------ NumberFormat

NumberFormat::NumberFormat(std::string_view code) { compile(code); }

void NumberFormat::compile(std::string_view code) {
  sections_.clear();
  size_t i = 0;
  do {
    Section s;
    parseSection(code, i, s);
    s.condOp[2] = 0;
    classify(s);
    sections_.push_back(std::move(s));
  } while (i < code.size() && sections_.size() < 4);
  if (!code.empty() && code.back() == ';' && sections_.size() < 4) sections_.emplace_back();  // "0;" has an empty second section
  for (Section& s : sections_)
    if (s.tokens.empty()) s.kind = Kind::Literal;
  if (sections_.size() == 4) textSection_ = 3;
  else if (sections_.back().kind == Kind::Text) textSection_ = static_cast<int>(sections_.size()) - 1;
  general_ = sections_.size() == 1 && sections_[0].kind == Kind::General && sections_[0].tokens.size() == 1;
  if (code.empty()) {
    sections_.assign(1, Section{});
    sections_[0].tokens.push_back(Token{Tok::General, 0, 0, {}});
    general_ = true;
  }
  size_t count = sections_.size() - (textSection_ >= 0 ? 1 : 0);
  for (size_t k = 0; k < count; ++k) anyCondition_ |= sections_[k].hasCondition;
}

bool NumberFormat::isDate() const {
  return std::any_of(sections_.begin(), sections_.end(), [](const Section& s) { return s.kind == Kind::Date; });
}

const NumberFormat::Section* NumberFormat::pick(double v, bool& showMinus) const {
  size_t count = sections_.size() - (textSection_ >= 0 ? 1 : 0);
  showMinus = v < 0;
  if (count == 0) return nullptr;
  if (anyCondition_) {
    for (size_t k = 0; k < count; ++k) {
      const Section& s = sections_[k];
      if (s.hasCondition && !conditionHolds(s, v)) continue;
      // A section meant for negative values shows them without their sign.
      bool forNegatives = s.hasCondition && s.condOp[0] == '<' && s.condOp[1] != '>' && s.condValue <= 0;
      showMinus = v < 0 && !forNegatives;
      return &s;
    }
    return nullptr;
  }
  if (count == 1 || (v > 0) || (v == 0 && count == 2)) {
    showMinus = count == 1 && v < 0;
    return &sections_[0];
  }
  showMinus = false;
  if (v < 0) return &sections_[1];
  return &sections_[2];
}

void NumberFormat::format(double v, bool date1904, std::string& out) const {
  if (!std::isfinite(v)) {
    out += "#NUM!";
    return;
  }
  if (general_) {
    formatGeneral(v, out);
    return;
  }
  bool minus = false;
  const Section* s = pick(v, minus);
  if (!s) {
    formatGeneral(v, out);
    return;
  }
  double x = std::fabs(v);
  switch (s->kind) {
    case Kind::General:
    case Kind::Literal:
    case Kind::Text:
      renderPlain(*s, x, minus, out);
      break;
    case Kind::Number: renderNumber(*s, x, minus, out); break;
    case Kind::Scientific: renderScientific(*s, x, minus, out); break;
    case Kind::Fraction: renderFraction(*s, x, minus, out); break;
    case Kind::Date:
      // Spreadsheets show no date for negative serials or past year 9999.
      if (v < 0 || v >= kMaxSerial) formatGeneral(v, out);
      else renderDate(*s, v, date1904, out);
      break;
  }
}

bool NumberFormat::formatText(std::string_view text, std::string& out) const {
  if (textSection_ < 0) return false;
  const Section& s = sections_[static_cast<size_t>(textSection_)];
  if (s.tokens.size() == 1 && s.tokens[0].tok == Tok::Text) return false;
  for (const Token& t : s.tokens) {
    if (t.tok == Tok::Literal) out += t.text;
    else if (t.tok == Tok::Text) out += text;
  }
  return true;
}

// ------------------------------------------------------------ General

void formatGeneral(double v, std::string& out) {
  if (!std::isfinite(v)) {
    out += "#NUM!";
    return;
  }
  if (v < 0) out += '-';
  Decimal dec = Decimal::of(std::fabs(v));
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
    Decimal r = dec;
    r.round(std::max(0, kWidth - 1 - dec.point));
    appendFixed(r, out);
    return;
  }
  // Below 1: "0." and up to nine decimals, unless scientific keeps more digits.
  int decimals = kWidth - 2;
  int kept = decimals + dec.point;  // significant digits that survive in decimals
  int sciDigits = std::min(dec.n, 6);
  if (dec.n <= kept || kept >= sciDigits) {
    Decimal r = dec;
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

// ------------------------------------------------------------ built-in formats

std::string_view builtinFormatCode(int id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 5: return "\"¥\"#,##0;\"¥\"\\-#,##0";
    case 6: return "\"¥\"#,##0;[Red]\"¥\"\\-#,##0";
    case 7: return "\"¥\"#,##0.00;\"¥\"\\-#,##0.00";
    case 8: return "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?" "?/??";  // split: "??/" would read as a trigraph
    case 14: return "yyyy/m/d";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "yyyy/m/d h:mm";
    case 27: case 36: case 50: case 52: case 57: return "yyyy\"年\"m\"月\"";
    case 28: case 29: case 51: case 53: case 54: case 58: return "m\"月\"d\"日\"";
    case 30: return "m-d-yy";
    case 31: return "yyyy\"年\"m\"月\"d\"日\"";
    case 32: return "h\"时\"mm\"分\"";
    case 33: return "h\"时\"mm\"分\"ss\"秒\"";
    case 34: case 55: return "上午/下午h\"时\"mm\"分\"";
    case 35: case 56: return "上午/下午h\"时\"mm\"分\"ss\"秒\"";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 41: return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42: return "_(\"¥\"* #,##0_);_(\"¥\"* \\(#,##0\\);_(\"¥\"* \"-\"_);_(@_)";
    case 43: return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
    case 44: return "_(\"¥\"* #,##0.00_);_(\"¥\"* \\(#,##0.00\\);_(\"¥\"* \"-\"??_);_(@_)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return {};
  }
}

}  // namespace cp::xlsx
