// qpdf as cross-built for Windows, under Wine: three PDF files joined into
// one that has all their pages in order, written to and read from folders
// whose names have Chinese characters and spaces (qpdf takes UTF-8 names).
#include <gtest/gtest.h>
#include <windows.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A PDF file of its own making (not qpdf's): `pages` empty pages, each
// `width` points wide, so that the joined file shows where each page came from.
std::string minimalPdf(int pages, int width) {
  std::vector<std::string> objects;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " 400] >>");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST(QpdfOnWindows, JoinsThreeFilesIntoOneWithAllTheirPagesInOrder) {
  const fs::path folder = fs::temp_directory_path() / (L"导出 PDF " + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(folder);
  std::vector<std::string> parts;
  for (int n = 1; n <= 3; ++n) {
    const fs::path part = folder / (L"第 " + std::to_wstring(n) + L" 批.pdf");
    std::ofstream(part, std::ios::binary) << minimalPdf(n, 100 * n);
    parts.push_back(utf8(part));
  }
  const std::string joinedPath = utf8(folder / L"全部 证书.pdf");

  {
    QPDF joined;
    joined.emptyPDF();
    QPDFPageDocumentHelper pages(joined);
    std::vector<std::unique_ptr<QPDF>> open;
    for (const std::string& part : parts) {
      auto pdf = std::make_unique<QPDF>();
      pdf->processFile(part.c_str());
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*pdf).getAllPages()) pages.addPage(page, false);
      open.push_back(std::move(pdf));
    }
    QPDFWriter writer(joined);
    writer.setOutputFilename(joinedPath.c_str());
    writer.write();
  }

  QPDF check;
  check.processFile(joinedPath.c_str());
  std::vector<int> widths;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(check).getAllPages()) {
    widths.push_back(page.getMediaBox().getArrayItem(2).getIntValueAsInt());
  }
  EXPECT_EQ(widths, (std::vector<int>{100, 200, 200, 300, 300, 300}));

  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
