#include "core/json.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "core/memory_hint.h"

namespace cp::json {

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

// ---------------------------------------------------------------- checking

namespace {

constexpr int kMaxDepth = 512;  // deeper documents are refused rather than risking the stack

std::string quoteChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", u);
  return buf;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The syntax of a whole document, checked once before anything is decoded,
// so that a syntax error anywhere wins over a wrong kind earlier on, and the
// decoding itself can trust the text.
class Checker {
 public:
  explicit Checker(std::string_view in) : in_(in) {}

  std::optional<std::string> run() {
    skipSpace();
    if (pos_ == in_.size()) return "unexpected end of JSON input";
    if (!value(0)) return error_;
    skipSpace();
    if (pos_ != in_.size()) {
      return "invalid character " + quoteChar(in_[pos_]) + " after top-level value at offset " + std::to_string(pos_);
    }
    return std::nullopt;
  }

 private:
  bool fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at offset " + std::to_string(pos_);
    return false;
  }

  bool unexpected(const char* context) {
    if (pos_ >= in_.size()) return fail(std::string("unexpected end of JSON input ") + context);
    return fail("invalid character " + quoteChar(in_[pos_]) + " " + context);
  }

  void skipSpace() {
    while (pos_ < in_.size() && isSpace(in_[pos_])) ++pos_;
  }

  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return unexpected("in literal");
    pos_ += word.size();
    return true;
  }

  bool value(int depth) {
    if (depth > kMaxDepth) return fail("document nested too deeply");
    if (pos_ >= in_.size()) return unexpected("looking for a value");
    switch (in_[pos_]) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool object(int depth) {
    ++pos_;
    skipSpace();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (pos_ >= in_.size() || in_[pos_] != '"') return unexpected("looking for an object key");
      if (!string()) return false;
      skipSpace();
      if (pos_ >= in_.size() || in_[pos_] != ':') return unexpected("after object key");
      ++pos_;
      skipSpace();
      if (!value(depth + 1)) return false;
      skipSpace();
      if (pos_ < in_.size() && in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < in_.size() && in_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return unexpected("after object member");
    }
  }

  bool array(int depth) {
    ++pos_;
    skipSpace();
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (!value(depth + 1)) return false;
      skipSpace();
      if (pos_ < in_.size() && in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < in_.size() && in_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return unexpected("after array element");
    }
  }

  bool number() {
    auto digit = [&] { return pos_ < in_.size() && isDigit(in_[pos_]); };
    if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
    if (!digit()) return unexpected("looking for a value");
    if (in_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit()) ++pos_;
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (!digit()) return unexpected("after decimal point in numeric literal");
      while (digit()) ++pos_;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!digit()) return unexpected("in exponent of numeric literal");
      while (digit()) ++pos_;
    }
    return true;
  }

  // Escapes and control characters; any other byte, valid UTF-8 or not, is
  // text (reading replaces invalid bytes).
  bool string() {
    ++pos_;  // opening quote
    for (;;) {
      while (pos_ < in_.size()) {
        auto c = static_cast<unsigned char>(in_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      if (pos_ >= in_.size()) return fail("unexpected end of JSON input in string literal");
      char c = in_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return unexpected("in string literal");
      ++pos_;
      if (pos_ >= in_.size()) return fail("unexpected end of JSON input in string escape code");
      switch (in_[pos_]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': ++pos_; break;
        case 'u':
          ++pos_;
          for (int k = 0; k < 4; ++k, ++pos_) {
            if (pos_ >= in_.size() || hexValue(in_[pos_]) < 0) return unexpected("in \\u escape");
          }
          break;
        default: return unexpected("in string escape code");
      }
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::string error_;
};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A text as an operator reads it in a message: quoted, cut after `limit`
// characters (never inside one), control characters shown by their visible
// symbols (U+2400 onwards), nothing escaped.
std::string readableQuote(std::string_view s, size_t limit) {
  std::string out = "\"";
  size_t i = 0;
  for (size_t chars = 0; i < s.size() && chars < limit; ++chars) {
    size_t n = text::utf8SequenceLength(s, i);
    auto c = static_cast<unsigned char>(s[i]);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else if (c < 0x20) {
      appendUtf8(out, 0x2400 + c);
      ++i;
    } else if (c == 0x7F) {
      appendUtf8(out, 0x2421);
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  if (i < s.size()) out += "…";
  return out + "\"";
}

}  // namespace

std::optional<std::string> syntaxError(std::string_view input) { return Checker(input).run(); }

// ---------------------------------------------------------------- reading

namespace detail {

// The records of a document may take this much beyond twice the document's
// own size: far more than any real template or reply needs, and a ceiling for
// text that is small but names many records ("[{},{},…]").
constexpr size_t kBudgetBeyondInput = 16u << 20;

Reader::Reader(std::string_view checked) : in_(checked), budget_(kBudgetBeyondInput + 2 * checked.size()) {}

void Reader::skipSpace() {
  while (pos_ < in_.size() && isSpace(in_[pos_])) ++pos_;
}

Kind Reader::peek() {
  skipSpace();
  switch (in_[pos_]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Bool;
    case 'n': return Kind::Null;
    default: return Kind::Number;
  }
}

bool Reader::takeNull() {
  if (peek() != Kind::Null) return false;
  pos_ += 4;
  return true;
}

bool Reader::boolean() {
  skipSpace();
  bool b = in_[pos_] == 't';
  pos_ += b ? 4 : 5;
  return b;
}

std::string_view Reader::number() {
  skipSpace();
  size_t start = pos_;
  while (pos_ < in_.size()) {
    char c = in_[pos_];
    if (!isDigit(c) && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') break;
    ++pos_;
  }
  return in_.substr(start, pos_ - start);
}

void Reader::string(std::string& out) {
  skipSpace();
  ++pos_;  // opening quote
  out.clear();
  for (;;) {
    // Copy the run of plain bytes in one go.
    size_t run = pos_;
    while (run < in_.size()) {
      auto c = static_cast<unsigned char>(in_[run]);
      if (c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(in_.substr(pos_, run - pos_));
    pos_ = run;
    auto c = static_cast<unsigned char>(in_[pos_]);
    if (c == '"') {
      ++pos_;
      return;
    }
    if (c >= 0x80) {
      size_t n = text::utf8SequenceLength(in_, pos_);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++pos_;
      } else {
        out.append(in_.substr(pos_, n));
        pos_ += n;
      }
      continue;
    }
    ++pos_;  // backslash
    char e = in_[pos_++];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex4 = [&] {
          char32_t v = 0;
          for (int k = 0; k < 4; ++k) v = v * 16 + static_cast<char32_t>(hexValue(in_[pos_++]));
          return v;
        };
        char32_t cp = hex4();
        if (cp >= 0xD800 && cp < 0xDC00) {
          // A high surrogate counts only with a low one right after it.
          if (in_.substr(pos_, 2) == "\\u") {
            size_t save = pos_;
            pos_ += 2;
            char32_t lo = hex4();
            if (lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              pos_ = save;
              cp = 0xFFFD;
            }
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          cp = 0xFFFD;
        }
        appendUtf8(out, cp);
        break;
      }
      default: out += e;  // " \ /
    }
  }
}

void Reader::beginObject() {
  skipSpace();
  ++pos_;
}

bool Reader::nextMember(std::string& key) {
  skipSpace();
  if (in_[pos_] == '}') {
    ++pos_;
    return false;
  }
  if (in_[pos_] == ',') ++pos_;
  string(key);
  skipSpace();
  ++pos_;  // colon
  return true;
}

void Reader::beginArray() {
  skipSpace();
  ++pos_;
}

bool Reader::nextElement() {
  skipSpace();
  if (in_[pos_] == ']') {
    ++pos_;
    return false;
  }
  if (in_[pos_] == ',') ++pos_;
  return true;
}

void Reader::skip() {
  skipSpace();
  size_t depth = 0;
  do {
    char c = in_[pos_];
    if (c == '"') {
      ++pos_;
      for (;;) {
        const char* stop = static_cast<const char*>(std::memchr(in_.data() + pos_, '"', in_.size() - pos_));
        size_t q = static_cast<size_t>(stop - in_.data());
        size_t slashes = 0;  // an odd run of backslashes before it escapes the quote
        while (q - slashes > pos_ && in_[q - slashes - 1] == '\\') ++slashes;
        pos_ = q + 1;
        if (slashes % 2 == 0) break;
      }
    } else if (c == '{' || c == '[') {
      ++depth;
      ++pos_;
    } else if (c == '}' || c == ']') {
      --depth;
      ++pos_;
    } else if (c == ',' || c == ':' || isSpace(c)) {
      ++pos_;
      continue;
    } else {
      while (pos_ < in_.size() && !isSpace(in_[pos_]) && in_[pos_] != ',' && in_[pos_] != ']' && in_[pos_] != '}') {
        ++pos_;
      }
    }
  } while (depth > 0);
}

void copyValue(Writer& w, std::string_view checked) {
  Reader r(checked);
  r.copy(w);
}

void Reader::copy(Writer& w) {
  switch (peek()) {
    case Kind::Null:
      pos_ += 4;
      w.null();
      break;
    case Kind::Bool: w.boolean(boolean()); break;
    case Kind::Number: w.raw(number()); break;
    case Kind::String: {
      std::string s;
      string(s);
      w.string(s);
      break;
    }
    case Kind::Array:
      beginArray();
      w.beginArray();
      while (nextElement()) {
        w.element();
        copy(w);
      }
      w.endArray();
      break;
    case Kind::Object: {
      beginObject();
      w.beginObject();
      std::string key;
      while (nextMember(key)) {
        w.key(key);
        copy(w);
      }
      w.endObject();
      break;
    }
  }
}

bool Reader::charge(size_t bytes) {
  if (bytes <= budget_) {
    budget_ -= bytes;
    return true;
  }
  return fail("document too large: its records would take more than " +
              std::to_string((kBudgetBeyondInput + 2 * in_.size()) >> 20) + " MiB");
}

std::string Reader::where() const {
  std::string path;
  for (const Segment& s : path_) {
    if (s.isIndex) {
      path += "[" + std::to_string(s.index) + "]";
    } else {
      if (!path.empty()) path += '.';
      path += s.key;
    }
  }
  return path.empty() ? "value" : "member " + path;
}

std::string Reader::describeNext() {
  switch (peek()) {
    case Kind::String: {
      std::string s;
      string(s);
      return "string " + readableQuote(s, 24);
    }
    case Kind::Number: return "number " + std::string(number());
    case Kind::Bool: return boolean() ? "true" : "false";
    default: return kindName(peek());
  }
}

bool Reader::fail(std::string what) {
  if (error_.empty()) error_ = where() + ": " + what;
  return false;
}

bool Reader::mismatch(const char* expected) {
  return fail(std::string("expected ") + expected + ", found " + describeNext());
}

bool Reader::readInteger(std::int64_t& out) {
  if (peek() != Kind::Number) return mismatch("integer");
  size_t start = pos_;
  std::string_view text = number();
  if (text.find_first_of(".eE") != std::string_view::npos) {
    pos_ = start;
    return mismatch("integer");
  }
  std::int64_t x = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
  if (ec != std::errc() || p != text.data() + text.size()) {
    return fail("number " + std::string(text) + " overflows a 64-bit integer");
  }
  out = x;
  return true;
}

bool Reader::readDouble(double& out) {
  if (peek() != Kind::Number) return mismatch("number");
  std::string_view text = number();
  double x = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow as out of range too; tiny values round to zero.
    double approx = std::strtod(std::string(text).c_str(), nullptr);
    if (std::isinf(approx)) return fail("number " + std::string(text) + " is out of range");
    x = approx;
  }
  out = x;
  return true;
}

}  // namespace detail

Kind kindOf(std::string_view checked) { return detail::Reader(checked).peek(); }

void forEachMember(std::string_view checkedObject,
                   const std::function<void(const std::string& key, std::string_view value)>& visit) {
  detail::Reader r(checkedObject);
  r.beginObject();
  std::string key;
  while (r.nextMember(key)) {
    r.peek();  // to the value's first byte
    size_t start = r.offset();
    r.skip();
    visit(key, checkedObject.substr(start, r.offset() - start));
  }
}

size_t forEachElement(std::string_view checkedArray, const std::function<void(std::string_view element)>& visit) {
  detail::Reader r(checkedArray);
  r.beginArray();
  size_t count = 0;
  while (r.nextElement()) {
    r.peek();
    size_t start = r.offset();
    r.skip();
    visit(checkedArray.substr(start, r.offset() - start));
    ++count;
  }
  return count;
}

// ---------------------------------------------------------------- writing

namespace {

// The one table of the quoting rules, read by appendQuoted and quotedExtra.
// For a byte below 0x80: 0 copied as it is, else the bytes its escape adds
// (1 for the short escapes, 5 for \u00XX). From 0x80 on: 2 or 3 for the lead
// byte of a sequence of that length whose other bytes only need to be
// continuation bytes (the lead bytes of overlong forms, of surrogates and of
// four bytes are not among them), kCheck for every other byte, left to the
// full UTF-8 rule.
constexpr unsigned char kCheck = 0xFF;
constexpr struct QuoteClasses {
  unsigned char of[256];
  constexpr QuoteClasses() : of() {
    for (int c = 0; c < 0x20; ++c) of[c] = 5;
    for (unsigned char c : {'<', '>', '&'}) of[c] = 5;
    for (unsigned char c : {'"', '\\', '\n', '\r', '\t', '\b', '\f'}) of[c] = 1;
    for (int c = 0x80; c < 0x100; ++c) of[c] = kCheck;
    for (int c = 0xC2; c <= 0xDF; ++c) of[c] = 2;
    for (int c = 0xE1; c <= 0xEF; ++c) of[c] = 3;
    of[0xED] = kCheck;  // surrogates
  }
} kQuoteClasses;

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// E2 80 A8 and E2 80 A9, U+2028 and U+2029, are escaped.
inline bool isLineSeparator(const unsigned char* p) { return p[0] == 0xE2 && p[1] == 0x80 && (p[2] & 0xFE) == 0xA8; }

// A common sequence of two or three bytes that is copied as it is; false for
// anything the full UTF-8 rule has to judge.
inline bool commonSequence(const unsigned char* p, const unsigned char* end, unsigned char kind) {
  if (kind == 2) return end - p >= 2 && isContinuation(p[1]);
  return kind == 3 && end - p >= 3 && isContinuation(p[1]) && isContinuation(p[2]) && !isLineSeparator(p);
}

// The length of the prefix of s that is copied unchanged: ASCII that needs no
// escape and the common valid multi-byte sequences.
size_t plainPrefix(const unsigned char* begin, const unsigned char* end) {
  const auto* p = begin;
  while (p < end) {
    unsigned char kind = kQuoteClasses.of[*p];
    if (kind == 0) {
      ++p;
    } else if (*p >= 0x80 && commonSequence(p, end, kind)) {
      p += kind;
    } else {
      break;
    }
  }
  return static_cast<size_t>(p - begin);
}

// Eight bytes at once: true when none of them is more than itself in a
// string literal (no byte from 0x80 on, none below 0x20, none of " & \ < >).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
inline std::uint64_t zeroBytes(std::uint64_t v) { return (v - kOnes) & ~v; }  // high bit set where v had 0
inline bool plain8(std::uint64_t w) {
  std::uint64_t found = w | (w - 0x20 * kOnes) | zeroBytes((w | 4 * kOnes) ^ ('&' * kOnes)) |        // '"' and '&'
                        zeroBytes(w ^ ('\\' * kOnes)) | zeroBytes((w | 2 * kOnes) ^ ('>' * kOnes));  // '<' and '>'
  return (found & kHighs) == 0;
}
inline std::uint64_t load8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline std::uint64_t load4(const unsigned char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

}  // namespace

std::uint64_t quotedExtra(std::string_view s) {
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = begin + s.size();
  const auto* p = begin;
  // A text that starts with ASCII is most often all plain: checked eight
  // bytes a step, the last step overlapping the one before (two overlapping
  // halves for 4 to 7 bytes).
  if (s.size() >= 4 && *p < 0x80) {
    if (s.size() < 8) {
      if (plain8(load4(p) | load4(end - 4) << 32)) return 0;
    } else {
      while (end - p > 8 && plain8(load8(p))) p += 8;
      if (end - p <= 8 && plain8(load8(end - 8))) return 0;
    }
  }
  std::uint64_t n = 0;
  while (p < end) {
    unsigned char c = *p;
    unsigned char k = kQuoteClasses.of[c];
    if (c < 0x80) {
      n += k;
      ++p;
      continue;
    }
    // Chinese text: a lead byte of three and two continuation bytes, read as
    // one word (E2 80 is left to the checks below, for U+2028 and U+2029).
    if (end - p >= 4) {
      std::uint64_t w = load4(p);
      if (k == 3 && (w & 0xC0C000) == 0x808000 && (w & 0xFFFF) != 0x80E2) {
        p += 3;
        continue;
      }
    }
    if (k == 3 && end - p >= 3 && isContinuation(p[1]) && isContinuation(p[2])) {
      if (isLineSeparator(p)) n += 3;  // \u2028, \u2029
      p += 3;
    } else if (k == 2 && end - p >= 2 && isContinuation(p[1])) {
      p += 2;
    } else if (size_t len = text::utf8SequenceLength(s, static_cast<size_t>(p - begin)); len != 0) {
      p += len;
    } else {
      n += 5;  // \ufffd for each byte of invalid UTF-8
      ++p;
    }
  }
  return n;
}

void appendQuoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = begin + s.size();
  // Most texts need no escape at all: one copy, quotes included. This is the
  // hot path for large results (a workbook's cells), mostly Chinese text.
  size_t plain = plainPrefix(begin, end);
  size_t at = out.size();
  if (plain == s.size()) {
    out.resize(at + s.size() + 2);
    char* d = out.data() + at;
    d[0] = '"';
    if (!s.empty()) std::memcpy(d + 1, s.data(), s.size());
    d[s.size() + 1] = '"';
    return;
  }
  out.reserve(at + s.size() + 2);
  out += '"';
  const auto* p = begin + plain;
  const auto* run = begin;  // start of the bytes not yet written
  while (p < end) {
    unsigned char c = *p;
    unsigned char kind = kQuoteClasses.of[c];
    if (kind == 0) {
      ++p;
      continue;
    }
    // The common sequences checked here; the rest (E0, ED, four bytes,
    // invalid bytes) by the shared UTF-8 rule below.
    if (c >= 0x80 && commonSequence(p, end, kind)) {
      p += kind;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (c >= 0x80) {
      auto i = static_cast<size_t>(p - begin);
      size_t n = text::utf8SequenceLength(s, i);
      if (n == 0) {
        out += "\\ufffd";
        ++p;
      } else if (n == 3 && isLineSeparator(p)) {
        out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";
        p += 3;
      } else {
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
      }
      run = p;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:  // other control characters and < > &
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    ++p;
    run = p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
  out += '"';
}

std::string formatNumber(double v) {
  if (std::isnan(v) || std::isinf(v)) throw EncodeError("json: unsupported value: " + std::to_string(v));
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  // The shortest digits that read back to v come from the exponent form;
  // within the plain range they are laid out without an exponent, padded with
  // zeros where the digits end before the decimal point.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  const double a = std::fabs(v);
  if (a < 1e-6 || a >= 1e21) {
    // "1e-07" → "1e-7": exponents without leading zeros.
    std::string s(sci.substr(0, e + 2));
    std::string_view digits = sci.substr(e + 2);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return s.append(digits);
  }
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  std::string s = v < 0 ? "-" : "";
  if (exponent < 0) {
    s += "0.";
    s.append(static_cast<size_t>(-exponent - 1), '0');
    s += digits;
  } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
    s += digits;
    s.append(static_cast<size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    s.append(digits, 0, static_cast<size_t>(exponent) + 1);
    s += '.';
    s.append(digits, static_cast<size_t>(exponent) + 1);
  }
  return s;
}

void reserveOutput(std::string& out, size_t expected) {
  out.reserve(expected + expected / 16);
  constexpr size_t kHuge = 2u << 20;
  if (out.capacity() < 4 * kHuge) return;
  auto begin = reinterpret_cast<std::uintptr_t>(out.data());
  std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  std::uintptr_t last = (begin + out.capacity()) & ~(kHuge - 1);
  if (last > first) adviseHugePages(reinterpret_cast<void*>(first), last - first);
}

void Writer::number(double v) { out_ += formatNumber(v); }

void Writer::string(std::string_view s) { appendQuoted(out_, s); }

void Writer::newline() {
  out_ += '\n';
  out_.append(hasItems_.size() * 2, ' ');
}

void Writer::open(char c) {
  out_ += c;
  hasItems_.push_back(false);
}

void Writer::close(char c) {
  bool had = hasItems_.back();
  hasItems_.pop_back();
  if (had && layout_ == Layout::Indented) newline();
  out_ += c;
}

void Writer::element() {
  if (hasItems_.back()) out_ += ',';
  hasItems_.back() = true;
  if (layout_ == Layout::Indented) newline();
}

void Writer::key(std::string_view k) {
  element();
  appendQuoted(out_, k);
  out_ += layout_ == Layout::Indented ? ": " : ":";
}

}  // namespace cp::json
