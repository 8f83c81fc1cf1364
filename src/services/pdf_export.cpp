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

PdfExport::PdfExport(std::string target, ports::PdfWriter& writer) : target_(std::move(target)), writer_(writer) {}

PdfExport::~PdfExport() { removeTemporaries(); }

void PdfExport::removeTemporaries() {
  std::error_code ec;
  for (const std::string& p : parts_) fs::remove(storage::toPath(p), ec);
  if (!joined_.empty()) fs::remove(storage::toPath(joined_), ec);
  parts_.clear();
  joined_.clear();
}

// The temporaries are hidden files beside the target (the same file system,
// so the last step is a rename), each new, so unlike any other export's. They
// are made here rather than by the desktop so that a folder the operator
// cannot write to is reported by the chosen file's name.
Result<void> PdfExport::add(const ports::PrintRequest& request) {
  Result<std::string> part = storage::createTemporaryFor(target_);
  if (!part) return Error{part.error()};
  parts_.push_back(*part);  // removed with the others even when only half written
  return writer_.writePdf(request, *part);
}

Result<void> PdfExport::finish() {
  if (parts_.empty()) return fail("没有可导出的证书");
  std::string whole = parts_.front();
  if (parts_.size() > 1) {
    Result<std::string> joined = storage::createTemporaryFor(target_);
    if (!joined) {
      removeTemporaries();
      return Error{joined.error()};
    }
    joined_ = whole = *joined;
    if (auto r = pdf::join(parts_, whole); !r) {
      removeTemporaries();
      return fail(storage::fileError(storage::FileAction::Write, target_, r.error()));
    }
  }
  // Flushed and then renamed over the target, so the chosen file is either
  // the old one or the whole new one.
  if (auto r = storage::replaceWithTemporary(whole, target_); !r) {
    removeTemporaries();
    return r;
  }
  if (whole == joined_) joined_.clear();
  else parts_.erase(parts_.begin());
  removeTemporaries();
  return {};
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
    std::lock_guard lock(mu_);
    current_.reset();
  }
  ports::SaveFileOptions options;
  options.defaultName = safeFileName(defaultName);
  options.filters = {{"PDF 文件", "*.pdf"}};
  auto chosen = desktop_.saveFileDialog(options);
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::string();
  std::lock_guard lock(mu_);
  current_ = std::make_unique<PdfExport>(*chosen, desktop_);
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
