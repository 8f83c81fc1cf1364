#pragma once
#include <string>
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

}  // namespace cp
