#pragma once
// Workbooks the program writes for the operator to open in Excel: one sheet
// of text cells, the first row as headings (bold, centred), every column the
// same width. The file appears complete or not at all.

#include <string>
#include <vector>

#include "core/result.h"

namespace cp::xlsx {

using Rows = std::vector<std::vector<std::string>>;

struct WorkbookLook {
  // Excel's column width as the operator sees it (characters of the default font).
  double columnWidth = 18;
};

// Whether rows fit one sheet (Excel's row and column limits), with the reason
// when not; asked before a save dialog, so that the operator is not asked
// where to put a file that cannot be written.
Result<void> checkWorkbook(const Rows& rows);

// Writes the workbook to a temporary file beside path and then puts it in
// path's place; every error names path. An empty sheet name is "Sheet1".
Result<void> writeWorkbook(const std::string& path, const std::string& sheetName, const Rows& rows,
                           const WorkbookLook& look = {});

}  // namespace cp::xlsx
