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

std::string contentOf(int tag) { return "BT /F1 12 Tf 72 72 Td (Runner " + std::to_string(tag) + ") Tj ET\n"; }

// A PDF of A4-landscape pages, each marked with its number in /Tag and
// drawing it in a content stream that qpdf compresses.
void writePdf(const std::string& path, int pages, int firstTag) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper doc(pdf);
  for (int i = 0; i < pages; ++i) {
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 841.89 595.28] /Resources << >> /Tag " + std::to_string(firstTag + i) + " >>"));
    QPDFObjectHandle content = QPDFObjectHandle::newStream(&pdf, contentOf(firstTag + i));
    page.replaceKey("/Contents", content);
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
    // The sheet's drawing comes through as it was, still compressed.
    QPDFObjectHandle content = page.getKey("/Contents");
    EXPECT_EQ(content.getDict().getKey("/Filter").unparse(), "/FlateDecode");
    auto data = content.getStreamData(qpdf_dl_all);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
              contentOf(static_cast<int>(i + 1)));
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
