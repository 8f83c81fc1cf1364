#pragma once
// A desktop without a screen, for the bridge server: every dialog is recorded
// with its settings and answered from a queue filled by the test, in order; a
// dialog with no queued answer waits until one arrives. Print jobs of a batch
// are recorded with their documents and answered the same way, from a queue
// of their own. Print requests and opened addresses are recorded. A PDF file
// is one blank page at the job's paper size that carries the job's document,
// answered from the print queue like a print job.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "services/ports/desktop.h"

namespace cp::platform {

class ScriptedDesktop final : public ports::Desktop {
 public:
  // body: {"path": "..."}, {"cancel": true} or {"error": "..."} (the dialog
  // could not be shown). An error for a body of any other form.
  Result<void> queueAnswer(std::string_view body);

  // body: {"result": "printed"}, {"result": "cancelled"} or {"result":
  // "failed", "error": "..."}, the outcome of the next print job.
  Result<void> queuePrintAnswer(std::string_view body);

  // body: {"printer": "..."} (the name the next print dialog gives),
  // {"cancel": true} or {"pageRange": true} (the dialog given a page range).
  // A dialog with nothing queued chooses the printer named last ("Scripted
  // Printer" at first) at once; a choice without a dialog takes the printer
  // offered.
  Result<void> queuePrinterAnswer(std::string_view body);

  void recordOpened(std::string url);

  // JSON arrays of what was asked so far.
  std::string dialogsJson() const;
  std::string printsJson() const;
  std::string printJobsJson() const;  // every job of a batch, with its document
  std::string openedJson() const;
  std::string printerChoicesJson() const;  // every choice of a run's printer

  // Wakes every waiting dialog as cancelled; later dialogs cancel at once.
  void shutdown();

  Result<std::string> openFileDialog(const ports::OpenFileOptions& options) override;
  Result<std::string> saveFileDialog(const ports::SaveFileOptions& options) override;
  Result<std::string> chooseFolderDialog(const ports::FolderOptions& options) override;
  Result<void> printCurrentWindow(double paperWidthMm, double paperHeightMm) override;
  Result<ports::PrintOutcome> printDocument(const ports::PrintRequest& request) override;
  Result<ports::PrintOutcome> choosePrinter(const ports::PrinterChoice& choice) override;
  bool writesPdf() const override { return true; }
  Result<void> writePdf(const ports::PrintRequest& request, const std::string& path) override;

 private:
  struct Answer {
    std::string path;
    bool cancel = false;
    std::string error;
  };
  struct DialogRecord {
    std::string kind;
    std::string defaultName;
    std::vector<ports::FileFilter> filters;
  };
  struct PrintRecord {
    double width = 0;
    double height = 0;
  };

  struct PrintAnswer {
    ports::PrintResult result = ports::PrintResult::Printed;
    std::string error;
  };

  Result<std::string> ask(DialogRecord record);

  mutable std::mutex mu_;
  std::condition_variable answered_;
  std::deque<Answer> answers_;
  std::vector<DialogRecord> dialogs_;
  std::vector<PrintRecord> prints_;
  std::deque<PrintAnswer> printAnswers_;
  struct JobRecord {
    ports::PrintRequest request;
    bool pdf = false;
  };
  std::vector<JobRecord> printJobs_;
  bool dialogAnswered_ = false;  // a batch's later jobs need the settings of a dialog
  struct PrinterAnswer {
    std::string printer;
    bool cancel = false;
    bool pageRange = false;
  };
  std::deque<PrinterAnswer> printerAnswers_;
  std::vector<ports::PrinterChoice> printerChoices_;
  std::string dialogPrinter_ = "Scripted Printer";
  std::string chosenPrinter_;  // where the jobs go
  std::vector<std::string> opened_;
  bool shutDown_ = false;
};

}  // namespace cp::platform
