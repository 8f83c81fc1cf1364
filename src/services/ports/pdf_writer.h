#pragma once
// PDF files instead of the printer: one job's document as one file.

#include <string>

#include "core/result.h"
#include "services/ports/document_printer.h"

namespace cp::ports {

class PdfWriter {
 public:
  virtual ~PdfWriter() = default;
  // Whether this desktop writes PDF files at all: asked before the save
  // dialog, so that a desktop without it says so first.
  virtual bool writesPdf() const = 0;
  // Writes request.document as a PDF file at path: its sheets at the
  // request's paper size, without margins, at 1:1, with no dialog; blocks
  // until the file is complete. request.showDialog is not used. An error
  // never names a printer: the operator asked for a file.
  virtual Result<void> writePdf(const PrintRequest& request, const std::string& path) = 0;
};

}  // namespace cp::ports
