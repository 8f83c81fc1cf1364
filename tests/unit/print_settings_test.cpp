// The print offset kept for the next start: print-settings.json in the data folder.
#include "services/print_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/storage.h"
#include "named_pipe.h"

using namespace cp;
namespace fs = std::filesystem;

namespace {

class FixedClock : public Clock {
 public:
  std::int64_t nowUnixNanos() const override { return 1'700'000'000'000'000'000; }
};

class PrintSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/settings-test-XXXXXX";
    root_ = ::mkdtemp(pattern);
    dataDir_ = root_ + "/data";
    path_ = PrintSettingsStore::filePath(dataDir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void writeFile(const std::string& content) {
    fs::create_directories(dataDir_);
    std::ofstream(path_, std::ios::binary) << content;
  }
  std::vector<std::string> folder() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dataDir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string root_, dataDir_, path_;
  FixedClock clock_;
};

}  // namespace

TEST_F(PrintSettingsFile, SavedForTheNextStart) {
  {
    PrintSettingsStore store(path_, clock_);
    EXPECT_EQ(store.get().offsetX, 0);
    EXPECT_FALSE(fs::exists(dataDir_)) << "reading creates nothing";
    auto saved = store.save({1.5, -0.8});
    ASSERT_TRUE(saved) << saved.error();
  }
  EXPECT_EQ(storage::readFile(path_).value(), "{\n  \"offsetX\": 1.5,\n  \"offsetY\": -0.8\n}");
  EXPECT_EQ(folder(), (std::vector<std::string>{"print-settings.json", "print-settings.json.lock"}))
      << "no temporary file is left";
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  PrintSettingsStore next(path_, clock_);
  EXPECT_EQ(next.get().offsetX, 1.5);
  EXPECT_EQ(next.get().offsetY, -0.8);
}

TEST_F(PrintSettingsFile, OffsetsBeyondTwentyMillimetresAreRefused) {
  PrintSettingsStore store(path_, clock_);
  ASSERT_TRUE(store.save({2, 3}));
  struct Case {
    double x, y;
    bool ok;
    double storedX, storedY;
  };
  for (const Case& c : {
           Case{20, -20, true, 20, -20},
           Case{1.26, -0.04, true, 1.3, 0},  // tenths of a millimetre; no "-0"
           Case{-19.96, 0.05, true, -20, 0.1},
           Case{20.1, 0, false, 0, 0},
           Case{0, -25, false, 0, 0},
           Case{NAN, 0, false, 0, 0},
           Case{0, INFINITY, false, 0, 0},
       }) {
    PrintSettings before = store.get();
    auto r = store.save({c.x, c.y});
    ASSERT_EQ(bool(r), c.ok) << c.x << ", " << c.y;
    if (c.ok) {
      EXPECT_EQ(r->offsetX, c.storedX);
      EXPECT_EQ(r->offsetY, c.storedY);
    } else {
      EXPECT_EQ(r.error(), "打印偏移须在 −20 到 20 毫米之间");
      EXPECT_EQ(store.get().offsetX, before.offsetX) << "a refused value changes nothing";
    }
  }
  EXPECT_EQ(storage::readFile(path_).value(), "{\n  \"offsetX\": -20,\n  \"offsetY\": 0.1\n}");
}

TEST_F(PrintSettingsFile, AFileEditedByHandIsBroughtIntoRange) {
  writeFile(R"({"offsetX": 55, "OffsetY": -3.14159, "note": "kept aside"})");
  PrintSettingsStore store(path_, clock_);
  EXPECT_EQ(store.get().offsetX, 20);
  EXPECT_EQ(store.get().offsetY, -3.1);
}

TEST_F(PrintSettingsFile, ADamagedFileIsSetAsideBeforeTheNextSave) {
  for (const std::string damaged : {"{\"offsetX\": ", "{\"offsetX\": \"1\"}", "\xEF\xBB\xBF{}"}) {
    fs::remove_all(dataDir_);
    writeFile(damaged);
    PrintSettingsStore store(path_, clock_);
    EXPECT_EQ(store.get().offsetX, 0);
    EXPECT_EQ(folder().size(), 1u) << "reading alone moves nothing";
    ASSERT_TRUE(store.save({0.5, 0}));
    auto names = folder();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "print-settings.json");
    EXPECT_TRUE(names[1].starts_with("print-settings.json.damaged-")) << names[1];
    EXPECT_EQ(names[2], "print-settings.json.lock");
    EXPECT_EQ(storage::readFile(dataDir_ + "/" + names[1]).value(), damaged);
    EXPECT_EQ(PrintSettingsStore(path_, clock_).get().offsetX, 0.5);
  }
}

// Two copies of the program on one data folder: each reads the file afresh,
// under the file's lock, before giving the offset for a run and before a save.
TEST_F(PrintSettingsFile, TwoCopiesOfTheProgramShareOneOffset) {
  PrintSettingsStore first(path_, clock_);
  PrintSettingsStore second(path_, clock_);
  ASSERT_TRUE(first.save({1, 2}));
  EXPECT_EQ(second.get().offsetX, 1) << "the second copy prints with what the file says";
  ASSERT_TRUE(second.save({-1, 0}));
  EXPECT_EQ(first.get().offsetX, -1);

  // Damaged when both started; the first saves a good file; the second's save
  // must not take that for the damaged one.
  fs::remove_all(dataDir_);
  writeFile("{\"offsetX\": ");
  PrintSettingsStore a(path_, clock_);
  PrintSettingsStore b(path_, clock_);
  ASSERT_TRUE(a.save({3, 0}));
  EXPECT_EQ(b.get().offsetX, 3);
  ASSERT_TRUE(b.save({3, 4}));
  size_t aside = 0;
  for (const std::string& n : folder()) aside += n.starts_with("print-settings.json.damaged-");
  EXPECT_EQ(aside, 1u) << "only the damaged file was set aside";
}

TEST_F(PrintSettingsFile, APipeInPlaceOfTheFileIsNeverWaitedOn) {
  fs::create_directories(dataDir_);
  test::makeNamedPipe(path_);
  auto offset = test::answersWithoutWaiting(path_, [&] { return PrintSettingsStore(path_, clock_).get().offsetX; });
  ASSERT_TRUE(offset);
  EXPECT_EQ(*offset, 0);
}

TEST_F(PrintSettingsFile, TheNextSaveRemovesWhatKilledSavesLeft) {
  fs::create_directories(dataDir_);
  for (const char* n : {".print-settings.json.tmp-4242-1234567", ".print-settings.json.tmp-17-99"})
    std::ofstream(dataDir_ + "/" + n) << "{";
  std::ofstream(dataDir_ + "/.config.json.tmp-4242-1") << "{";
  PrintSettingsStore store(path_, clock_);
  ASSERT_TRUE(store.save({1, 1}));
  EXPECT_EQ(folder(),
            (std::vector<std::string>{".config.json.tmp-4242-1", "print-settings.json", "print-settings.json.lock"}));
}
