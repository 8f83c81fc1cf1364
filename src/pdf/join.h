#pragma once
// Joining PDF files: the parts of an export that went out as several jobs
// become the one file the operator chose.

#include <string>
#include <vector>

#include "core/result.h"

namespace cp::pdf {

// Writes the pages of parts, in order, as one PDF file at path (UTF-8). An
// error says why without naming path (a temporary the operator never sees):
// "无法合并 PDF：..." for a part that cannot be read or joined, else the
// reason of core/file_error.h. path may then hold part of a file, which the
// caller removes. The caller flushes path to disk when it moves it into place.
Result<void> join(const std::vector<std::string>& parts, const std::string& path);

}  // namespace cp::pdf
