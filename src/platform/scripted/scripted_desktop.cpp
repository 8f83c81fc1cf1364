#include "platform/scripted/scripted_desktop.h"

#include <fstream>

#include "core/json.h"

namespace cp::platform {

namespace {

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

}  // namespace

constexpr auto jsonFields(json::Tag<FileFilter>) {
  return std::tuple{json::field("label", &FileFilter::label), json::field("pattern", &FileFilter::pattern)};
}

Result<void> ScriptedDesktop::queueAnswer(std::string_view body) {
  auto decoded = json::decode<AnswerBody>(body);
  if (!decoded) return fail("bad dialog answer: " + decoded.error());
  const AnswerBody& a = *decoded;
  int forms = (a.cancel ? 1 : 0) + (a.path.empty() ? 0 : 1) + (a.error.empty() ? 0 : 1);
  if (forms != 1) return fail(R"(bad dialog answer: give one of {"path": ...}, {"cancel": true}, {"error": ...})");
  {
    std::lock_guard lock(mu_);
    answers_.push_back(Answer{a.path, a.cancel, a.error});
  }
  answered_.notify_all();
  return {};
}

Result<void> ScriptedDesktop::queuePrintAnswer(std::string_view body) {
  auto decoded = json::decode<PrintAnswerBody>(body);
  if (!decoded) return fail("bad print answer: " + decoded.error());
  PrintAnswer a;
  if (decoded->result == "printed") {
    a.result = PrintResult::Printed;
  } else if (decoded->result == "cancelled") {
    a.result = PrintResult::Cancelled;
  } else if (decoded->result == "failed" && !decoded->error.empty()) {
    a.result = PrintResult::Failed;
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

void ScriptedDesktop::recordOpened(std::string url) {
  std::lock_guard lock(mu_);
  opened_.push_back(std::move(url));
}

Result<std::string> ScriptedDesktop::ask(DialogRecord record) {
  std::unique_lock lock(mu_);
  dialogs_.push_back(std::move(record));
  answered_.wait(lock, [&] { return shutDown_ || !answers_.empty(); });
  if (answers_.empty()) return std::string();
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  if (!a.error.empty()) return fail(a.error);
  return a.cancel ? std::string() : a.path;
}

Result<std::string> ScriptedDesktop::openFileDialog(const OpenFileOptions& options) {
  return ask(DialogRecord{"open", "", options.filters});
}

Result<std::string> ScriptedDesktop::saveFileDialog(const SaveFileOptions& options) {
  return ask(DialogRecord{"save", options.defaultName, options.filters});
}

Result<void> ScriptedDesktop::printCurrentWindow(double paperWidthMm, double paperHeightMm) {
  std::lock_guard lock(mu_);
  prints_.push_back(PrintRecord{paperWidthMm, paperHeightMm});
  return {};
}

Result<PrintOutcome> ScriptedDesktop::printDocument(const PrintRequest& request) {
  std::unique_lock lock(mu_);
  if (!request.showDialog && !dialogAnswered_) return fail("没有可沿用的打印设置，请重新打印");
  printJobs_.push_back(JobRecord{request, false});
  answered_.wait(lock, [&] { return shutDown_ || !printAnswers_.empty(); });
  PrintOutcome o;
  o.dialogShown = request.showDialog;
  o.paperWidthMm = request.paperWidthMm;
  o.paperHeightMm = request.paperHeightMm;
  if (printAnswers_.empty()) {
    o.result = PrintResult::Cancelled;
    return o;
  }
  PrintAnswer a = std::move(printAnswers_.front());
  printAnswers_.pop_front();
  o.result = a.result;
  o.error = a.error;
  // A dialog answered with print keeps its settings for the jobs after it.
  if (request.showDialog) dialogAnswered_ = a.result == PrintResult::Printed;
  return o;
}

Result<void> ScriptedDesktop::writePdf(const PrintRequest& request, const std::string& path) {
  PrintAnswer a;
  {
    std::unique_lock lock(mu_);
    printJobs_.push_back(JobRecord{request, true});
    answered_.wait(lock, [&] { return shutDown_ || !printAnswers_.empty(); });
    if (printAnswers_.empty()) return fail("已关闭");
    a = std::move(printAnswers_.front());
    printAnswers_.pop_front();
  }
  if (a.result == PrintResult::Failed) return fail(a.error);
  if (a.result == PrintResult::Cancelled) return fail("已取消");
  std::ofstream out(path, std::ios::binary);
  out << "%PDF-\n" << request.document;
  out.close();
  if (!out) return fail("无法写入文件 " + path);
  return {};
}

Result<void> ScriptedDesktop::joinPdfs(const std::vector<std::string>& parts, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& part : parts) {
    std::ifstream in(part, std::ios::binary);
    if (!in) return fail("无法合并 PDF：缺少一部分");
    out << in.rdbuf();
  }
  out.close();
  if (!out) return fail("写入中断");
  return {};
}

void ScriptedDesktop::shutdown() {
  {
    std::lock_guard lock(mu_);
    shutDown_ = true;
  }
  answered_.notify_all();
}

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

std::string ScriptedDesktop::openedJson() const {
  std::lock_guard lock(mu_);
  return json::encode(opened_, json::Layout::Compact);
}

}  // namespace cp::platform
