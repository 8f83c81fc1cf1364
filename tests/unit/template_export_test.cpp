/*
 * Each test saves a template with named fields in a fresh temporary root and scripts the
 * FakeDesktop's save-dialog answer. It then calls ExportTemplateExcel and checks the returned
 * path, what the dialog was asked, and the workbook as read back by openpyxl through a small
 * Python script. SetUp builds the service before any test body runs, and saveWithFields must come
 * before an export because the export takes the saved template's id. The cases cover the header
 * row's style, columns past Z, extension handling, cancel and early errors, failed saves, the
 * column limit, and store calls made while the dialog is open.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/storage.h"
#include "fake_desktop.h"
#include "services/template_service.h"

using namespace cp;
namespace fs = std::filesystem;

namespace {

// Returns everything the command wrote to standard output, or an empty string when popen fails.
// Callers add 2>&1, so a Python error becomes part of the compared text.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Reads a workbook back with an independent reader (openpyxl) and prints what
// matters: sheets, cells of row 1 with their style, column widths, max row.
std::string describeWorkbook(const std::string& path) {
  // The printed lines are compared exactly: sheet names, max row and column, each row-1 cell with
  // bold, size and alignment, then column widths in column order.
  std::string script = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print("sheets", wb.sheetnames)
ws = wb.worksheets[0]
print("max", ws.max_row, ws.max_column)
for c in ws[1]:
    print(c.coordinate, repr(c.value), c.font.b, c.font.sz, c.alignment.horizontal, c.alignment.vertical)
for k in sorted(ws.column_dimensions.keys(), key=lambda k: (len(k), k)):
    d = ws.column_dimensions[k]
    if d.width:
        print("width", d.min, d.max, d.width)
)PY";
  std::string scriptPath = fs::temp_directory_path() / "describe_workbook.py";
  FILE* f = fopen(scriptPath.c_str(), "w");
  fputs(script.c_str(), f);
  fclose(f);
  // Debian's interpreter: the one python3-openpyxl installs into.
  return run("/usr/bin/python3 " + scriptPath + " '" + path + "' 2>&1");
}

class TemplateExport : public ::testing::Test {
 protected:
  // Each test gets its own mkdtemp root, with the template store under root/data so exported files
  // can sit beside it.
  void SetUp() override {
    char pattern[] = "/tmp/export-test-XXXXXX";
    root_ = ::mkdtemp(pattern);
    svc_ = std::make_unique<TemplateService>(root_ + "/data/templates.json", clock_, desktop_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Fields keep the given order. The id comes straight from SaveTemplate's result.
  std::string saveWithFields(const std::vector<std::string>& names, const std::string& name = "成绩单") {
    Template t;
    t.name = name;
    t.fields = std::vector<TemplateField>{};
    for (const auto& n : names) {
      TemplateField f;
      f.name = n;
      t.fields->push_back(f);
    }
    return svc_->SaveTemplate(t)->id;
  }

  std::string root_;
  SystemClock clock_;
  test::FakeDesktop desktop_;
  std::unique_ptr<TemplateService> svc_;
};

// numbered(3) gives 字段1, 字段2, 字段3.
std::vector<std::string> numbered(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back("字段" + std::to_string(i));
  return v;
}

}  // namespace

// Three fields give a single header row of bold 11pt centred cells, with each column 18 wide. The
// dialog is asked once, offering the template name plus .xlsx, one Excel filter and folder
// creation. The path comes back unchanged because it already ends in .xlsx.
TEST_F(TemplateExport, WritesOneStyledHeaderRow) {
  std::string id = saveWithFields({"姓名", "项目", "名次"});
  desktop_.answer = root_ + "/out/名单.xlsx";
  fs::create_directories(root_ + "/out");
  auto r = svc_->ExportTemplateExcel(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, *desktop_.answer);

  ASSERT_EQ(desktop_.saved.size(), 1u);
  EXPECT_EQ(desktop_.saved[0].defaultName, "成绩单.xlsx");
  ASSERT_EQ(desktop_.saved[0].filters.size(), 1u);
  EXPECT_EQ(desktop_.saved[0].filters[0].label, "Excel 文件");
  EXPECT_EQ(desktop_.saved[0].filters[0].pattern, "*.xlsx");
  EXPECT_TRUE(desktop_.saved[0].canCreateDirectories);

  EXPECT_EQ(describeWorkbook(*r),
            "sheets ['Sheet1']\n"
            "max 1 3\n"
            "A1 '姓名' True 11.0 center center\n"
            "B1 '项目' True 11.0 center center\n"
            "C1 '名次' True 11.0 center center\n"
            "width 1 1 18.0\nwidth 2 2 18.0\nwidth 3 3 18.0\n");
}

TEST_F(TemplateExport, ManyFieldsRunPastZ) {
  // Column letters are base 26 without a zero: 27 = 26+1 is AA, and 53 = 2×26+1 is BA.
  for (int n : {27, 53}) {
    std::string id = saveWithFields(numbered(n));
    desktop_.answer = root_ + "/wide" + std::to_string(n) + ".xlsx";
    auto r = svc_->ExportTemplateExcel(id);
    ASSERT_TRUE(r) << r.error();
    std::string d = describeWorkbook(*r);
    std::string last = n == 27 ? "AA1 '字段27' True 11.0 center center" : "BA1 '字段53' True 11.0 center center";
    EXPECT_NE(d.find(last), std::string::npos) << d;
    EXPECT_NE(d.find("max 1 " + std::to_string(n)), std::string::npos) << d;
  }
}

// The extension check ignores case, and ".xls" is not enough, so "old.xls" becomes "old.xls.xlsx".
TEST_F(TemplateExport, PathGetsTheExtensionUnlessItHasIt) {
  std::string id = saveWithFields({"姓名"});
  struct Case {
    std::string chosen, saved;
  } cases[] = {{"名单", "名单.xlsx"},
               {"upper.XLSX", "upper.XLSX"},
               {"mixed.Xlsx", "mixed.Xlsx"},
               {"old.xls", "old.xls.xlsx"},
               {"x", "x.xlsx"}};
  for (const auto& c : cases) {
    desktop_.answer = root_ + "/" + c.chosen;
    auto r = svc_->ExportTemplateExcel(id);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, root_ + "/" + c.saved);
    EXPECT_TRUE(fs::exists(*r));
  }
}

// An empty answer means the operator cancelled, which is a success with an empty path. An unknown
// id or a template with no fields fails before the dialog, so only one dialog request is recorded.
// A dialog failure is passed through, and the root ends with as many entries as it started with.
TEST_F(TemplateExport, CancelAndErrorsWriteNothing) {
  std::string id = saveWithFields({"姓名"});
  std::string empty = saveWithFields({});
  auto before = std::distance(fs::directory_iterator(root_), fs::directory_iterator());

  desktop_.answer = std::string();
  auto r = svc_->ExportTemplateExcel(id);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "");

  r = svc_->ExportTemplateExcel("no-such-id");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "模板不存在");
  r = svc_->ExportTemplateExcel(empty);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "模板还没有字段，请先添加字段");
  EXPECT_EQ(desktop_.saved.size(), 1u);  // only the cancelled one asked

  desktop_.answer = fail("dialog broke");
  r = svc_->ExportTemplateExcel(id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "dialog broke");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), before);
}

// A save that fails names the path the operator chose, never a temporary
// file; temporary files go in the chosen folder (no environment setting is
// read) and none is left behind, whatever happens.
TEST_F(TemplateExport, AFailedSaveNamesTheChosenPathAndLeavesNothingBehind) {
  std::string id = saveWithFields({"姓名"});
  ::setenv("TMPDIR", (root_ + "/no-such-folder").c_str(), 1);
  fs::create_directory(root_ + "/out");
  // A folder named taken.xlsx, and an ordinary file "plain" that a later case uses as if it were a
  // folder.
  fs::create_directory(root_ + "/out/taken.xlsx");
  std::ofstream(root_ + "/out/plain") << "x";
  struct Case {
    std::string chosen;
    std::string error;  // empty: saved
  } cases[] = {
      {root_ + "/out/名单", ""},
      {root_ + "/missing/名单", "无法为文件（" + root_ + "/missing/名单.xlsx）创建临时文件：文件或文件夹不存在"},
      {root_ + "/out/plain/名单",
       "无法为文件（" + root_ + "/out/plain/名单.xlsx）创建临时文件：路径中有一项不是文件夹"},
      {root_ + "/out/taken.xlsx", "无法保存文件（" + root_ + "/out/taken.xlsx）：这是一个文件夹，不是文件"},
  };
  for (const auto& c : cases) {
    desktop_.answer = c.chosen;
    auto r = svc_->ExportTemplateExcel(id);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.chosen + ".xlsx");
    } else {
      ASSERT_FALSE(r) << c.chosen;
      EXPECT_EQ(r.error(), c.error);
    }
  }
  ::unsetenv("TMPDIR");
  // Only the workbook from the successful case was written, and no temporary file is left in out.
  EXPECT_NE(describeWorkbook(root_ + "/out/名单.xlsx").find("A1 '姓名' True 11.0 center center"), std::string::npos);
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(root_ + "/out")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"plain", "taken.xlsx", "名单.xlsx"}));
}

TEST_F(TemplateExport, PastTheLastColumnFailsBeforeTheDialog) {
  // 16385 fields is one more than a worksheet's 16384 columns. The error names the range, and the
  // dialog is never opened.
  std::string id = saveWithFields(numbered(16385));
  auto r = svc_->ExportTemplateExcel(id);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("out of range"), std::string::npos) << r.error();
  EXPECT_TRUE(desktop_.saved.empty());
}

TEST_F(TemplateExport, StoreOperationsWaitWhileTheDialogIsOpen) {
  std::string id = saveWithFields({"姓名"});
  desktop_.answer = root_ + "/held.xlsx";
  // holdOpen keeps the dialog from answering, and waitUntilOpen blocks until the export is inside
  // it. The 200ms wait then gives SaveTemplate time to finish if it were not blocked. It only
  // returns after release lets the export complete.
  desktop_.holdOpen();
  auto exporting = std::async(std::launch::async, [&] { return svc_->ExportTemplateExcel(id); });
  desktop_.waitUntilOpen();
  std::atomic<bool> saved{false};
  auto saving = std::async(std::launch::async, [&] {
    Template t;
    t.name = "while open";
    auto r = svc_->SaveTemplate(t);
    saved = true;
    return r;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(saved.load());
  desktop_.release();
  EXPECT_TRUE(exporting.get());
  EXPECT_TRUE(saving.get());
  EXPECT_TRUE(saved.load());
}
