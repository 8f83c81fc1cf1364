#pragma once
#include <string>
#include <string_view>

namespace cp::text {

// Strips characters with the Unicode White_Space property from both ends
// (U+0085, U+00A0, U+3000 and the other Unicode spaces included). The one
// trimming rule of the host: use it wherever a text is trimmed.
std::string trim(std::string_view s);

// Replaces every byte that does not start a valid UTF-8 sequence with U+FFFD,
// one replacement per offending byte.
std::string toValidUtf8(std::string_view s);

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does not
// begin one (overlong forms, surrogates and values above U+10FFFF are invalid).
size_t utf8SequenceLength(std::string_view s, size_t i);

// ASCII letters compared without regard to case; other bytes exactly. For
// protocol names (HTTP headers), which are ASCII by definition.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Whether a and b are equal under Unicode simple case folding, character by
// character: "ſ" matches "s" and the Kelvin sign "K" matches "k". A byte that
// does not begin a valid UTF-8 sequence counts as U+FFFD. How JSON member
// names find their record keys when the letter case differs.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace cp::text
