/*
 * Chooses the compiled section of a number format that applies to a value and passes the value to
 * the renderer for that section's kind, falling back to General when no section applies. The
 * constructor compiles the code once and notes the text section, whether the format is General
 * alone, and whether any numeric section has a condition. Renderers get the absolute value plus a
 * separate minus flag, except dates, which get the signed value.
 */
#include "xlsx/number_format.h"

#include <algorithm>
#include <cmath>

#include "xlsx/number_format_compile.h"
#include "xlsx/number_format_render.h"

namespace cp::xlsx {

using numfmt::Comparison;
using numfmt::Kind;
using numfmt::Section;
using numfmt::Tok;
using numfmt::Token;

namespace {

bool conditionHolds(const Section& s, double v) {
  double c = s.conditionValue;
  switch (s.condition) {
    case Comparison::Less: return v < c;
    case Comparison::LessOrEqual: return v <= c;
    case Comparison::NotEqual: return v != c;
    case Comparison::Greater: return v > c;
    case Comparison::GreaterOrEqual: return v >= c;
    case Comparison::Equal: return v == c;
    case Comparison::None: return true;
  }
  return true;
}

// A section meant for negative values shows them without their sign.
bool meantForNegatives(const Section& s) {
  return (s.condition == Comparison::Less || s.condition == Comparison::LessOrEqual) && s.conditionValue <= 0;
}

}  // namespace

NumberFormat::NumberFormat(std::string_view code) : sections_(numfmt::compileSections(code)) {
  // Four sections always end in the text section, whatever it holds; with fewer, a section is the
  // text section only when it is last and classified as text, as in "0;@".
  if (sections_.size() == 4) textSection_ = 3;
  else if (sections_.back().kind == Kind::Text) textSection_ = static_cast<int>(sections_.size()) - 1;
  // Exactly one General token takes the fast path, so "General" alone does, while a quoted prefix
  // before General goes through pick.
  general_ = sections_.size() == 1 && sections_[0].kind == Kind::General && sections_[0].tokens.size() == 1;
  size_t count = sections_.size() - (textSection_ >= 0 ? 1 : 0);
  for (size_t k = 0; k < count; ++k) anyCondition_ |= sections_[k].hasCondition();
}

bool NumberFormat::isDate() const {
  return std::any_of(sections_.begin(), sections_.end(), [](const Section& s) { return s.kind == Kind::Date; });
}

const Section* NumberFormat::pick(double v, bool& showMinus) const {
  size_t count = sections_.size() - (textSection_ >= 0 ? 1 : 0);
  showMinus = v < 0;
  if (count == 0) return nullptr;
  // With conditions, the first section whose condition holds, or that has none, wins: "[<0]0;0"
  // shows -3 as 3, since its first section is meant for negatives.
  if (anyCondition_) {
    for (size_t k = 0; k < count; ++k) {
      const Section& s = sections_[k];
      if (s.hasCondition() && !conditionHolds(s, v)) continue;
      showMinus = v < 0 && !meantForNegatives(s);
      return &s;
    }
    return nullptr;
  }
  // Otherwise the sign decides: positives use the first section, negatives the second, and zero
  // the third, or the first when there are only two; only a lone section shows the minus itself.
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
    case Kind::Text: numfmt::renderPlain(*s, x, minus, out); break;
    case Kind::Number: numfmt::renderNumber(*s, x, minus, out); break;
    case Kind::Scientific: numfmt::renderScientific(*s, x, minus, out); break;
    case Kind::Fraction: numfmt::renderFraction(*s, x, minus, out); break;
    case Kind::Date: numfmt::renderDate(*s, v, date1904, out); break;
  }
}

bool NumberFormat::formatText(std::string_view text, std::string& out) const {
  if (textSection_ < 0) return false;
  const Section& s = sections_[static_cast<size_t>(textSection_)];
  // A text section that is only '@' would repeat the text unchanged, so it counts as none.
  if (s.tokens.size() == 1 && s.tokens[0].tok == Tok::Text) return false;
  for (const Token& t : s.tokens) {
    if (t.tok == Tok::Literal) out += t.text;
    else if (t.tok == Tok::Text) out += text;
  }
  return true;
}

}  // namespace cp::xlsx
