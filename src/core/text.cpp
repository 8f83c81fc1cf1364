#include "core/text.h"

#include <algorithm>
#include <iterator>

namespace cp::text {

size_t utf8SequenceLength(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t n = utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

bool isWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

char32_t decodeAt(std::string_view s, size_t i, size_t n) {
  auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (n) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

std::string trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t n = utf8SequenceLength(s, begin);
    if (n == 0 || !isWhiteSpace(decodeAt(s, begin, n))) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t n = utf8SequenceLength(s, start);
    if (n != end - start || !isWhiteSpace(decodeAt(s, start, n))) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

struct FoldPair {
  char32_t code;
  char32_t smallest;
};

// Every character beyond ASCII that case folding ties to others, with the
// smallest character of its set (scripts/gen-case-folding.py).
constexpr FoldPair kFoldPairs[] = {
#include "core/case_folding_table.inc"
};

// One representative for each set of characters that fold alike: ASCII
// letters in upper case (the smallest of their sets), others from the table.
char32_t folded(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  const FoldPair* it = std::lower_bound(std::begin(kFoldPairs), std::end(kFoldPairs), c,
                                        [](const FoldPair& p, char32_t x) { return p.code < x; });
  return it != std::end(kFoldPairs) && it->code == c ? it->smallest : c;
}

// The character at s[i] and its length in bytes; U+FFFD for one invalid byte.
char32_t nextChar(std::string_view s, size_t& i) {
  size_t n = utf8SequenceLength(s, i);
  if (n == 0) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = decodeAt(s, i, n);
  i += n;
  return c;
}

}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    if (x < 0x80 && y < 0x80) {  // the usual case: ASCII on both sides
      if (folded(x) != folded(y)) return false;
      ++i;
      ++j;
      continue;
    }
    if (folded(nextChar(a, i)) != folded(nextChar(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace cp::text
