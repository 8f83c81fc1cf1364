#pragma once
// A print run written to one PDF file instead of the printer. The page sends
// the run's jobs as it would print them; each becomes a temporary PDF file in
// the data folder's tmp/ (beside the chosen file when there is no data
// folder), and the end joins them into a temporary beside the chosen file,
// which then takes its place: the file appears only then and whole. A
// cancelled or failed export leaves neither the file nor any temporary
// behind; what a killed one leaves is removed by the next export to that
// folder. The data folder and the program's own files are never a target.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"
#include "services/last_folder.h"
#include "services/ports/desktop.h"
#include "services/print_chunk.h"

namespace cp {

// One export in progress: the target and the temporaries written so far.
class PdfExport {
 public:
  // partsDir: where the jobs' files go; empty for beside the target.
  PdfExport(std::string target, std::string partsDir, ports::PdfWriter& writer);
  ~PdfExport();  // removes every temporary that is left
  PdfExport(const PdfExport&) = delete;
  PdfExport& operator=(const PdfExport&) = delete;

  Result<void> add(const ports::PrintRequest& request);
  // Puts the sheets of every part into the target, replacing it at once.
  Result<void> finish();
  const std::string& target() const { return target_; }

 private:
  void removeTemporaries();

  Result<std::string> newPart();

  std::string target_;
  std::string partsDir_;
  ports::PdfWriter& writer_;
  std::vector<std::string> parts_;
  std::string whole_;  // beside the target, made with the first part
};

// The bridged side: BeginPdfExport asks where, ExportPdfChunk writes one job,
// FinishPdfExport keeps or drops the result. One export at a time.
class PdfExporter {
 public:
  // dataDir: the program's data folder, never a target and home of the
  // jobs' files; empty when unknown.
  explicit PdfExporter(ports::Desktop& desktop, std::string dataDir = "");

  // The save dialog, offering defaultName (made safe as a file name, ".pdf"
  // added). Returns the chosen file's name, or empty when cancelled. An
  // export still open is dropped. A file in the data folder or one of the
  // program's own is refused, before anything is written.
  Result<std::string> BeginPdfExport(const std::string& defaultName);
  Result<void> ExportPdfChunk(const PrintChunk& chunk);
  // keep: write the file and return its name; otherwise drop the export
  // and return empty.
  Result<std::string> FinishPdfExport(bool keep);

  // defaultName as a file name every system accepts, ending in ".pdf".
  static std::string safeFileName(const std::string& name);

 private:
  // Why target may not be written, or empty when it may.
  std::string refusal(const std::string& target) const;
  std::string partsDir() const;

  ports::Desktop& desktop_;
  std::string dataDir_;
  std::mutex mu_;
  std::unique_ptr<PdfExport> current_;
  bool choosing_ = false;  // the save dialog of an export is open
  LastFolder lastFolder_;
};

}  // namespace cp
