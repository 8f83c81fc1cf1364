// The parts of an export joined into one PDF: every page, in order, at its size.
#include "pdf/join.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A PDF of empty A4-landscape pages, each marked with its number in /Tag.
void writePdf(const std::string& path, int pages, int firstTag) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper doc(pdf);
  for (int i = 0; i < pages; ++i) {
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 841.89 595.28] /Resources << >> /Tag " + std::to_string(firstTag + i) + " >>"));
    doc.addPage(QPDFPageObjectHelper(page), false);
  }
  QPDFWriter w(pdf, path.c_str());
  w.write();
}

}  // namespace

TEST(JoinPdfFiles, KeepsEveryPageInOrderAndRefusesWhatIsNoPdf) {
  char pattern[] = "/tmp/pdf-join-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const std::string a = (dir / "a.pdf").string(), b = (dir / "b.pdf").string(), out = (dir / "out.pdf").string();
  writePdf(a, 2, 1);
  writePdf(b, 1, 3);

  auto joined = cp::pdf::join({a, b}, out);
  ASSERT_TRUE(joined) << joined.error();
  QPDF result;
  result.processFile(out.c_str());
  auto pages = QPDFPageDocumentHelper(result).getAllPages();
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    QPDFObjectHandle page = pages[i].getObjectHandle();
    EXPECT_EQ(page.getKey("/Tag").getIntValue(), static_cast<long long>(i + 1));
    EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0 0 841.89 595.28 ]");
  }

  std::ofstream(dir / "half.pdf") << "%PDF-1.7\n1 0 obj";
  auto broken = cp::pdf::join({a, (dir / "half.pdf").string()}, (dir / "x.pdf").string());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("无法合并 PDF")) << broken.error();
  auto missing = cp::pdf::join({(dir / "none.pdf").string()}, (dir / "y.pdf").string());
  EXPECT_FALSE(missing);
  // The file it writes is a temporary: the error gives the reason, not its name.
  auto nowhere = cp::pdf::join({a}, (dir / "gone" / "z.pdf").string());
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "文件或文件夹不存在");
  fs::remove_all(dir);
}
