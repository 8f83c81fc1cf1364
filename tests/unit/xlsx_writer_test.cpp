/*
 * Writes a workbook with xlsx::writeWorkbook and reads it back through xlsx::Workbook, checking
 * cells, sheet name and that no other file remains. It also checks that a missing folder makes the
 * write fail with the path in the error.
 */
#include "xlsx/xlsx_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "xlsx/workbook.h"

using namespace cp;
namespace fs = std::filesystem;

namespace {

// Keeps every row the reader passes in as strings and ignores merged areas, so one EXPECT_EQ
// compares the whole sheet.
struct Collect : xlsx::RowSink {
  xlsx::Rows rows;
  Result<void> row(std::span<std::string> cells) override {
    rows.emplace_back(cells.begin(), cells.end());
    return {};
  }
  Result<void> mergedAreas(const std::vector<xlsx::CellRange>&) override { return {}; }
};

class XlsxWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps runs from sharing a folder; TearDown removes it with everything in it.
    root_ = (fs::temp_directory_path() / ("xlsx-writer-" + std::to_string(std::random_device{}()))).string();
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

}  // namespace

TEST_F(XlsxWriter, ListsReadBackAsWritten) {
  // Empty cells inside a row and at its end, text that looks like a number
  // (a certificate number must stay text), markup characters.
  const xlsx::Rows rows = {{"证书编号", "姓名", "二维码内容"},
                           {"VR2026-000001", "张三", "https://x.example/v?a=1&b=<2>"},
                           {"000123", "", "x"},
                           {"VR2026-000003", "李四"}};
  const std::string path = root_ + "/list.xlsx";
  ASSERT_TRUE(xlsx::writeWorkbook(path, "清单", rows));

  auto wb = xlsx::Workbook::open(path);
  ASSERT_TRUE(wb) << wb.error();
  ASSERT_EQ((*wb)->sheets().size(), 1u);
  EXPECT_EQ((*wb)->sheets()[0].name, "清单");
  Collect got;
  ASSERT_TRUE((*wb)->readSheet(0, got));
  EXPECT_EQ(got.rows, rows);
  // Nothing but the workbook is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(XlsxWriter, AFolderThatIsNotThereFailsNamingThePath) {
  const std::string path = root_ + "/missing/list.xlsx";
  Result<void> r = xlsx::writeWorkbook(path, "", {{"a"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(path), std::string::npos) << r.error();
  // A row of 20000 cells must be refused by checkWorkbook.
  EXPECT_FALSE(xlsx::checkWorkbook({std::vector<std::string>(20000, "x")}));
}
