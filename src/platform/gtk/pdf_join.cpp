/*
 * Joins the parts into one PDF with qpdf. Each part is read into a QPDF that stays open, and its
 * pages are added in order to an empty document. That document is then written through a FILE this
 * function keeps, so flush, fsync and close can each report an error. Any qpdf exception becomes
 * one "无法合并 PDF" message.
 */
#include "platform/gtk/pdf_join.h"

#include <unistd.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>

#include "core/file_error.h"

namespace cp::platform::gtk {

Result<void> joinPdfFiles(const std::vector<std::string>& parts, const std::string& path) {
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
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return fail(storage::errnoReason(errno));
    QPDFWriter writer(joined);
    // false: the writer does not close the file, so the flush, fsync and close below still see its
    // errors.
    writer.setOutputFile(path.c_str(), file.get(), false);
    writer.write();
    int err = 0;
    if (std::fflush(file.get()) != 0 || ::fsync(fileno(file.get())) != 0) err = errno;
    // The first error found is the one reported, and fclose runs even after a failed flush or
    // fsync.
    if (std::fclose(file.release()) != 0 && err == 0) err = errno;
    if (err != 0) return fail(storage::errnoReason(err));
    return {};
  } catch (const std::exception& e) {
    return fail(std::string("无法合并 PDF：") + e.what());
  }
}

}  // namespace cp::platform::gtk
