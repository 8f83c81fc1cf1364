#pragma once
#include <string>
#include <vector>

namespace cp::bench {

// Workbooks of a few kilobytes to a megabyte or two that describe far more
// than their real content: each repeats what costs the reader memory (one
// long text under thousands of cells, text split into countless pieces,
// endless empty strings, deep nesting, escapes that grow the reply).
struct HostileWorkbook {
  std::string name;
  std::string what;
};

const std::vector<HostileWorkbook>& hostileWorkbooks();

// Writes the named workbook to path; returns an error text, empty on success.
std::string writeHostileWorkbook(const std::string& name, const std::string& path);

}  // namespace cp::bench
