#include "core/json.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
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

// ---------------------------------------------------------------- parsing

namespace {

constexpr int kMaxDepth = 512;  // deeper documents are refused rather than risking the stack

class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  Result<Value> run() {
    skipSpace();
    if (pos_ == in_.size()) return cp::fail("unexpected end of JSON input");
    Value v;
    if (!value(v, 0)) return cp::fail(error_);
    skipSpace();
    if (pos_ != in_.size()) {
      return cp::fail("invalid character " + quoteChar(in_[pos_]) + " after top-level value at offset " +
                      std::to_string(pos_));
    }
    return v;
  }

 private:
  static std::string quoteChar(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", u);
    return buf;
  }

  bool fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at offset " + std::to_string(pos_);
    return false;
  }

  bool unexpected(const char* context) {
    if (pos_ >= in_.size()) return fail(std::string("unexpected end of JSON input ") + context);
    return fail("invalid character " + quoteChar(in_[pos_]) + " " + context);
  }

  void skipSpace() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return unexpected("in literal");
    pos_ += word.size();
    return true;
  }

  bool value(Value& v, int depth) {
    if (depth > kMaxDepth) return fail("document nested too deeply");
    if (pos_ >= in_.size()) return unexpected("looking for a value");
    switch (in_[pos_]) {
      case '{': return object(v, depth);
      case '[': return array(v, depth);
      case '"': v.kind = Kind::String; return string(v.text);
      case 't':
        v.kind = Kind::Bool;
        v.boolean = true;
        return literal("true");
      case 'f':
        v.kind = Kind::Bool;
        v.boolean = false;
        return literal("false");
      case 'n': v.kind = Kind::Null; return literal("null");
      default: return number(v);
    }
  }

  bool object(Value& v, int depth) {
    v.kind = Kind::Object;
    ++pos_;
    skipSpace();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (pos_ >= in_.size() || in_[pos_] != '"') return unexpected("looking for an object key");
      std::string key;
      if (!string(key)) return false;
      skipSpace();
      if (pos_ >= in_.size() || in_[pos_] != ':') return unexpected("after object key");
      ++pos_;
      skipSpace();
      Value member;
      if (!value(member, depth + 1)) return false;
      v.members.push_back(Member{std::move(key), std::move(member)});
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

  bool array(Value& v, int depth) {
    v.kind = Kind::Array;
    ++pos_;
    skipSpace();
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      Value item;
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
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

  bool number(Value& v) {
    const size_t start = pos_;
    auto digit = [&] { return pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9'; };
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
    v.kind = Kind::Number;
    v.text.assign(in_.substr(start, pos_ - start));
    return true;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(char32_t& out) {
    if (pos_ + 4 > in_.size()) return unexpected("in \\u escape");
    out = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hexValue(in_[pos_]);
      if (h < 0) return unexpected("in \\u escape");
      out = out * 16 + static_cast<char32_t>(h);
      ++pos_;
    }
    return true;
  }

  static void appendUtf8(std::string& out, char32_t c) {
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

  bool string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      // Copy the run of plain bytes in one go.
      size_t run = pos_;
      while (run < in_.size()) {
        auto c = static_cast<unsigned char>(in_[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(in_.substr(pos_, run - pos_));
      pos_ = run;
      if (pos_ >= in_.size()) return fail("unexpected end of JSON input in string literal");
      auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return unexpected("in string literal");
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
      // Escape sequence.
      ++pos_;
      if (pos_ >= in_.size()) return fail("unexpected end of JSON input in string escape code");
      char e = in_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            // A high surrogate counts only with a low one right after it.
            if (in_.substr(pos_, 2) == "\\u") {
              size_t save = pos_;
              pos_ += 2;
              char32_t lo = 0;
              if (!hex4(lo)) return false;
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
        default: --pos_; return unexpected("in string escape code");
      }
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

Result<Value> parse(std::string_view input) { return Parser(input).run(); }

// ---------------------------------------------------------------- writing

namespace {

// How appendQuoted treats each byte: copied, escaped, or the start of a
// multi-byte sequence to check.
enum : unsigned char { kCopy = 0, kEscape = 1, kMultiByte = 2 };
constexpr struct QuoteClasses {
  unsigned char of[256];
  constexpr QuoteClasses() : of() {
    for (int c = 0; c < 0x20; ++c) of[c] = kEscape;
    for (unsigned char c : {'"', '\\', '<', '>', '&'}) of[c] = kEscape;
    for (int c = 0x80; c < 0x100; ++c) of[c] = kMultiByte;
  }
} kQuoteClasses;

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the prefix of s that is copied unchanged: ASCII that needs no
// escape and the common valid multi-byte sequences.
size_t plainPrefix(const unsigned char* begin, const unsigned char* end) {
  const auto* p = begin;
  while (p < end) {
    unsigned char c = *p;
    unsigned char kind = kQuoteClasses.of[c];
    if (kind == kCopy) {
      ++p;
    } else if (kind == kMultiByte && c >= 0xC2 && c <= 0xDF && end - p >= 2 && isContinuation(p[1])) {
      p += 2;
    } else if (kind == kMultiByte && c >= 0xE1 && c <= 0xEF && c != 0xED && end - p >= 3 && isContinuation(p[1]) &&
               isContinuation(p[2]) && !(c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9))) {
      p += 3;
    } else {
      break;
    }
  }
  return static_cast<size_t>(p - begin);
}

}  // namespace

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
    if (kind == kCopy) {
      ++p;
      continue;
    }
    if (kind == kMultiByte) {
      // The common sequences checked here; the rest (E0, ED, four bytes,
      // invalid bytes) by the shared UTF-8 rule below.
      if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && isContinuation(p[1])) {
        p += 2;
        continue;
      }
      if (c >= 0xE1 && c <= 0xEF && c != 0xED && end - p >= 3 && isContinuation(p[1]) && isContinuation(p[2]) &&
          !(c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9))) {
        p += 3;
        continue;
      }
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (kind == kMultiByte) {
      auto i = static_cast<size_t>(p - begin);
      size_t n = text::utf8SequenceLength(s, i);
      if (n == 0) {
        out += "\\ufffd";
        ++p;
      } else if (n == 3 && c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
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
  char buf[64];
  const double a = std::fabs(v);
  const bool plain = a >= 1e-6 && a < 1e21;
  auto res = std::to_chars(buf, buf + sizeof buf, v, plain ? std::chars_format::fixed : std::chars_format::scientific);
  std::string s(buf, res.ptr);
  if (!plain) {
    // "1e-07" → "1e-7": exponents without leading zeros.
    size_t e = s.find('e');
    if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0') {
      size_t digits = e + 2;
      while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
    }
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

// ---------------------------------------------------------------- decoding helpers

namespace detail {

std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::String: {
      std::string s = v.text.size() > 24 ? v.text.substr(0, 24) + "…" : v.text;
      std::string q;
      appendQuoted(q, s);
      return "string " + q;
    }
    case Kind::Number: return "number " + v.text;
    case Kind::Bool: return v.boolean ? "true" : "false";
    default: return kindName(v.kind);
  }
}

std::string mismatch(const std::string& path, const char* expected, const Value& found) {
  std::string where = path.empty() ? "value" : "member " + path;
  return where + ": expected " + expected + ", found " + describe(found);
}

std::string memberPath(const std::string& parent, std::string_view key) {
  return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

std::optional<std::string> readInteger(const Value& v, const std::string& path, std::int64_t& out) {
  if (v.kind != Kind::Number) return mismatch(path, "integer", v);
  if (v.text.find_first_of(".eE") != std::string::npos) return mismatch(path, "integer", v);
  const char* b = v.text.data();
  const char* e = b + v.text.size();
  std::int64_t x = 0;
  auto [p, ec] = std::from_chars(b, e, x);
  if (ec != std::errc() || p != e) {
    return (path.empty() ? std::string("value") : "member " + path) + ": number " + v.text +
           " overflows a 64-bit integer";
  }
  out = x;
  return std::nullopt;
}

std::optional<std::string> readDouble(const Value& v, const std::string& path, double& out) {
  if (v.kind != Kind::Number) return mismatch(path, "number", v);
  const char* b = v.text.data();
  const char* e = b + v.text.size();
  double x = 0;
  auto [p, ec] = std::from_chars(b, e, x);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow as out of range too; tiny values round to zero.
    std::string mantissaAndExp = v.text;
    double approx = std::strtod(mantissaAndExp.c_str(), nullptr);
    if (std::isinf(approx)) {
      return (path.empty() ? std::string("value") : "member " + path) + ": number " + v.text + " is out of range";
    }
    x = approx;
  } else if (ec != std::errc() || p != e) {
    return mismatch(path, "number", v);
  }
  out = x;
  return std::nullopt;
}

}  // namespace detail

void writeValue(Writer& w, const Value& v) {
  switch (v.kind) {
    case Kind::Null: w.null(); break;
    case Kind::Bool: w.boolean(v.boolean); break;
    case Kind::Number: w.raw(v.text); break;
    case Kind::String: w.string(v.text); break;
    case Kind::Array:
      w.beginArray();
      for (const auto& item : v.items) {
        w.element();
        writeValue(w, item);
      }
      w.endArray();
      break;
    case Kind::Object:
      w.beginObject();
      for (const auto& [k, item] : v.members) {
        w.key(k);
        writeValue(w, item);
      }
      w.endObject();
      break;
  }
}

}  // namespace cp::json
