#pragma once
// Joining PDF files, for an export that went out as several print jobs.

#include <string>
#include <vector>

#include "core/result.h"

namespace cp::platform::gtk {

// Writes the pages of parts, in order, as one PDF file at path, flushed to
// disk before it returns. An error names what could not be read or written;
// path may then hold part of a file, which the caller removes.
Result<void> joinPdfFiles(const std::vector<std::string>& parts, const std::string& path);

}  // namespace cp::platform::gtk
