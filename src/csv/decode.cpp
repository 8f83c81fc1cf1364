/*
 * Turns a file's bytes in a chosen encoding into UTF-8: UTF-8 is checked strictly and passed
 * through, UTF-16 of either byte order is decoded unit by unit and re-encoded, and GB18030 is
 * handed to the platform's converter. A leading byte-order mark is dropped only when it matches
 * the encoding asked for. Failures return a Result error carrying the operator's message.
 */
#include "csv/decode.h"

#include <cstdint>
#include <cstring>

namespace cp::csv {
namespace {

// Callers pass no surrogate and nothing above U+10FFFF. U+00E9 becomes 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

Result<std::string> utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return fail("文件不是有效的 UTF-16 文本（字节数为奇数）");
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  auto unit = [&](size_t i) {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t u = unit(i);
    // A high surrogate needs a whole unit after it: D83D then DE00 gives 0x10000 + (0x3D<<10) +
    // 0x200 = U+1F600. A high surrogate in the last unit falls through to U+FFFD.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A lone surrogate stands for a character lost on the way.
    appendUtf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
  }
  return out;
}

}  // namespace

bool validUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  while (i < n) {
    // Runs of ASCII eight bytes at a time: most of a results list is ASCII.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      // A set top bit in any of the eight bytes stops the fast run, and the byte loop resumes at
      // that word's first byte.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    std::uint32_t min, cp;
    if ((c & 0xE0) == 0xC0) len = 2, min = 0x80, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, min = 0x800, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, min = 0x10000, cp = c & 0x07;
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values above U+10FFFF
    // and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += len;
  }
  return true;
}

Result<std::string> decodeToUtf8(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8Bom:
      if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
      [[fallthrough]];
    case Encoding::Utf8:
      if (!validUtf8(bytes)) return fail("文件不是有效的 UTF-8 文本，请换一种编码读取");
      return std::string(bytes);
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
      bool big = encoding == Encoding::Utf16Be;
      // Only the mark of the declared byte order is removed; a mark of the other order stays and
      // decodes as U+FFFE.
      if (bytes.substr(0, 2) == (big ? "\xFE\xFF" : "\xFF\xFE")) bytes.remove_prefix(2);
      return utf16ToUtf8(bytes, big);
    }
    case Encoding::Gb18030: return gb18030ToUtf8(bytes);
  }
  return fail("未知的编码");
}

}  // namespace cp::csv
