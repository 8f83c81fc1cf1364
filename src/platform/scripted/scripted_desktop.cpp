/*
 * Stands in for the system's dialogs and printing during tests. Each queue method decodes a JSON
 * body, checks that it has exactly one form, and appends it under mu_. The dialog, print and PDF
 * calls record what was asked and then wait on answered_ until their own queue has an entry, or
 * until shutdown sets shutDown_ and wakes them to return as cancelled. choosePrinter never waits;
 * it reads the printer queue as it stands. The Json methods read the same records under the same
 * lock, so a test can see a request that is still waiting.
 */
#include "platform/scripted/scripted_desktop.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "core/json.h"

// Found by argument-dependent lookup, so beside the record.
namespace cp::ports {
// Lets json::write in dialogsJson encode each filter as an object with label and pattern keys.
constexpr auto jsonFields(json::Tag<FileFilter>) {
  return std::tuple{json::field("label", &FileFilter::label), json::field("pattern", &FileFilter::pattern)};
}
}  // namespace cp::ports

namespace cp::platform {

namespace {

// The decoded queueAnswer body. An empty string or false counts as not given, and the one-form
// check in queueAnswer depends on that.
struct AnswerBody {
  std::string path;
  bool cancel = false;
  std::string error;
};
constexpr auto jsonFields(json::Tag<AnswerBody>) {
  return std::tuple{json::field("path", &AnswerBody::path), json::field("cancel", &AnswerBody::cancel),
                    json::field("error", &AnswerBody::error)};
}

struct PrintAnswerBody {
  std::string result;
  std::string error;
};
constexpr auto jsonFields(json::Tag<PrintAnswerBody>) {
  return std::tuple{json::field("result", &PrintAnswerBody::result), json::field("error", &PrintAnswerBody::error)};
}

// Follows the same rule: an empty printer or a false flag counts as absent.
struct PrinterAnswerBody {
  std::string printer;
  bool cancel = false;
  bool pageRange = false;
};
constexpr auto jsonFields(json::Tag<PrinterAnswerBody>) {
  using B = PrinterAnswerBody;
  return std::tuple{json::field("printer", &B::printer), json::field("cancel", &B::cancel),
                    json::field("pageRange", &B::pageRange)};
}

// A PDF file of one blank page at the paper's size that carries document in
// a stream of its page, so that the export's join keeps it.
std::string blankPageWith(const std::string& document, double widthMm, double heightMm) {
  // There are 72 points per inch and 25.4 mm per inch. A4 paper, 210 by 297 mm, becomes a box of
  // 595.28 by 841.89 points.
  constexpr double kPointsPerMm = 72.0 / 25.4;
  char box[96];
  std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", widthMm * kPointsPerMm, heightMm * kPointsPerMm);
  // Objects are numbered from 1 in this order (catalog 1, pages 2, page 3, stream 4), and the "N 0
  // R" references inside them assume that order.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box + " /Resources << >> /Document 4 0 R >>",
      "<< /Length " + std::to_string(document.size()) + " >>\nstream\n" + document + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each object's byte offset is taken before it is appended, because the xref table must point
    // at the start of its "N 0 obj" line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The count is one more than the number of objects because entry 0 is the free head entry
  // written here.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[24];
    // Each xref entry must be exactly 20 bytes: 10 digits, space, 5 digits, space, n, space,
    // newline. The 24-byte buffer holds that plus the terminator.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

Result<void> ScriptedDesktop::queueAnswer(std::string_view body) {
  auto decoded = json::decode<AnswerBody>(body);
  if (!decoded) return fail("bad dialog answer: " + decoded.error());
  const AnswerBody& a = *decoded;
  // Counts the forms that were given. For example, {"cancel": true, "path": "a"} gives 2 and {}
  // gives 0, and both are rejected.
  int forms = (a.cancel ? 1 : 0) + (a.path.empty() ? 0 : 1) + (a.error.empty() ? 0 : 1);
  if (forms != 1) return fail(R"(bad dialog answer: give one of {"path": ...}, {"cancel": true}, {"error": ...})");
  {
    std::lock_guard lock(mu_);
    answers_.push_back(Answer{a.path, a.cancel, a.error});
  }
  // Print jobs wait on the same condition variable, so every waiter wakes and rechecks the
  // predicate for its own queue.
  answered_.notify_all();
  return {};
}

Result<void> ScriptedDesktop::queuePrintAnswer(std::string_view body) {
  auto decoded = json::decode<PrintAnswerBody>(body);
  if (!decoded) return fail("bad print answer: " + decoded.error());
  PrintAnswer a;
  if (decoded->result == "printed") {
    a.result = ports::PrintResult::Printed;
  } else if (decoded->result == "cancelled") {
    a.result = ports::PrintResult::Cancelled;
  } else if (decoded->result == "failed" && !decoded->error.empty()) {
    a.result = ports::PrintResult::Failed;
    a.error = decoded->error;
  } else {
    return fail(
        R"(bad print answer: give {"result": "printed"}, {"result": "cancelled"} or {"result": "failed", "error": ...})");
  }
  {
    std::lock_guard lock(mu_);
    printAnswers_.push_back(std::move(a));
  }
  answered_.notify_all();
  return {};
}

Result<void> ScriptedDesktop::queuePrinterAnswer(std::string_view body) {
  auto decoded = json::decode<PrinterAnswerBody>(body);
  if (!decoded) return fail("bad printer answer: " + decoded.error());
  const PrinterAnswerBody& a = *decoded;
  if ((a.cancel ? 1 : 0) + (a.pageRange ? 1 : 0) + (a.printer.empty() ? 0 : 1) != 1)
    return fail(R"(bad printer answer: give one of {"printer": ...}, {"cancel": true}, {"pageRange": true})");
  // No notify here, because choosePrinter never waits and only reads this queue when it is called.
  std::lock_guard lock(mu_);
  printerAnswers_.push_back(PrinterAnswer{a.printer, a.cancel, a.pageRange});
  return {};
}

Result<ports::PrintOutcome> ScriptedDesktop::choosePrinter(const ports::PrinterChoice& choice) {
  std::lock_guard lock(mu_);
  printerChoices_.push_back(choice);
  ports::PrintOutcome o;
  o.paperWidthMm = choice.paperWidthMm;
  o.paperHeightMm = choice.paperHeightMm;
  // A printer named in advance is there: no dialog.
  if (!choice.showDialog && !choice.printer.empty()) {
    o.result = ports::PrintResult::Printed;
    o.printer = chosenPrinter_ = choice.printer;
    dialogAnswered_ = true;
    return o;
  }
  // This path is also taken when showDialog is false but no printer was named.
  o.dialogShown = true;
  if (!printerAnswers_.empty()) {
    PrinterAnswer a = std::move(printerAnswers_.front());
    printerAnswers_.pop_front();
    // Cancel and page range both report Cancelled. They leave dialogPrinter_ and dialogAnswered_
    // as they were.
    if (a.cancel || a.pageRange) {
      o.result = ports::PrintResult::Cancelled;
      o.pageRangeRefused = a.pageRange;
      return o;
    }
    // The named printer replaces dialogPrinter_, so later dialogs with nothing queued choose it
    // too.
    dialogPrinter_ = a.printer;
  }
  o.result = ports::PrintResult::Printed;
  o.printer = chosenPrinter_ = dialogPrinter_;
  dialogAnswered_ = true;
  return o;
}

void ScriptedDesktop::recordOpened(std::string url) {
  std::lock_guard lock(mu_);
  opened_.push_back(std::move(url));
}

Result<std::string> ScriptedDesktop::ask(DialogRecord record) {
  std::unique_lock lock(mu_);
  dialogs_.push_back(std::move(record));
  answered_.wait(lock, [&] { return shutDown_ || !answers_.empty(); });
  // The queue is empty here only after shutdown. That is reported as an empty path, the same as a
  // cancel answer.
  if (answers_.empty()) return std::string();
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  if (!a.error.empty()) return fail(a.error);
  return a.cancel ? std::string() : a.path;
}

Result<std::string> ScriptedDesktop::openFileDialog(const ports::OpenFileOptions& options) {
  return ask(DialogRecord{"open", "", options.filters});
}

Result<std::string> ScriptedDesktop::saveFileDialog(const ports::SaveFileOptions& options) {
  return ask(DialogRecord{"save", options.defaultName, options.filters});
}

Result<std::string> ScriptedDesktop::chooseFolderDialog(const ports::FolderOptions& options) {
  // The title stands where a save dialog's default name does.
  return ask(DialogRecord{"folder", options.title, {}});
}

Result<void> ScriptedDesktop::printCurrentWindow(double paperWidthMm, double paperHeightMm) {
  std::lock_guard lock(mu_);
  prints_.push_back(PrintRecord{paperWidthMm, paperHeightMm});
  return {};
}

Result<ports::PrintOutcome> ScriptedDesktop::printDocument(const ports::PrintRequest& request) {
  std::unique_lock lock(mu_);
  // A job without a dialog needs an earlier dialog that printed, or a printer named in advance.
  // Otherwise it fails at once, without being recorded and without consuming an answer.
  if (!request.showDialog && !dialogAnswered_) return fail("没有可沿用的打印设置，请重新打印");
  // Recorded before the wait, so printJobsJson lists a job that is still waiting for its answer.
  printJobs_.push_back(JobRecord{request, false});
  answered_.wait(lock, [&] { return shutDown_ || !printAnswers_.empty(); });
  ports::PrintOutcome o;
  o.dialogShown = request.showDialog;
  o.paperWidthMm = request.paperWidthMm;
  o.paperHeightMm = request.paperHeightMm;
  if (printAnswers_.empty()) {
    o.result = ports::PrintResult::Cancelled;
    return o;
  }
  PrintAnswer a = std::move(printAnswers_.front());
  printAnswers_.pop_front();
  o.result = a.result;
  o.error = a.error;
  // A dialog job reports the printer its dialog chose; other jobs report the one kept from the
  // last dialog that printed.
  o.printer = request.showDialog ? dialogPrinter_ : chosenPrinter_;
  // A dialog answered with print keeps its settings for the jobs after it.
  if (request.showDialog) {
    // A dialog answered cancelled or failed clears the kept settings, so the next job without a
    // dialog fails at the check above.
    dialogAnswered_ = a.result == ports::PrintResult::Printed;
    if (dialogAnswered_) chosenPrinter_ = dialogPrinter_;
  }
  return o;
}

// Takes its outcome from the same printAnswers_ queue as printDocument, in arrival order. The file
// is written after the lock is released.
Result<void> ScriptedDesktop::writePdf(const ports::PrintRequest& request, const std::string& path) {
  PrintAnswer a;
  {
    std::unique_lock lock(mu_);
    printJobs_.push_back(JobRecord{request, true});
    answered_.wait(lock, [&] { return shutDown_ || !printAnswers_.empty(); });
    // Unlike printDocument, a shutdown here is an error rather than a cancelled outcome.
    if (printAnswers_.empty()) return fail("已关闭");
    a = std::move(printAnswers_.front());
    printAnswers_.pop_front();
  }
  if (a.result == ports::PrintResult::Failed) return fail(a.error);
  if (a.result == ports::PrintResult::Cancelled) return fail("已取消");
  std::ofstream out(path, std::ios::binary);
  out << blankPageWith(request.document, request.paperWidthMm, request.paperHeightMm);
  // Closing before the check flushes the stream, so a failed final write also makes out false.
  out.close();
  if (!out) return fail("无法写入文件 " + path);
  return {};
}

void ScriptedDesktop::shutdown() {
  {
    std::lock_guard lock(mu_);
    shutDown_ = true;
  }
  answered_.notify_all();
}

// Each record becomes {"kind", "defaultName", "filters"}. For a folder dialog, defaultName holds
// the title.
std::string ScriptedDesktop::dialogsJson() const {
  std::lock_guard lock(mu_);
  json::Writer w(json::Layout::Compact);
  w.beginArray();
  for (const auto& d : dialogs_) {
    w.element();
    w.beginObject();
    w.key("kind");
    w.string(d.kind);
    w.key("defaultName");
    w.string(d.defaultName);
    w.key("filters");
    json::write(w, d.filters);
    w.endObject();
  }
  w.endArray();
  return w.take();
}

std::string ScriptedDesktop::printsJson() const {
  std::lock_guard lock(mu_);
  json::Writer w(json::Layout::Compact);
  w.beginArray();
  for (const auto& p : prints_) {
    w.element();
    w.beginObject();
    w.key("width");
    w.number(p.width);
    w.key("height");
    w.number(p.height);
    w.endObject();
  }
  w.endArray();
  return w.take();
}

std::string ScriptedDesktop::printJobsJson() const {
  std::lock_guard lock(mu_);
  json::Writer w(json::Layout::Compact);
  w.beginArray();
  // pdf is true for jobs from writePdf and false for those from printDocument.
  for (const auto& [p, pdf] : printJobs_) {
    w.element();
    w.beginObject();
    w.key("pdf");
    w.boolean(pdf);
    w.key("paperWidth");
    w.number(p.paperWidthMm);
    w.key("paperHeight");
    w.number(p.paperHeightMm);
    w.key("showDialog");
    w.boolean(p.showDialog);
    w.key("document");
    w.string(p.document);
    w.endObject();
  }
  w.endArray();
  return w.take();
}

// Encodes the list of addresses as a JSON array of strings, in the order they were recorded.
std::string ScriptedDesktop::openedJson() const {
  std::lock_guard lock(mu_);
  return json::encode(opened_, json::Layout::Compact);
}

// Lists every choosePrinter call, including those that opened no dialog.
std::string ScriptedDesktop::printerChoicesJson() const {
  std::lock_guard lock(mu_);
  json::Writer w(json::Layout::Compact);
  w.beginArray();
  for (const auto& c : printerChoices_) {
    w.element();
    w.beginObject();
    w.key("printer");
    w.string(c.printer);
    w.key("showDialog");
    w.boolean(c.showDialog);
    w.key("paperWidth");
    w.number(c.paperWidthMm);
    w.key("paperHeight");
    w.number(c.paperHeightMm);
    w.endObject();
  }
  w.endArray();
  return w.take();
}

}  // namespace cp::platform
