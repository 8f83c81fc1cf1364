/*
 * Tests the store that keeps import choices per template in one file inside a fresh temporary
 * folder. Saved choices must survive a second store opening the same file, and a refused save must
 * leave the earlier ones untouched. A file that does not parse must be set aside under a name
 * containing ".damaged-". Once kMaxTemplates newer templates are saved, the one saved longest ago
 * gives way.
 */
#include "services/import/import_choices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/storage.h"

namespace fs = std::filesystem;

namespace {

// The test sets and advances the time by hand, in seconds. The clock reports it in nanoseconds:
// 1'800'000'000 s is 1.8e18 ns, still inside int64.
struct FixedClock : cp::Clock {
  std::int64_t now = 1'800'000'000;
  std::int64_t nowUnixNanos() const override { return now * 1'000'000'000; }
};

class ImportChoicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // A random suffix keeps separate runs apart. The folder is removed, not created, so the first
    // store starts with no folder and no file.
    dir_ = fs::temp_directory_path() / ("cp-choices-" + std::to_string(rd()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path() const { return cp::ImportChoicesStore::filePath(dir_.string()); }

  fs::path dir_;
  FixedClock clock_;
};

}  // namespace

TEST_F(ImportChoicesTest, KeptPerTemplateAcrossStarts) {
  cp::ImportChoices c;
  c.kind = "workbook";
  c.headerRow = 3;
  c.sheet = "成绩";
  c.columns = {{"f1", "姓名"}, {"f2", ""}};
  {
    cp::ImportChoicesStore store(path(), clock_);
    EXPECT_EQ(store.GetImportChoices("t1")->kind, "");  // none yet, no file
    auto saved = store.SaveImportChoices("t1", c);
    ASSERT_TRUE(saved.ok()) << saved.error();
    // savedAt is in seconds, matching now rather than the nanoseconds the clock returns.
    EXPECT_EQ(saved->savedAt, clock_.now);
    cp::ImportChoices text;
    text.kind = "text";
    text.encoding = "GB18030";
    text.delimiter = ";";
    ASSERT_TRUE(store.SaveImportChoices("t2", text).ok());
  }
  // A second store on the same file, opened after the first went out of scope, reads back what was
  // saved.
  cp::ImportChoicesStore store(path(), clock_);
  auto got = store.GetImportChoices("t1");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->sheet, "成绩");
  EXPECT_EQ(got->headerRow, 3);
  EXPECT_EQ(got->columns, c.columns);
  EXPECT_EQ(store.GetImportChoices("t2")->encoding, "GB18030");

  // Kind pdf is refused with its own message, and row 21 is one past the allowed 20.
  for (auto [kind, row, message] :
       {std::tuple{"pdf", 0, "导入设置的文件类型无效：pdf"}, std::tuple{"text", 21, "标题行须在第 1 到第 20 行之间"}}) {
    cp::ImportChoices bad;
    bad.kind = kind;
    bad.headerRow = row;
    auto r = store.SaveImportChoices("t1", bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), message);
  }
  // Neither refused save replaced the choices kept for t1.
  EXPECT_EQ(store.GetImportChoices("t1")->sheet, "成绩");
}

TEST_F(ImportChoicesTest, ADamagedFileIsSetAsideAndTheOldestTemplatesMakeRoom) {
  fs::create_directories(dir_);
  // A cut-short JSON document plays the damaged file.
  ASSERT_TRUE(cp::storage::writeFileAtomically(path(), "{\"t1\": {\"kind\": ").ok());
  cp::ImportChoicesStore store(path(), clock_);
  EXPECT_EQ(store.GetImportChoices("t1")->kind, "");
  cp::ImportChoices c;
  c.kind = "text";
  ASSERT_TRUE(store.SaveImportChoices("t1", c).ok());
  size_t aside = 0;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().find(".damaged-") != std::string::npos) ++aside;
  EXPECT_EQ(aside, 1u);

  // Adding kMaxTemplates templates, each one second later, leaves one too many, so t1, saved
  // first, is dropped while n0 stays.
  for (size_t i = 0; i < cp::ImportChoicesStore::kMaxTemplates; ++i) {
    ++clock_.now;
    ASSERT_TRUE(store.SaveImportChoices("n" + std::to_string(i), c).ok());
  }
  EXPECT_EQ(store.GetImportChoices("t1")->kind, "");  // the longest unused went
  EXPECT_EQ(store.GetImportChoices("n0")->kind, "text");
}
