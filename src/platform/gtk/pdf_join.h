#pragma once
// Joining PDF files, for an export that went out as several print jobs.

#include <string>
#include <vector>

#include "core/result.h"

namespace cp::platform::gtk {

// Writes the pages of parts, in order, as one PDF file at path, flushed to
// disk before it returns. An error says why without naming path (a temporary
// the operator never sees): "无法合并 PDF：..." for a part that cannot be
// read or joined, else the reason of core/file_error.h. path may then hold
// part of a file, which the caller removes.
Result<void> joinPdfFiles(const std::vector<std::string>& parts, const std::string& path);

}  // namespace cp::platform::gtk
