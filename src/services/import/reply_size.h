#pragma once
#include <cstdint>
#include <string_view>

#include "core/json.h"

namespace cp {

// The reply's size as it grows with the import's table. `plain` follows the
// guess by which the encoder reserves its buffer (every text as long as it
// is), `escaped` what it will write. The encoder reserves a sixteenth more
// than the guess; when escapes go past that, its buffer doubles, and the old
// and the new buffer are both held for a moment.
struct ReplySize {
  std::uint64_t plain = 64;
  std::uint64_t escaped = 64;

  // Counts s; gives the bytes its escapes add (0 for nearly every cell).
  std::uint64_t text(std::string_view s) {
    std::uint64_t extra = json::quotedExtra(s);
    plain += s.size() + 3;
    escaped += s.size() + 3 + extra;
    return extra;
  }
  void list() {
    plain += 3;
    escaped += 3;
  }
  // JSON that needs no escapes, n bytes of it.
  void raw(std::uint64_t n) {
    plain += n;
    escaped += n;
  }
  // What json::encode of the table holds for it.
  std::uint64_t held() const {
    std::uint64_t reserved = plain + plain / 16;
    return escaped <= reserved ? reserved : 3 * escaped;
  }
  // What the reply written from the compact table holds: it reserves what it
  // will write, with the encoder's sixteenth more.
  std::uint64_t written() const { return escaped + escaped / 16; }
};

}  // namespace cp
