// A print run exported to one PDF file: the jobs go to temporaries (in the
// data folder when there is one), the chosen file appears only at the end and
// whole; a cancelled or failed export leaves the folder as it was, a killed
// one's leftovers go with the next export there, and the program's own files
// are never a target.
#include "services/pdf_export.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/storage.h"
#include "fake_desktop.h"

using namespace cp;
namespace fs = std::filesystem;

namespace {

// A PDF of one page that carries tag in its /Tag entry: the document of a
// job, which the fake desktop writes as it is.
std::string pdfTagged(int tag) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 841.89 595.28] /Resources << >> /Tag " + std::to_string(tag) + " >>"));
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
  QPDFWriter w(pdf);
  w.setOutputMemory();
  w.write();
  std::shared_ptr<Buffer> bytes = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
}

// The tags of a PDF file's pages, in order.
std::vector<long long> pageTags(const std::string& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<long long> tags;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages())
    tags.push_back(page.getObjectHandle().getKey("/Tag").getIntValue());
  return tags;
}

class PdfExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pdf-export-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    target_ = dir_ / "优秀运动员_1-3.pdf";
    desktop_.answer = target_.string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  static PrintChunk chunk(const std::string& document) {
    PrintChunk c;
    c.document = document;
    c.paperWidth = 297;
    c.paperHeight = 210;
    return c;
  }
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_, target_;
  test::FakeDesktop desktop_;
};

}  // namespace

TEST_F(PdfExportTest, JobsBecomeOneFileThatAppearsOnlyAtTheEnd) {
  std::ofstream(target_, std::ios::binary) << "old";  // the dialog confirmed replacing it
  PdfExporter exporter(desktop_);
  auto begun = exporter.BeginPdfExport("优秀运动员_1-3");
  ASSERT_TRUE(begun) << begun.error();
  EXPECT_EQ(*begun, "优秀运动员_1-3.pdf");
  ASSERT_EQ(desktop_.saved.size(), 1u);
  EXPECT_EQ(desktop_.saved[0].defaultName, "优秀运动员_1-3.pdf");
  ASSERT_EQ(desktop_.saved[0].filters.size(), 1u);
  EXPECT_EQ(desktop_.saved[0].filters[0].pattern, "*.pdf");

  for (int tag : {1, 2, 3}) ASSERT_TRUE(exporter.ExportPdfChunk(chunk(pdfTagged(tag))));
  // Until the end the chosen file keeps its old content; the jobs are hidden
  // temporaries in the same folder.
  EXPECT_EQ(storage::readFile(target_.string()).value(), "old");
  ASSERT_EQ(desktop_.written.size(), 3u);
  for (const std::string& part : desktop_.written) {
    EXPECT_EQ(fs::path(part).parent_path(), dir_);
    EXPECT_TRUE(fs::path(part).filename().string().starts_with("."));
  }

  auto finished = exporter.FinishPdfExport(true);
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(*finished, "优秀运动员_1-3.pdf");
  EXPECT_EQ(pageTags(target_.string()), (std::vector<long long>{1, 2, 3}));
  EXPECT_EQ(folder(), std::vector<std::string>{"优秀运动员_1-3.pdf"});

  // A run of one job is that job's file.
  ASSERT_TRUE(exporter.BeginPdfExport("x"));
  ASSERT_TRUE(exporter.ExportPdfChunk(chunk(pdfTagged(7))));
  ASSERT_TRUE(exporter.FinishPdfExport(true));
  EXPECT_EQ(pageTags(target_.string()), std::vector<long long>{7});
  EXPECT_EQ(folder(), std::vector<std::string>{"优秀运动员_1-3.pdf"});
}

TEST_F(PdfExportTest, CancelledOrFailedExportsLeaveTheFolderAsItWas) {
  std::ofstream(target_, std::ios::binary) << "old";
  PdfExporter exporter(desktop_);
  const auto untouched = [&] {
    EXPECT_EQ(folder(), std::vector<std::string>{"优秀运动员_1-3.pdf"});
    EXPECT_EQ(storage::readFile(target_.string()).value(), "old");
  };

  // Cancelled between two jobs.
  ASSERT_TRUE(exporter.BeginPdfExport("a"));
  ASSERT_TRUE(exporter.ExportPdfChunk(chunk(pdfTagged(1))));
  ASSERT_TRUE(exporter.ExportPdfChunk(chunk(pdfTagged(2))));
  auto dropped = exporter.FinishPdfExport(false);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(*dropped, "");
  untouched();

  // A job that fails half-written ends the export.
  ASSERT_TRUE(exporter.BeginPdfExport("a"));
  ASSERT_TRUE(exporter.ExportPdfChunk(chunk(pdfTagged(1))));
  desktop_.pdfFailure = "打印机没有响应";
  auto failed = exporter.ExportPdfChunk(chunk(pdfTagged(2)));
  desktop_.pdfFailure.clear();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "导出失败：打印机没有响应");
  untouched();
  auto after = exporter.FinishPdfExport(true);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "导出失败：没有正在进行的导出");

  // Joining fails: a job wrote something that is no PDF.
  ASSERT_TRUE(exporter.BeginPdfExport("a"));
  ASSERT_TRUE(exporter.ExportPdfChunk(chunk(pdfTagged(1))));
  ASSERT_TRUE(exporter.ExportPdfChunk(chunk("%PDF-1.7\n1 0 obj")));
  auto unjoined = exporter.FinishPdfExport(true);
  ASSERT_FALSE(unjoined);
  EXPECT_TRUE(unjoined.error().starts_with("导出失败：无法写入文件（" + target_.string() + "）：无法合并 PDF："))
      << unjoined.error();
  untouched();

  // A second export while one is open is refused and the first goes on;
  // the program ends in the middle of it.
  {
    PdfExporter leaving(desktop_);
    ASSERT_TRUE(leaving.BeginPdfExport("a"));
    ASSERT_TRUE(leaving.ExportPdfChunk(chunk(pdfTagged(1))));
    auto second = leaving.BeginPdfExport("b");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "导出失败：另一个导出正在进行，请等它结束后再试");
    ASSERT_TRUE(leaving.ExportPdfChunk(chunk(pdfTagged(2))));
  }
  untouched();

  // Cancelling the save dialog starts nothing.
  desktop_.answer = std::string();
  auto cancelled = exporter.BeginPdfExport("a");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "");
  EXPECT_FALSE(exporter.ExportPdfChunk(chunk(pdfTagged(1))));
  untouched();
}

// The operator hears of the file they chose, never of a temporary.
TEST_F(PdfExportTest, FailuresNameTheChosenFileAndWhy) {
  PdfExporter exporter(desktop_);
  const std::string gone = (dir_ / "已删除" / "证书.pdf").string();
  desktop_.answer = gone;
  ASSERT_TRUE(exporter.BeginPdfExport("证书"));
  auto noFolder = exporter.ExportPdfChunk(chunk(pdfTagged(1)));
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error(), "导出失败：无法为文件（" + gone + "）创建临时文件：文件或文件夹不存在");
  EXPECT_TRUE(desktop_.written.empty());

  const std::string folderNamed = (dir_ / "证书.pdf").string();
  fs::create_directory(folderNamed);
  desktop_.answer = folderNamed;
  ASSERT_TRUE(exporter.BeginPdfExport("证书"));
  ASSERT_TRUE(exporter.ExportPdfChunk(chunk(pdfTagged(1))));
  auto notReplaced = exporter.FinishPdfExport(true);
  ASSERT_FALSE(notReplaced);
  EXPECT_EQ(notReplaced.error(), "导出失败：无法保存文件（" + folderNamed + "）：这是一个文件夹，不是文件");
  EXPECT_EQ(folder(), std::vector<std::string>{"证书.pdf"});
}

TEST_F(PdfExportTest, TheDataFolderAndTheProgramsOwnFilesAreNeverTargets) {
  const fs::path data = dir_ / "data";
  fs::create_directories(data / "backgrounds");
  const std::string store = (data / "templates.json").string();
  ASSERT_TRUE(storage::writeFileAtomically(store, R"([{"id": "1", "name": "奖状"}])"));
  fs::create_directory_symlink(data, dir_ / "link-to-data");
  PdfExporter exporter(desktop_, data.string());

  const std::string inData = "不能导出到程序的数据文件夹（" + data.string() + "），请选择其他位置";
  const std::string program = storage::programPath();
  const std::pair<std::string, std::string> cases[] = {
      {store, inData},
      {(data / "backgrounds" / "奖状.pdf").string(), inData},
      {(dir_ / "elsewhere" / ".." / "data" / "print-records.json").string(), inData},
      {(dir_ / "link-to-data" / "templates.json").string(), inData},
      {program, "不能覆盖程序自身的文件（" + program + "），请选择其他位置"},
  };
  for (const auto& [target, error] : cases) {
    desktop_.answer = target;
    auto r = exporter.BeginPdfExport("a");
    ASSERT_FALSE(r) << target;
    EXPECT_EQ(r.error(), error);
    EXPECT_FALSE(exporter.ExportPdfChunk(chunk("<1>"))) << "nothing begun";
  }
  EXPECT_TRUE(desktop_.written.empty());
  EXPECT_EQ(storage::readFile(store).value(), R"([{"id": "1", "name": "奖状"}])");

  desktop_.answer = target_.string();  // beside the data folder is the operator's
  ASSERT_TRUE(exporter.BeginPdfExport("a"));
}

TEST_F(PdfExportTest, PartsWaitInTheDataFolderAndAKilledExportsLeftoversGoNextTime) {
  const fs::path data = dir_ / "data";
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string gone = std::to_string(ended), alive = std::to_string(::getpid());

  // What killed exports left, in the chosen folder and in the parts folder.
  fs::create_directories(data / "tmp");
  const std::vector<fs::path> leftovers = {dir_ / (".优秀运动员_1-3.pdf.tmp-" + gone + "-123"),
                                           dir_ / (".上次.PDF.tmp-" + gone + "-9"),
                                           data / "tmp" / (".上次.pdf.tmp-" + gone + "-5")};
  // What is not ours to remove: a running export's, another file's, another naming.
  const std::vector<std::string> others = {".另一个.pdf.tmp-" + alive + "-7", ".notes.txt.tmp-" + gone + "-1",
                                           "上次.pdf.tmp-" + gone + "-1", ".上次.pdf.tmp-" + gone + "-x"};
  for (const fs::path& p : leftovers) std::ofstream(p) << "%PDF-";
  for (const std::string& n : others) std::ofstream(dir_ / n) << "keep";
  fs::create_directory(dir_ / (".文件夹.pdf.tmp-" + gone + "-2"));

  PdfExporter exporter(desktop_, data.string());
  ASSERT_TRUE(exporter.BeginPdfExport("优秀运动员_1-3"));
  for (const fs::path& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
  for (const std::string& n : others) EXPECT_TRUE(fs::exists(dir_ / n)) << n;
  EXPECT_TRUE(fs::is_directory(dir_ / (".文件夹.pdf.tmp-" + gone + "-2")));

  for (int page : {1, 2, 3}) ASSERT_TRUE(exporter.ExportPdfChunk(chunk(pdfTagged(page))));
  for (const std::string& part : desktop_.written) EXPECT_EQ(fs::path(part).parent_path(), data / "tmp");
  auto finished = exporter.FinishPdfExport(true);
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(pageTags(target_.string()), (std::vector<long long>{1, 2, 3}));
  EXPECT_TRUE(fs::is_empty(data / "tmp"));
  EXPECT_EQ(folder().size(), 1 + others.size() + 2) << "the target, the others, the folder and data/";
}

TEST_F(PdfExportTest, ADesktopWithoutPdfRefusesBeforeAnyDialog) {
  test::FakeDesktop plain;
  plain.pdf = false;
  plain.answer = std::string("/tmp/x.pdf");
  PdfExporter exporter(plain);
  auto r = exporter.BeginPdfExport("a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "此平台不支持导出 PDF");
  EXPECT_TRUE(plain.saved.empty());
}

TEST(PdfFileName, IsAPlainFileNameEndingInPdf) {
  const std::pair<std::string, std::string> cases[] = {
      {"优秀运动员_1-3", "优秀运动员_1-3.pdf"},
      {"  奖状.PDF ", "奖状.PDF"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.pdf"},
      {"tab\there\nnew", "tab_here_new.pdf"},
      {"../..", "_.pdf"},
      {"...", "证书.pdf"},
      {"名单.", "名单.pdf"},
      {"", "证书.pdf"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PdfExporter::safeFileName(in), out) << in;
  // Long names are cut on a character boundary, well inside what file systems allow.
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "运";
  const std::string cut = PdfExporter::safeFileName(longName);
  EXPECT_LE(cut.size(), 204u);
  EXPECT_TRUE(cut.ends_with("运.pdf"));
}
