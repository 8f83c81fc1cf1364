#pragma once
// The desktop of the host's tests: every dialog answered from `answer`, and
// what was asked kept for the test to look at. A dialog can be held open
// until the test releases it. Print jobs are answered with `printAnswer`; a
// PDF is the job's document written as it is (a test that needs real PDF
// files passes PDF bytes as the document), or half of it and then
// `pdfFailure` when that is set.

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "services/ports/desktop.h"

namespace cp::test {

class FakeDesktop : public ports::Desktop {
 public:
  Result<std::string> answer = std::string();  // a path; empty: cancelled
  Result<ports::PrintOutcome> printAnswer = printed();
  bool pdf = true;  // whether it writes PDF files at all
  std::string pdfFailure;

  std::vector<ports::OpenFileOptions> opened;
  std::vector<ports::SaveFileOptions> saved;
  std::vector<ports::FolderOptions> folders;
  std::vector<std::pair<double, double>> windowPrints;
  std::vector<ports::PrintRequest> jobs;
  std::vector<std::string> written;  // the PDF files, in order

  static ports::PrintOutcome printed() {
    ports::PrintOutcome o;
    o.result = ports::PrintResult::Printed;
    return o;
  }

  Result<std::string> openFileDialog(const ports::OpenFileOptions& options) override {
    std::unique_lock lock(mu_);
    opened.push_back(options);
    return waitForAnswer(lock);
  }
  Result<std::string> saveFileDialog(const ports::SaveFileOptions& options) override {
    std::unique_lock lock(mu_);
    saved.push_back(options);
    return waitForAnswer(lock);
  }
  Result<std::string> chooseFolderDialog(const ports::FolderOptions& options) override {
    std::unique_lock lock(mu_);
    folders.push_back(options);
    return waitForAnswer(lock);
  }
  Result<void> printCurrentWindow(double widthMm, double heightMm) override {
    windowPrints.emplace_back(widthMm, heightMm);
    return {};
  }
  Result<ports::PrintOutcome> printDocument(const ports::PrintRequest& request) override {
    jobs.push_back(request);
    return printAnswer;
  }
  // The printer choice: the dialog chooses dialogPrinter (or is cancelled
  // when that is empty); a printer named in advance is taken as it is.
  std::string dialogPrinter = "Fake Printer";
  std::vector<ports::PrinterChoice> choices;
  Result<ports::PrintOutcome> choosePrinter(const ports::PrinterChoice& choice) override {
    choices.push_back(choice);
    ports::PrintOutcome o;
    o.dialogShown = choice.showDialog || choice.printer.empty();
    o.printer = o.dialogShown ? dialogPrinter : choice.printer;
    o.result = o.printer.empty() ? ports::PrintResult::Cancelled : ports::PrintResult::Printed;
    return o;
  }
  bool writesPdf() const override { return pdf; }
  Result<void> writePdf(const ports::PrintRequest& request, const std::string& path) override {
    written.push_back(path);
    const bool fails = !pdfFailure.empty();
    std::ofstream(path, std::ios::binary)
        << (fails ? request.document.substr(0, request.document.size() / 2) : request.document);
    if (fails) return fail(pdfFailure);
    return {};
  }

  // The next dialogs stay open until release(); waitUntilOpen() returns once
  // one is.
  void holdOpen() {
    std::lock_guard lock(mu_);
    hold_ = true;
  }
  void release() {
    std::lock_guard lock(mu_);
    hold_ = false;
    changed_.notify_all();
  }
  void waitUntilOpen() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  Result<std::string> waitForAnswer(std::unique_lock<std::mutex>& lock) {
    open_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    open_ = false;
    return answer;
  }

  std::mutex mu_;
  std::condition_variable changed_;
  bool hold_ = false, open_ = false;
};

}  // namespace cp::test
