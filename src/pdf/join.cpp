#include "pdf/join.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>

#include "core/file_error.h"

namespace cp::pdf {

Result<void> join(const std::vector<std::string>& parts, const std::string& path) {
  bool writing = false;
  try {
    QPDF joined;
    joined.emptyPDF();
    QPDFPageDocumentHelper pages(joined);
    // The parts' objects are copied when the joined file is written, so
    // every part stays open until then.
    std::vector<std::unique_ptr<QPDF>> open;
    for (const std::string& part : parts) {
      auto pdf = std::make_unique<QPDF>();
      pdf->setSuppressWarnings(true);
      pdf->processFile(part.c_str());
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*pdf).getAllPages()) pages.addPage(page, false);
      open.push_back(std::move(pdf));
    }
    // qpdf opens the file itself, so that a UTF-8 path works on every system.
    writing = true;
    QPDFWriter writer(joined);
    writer.setOutputFilename(path.c_str());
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
