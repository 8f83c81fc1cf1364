/*
 * Turns a number format code into at most four compiled sections. parseSection reads one section
 * into tokens, stops just past a ';', and leaves the shared index there, so the next call starts
 * on the following section. classify then settles the section's kind and reshapes its tokens: date
 * sections get minutes told from months and fractions of a second, numeric ones get their
 * thousands, scaling, percent and decimal counts, and punctuation the kind has no use for becomes
 * literal text.
 */
#include "xlsx/number_format_compile.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace cp::xlsx::numfmt {
namespace {

// ------------------------------------------------------------ reading the code

size_t codePointLength(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The length comes from the UTF-8 lead byte and is cut at the end of s, so a truncated sequence
  // never reaches past the code.
  size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(len, s.size() - i);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// prefix must already be lower case; only the code side is folded.
bool startsWithIgnoringCase(std::string_view s, size_t i, std::string_view prefix) {
  if (s.size() - i < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k)
    if (lower(s[i + k]) != prefix[k]) return false;
  return true;
}

bool isChineseLocale(unsigned long lcid) {
  // Only the low 16 bits of the locale id are compared, so higher bits in a tag's hex value do not
  // matter.
  switch (lcid & 0xFFFF) {
    case 0x0804:
    case 0x0404:
    case 0x0C04:
    case 0x1004:
    case 0x1404: return true;
    default: return false;
  }
}

void addLiteral(Section& s, std::string_view text) {
  // Adjacent literal text merges into one token; the fixed-denominator check in parseSection
  // relies on this to find the digits written after a slash.
  if (!s.tokens.empty() && s.tokens.back().tok == Tok::Literal) s.tokens.back().text += text;
  else s.tokens.push_back(Token{.tok = Tok::Literal, .text = std::string(text)});
}

void add(Section& s, Tok t, char ch = 0, std::uint8_t width = 0) {
  s.tokens.push_back(Token{.tok = t, .ch = ch, .width = width});
}

void addAmPm(Section& s, AmPm style) {
  s.tokens.push_back(Token{.tok = Tok::AmPm, .amPm = style});
  s.hasAmPm = true;
}

size_t runLength(std::string_view code, size_t i, char lc) {
  size_t j = i;
  while (j < code.size() && lower(code[j]) == lc) ++j;
  return j - i;
}

// The code compiled in place of a section whose tag carries locale id F800.
constexpr std::string_view kChineseLongDate = "yyyy\"年\"m\"月\"d\"日\"";

void parseSection(std::string_view code, size_t& i, Section& s);

// second is the character after first, or 0: "<>" is not-equal, "<=" and ">=" include equality,
// and '=' alone is equality.
Comparison comparison(char first, char second) {
  switch (first) {
    case '<': return second == '=' ? Comparison::LessOrEqual : second == '>' ? Comparison::NotEqual : Comparison::Less;
    case '>': return second == '=' ? Comparison::GreaterOrEqual : Comparison::Greater;
    default: return Comparison::Equal;
  }
}

// Reads one [tag] into the section. True when the tag stands for the system's
// long date or time format, which takes the place of the section's own code.
bool parseBracket(std::string_view inner, Section& s) {
  if (inner.empty()) return false;
  char c0 = inner[0];
  // A currency tag such as [$¥-804]: the text between '$' and the first '-' is shown as a literal,
  // and the hex after the dash is a locale id.
  if (c0 == '$') {
    size_t dash = inner.find('-');
    std::string_view symbol = inner.substr(1, dash == std::string_view::npos ? inner.size() - 1 : dash - 1);
    if (!symbol.empty()) addLiteral(s, symbol);
    if (dash != std::string_view::npos) {
      unsigned long lcid = 0;
      std::string_view hex = inner.substr(dash + 1);
      // When the hex does not parse, lcid stays 0 and counts as no locale.
      std::from_chars(hex.data(), hex.data() + hex.size(), lcid, 16);
      if (isChineseLocale(lcid)) s.chinese = true;
      // The system's long date and time formats.
      if ((lcid & 0xFFFF) == 0xF800 || (lcid & 0xFFFF) == 0xF400) {
        Section sys;
        size_t k = 0;
        // The section's tokens so far give way to the system format, compiled with a local index;
        // the chinese and AM/PM flags are cleared because the tokens that set them are gone, and
        // the caller then skips everything but further tags.
        parseSection((lcid & 0xFFFF) == 0xF800 ? kChineseLongDate : std::string_view("h:mm:ss"), k, sys);
        s.tokens = std::move(sys.tokens);
        s.chinese = false;
        s.hasAmPm = false;
        return true;
      }
    }
    return false;
  }
  if (c0 == '<' || c0 == '>' || c0 == '=') {
    // k ends past the operator: "[<=10]" gives k = 2 and LessOrEqual, and "[<5]" gives k = 1 and
    // Less.
    size_t k = 1;
    if (k < inner.size() && (inner[k] == '=' || (c0 == '<' && inner[k] == '>'))) ++k;
    s.condition = comparison(c0, k == 2 ? inner[1] : 0);
    std::string_view num = inner.substr(k);
    while (!num.empty() && num.front() == ' ') num.remove_prefix(1);
    double v = 0;
    // Spaces before the number are skipped; a number that does not parse leaves the threshold at
    // 0.
    std::from_chars(num.data(), num.data() + num.size(), v);
    s.conditionValue = v;
    return false;
  }
  char lc = lower(c0);
  // Elapsed time only when the whole tag is one letter repeated: [h], [mm] and [ss] qualify,
  // [Magenta] does not; the width is the tag's length, at most 9.
  if ((lc == 'h' || lc == 'm' || lc == 's') && runLength(inner, 0, lc) == inner.size()) {
    Tok t = lc == 'h' ? Tok::ElapsedH : lc == 'm' ? Tok::ElapsedM : Tok::ElapsedS;
    add(s, t, 0, static_cast<std::uint8_t>(std::min<size_t>(inner.size(), 9)));
  }
  // Colours, [DBNum…] and other tags change nothing in the text.
  return false;
}

void parseSection(std::string_view code, size_t& i, Section& s) {
  bool systemFormat = false;  // after a system-format tag only further tags are read
  while (i < code.size()) {
    char c = code[i];
    char lc = lower(c);
    if (c == ';') {
      ++i;
      return;
    }
    if (systemFormat && c != '[') {
      ++i;
      continue;
    }
    switch (c) {
      case '"': {
        // An unclosed quote takes the rest of the code as literal text; the min keeps i from
        // passing the end.
        size_t close = code.find('"', i + 1);
        if (close == std::string_view::npos) close = code.size();
        addLiteral(s, code.substr(i + 1, close - i - 1));
        i = std::min(close + 1, code.size());
        continue;
      }
      case '\\':
        // The whole next character becomes literal, multi-byte ones included; a backslash at the
        // very end is dropped.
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
        // The character after '_' is consumed too, so "_)" yields one space and no parenthesis.
        i += 1 + (i + 1 < code.size() ? codePointLength(code, i + 1) : 0);
        continue;
      case '*':  // fill to the column width: nothing in plain text
        i += 1 + (i + 1 < code.size() ? codePointLength(code, i + 1) : 0);
        continue;
      case '[': {
        size_t close = code.find(']', i + 1);
        if (close == std::string_view::npos) close = code.size();
        systemFormat |= parseBracket(code.substr(i + 1, close - i - 1), s);
        i = std::min(close + 1, code.size());
        continue;
      }
      case '0':
      case '#':
      case '?':
        // A '0' right after a digit literal that follows a slash extends a fixed denominator: in
        // "# ?/100" the '1' is literal text and each '0' joins it, giving "100" rather than
        // placeholders.
        if (c == '0' && !s.tokens.empty() && s.tokens.back().tok == Tok::Literal && !s.tokens.back().text.empty() &&
            s.tokens.back().text.back() >= '0' && s.tokens.back().text.back() <= '9' && s.tokens.size() >= 2 &&
            s.tokens[s.tokens.size() - 2].tok == Tok::Slash) {
          s.tokens.back().text += c;  // a fixed denominator such as "/100"
          ++i;
          continue;
        }
        add(s, Tok::Digit, c);
        ++i;
        continue;
      case '.':
        add(s, Tok::Point);
        ++i;
        continue;
      case ',':
        add(s, Tok::Comma);
        ++i;
        continue;
      case '%':
        add(s, Tok::Percent);
        ++i;
        continue;
      case '/':
        add(s, Tok::Slash);
        ++i;
        continue;
      case '@':
        add(s, Tok::Text);
        ++i;
        continue;
      default: break;
    }
    // 'E' or 'e' followed by a sign is an exponent, with the sign kept in ch; an 'e' without a
    // sign is read below as a year.
    if (lc == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
      add(s, Tok::Exp, code[i + 1]);
      i += 2;
      continue;
    }
    if (lc == 'g') {
      // General matches in any case; any other run of g's is consumed and shows nothing.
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
        // Only the first letter's case picks the style: "AM/PM" gives Upper, "am/PM" gives Lower.
        addAmPm(s, c == 'a' ? AmPm::Lower : AmPm::Upper);
        i += 5;
        continue;
      }
      if (startsWithIgnoringCase(code, i, "a/p")) {
        addAmPm(s, c == 'a' ? AmPm::LetterLower : AmPm::LetterUpper);
        i += 3;
        continue;
      }
      // Three or more a's are a Chinese weekday, four or more the long form; one or two fall
      // through and end up as literal text.
      size_t run = runLength(code, i, 'a');
      if (run >= 3) {
        add(s, run >= 4 ? Tok::WeekCnLong : Tok::WeekCnShort);
        i += run;
        continue;
      }
    }
    // The Chinese marker is compared byte for byte; in UTF-8 it takes 13 bytes.
    if (code.substr(i, 13) == "上午/下午") {
      addAmPm(s, AmPm::Chinese);
      i += 13;
      continue;
    }
    if (lc == 'y' || lc == 'e') {
      size_t run = runLength(code, i, lc);
      // 'e' in any count is a four-digit year; y's give two digits for one or two letters and four
      // for three or more, so "yyy" shows four.
      add(s, (lc == 'e' || run > 2) ? Tok::Year4 : Tok::Year2);
      i += run;
      continue;
    }
    if (lc == 'b') {
      size_t run = runLength(code, i, 'b');
      // A single 'b' is not a year and ends up literal.
      if (run >= 2) {
        add(s, run > 2 ? Tok::BuddhistYear4 : Tok::BuddhistYear2);
        i += run;
        continue;
      }
    }
    if (lc == 'm') {
      size_t run = runLength(code, i, 'm');
      static constexpr Tok kinds[] = {Tok::Month, Tok::Month2, Tok::MonthAbbr, Tok::MonthFull, Tok::MonthLetter};
      // Runs of one to five m's map in order, and longer runs count as five; m and mm may still
      // become minutes in finishDate.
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
    // Anything else is literal text, taken a whole character at a time so multi-byte characters
    // are never split.
    size_t len = codePointLength(code, i);
    addLiteral(s, code.substr(i, len));
    i += len;
  }
}

// ------------------------------------------------------------ classifying a section

void literalize(Token& t, std::string_view text) {
  t.tok = Tok::Literal;
  t.text = std::string(text);
}

void finishDate(Section& s) {
  auto& t = s.tokens;
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k].tok != Tok::Month && t[k].tok != Tok::Month2) continue;
    bool minute = false;
    // The nearest date or time token before the month, AM/PM aside, decides: an hour makes it a
    // minute, as in "h:mm", while anything else, such as the year in "yyyy-mm", ends the search.
    for (size_t b = k; b-- > 0;) {
      if (!isDateOrTime(t[b].tok) || t[b].tok == Tok::AmPm) continue;
      minute = t[b].tok == Tok::Hour || t[b].tok == Tok::Hour2 || t[b].tok == Tok::ElapsedH;
      break;
    }
    // Failing that, the nearest such token after it decides: a second makes it a minute, as in
    // "mm:ss".
    for (size_t f = k + 1; !minute && f < t.size(); ++f) {
      if (!isDateOrTime(t[f].tok) || t[f].tok == Tok::AmPm) continue;
      minute = t[f].tok == Tok::Second || t[f].tok == Tok::Second2 || t[f].tok == Tok::ElapsedS;
      break;
    }
    if (minute) t[k].tok = t[k].tok == Tok::Month ? Tok::Minute : Tok::Minute2;
  }
  // ".0", ".00", ".000" after seconds are fractions of a second.
  std::vector<Token> out;
  out.reserve(t.size());
  for (size_t k = 0; k < t.size(); ++k) {
    // A point followed directly by '0's becomes one SubSecond token: "ss.000" gives width 3, and
    // "ss.0000" also gives 3 while consuming all four zeros; the section keeps the widest.
    if (t[k].tok == Tok::Point && k + 1 < t.size() && t[k + 1].tok == Tok::Digit && t[k + 1].ch == '0') {
      std::uint8_t w = 0;
      size_t j = k + 1;
      while (j < t.size() && t[j].tok == Tok::Digit && t[j].ch == '0') ++w, ++j;
      w = std::min<std::uint8_t>(w, 3);
      out.push_back(Token{.tok = Tok::SubSecond, .width = w});
      s.subSecondDigits = std::max<int>(s.subSecondDigits, w);
      k = j - 1;
      continue;
    }
    // Leftover number tokens show as their own characters; '@', General and an exponent show
    // nothing.
    Token tok = std::move(t[k]);
    switch (tok.tok) {
      case Tok::Point: literalize(tok, "."); break;
      case Tok::Comma: literalize(tok, ","); break;
      case Tok::Percent: literalize(tok, "%"); break;
      case Tok::Slash: literalize(tok, "/"); break;
      case Tok::Digit: literalize(tok, std::string_view(&tok.ch, 1)); break;
      case Tok::Text:
      case Tok::General:
      case Tok::Exp: literalize(tok, ""); break;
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
  // Only the first point and the first exponent count; later ones are treated as text below.
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k].tok == Tok::Point && point == t.size()) point = k;
    if (t[k].tok == Tok::Exp && exp == t.size()) exp = k;
  }
  std::vector<Token> out;
  for (size_t k = 0; k < t.size(); ++k) {
    Token& tok = t[k];
    // A comma with placeholders on both sides, before the point, turns on thousands separators;
    // commas after the last placeholder each add one step of thousands scaling, so "0.0,," gives
    // scale 2. Both kinds are dropped from the tokens, and any other comma is literal text.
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
  // This runs after finishNumber, so thousands and scaling commas are already gone and "#,##0"
  // still qualifies, with its thousands flag kept apart; any literal text rules a section out.
  if (k != t.size()) return;
  s.plain = true;
  s.plainIntZeros = zeros;
  s.plainPoint = point;
}

bool hasTok(const Section& s, Tok t) {
  return std::any_of(s.tokens.begin(), s.tokens.end(), [t](const Token& x) { return x.tok == t; });
}

void classify(Section& s) {
  // Precedence decides the kind: any date or time token makes a date, then '@' makes text even
  // beside digits, then an exponent, a slash, digits, General, and finally literal text.
  bool date = std::any_of(s.tokens.begin(), s.tokens.end(), [](const Token& x) { return isDateOrTime(x.tok); });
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
    // With no digits, punctuation is plain text; an exponent shows as an upper-case E and its
    // sign, whatever case the code used.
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

}  // namespace

std::vector<Section> compileSections(std::string_view code) {
  std::vector<Section> sections;
  if (code.empty()) {
    sections.emplace_back();
    sections.back().tokens.push_back(Token{.tok = Tok::General});
    return sections;
  }
  // Parsing stops after four sections even when code remains. "0;;" gives "0" and one empty
  // section from the loop, then another empty one from the trailing ';'.
  size_t i = 0;
  do {
    Section s;
    parseSection(code, i, s);
    classify(s);
    sections.push_back(std::move(s));
  } while (i < code.size() && sections.size() < 4);
  if (code.back() == ';' && sections.size() < 4) sections.emplace_back();  // "0;" has an empty second section
  // Empty sections become literal sections with no text, so the values they cover show nothing.
  for (Section& s : sections)
    if (s.tokens.empty()) s.kind = Kind::Literal;
  return sections;
}

}  // namespace cp::xlsx::numfmt
