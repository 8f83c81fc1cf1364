// The per-record print status and the progress of unfinished runs: kept per
// template and workbook, merged record by record, so that two copies of the
// program on one data folder lose nothing; a file that cannot be read kept
// aside rather than overwritten.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/storage.h"
#include "services/print_status.h"

using namespace cp;
namespace fs = std::filesystem;

namespace {

// A fixed time makes the progress stamp predictable: the time read back later is compared with
// clock_.nowUnixSeconds() from this same clock.
class FixedClock : public Clock {
 public:
  std::int64_t nowUnixNanos() const override { return 1'765'800'000'000'000'000; }
};

class PrintStatus : public ::testing::Test {
 protected:
  // The data folder under the temporary root is not created here, so a test can check that reading
  // alone leaves it absent.
  void SetUp() override {
    char pattern[] = "/tmp/print-status-XXXXXX";
    root_ = ::mkdtemp(pattern);
    path_ = PrintStatusStore::filePath(root_ + "/data");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The fingerprint defaults to "f", and the arguments come in a different order from
  // RecordStatus's own fields, which are key, fingerprint and status.
  static RecordStatus rec(const std::string& key, const std::string& status, const std::string& fp = "f") {
    return RecordStatus{key, fp, status};
  }

  // Keeps only key and status, so comparisons ignore order and fingerprints; a repeated key keeps
  // its last status.
  static std::map<std::string, std::string> byKey(const std::vector<RecordStatus>& list) {
    std::map<std::string, std::string> out;
    for (const auto& r : list) out[r.key] = r.status;
    return out;
  }

  std::string root_, path_;
  FixedClock clock_;
};

}  // namespace

TEST_F(PrintStatus, StatusesAreKeptPerTemplateAndWorkbookAndChangedRecordByRecord) {
  PrintStatusStore store(path_, clock_);
  EXPECT_TRUE(store.GetRecordStatuses("t1", "名单.xlsx")->empty());
  EXPECT_FALSE(fs::exists(fs::path(path_).parent_path())) << "reading makes nothing";

  // Three separate template and workbook pairs, each with its own list; the same key in each is
  // kept apart.
  ASSERT_TRUE(store.SetRecordStatuses("t1", "名单.xlsx", {rec("张三", "printed"), rec("李四", "printed")}));
  ASSERT_TRUE(store.SetRecordStatuses("t2", "名单.xlsx", {rec("张三", "void")}));
  ASSERT_TRUE(store.SetRecordStatuses("t1", "其他.xlsx", {rec("张三", "confirmed")}));
  // A later change of one record leaves the others as they were; unprinted removes.
  ASSERT_TRUE(store.SetRecordStatuses(
      "t1", "名单.xlsx", {rec("张三", "confirmed", "g"), rec("王五", "printed"), rec("李四", "unprinted")}));

  // A fresh store reads the file again, so these checks see what was written: the first record
  // took its new status and fingerprint, a new record was added, the one set to unprinted was
  // dropped, and the other pairs kept theirs.
  PrintStatusStore again(path_, clock_);
  auto list = again.GetRecordStatuses("t1", "名单.xlsx");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].key, "张三");
  EXPECT_EQ((*list)[0].status, "confirmed");
  EXPECT_EQ((*list)[0].fingerprint, "g");
  EXPECT_EQ((*list)[1].key, "王五");
  EXPECT_EQ(byKey(*again.GetRecordStatuses("t2", "名单.xlsx")), (std::map<std::string, std::string>{{"张三", "void"}}));
  EXPECT_EQ(byKey(*again.GetRecordStatuses("t1", "其他.xlsx")),
            (std::map<std::string, std::string>{{"张三", "confirmed"}}));

  // The status check is exact and case-sensitive, an empty status is refused too, and the refused
  // value is appended to the message.
  for (const char* bad : {"", "sent", "PRINTED"}) {
    auto r = store.SetRecordStatuses("t1", "名单.xlsx", {rec("张三", bad)});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("记录的打印状态无效：") + bad);
  }
  EXPECT_FALSE(PrintStatusStore("", clock_).SetRecordStatuses("t1", "a", {rec("x", "printed")}));
}

TEST_F(PrintStatus, ARunsProgressIsOfferedUntilItIsCleared) {
  PrintStatusStore store(path_, clock_);
  // No progress is an empty optional inside a successful result, not an error.
  EXPECT_FALSE(store.GetRunProgress("t1", "名单.xlsx").value().has_value());
  RunProgress p{"t1", "优秀运动员", "名单.xlsx", "1-5000", 5000, 0, 0};
  ASSERT_TRUE(store.SaveRunProgress(p));
  // A second save for the same template and workbook replaces the first, and the progress for
  // another workbook of that template is kept beside it.
  p.sent = 3126;
  ASSERT_TRUE(store.SaveRunProgress(p));
  ASSERT_TRUE(store.SaveRunProgress({"t1", "优秀运动员", "其他.xlsx", "1-10", 10, 4, 0}));

  auto got = PrintStatusStore(path_, clock_).GetRunProgress("t1", "名单.xlsx");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->sent, 3126);
  EXPECT_EQ((*got)->total, 5000);
  EXPECT_EQ((*got)->records, "1-5000");
  // The time passed as 0 is replaced at save with the clock's seconds.
  EXPECT_EQ((*got)->time, clock_.nowUnixSeconds());

  ASSERT_TRUE(store.ClearRunProgress("t1", "名单.xlsx"));
  EXPECT_FALSE(store.GetRunProgress("t1", "名单.xlsx").value().has_value());
  EXPECT_TRUE(store.GetRunProgress("t1", "其他.xlsx").value().has_value());

  // Refused: a total of zero, more sent than the total, and a negative count; sent equal to the
  // total is accepted, as the last test shows.
  for (auto [total, sent] : {std::pair{0, 0}, {10, 11}, {10, -1}}) {
    EXPECT_FALSE(store.SaveRunProgress({"t1", "", "x.xlsx", "1-10", total, sent, 0})) << total << "/" << sent;
  }
}

TEST_F(PrintStatus, ADamagedFileIsSetAsideAtTheNextChange) {
  ASSERT_TRUE(storage::makeDirectories(fs::path(path_).parent_path().string()));
  // A truncated file: reads treat it as empty, and the next change moves it aside under a name
  // starting with damaged- before writing the new file.
  std::ofstream(path_) << R"({"books":[{"templateId":"t1","fileName":"a","records":[{"key":)";
  PrintStatusStore store(path_, clock_);
  EXPECT_TRUE(store.GetRecordStatuses("t1", "a")->empty());
  EXPECT_FALSE(store.GetRunProgress("t1", "a").value().has_value());
  ASSERT_TRUE(store.SetRecordStatuses("t1", "a", {rec("k", "printed")}));
  EXPECT_EQ(store.GetRecordStatuses("t1", "a")->size(), 1u);
  size_t aside = 0;
  for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path()))
    aside += e.path().filename().string().starts_with("print-status.json.damaged-");
  EXPECT_EQ(aside, 1u);
}

// Two copies of the program printing from one data folder: each sets the
// statuses of its own records, one at a time, while the other does the same.
TEST_F(PrintStatus, TwoProcessesOnOneFolderLoseNoStatus) {
  constexpr int kEach = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    // Each child has its own store and system clock, and its keys carry its index, so the two
    // never write the same record and only the shared file is contended.
    pid_t pid = ::fork();
    if (pid == 0) {
      SystemClock clock;
      PrintStatusStore store(path_, clock);
      for (int i = 0; i < kEach; ++i) {
        const std::string key = "p" + std::to_string(p) + "-" + std::to_string(i);
        // Every key goes to printed, then to confirmed, so a lost merge would leave a key missing
        // or still printed; _exit(1) reports a failed call without returning into the test
        // framework.
        if (!store.SetRecordStatuses("t1", "名单.xlsx", {rec(key, "printed")})) ::_exit(1);
        if (!store.SetRecordStatuses("t1", "名单.xlsx", {rec(key, "confirmed")})) ::_exit(1);
        // Each child keeps progress under its own template, t0 or t1, so both runs' progress must
        // end at 60 of 60.
        RunProgress progress{"t" + std::to_string(p), "", "名单.xlsx", "1-60", kEach, i + 1, 0};
        if (!store.SaveRunProgress(progress)) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  PrintStatusStore store(path_, clock_);
  auto statuses = byKey(*store.GetRecordStatuses("t1", "名单.xlsx"));
  // 120 distinct keys, all confirmed, mean that neither process's writes overwrote the other's.
  ASSERT_EQ(statuses.size(), static_cast<size_t>(2 * kEach));
  for (const auto& [key, status] : statuses) EXPECT_EQ(status, "confirmed") << key;
  for (const char* t : {"t0", "t1"}) EXPECT_EQ(store.GetRunProgress(t, "名单.xlsx").value()->sent, kEach) << t;
}
