#include "services/pdf_export.h"

#include <cctype>
#include <filesystem>

#include "core/file_error.h"
#include "core/storage.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "pdf/join.h"

namespace cp {

namespace fs = std::filesystem;

namespace {

std::string baseName(const std::string& path) { return storage::fromPath(storage::toPath(path).filename()); }

bool endsWithPdf(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".pdf";
}

}  // namespace

PdfExport::PdfExport(std::string target, std::string partsDir, ports::PdfWriter& writer)
    : target_(std::move(target)), partsDir_(std::move(partsDir)), writer_(writer) {}

PdfExport::~PdfExport() { removeTemporaries(); }

void PdfExport::removeTemporaries() {
  std::error_code ec;
  for (const std::string& p : parts_) fs::remove(storage::toPath(p), ec);
  if (!whole_.empty()) fs::remove(storage::toPath(whole_), ec);
  parts_.clear();
  whole_.clear();
}

// A job's file: a new hidden file in the parts folder, named after the
// target so that the next export there knows it as ours.
Result<std::string> PdfExport::newPart() {
  if (!partsDir_.empty()) {
    auto part =
        storage::createTemporaryFor(storage::fromPath(storage::toPath(partsDir_) / storage::toPath(baseName(target_))));
    if (part) return part;
  }
  return storage::createTemporaryFor(target_);  // no data folder to write to: beside the target
}

// The file that becomes the target is made with the first job, beside it
// (the same file system, so the last step is a rename) and by the chosen
// file's name, so that a folder the operator cannot write to is reported at
// once and by the name they know.
Result<void> PdfExport::add(const ports::PrintRequest& request) {
  if (whole_.empty()) {
    Result<std::string> whole = storage::createTemporaryFor(target_);
    if (!whole) return Error{whole.error()};
    whole_ = *whole;
  }
  Result<std::string> part = newPart();
  if (!part) return Error{part.error()};
  parts_.push_back(*part);  // removed with the others even when only half written
  return writer_.writePdf(request, *part);
}

Result<void> PdfExport::finish() {
  if (parts_.empty()) return fail("没有可导出的证书");
  if (parts_.size() > 1) {
    if (auto r = pdf::join(parts_, whole_); !r) {
      removeTemporaries();
      return fail(storage::fileError(storage::FileAction::Write, target_, r.error()));
    }
  } else {
    std::error_code ec;
    fs::copy_file(storage::toPath(parts_.front()), storage::toPath(whole_), fs::copy_options::overwrite_existing, ec);
    if (ec) {
      removeTemporaries();
      return fail(storage::fileError(storage::FileAction::Write, target_, storage::errorCodeReason(ec)));
    }
  }
  // Flushed and then renamed over the target, so the chosen file is either
  // the old one or the whole new one.
  if (auto r = storage::replaceWithTemporary(whole_, target_); !r) {
    removeTemporaries();
    return r;
  }
  whole_.clear();
  removeTemporaries();
  return {};
}

PdfExporter::PdfExporter(ports::Desktop& desktop, std::string dataDir)
    : desktop_(desktop), dataDir_(std::move(dataDir)) {}

std::string PdfExporter::partsDir() const {
  if (dataDir_.empty()) return "";
  return storage::fromPath(storage::toPath(dataDir_) / "tmp");
}

namespace {

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Whether path lies in dir or below it, links and ".." resolved; a folder
// that does not exist holds nothing.
bool isWithin(const fs::path& path, const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  fs::path at = fs::weakly_canonical(path, ec);
  if (ec) at = path;
  for (fs::path up = at.parent_path(); !up.empty(); up = up.parent_path()) {
    if (sameFile(up, dir)) return true;
    if (up == up.parent_path()) break;
  }
  return false;
}

}  // namespace

std::string PdfExporter::refusal(const std::string& target) const {
  const fs::path file = storage::toPath(target);
  if (!dataDir_.empty() && isWithin(file, storage::toPath(dataDir_)))
    return "不能导出到程序的数据文件夹（" + dataDir_ + "），请选择其他位置";
  // The executable, and what is shipped beside it (the portable archive's README).
  const std::string program = storage::programPath();
  if (!program.empty()) {
    const fs::path exe = storage::toPath(program);
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(file, ec);
    if (ec) resolved = file;
    if (sameFile(resolved, exe) || sameFile(resolved, exe.parent_path() / "README.txt"))
      return "不能覆盖程序自身的文件（" + target + "），请选择其他位置";
  }
  return "";
}

std::string PdfExporter::safeFileName(const std::string& name) {
  std::string out;
  for (unsigned char c : text::trim(name)) {
    // Separators and what Windows refuses in a name; control characters too.
    const bool bad = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
                     c == '<' || c == '>' || c == '|';
    out += bad ? '_' : static_cast<char>(c);
  }
  // Windows drops trailing dots and spaces; a name of dots alone is no name.
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  // Most file systems take 255 bytes; a cut never splits a character.
  constexpr size_t kMaxBytes = 200;
  if (out.size() > kMaxBytes) {
    size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out.empty()) out = "证书";
  if (!endsWithPdf(out)) out += ".pdf";
  return out;
}

Result<std::string> PdfExporter::BeginPdfExport(const std::string& defaultName) {
  if (!desktop_.writesPdf()) return fail("此平台不支持导出 PDF");
  {
    // One export at a time, from its save dialog to its end: two at once
    // would write their jobs into one file.
    std::lock_guard lock(mu_);
    if (choosing_ || current_) return fail("导出失败：另一个导出正在进行，请等它结束后再试");
    choosing_ = true;
  }
  ports::SaveFileOptions options;
  options.defaultName = safeFileName(defaultName);
  options.filters = {{"PDF 文件", "*.pdf"}};
  options.startFolder = lastFolder_.get();
  auto chosen = desktop_.saveFileDialog(options);
  if (chosen) lastFolder_.remember(*chosen);
  {
    std::lock_guard lock(mu_);
    choosing_ = false;
  }
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::string();
  if (std::string why = refusal(*chosen); !why.empty()) return fail(why);
  // What killed exports left: in the chosen folder the file that was to
  // become the target, in the parts folder their jobs.
  storage::removeAbandonedTemporaries(storage::fromPath(storage::toPath(*chosen).parent_path()), ".pdf");
  std::string parts = partsDir();
  if (!parts.empty()) {
    if (storage::makeDirectories(parts)) storage::removeAbandonedTemporaries(parts, ".pdf");
    else parts.clear();
  }
  std::lock_guard lock(mu_);
  current_ = std::make_unique<PdfExport>(*chosen, std::move(parts), desktop_);
  return baseName(*chosen);
}

Result<void> PdfExporter::ExportPdfChunk(const PrintChunk& chunk) {
  if (!(chunk.paperWidth > 0) || !(chunk.paperHeight > 0)) return fail("导出失败：纸张尺寸无效");
  std::lock_guard lock(mu_);
  if (!current_) return fail("导出失败：没有正在进行的导出");
  ports::PrintRequest request;
  request.document = chunk.document;
  request.paperWidthMm = chunk.paperWidth;
  request.paperHeightMm = chunk.paperHeight;
  if (auto r = current_->add(request); !r) {
    current_.reset();
    return fail("导出失败：" + r.error());
  }
  return {};
}

Result<std::string> PdfExporter::FinishPdfExport(bool keep) {
  std::lock_guard lock(mu_);
  std::unique_ptr<PdfExport> done = std::move(current_);
  if (!keep) return std::string();
  if (!done) return fail("导出失败：没有正在进行的导出");
  if (auto r = done->finish(); !r) return fail("导出失败：" + r.error());
  return baseName(done->target());
}

}  // namespace cp
