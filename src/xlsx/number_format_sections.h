#pragma once
// A format code as it is kept once compiled: up to four sections (positive,
// negative, zero, text, or chosen by their conditions), each a list of tokens
// and what the renderers need to know about it without walking the tokens.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cp::xlsx::numfmt {

enum class Tok : std::uint8_t {
  Literal,
  Digit,
  Point,
  Comma,
  Percent,
  Exp,
  Slash,
  Text,
  General,
  // Date and time parts from here on (isDateOrTime relies on the order).
  Year2,
  Year4,
  BuddhistYear2,
  BuddhistYear4,
  Month,
  Month2,
  MonthAbbr,
  MonthFull,
  MonthLetter,
  Day,
  Day2,
  DayAbbr,
  DayFull,
  WeekCnShort,
  WeekCnLong,
  Hour,
  Hour2,
  Minute,
  Minute2,
  Second,
  Second2,
  SubSecond,
  AmPm,
  ElapsedH,
  ElapsedM,
  ElapsedS,
};

inline bool isDateOrTime(Tok t) { return t >= Tok::Year2; }

// How a morning/afternoon marker shows.
enum class AmPm : std::uint8_t {
  Upper,        // AM/PM
  Lower,        // am/pm
  LetterUpper,  // A/P
  LetterLower,  // a/p
  Chinese,      // 上午/下午
};

struct Token {
  Tok tok = Tok::Literal;
  char ch = 0;             // the code's own character: Digit '0' '#' '?'; Exp the sign after E
  std::uint8_t width = 0;  // SubSecond and elapsed-time digits
  AmPm amPm = AmPm::Upper;
  std::string text = {};  // Literal
};

enum class Kind : std::uint8_t { General, Number, Scientific, Fraction, Date, Text, Literal };

// A section's [condition]; None: the section has none.
enum class Comparison : std::uint8_t { None, Less, LessOrEqual, NotEqual, Greater, GreaterOrEqual, Equal };

struct Section {
  std::vector<Token> tokens;
  Kind kind = Kind::General;
  Comparison condition = Comparison::None;
  double conditionValue = 0;
  bool chinese = false;  // a Chinese locale tag: month and day names in Chinese
  bool hasAmPm = false;
  int percent = 0;
  int scale = 0;  // trailing commas: divide by 1000 each
  bool thousands = false;
  int fracDigits = 0;  // placeholders after the point (number, scientific mantissa)
  // Only digit placeholders ("0.00", "#,##0", "0%"): rendered without walking
  // the tokens, with plainIntZeros '0's before the point.
  bool plain = false;
  int plainIntZeros = 0;
  bool plainPoint = false;
  int subSecondDigits = 0;

  bool hasCondition() const { return condition != Comparison::None; }
};

// The first token of kind t at or after `from`, or tokens.size().
inline size_t findTok(const Section& s, Tok t, size_t from = 0) {
  for (size_t k = from; k < s.tokens.size(); ++k)
    if (s.tokens[k].tok == t) return k;
  return s.tokens.size();
}

}  // namespace cp::xlsx::numfmt
