#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace cp {

// An imported table: every row exactly as long as headers, every text trimmed.
struct ExcelData {
  std::string fileName;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};

constexpr auto jsonFields(json::Tag<ExcelData>) {
  return std::tuple{json::field("fileName", &ExcelData::fileName), json::field("headers", &ExcelData::headers),
                    json::field("rows", &ExcelData::rows)};
}

// The bytes a text takes in the reply that carries the table: its JSON form
// with the quotes, escaped as the writing rules escape it.
std::uint64_t replyTextSize(std::string_view s);

}  // namespace cp
