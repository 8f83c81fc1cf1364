// Fuzzes the JSON reader: the document parser and the record decoder.
#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "services/template.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto syntax = cp::json::syntaxError(input);
  auto raw = cp::json::decode<cp::json::Raw>(input);
  if (raw.ok() == syntax.has_value()) __builtin_trap();
  auto t = cp::json::decode<cp::Template>(input);
  if (t && syntax) __builtin_trap();
  // What decodes must encode again and read back to the same record.
  if (t) {
    std::string again = cp::json::encode(*t);
    auto u = cp::json::decode<cp::Template>(again);
    if (!u) __builtin_trap();
    if (cp::json::encode(*u) != again) __builtin_trap();
  }
  // A document kept whole reads back to the same text.
  if (raw) {
    auto again = cp::json::decode<cp::json::Raw>(raw->json);
    if (!again || again->json != raw->json) __builtin_trap();
  }
  return 0;
}
