// The print record file: newest first, the last 1,000 jobs, written whole,
// and a file that cannot be read kept aside rather than overwritten.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "core/storage.h"
#include "named_pipe.h"
#include "services/print_records.h"

using namespace cp;
namespace fs = std::filesystem;

namespace {

class SteppingClock : public Clock {
 public:
  // One second further at every reading.
  std::int64_t nowUnixNanos() const override { return (seconds_++) * 1'000'000'000; }

 private:
  mutable std::atomic<std::int64_t> seconds_{1'765'800'000};
};

class PrintRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/print-records-XXXXXX";
    root_ = ::mkdtemp(pattern);
    path_ = PrintRecordStore::recordsFilePath(root_ + "/data");
  }
  void TearDown() override { fs::remove_all(root_); }

  static PrintRecord job(const std::string& records, std::int64_t count, const std::string& result = "printed") {
    PrintRecord r;
    r.templateName = "优秀运动员";
    r.fileName = "名单.xlsx";
    r.records = records;
    r.count = count;
    r.result = result;
    return r;
  }

  std::vector<fs::path> filesInData() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string root_, path_;
  SteppingClock clock_;
};

}  // namespace

TEST_F(PrintRecords, NewestFirstStampedByTheHostAndReadBackByANewStore) {
  PrintRecordStore store(path_, clock_);
  EXPECT_TRUE(store.ListPrintRecords()->empty());  // no file yet, no folder made
  EXPECT_FALSE(fs::exists(path_));

  auto first = store.AddPrintRecord(job("1-3", 3, "exported"));
  ASSERT_TRUE(first) << first.error();
  PrintRecord late = job("12, 15-17, 203", 5);
  late.time = 42;  // the page's clock is not the record's
  auto second = store.AddPrintRecord(late);
  ASSERT_TRUE(second) << second.error();
  EXPECT_GT(second->time, first->time);
  EXPECT_NE(second->time, 42);

  auto list = PrintRecordStore(path_, clock_).ListPrintRecords();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(json::encode(*list, json::Layout::Compact),
            json::encode(std::vector{*second, *first}, json::Layout::Compact));
  EXPECT_EQ((*list)[0].records, "12, 15-17, 203");
  EXPECT_EQ((*list)[1].result, "exported");
  // Written whole: nothing but the file and its lock beside it.
  EXPECT_EQ(filesInData(), (std::vector<fs::path>{"print-records.json", "print-records.json.lock"}));
}

// A run that stopped early keeps the records that did not go out beside
// those that did. The member is new: a file an earlier program wrote loads,
// its jobs are written back without it, and so is every job that has none.
TEST_F(PrintRecords, AStoppedRunKeepsWhatDidNotGoOutBesideAnEarlierProgramsJobs) {
  ASSERT_TRUE(storage::makeDirectories(fs::path(path_).parent_path().string()));
  std::ofstream(path_, std::ios::binary)
      << R"([{"time": 1765800000, "templateName": "旧模板", "fileName": "名单.xlsx", "records": "1-998",)"
         R"( "count": 400, "result": "cancelled"}])";
  PrintRecordStore store(path_, clock_);
  PrintRecord stopped = job("1-400", 400, "cancelled");
  stopped.remaining = "401-998";
  ASSERT_TRUE(store.AddPrintRecord(stopped));
  ASSERT_TRUE(store.AddPrintRecord(job("5, 7", 2)));

  auto list = PrintRecordStore(path_, clock_).ListPrintRecords();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[1].records, "1-400");
  EXPECT_EQ((*list)[1].remaining, "401-998");
  EXPECT_EQ((*list)[2].records, "1-998");
  EXPECT_EQ((*list)[2].remaining, "");
  const std::string file = storage::readFile(path_).value();
  size_t members = 0;
  for (size_t at = file.find("\"remaining\""); at != std::string::npos; at = file.find("\"remaining\"", at + 1))
    ++members;
  EXPECT_EQ(members, 1u) << file;
}

TEST_F(PrintRecords, KeepsTheLastThousandJobs) {
  PrintRecordStore store(path_, clock_);
  std::vector<PrintRecord> many;
  for (int i = 1; i <= 1000; ++i) {
    PrintRecord r = job(std::to_string(i), 1);
    r.time = 1000 - i;
    many.insert(many.begin(), r);  // newest first: job 1000 on top
  }
  ASSERT_TRUE(storage::makeDirectories(fs::path(path_).parent_path().string()));
  ASSERT_TRUE(storage::writeFileAtomically(path_, json::encode(many, json::Layout::Compact)));

  ASSERT_TRUE(store.AddPrintRecord(job("1001", 1)));
  ASSERT_TRUE(store.AddPrintRecord(job("1002", 1)));
  auto list = store.ListPrintRecords();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), PrintRecordStore::kMaxJobs);
  EXPECT_EQ(list->front().records, "1002");
  EXPECT_EQ((*list)[1].records, "1001");
  EXPECT_EQ((*list)[2].records, "1000");
  EXPECT_EQ(list->back().records, "3");  // jobs 1 and 2, the oldest, are gone
}

// Another program, or a hand, may leave more than the store ever writes:
// only the newest jobs are read, and a file beyond the data files' limit is
// not read at all but set aside like a damaged one.
TEST_F(PrintRecords, ReadsNoMoreThanTheNewestThousandOfAnyFile) {
  std::vector<PrintRecord> many;
  for (int i = 5000; i >= 1; --i) many.push_back(job(std::to_string(i), 1));
  ASSERT_TRUE(storage::makeDirectories(fs::path(path_).parent_path().string()));
  ASSERT_TRUE(storage::writeFileAtomically(path_, json::encode(many, json::Layout::Compact)));
  PrintRecordStore store(path_, clock_);
  auto list = store.ListPrintRecords();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), PrintRecordStore::kMaxJobs);
  EXPECT_EQ(list->front().records, "5000");
  EXPECT_EQ(list->back().records, "4001");

  {
    std::ofstream(path_, std::ios::binary) << json::encode(many, json::Layout::Compact);
    fs::resize_file(path_, storage::kMaxDataFileBytes + 1);  // sparse: the jobs, then zeros
  }
  EXPECT_TRUE(store.ListPrintRecords()->empty());
  ASSERT_TRUE(store.AddPrintRecord(job("1", 1)));
  EXPECT_EQ(store.ListPrintRecords()->size(), 1u);
  size_t aside = 0;
  for (const fs::path& f : filesInData()) aside += f.string().starts_with("print-records.json.damaged-");
  EXPECT_EQ(aside, 1u);
}

TEST_F(PrintRecords, APipeInPlaceOfTheFileIsNeverWaitedOn) {
  ASSERT_TRUE(storage::makeDirectories(fs::path(path_).parent_path().string()));
  test::makeNamedPipe(path_);
  PrintRecordStore store(path_, clock_);
  auto listed = test::answersWithoutWaiting(path_, [&] { return store.ListPrintRecords(); });
  ASSERT_TRUE(listed);
  EXPECT_TRUE((*listed)->empty());
  auto added = test::answersWithoutWaiting(path_, [&] { return store.AddPrintRecord(job("1", 1)); });
  ASSERT_TRUE(added && *added);
  EXPECT_EQ(store.ListPrintRecords()->size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(path_)) << "the pipe was set aside";
}

// As for the template store: a killed write's temporary goes with the next one.
TEST_F(PrintRecords, TheNextAddRemovesWhatKilledAddsLeft) {
  ASSERT_TRUE(storage::makeDirectories(fs::path(path_).parent_path().string()));
  const fs::path dir = fs::path(path_).parent_path();
  for (const char* n : {".print-records.json.tmp-4242-1234567", ".print-records.json.tmp-17-99"})
    std::ofstream(dir / n) << "[";
  std::ofstream(dir / ".templates.json.tmp-4242-1") << "[";
  PrintRecordStore store(path_, clock_);
  ASSERT_TRUE(store.AddPrintRecord(job("1", 1)));
  EXPECT_EQ(filesInData(),
            (std::vector<fs::path>{".templates.json.tmp-4242-1", "print-records.json", "print-records.json.lock"}));
}

TEST_F(PrintRecords, ADamagedFileIsSetAsideAndAnEmptyOneReplaced) {
  ASSERT_TRUE(storage::makeDirectories(fs::path(path_).parent_path().string()));
  const std::string damaged = "[{\"time\":1,\"templateName\":\"半个";
  std::ofstream(path_, std::ios::binary) << damaged;
  PrintRecordStore store(path_, clock_);
  EXPECT_TRUE(store.ListPrintRecords()->empty());
  EXPECT_EQ(storage::readFile(path_).value(), damaged);  // reading changes nothing

  ASSERT_TRUE(store.AddPrintRecord(job("7", 1)));
  ASSERT_EQ(store.ListPrintRecords()->size(), 1u);
  std::vector<fs::path> kept;
  for (const fs::path& f : filesInData())
    if (f.string().starts_with("print-records.json.damaged-")) kept.push_back(f);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(storage::readFile((fs::path(path_).parent_path() / kept[0]).string()).value(), damaged);

  // An empty file holds nothing worth keeping.
  std::ofstream(path_, std::ios::binary).close();
  ASSERT_TRUE(store.AddPrintRecord(job("8", 1)));
  EXPECT_EQ(store.ListPrintRecords()->size(), 1u);
  size_t aside = 0;
  for (const fs::path& f : filesInData()) aside += f.string().find("damaged") != std::string::npos;
  EXPECT_EQ(aside, 1u);
}

TEST_F(PrintRecords, RefusesWhatIsNoJob) {
  PrintRecordStore store(path_, clock_);
  struct Case {
    PrintRecord record;
    std::string error;
  };
  const Case cases[] = {
      {job("1", 1, "done"), "打印记录的结果无效：done"},
      {job("1", -1), "打印记录的张数无效"},
  };
  for (const Case& c : cases) {
    auto r = store.AddPrintRecord(c.record);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(path_));
  auto nowhere = PrintRecordStore("", clock_).AddPrintRecord(job("1", 1));
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "无法确定存储目录");
}
