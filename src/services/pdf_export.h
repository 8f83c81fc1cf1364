#pragma once
// A print run written to one PDF file instead of the printer. The page sends
// the run's jobs as it would print them; each becomes a temporary PDF file in
// the chosen folder, and the end joins them into the chosen file, which
// appears only then and whole. A cancelled or failed export leaves neither
// the file nor any temporary behind.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"
#include "services/ports/desktop.h"
#include "services/print_chunk.h"

namespace cp {

// One export in progress: the target and the temporaries written so far.
class PdfExport {
 public:
  PdfExport(std::string target, ports::PdfWriter& writer);
  ~PdfExport();  // removes every temporary that is left
  PdfExport(const PdfExport&) = delete;
  PdfExport& operator=(const PdfExport&) = delete;

  Result<void> add(const ports::PrintRequest& request);
  // Puts the sheets of every part into the target, replacing it at once.
  Result<void> finish();
  const std::string& target() const { return target_; }

 private:
  void removeTemporaries();

  std::string target_;
  ports::PdfWriter& writer_;
  std::vector<std::string> parts_;
  std::string joined_;
};

// The bridged side: BeginPdfExport asks where, ExportPdfChunk writes one job,
// FinishPdfExport keeps or drops the result. One export at a time.
class PdfExporter {
 public:
  explicit PdfExporter(ports::Desktop& desktop) : desktop_(desktop) {}

  // The save dialog, offering defaultName (made safe as a file name, ".pdf"
  // added). Returns the chosen file's name, or empty when cancelled. An
  // export still open is dropped.
  Result<std::string> BeginPdfExport(const std::string& defaultName);
  Result<void> ExportPdfChunk(const PrintChunk& chunk);
  // keep: write the file and return its name; otherwise drop the export
  // and return empty.
  Result<std::string> FinishPdfExport(bool keep);

  // defaultName as a file name every system accepts, ending in ".pdf".
  static std::string safeFileName(const std::string& name);

 private:
  ports::Desktop& desktop_;
  std::mutex mu_;
  std::unique_ptr<PdfExport> current_;
};

}  // namespace cp
