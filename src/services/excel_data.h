#pragma once
#include <cstdint>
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
  // The values of number and date cells whose text does not give them back
  // (a date, a rounded or grouped number): row (0-based, of rows), column and
  // value, one after the other. A date is its serial number.
  std::vector<double> values;
  std::int64_t headerRow = 0;  // the header's row in the sheet when not the first
  // A workbook's sheets that can be read, by name, and the one that was.
  std::vector<std::string> sheets;
  std::string sheet;
  bool date1904 = false;  // the workbook's dates count from 1904
};

constexpr auto jsonFields(json::Tag<ExcelData>) {
  return std::tuple{json::field("fileName", &ExcelData::fileName),
                    json::field("headers", &ExcelData::headers),
                    json::field("rows", &ExcelData::rows),
                    json::optionalField("values", &ExcelData::values),
                    json::optionalField("headerRow", &ExcelData::headerRow),
                    json::optionalField("sheets", &ExcelData::sheets),
                    json::optionalField("sheet", &ExcelData::sheet),
                    json::optionalField("date1904", &ExcelData::date1904)};
}

}  // namespace cp
