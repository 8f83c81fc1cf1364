#include "pdf/join.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>

#include "core/file_error.h"
#include "core/storage.h"

namespace cp::pdf {

namespace {

// A part is one job of a few hundred sheets: far below this.
constexpr std::uint64_t kMaxPartBytes = 1ull << 30;

}  // namespace

Result<void> join(const std::vector<std::string>& parts, const std::string& path) {
  bool writing = false;
  try {
    QPDF joined;
    joined.emptyPDF();
    QPDFPageDocumentHelper pages(joined);
    // The parts' objects are copied when the joined file is written, so
    // every part stays open until then. Each is read whole into memory
    // first: qpdf reading a file seeks for nearly every token it parses, and
    // those system calls were most of the join's time.
    std::vector<std::string> texts;
    texts.reserve(parts.size());
    std::vector<std::unique_ptr<QPDF>> open;
    for (const std::string& part : parts) {
      auto text = storage::readFile(part, kMaxPartBytes);
      if (!text) return fail("无法合并 PDF：" + text.error());
      texts.push_back(std::move(*text));
      auto pdf = std::make_unique<QPDF>();
      pdf->setSuppressWarnings(true);
      pdf->processMemoryFile(part.c_str(), texts.back().data(), texts.back().size());
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*pdf).getAllPages()) pages.addPage(page, false);
      open.push_back(std::move(pdf));
    }
    // qpdf opens the file itself, so that a UTF-8 path works on every system.
    writing = true;
    QPDFWriter writer(joined);
    writer.setOutputFilename(path.c_str());
    // The parts' streams are written as they are: decoding and compressing
    // them again (qpdf's default) was most of the join's time and changes
    // nothing on the sheets.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
  } catch (const QPDFSystemError& e) {
    // Opening or writing the joined file: the system's reason.
    if (writing) return fail(storage::errnoReason(e.getErrno()));
    return fail(std::string("无法合并 PDF：") + e.what());
  } catch (const std::exception& e) {
    return fail(std::string("无法合并 PDF：") + e.what());
  }
  return {};
}

}  // namespace cp::pdf
