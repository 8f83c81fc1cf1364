#pragma once
#include <string>

namespace cp::bench {

// Writes a benchmark workbook of `rows` data rows under one header row, about
// ten columns of the content an event's record sheet holds. Returns an error
// text, empty on success.
std::string writeBenchWorkbook(const std::string& path, long rows);

}  // namespace cp::bench
