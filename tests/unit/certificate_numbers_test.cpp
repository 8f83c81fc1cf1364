// Certificate numbers: given once per record, kept across runs, never given
// twice — also by two copies of the program at once, and after a damaged file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/json.h"
#include "core/storage.h"
#include "services/certificate_numbers.h"

using namespace cp;
namespace fs = std::filesystem;

namespace {

// Every store in these tests reads this clock, so the year inside each expected number, which vr
// writes as 2025, stays the same whatever day the tests run.
class FixedClock : public Clock {
 public:
  // 2025-12-15, far enough from a new year for every time zone.
  std::int64_t nowUnixNanos() const override { return 1'765'800'000LL * 1'000'000'000; }
};

// Both ends are included: keys(1, 10) gives the ten keys A1 to A10, and keys(1, 3000) gives 3000
// keys.
std::vector<std::string> keys(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("A" + std::to_string(i));
  return out;
}

// Every request starts on template tpl-1 with the prefix VR. The rest of the rule keeps its
// defaults, which the tests expect to give numbers shaped like vr's. Tests then change the keys,
// file name, template or rule as needed.
NumberRequest request(std::vector<std::string> keys, std::string fileName = "名单.xlsx") {
  NumberRequest r;
  r.templateId = "tpl-1";
  r.fileName = std::move(fileName);
  r.keys = std::move(keys);
  r.rule.prefix = "VR";
  return r;
}

// The number the default rule is expected to give to the n-th record of a template: "VR2025-",
// then n padded with zeros to six digits. For example, vr(7) is "VR2025-000007" and vr(41) is
// "VR2025-000041".
std::string vr(int n) {
  std::string seq = std::to_string(n);
  return "VR2025-" + std::string(6 - seq.size(), '0') + seq;
}

// Each test gets a fresh temporary folder. The store file sits in a subfolder whose name has
// non-ASCII characters and a space, and that subfolder is not created here. The lookup test checks
// that it still does not exist afterwards.
class CertificateNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/certificate-numbers-XXXXXX";
    // mkdtemp fills in the XXXXXX of the local array. Its result is copied into root_ before the
    // array goes out of scope.
    root_ = ::mkdtemp(pattern);
    path_ = CertificateNumberStore::filePath(root_ + "/数据 目录");
  }
  // Removes the whole tree: the store file, any set-aside damaged copies and the per-side outputs
  // of the process test.
  void TearDown() override { fs::remove_all(root_); }

  // A failed assignment is recorded with its error text and gives an empty list. The caller's
  // comparison then fails instead of reading a value that is not there.
  std::vector<std::string> assign(CertificateNumberStore& store, const NumberRequest& r) {
    auto got = store.AssignCertificateNumbers(r);
    EXPECT_TRUE(got) << got.error();
    return got ? *got : std::vector<std::string>{};
  }

  std::string root_, path_;
  FixedClock clock_;
};

TEST_F(CertificateNumbers, FirstPrintNumbersInRecordOrderAndReprintsKeepTheirs) {
  // The first assignment creates the store file. The second store object reads numbers 7 and 5
  // back from that file, and it returns them in request order, not in number order.
  CertificateNumberStore store(path_, clock_);
  auto first = assign(store, request(keys(1, 10)));
  ASSERT_EQ(first.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(first[i], vr(i + 1));

  // Records 5 and 7 again, from a new store object as after a restart.
  CertificateNumberStore again(path_, clock_);
  EXPECT_EQ(assign(again, request({"A7", "A5"})), (std::vector<std::string>{vr(7), vr(5)}));
  // A record added to the list gets the next number; one listed twice is one record.
  EXPECT_EQ(assign(again, request({"A3", "B1", "B1", "A4"})), (std::vector<std::string>{vr(3), vr(11), vr(11), vr(4)}));
}

TEST_F(CertificateNumbers, NumbersOfACancelledRunOrADeletedRecordAreNeverGivenAgain) {
  // One counter runs per template. A1 to A6 take 1 to 6. Number 3 stays used after A3 leaves the
  // list, N1 takes 7, and a workbook with another file name on tpl-1 still gets 8.
  CertificateNumberStore store(path_, clock_);
  // The run numbered all its records before its first sheet, then was cancelled.
  assign(store, request(keys(1, 6)));
  // Record A3 deleted from the list; a new one printed.
  EXPECT_EQ(assign(store, request({"A1", "A2", "A4", "N1"})), (std::vector<std::string>{vr(1), vr(2), vr(4), vr(7)}));
  // Another workbook of the same template continues the template's sequence.
  EXPECT_EQ(assign(store, request({"A1"}, "第二批.xlsx")), std::vector<std::string>{vr(8)});
}

TEST_F(CertificateNumbers, LookingUpGivesNoNumberAndWritesNothing) {
  // A lookup of a key with no number gives an empty string in its place. It creates neither the
  // file nor its folder.
  CertificateNumberStore store(path_, clock_);
  EXPECT_EQ(*store.LookUpCertificateNumbers(request({"A1"})), std::vector<std::string>{""});
  EXPECT_FALSE(fs::exists(fs::path(path_).parent_path()));
  assign(store, request({"A1", "A2"}));
  NumberRequest other = request({"A2", "A9"});
  EXPECT_EQ(*store.LookUpCertificateNumbers(other), (std::vector<std::string>{vr(2), ""}));
  // Numbers belong to a template, so tpl-2 sees nothing for A2 even though tpl-1 numbered it.
  other.templateId = "tpl-2";
  EXPECT_EQ(*store.LookUpCertificateNumbers(other), (std::vector<std::string>{"", ""}));
  // The earlier lookup of A9 reserved nothing, so A9 takes the next number after A1 and A2.
  EXPECT_EQ(assign(store, request({"A9"})), std::vector<std::string>{vr(3)});
}

TEST_F(CertificateNumbers, PatternsAndRules) {
  CertificateNumberStore store(path_, clock_);
  NumberRequest r = request({"x"});
  r.templateId = "tpl-pattern";
  // Judging by the result, the prefix comes first, then the pattern with {序号} replaced by the
  // sequence padded to 3 digits and {年} replaced by the year.
  r.rule = NumberingRule{"sequence", "证", "-{序号}/{年}", 3, 0};
  EXPECT_EQ(assign(store, r), std::vector<std::string>{"证-001/2025"});

  struct Bad {
    NumberingRule rule;
    const char* message;
  };
  // Each bad rule is rejected before anything is given, and the error carries that rule's own
  // message.
  for (const Bad& bad : {
           Bad{{"sequence", "", "{年}", 0, 0}, "证书编号的格式须含有 {序号}"},
           Bad{{"sequence", "", "", 13, 0}, "序号的位数须在 1 到 12 之间"},
           Bad{{"random", "", "", 0, 3}, "随机编号的长度须在 4 到 32 位之间"},
           Bad{{"roman", "", "", 0, 0}, "证书编号规则无效：roman"},
       }) {
    NumberRequest b = request({"y"});
    b.rule = bad.rule;
    auto got = store.AssignCertificateNumbers(b);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), bad.message);
  }
  // None of the rejected requests assigned a number to y.
  EXPECT_EQ(*store.LookUpCertificateNumbers(request({"y"})), std::vector<std::string>{""});
}

TEST_F(CertificateNumbers, RandomTokensHaveNoLookAlikesAndNeverRepeatWithinATemplate) {
  CertificateNumberStore store(path_, clock_);
  NumberRequest r = request(keys(1, 3000));
  r.rule = NumberingRule{"random", "", "", 0, 4};  // 31^4 tokens: repeats would turn up if allowed
  auto tokens = assign(store, r);
  std::set<std::string> seen;
  for (const auto& t : tokens) {
    ASSERT_EQ(t.size(), 4u);
    // The alphabet leaves out 0, 1, I, L and O: 8 digits and 23 letters, which makes the 31 of the
    // comment above.
    EXPECT_EQ(t.find_first_not_of("23456789ABCDEFGHJKMNPQRSTUVWXYZ"), std::string::npos) << t;
    seen.insert(t);
  }
  // 3000 tokens and 3000 distinct values, so no token was handed out twice.
  EXPECT_EQ(seen.size(), tokens.size());
  // This request carries the default sequence rule, yet the same keys keep their random tokens.
  EXPECT_EQ(assign(store, request(keys(1, 3000))), tokens);  // the rule no longer matters once numbered
  r.rule.prefix = "QX-";
  r.keys = {"new"};
  auto more = assign(store, r);
  ASSERT_EQ(more.size(), 1u);
  // The token follows the new prefix: 3 characters of "QX-" plus 4 of token makes 7.
  EXPECT_EQ(more[0].rfind("QX-", 0), 0u);
  EXPECT_EQ(more[0].size(), 7u);
}

// Each side prints its own records in jobs of 10, as two print runs would.
std::vector<std::string> printRun(const std::string& path, const Clock& clock, const std::string& side) {
  // Each side opens its own store object on the shared file, so the two runs share only what is on
  // disk.
  CertificateNumberStore store(path, clock);
  std::vector<std::string> all;
  // 15 jobs of 10 keys give each side 150 keys, for example L0 to L149.
  for (int job = 0; job < 15; ++job) {
    std::vector<std::string> ks;
    for (int i = 0; i < 10; ++i) ks.push_back(side + std::to_string(job * 10 + i));
    auto got = store.AssignCertificateNumbers(request(ks));
    // A failed job makes the whole run empty, which the size checks in expectDistinctAndDense then
    // report.
    if (!got) return {};
    all.insert(all.end(), got->begin(), got->end());
  }
  return all;
}

// Both lists must hold 150 numbers, and together they must be exactly vr(1) to vr(300). A number
// given twice would shrink the set below 300, and a skipped number would leave one of the wanted
// numbers out.
void expectDistinctAndDense(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  ASSERT_EQ(a.size(), 150u);
  ASSERT_EQ(b.size(), 150u);
  std::set<std::string> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  std::set<std::string> want;
  for (int i = 1; i <= 300; ++i) want.insert(vr(i));
  EXPECT_EQ(all, want);
}

TEST_F(CertificateNumbers, TwoProcessesPrintingAtOnceNeverShareANumber) {
  // The folder exists before either child starts, so neither child's run depends on creating it.
  fs::create_directories(fs::path(path_).parent_path());
  std::vector<pid_t> children;
  for (const char* side : {"L", "R"}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child writes its list as JSON into root_/L or root_/R. The temporary stream is flushed
    // when the statement ends. _exit then ends the child without returning into the test, so no
    // fixture teardown runs there.
    if (pid == 0) {
      auto got = printRun(path_, clock_, side);
      std::ofstream(root_ + "/" + side) << json::encode(got);
      ::_exit(got.size() == 150 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Both children are reaped, and each must have exited with status 0, meaning it got all 150
    // numbers.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // A missing or unreadable output file becomes an empty list, which fails the size check.
  auto read = [&](const char* side) {
    auto text = storage::readFile(root_ + "/" + side);
    auto list = text ? json::decode<std::vector<std::string>>(*text) : Result<std::vector<std::string>>(fail("none"));
    return list ? *list : std::vector<std::string>{};
  };
  expectDistinctAndDense(read("L"), read("R"));
}

TEST_F(CertificateNumbers, TwoStoresOnOneFolderInOneProcessNeverShareANumber) {
  std::vector<std::string> left, right;
  // Two store objects in one process write the same file from two threads.
  std::thread a([&] { left = printRun(path_, clock_, "L"); });
  std::thread b([&] { right = printRun(path_, clock_, "R"); });
  a.join();
  b.join();
  expectDistinctAndDense(left, right);
}

TEST_F(CertificateNumbers, ADamagedFileIsSetAsideAndItsNumbersAreNotGivenAgain) {
  CertificateNumberStore store(path_, clock_);
  assign(store, request(keys(1, 40)));
  // Cut off in the middle, as a disk that filled up might leave it.
  std::string text = *storage::readFile(path_);
  // The last 40 bytes are cut off, so the file no longer parses.
  std::ofstream(path_, std::ios::trunc) << text.substr(0, text.size() - 40);

  // A file that does not parse reads as holding no numbers.
  EXPECT_EQ(*store.LookUpCertificateNumbers(request({"A1"})), std::vector<std::string>{""});
  // Assigning sets the damaged file aside and goes on at 41, so numbers 1 to 40 are not given
  // again.
  EXPECT_EQ(assign(store, request({"A1"})), std::vector<std::string>{vr(41)});
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path()))
    if (e.path().filename().string().rfind("certificate-numbers.json.damaged-", 0) == 0)
      aside.push_back(e.path().string());
  // Exactly one file carries the damaged- prefix, and it holds the truncated text unchanged.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(*storage::readFile(aside[0]), text.substr(0, text.size() - 40));
  // The new file is whole again and goes on from there.
  EXPECT_EQ(assign(store, request({"A2", "A1"})), (std::vector<std::string>{vr(42), vr(41)}));
}

TEST_F(CertificateNumbers, NoDataFolderMeansNoNumber) {
  // A store given an empty path refuses to assign.
  CertificateNumberStore store("", clock_);
  auto got = store.AssignCertificateNumbers(request({"A1"}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "无法确定存储目录，证书编号无法保存");
}

}  // namespace

namespace {

// Stands in for the dialogs. The save dialog records the default name it was offered and answers
// with a fixed path, and an empty path stands for a cancelled dialog.
class ChosenPath : public ports::FileDialogs {
 public:
  explicit ChosenPath(std::string path) : path_(std::move(path)) {}
  Result<std::string> openFileDialog(const ports::OpenFileOptions&) override { return std::string(); }
  Result<std::string> chooseFolderDialog(const ports::FolderOptions&) override { return std::string(); }
  Result<std::string> saveFileDialog(const ports::SaveFileOptions& options) override {
    offered = options.defaultName;
    return path_;
  }
  std::string offered;

 private:
  std::string path_;
};

TEST_F(CertificateNumbers, TheVerificationListIsAWorkbookWhereTheOperatorSaysAndNothingWhenCancelled) {
  ChosenPath chosen(root_ + "/清单");
  VerificationListExport list(chosen);
  const xlsx::Rows rows{{"证书编号", "姓名", "二维码内容"}, {vr(1), "张三", "https://example.org/v/" + vr(1)}};
  auto written = list.ExportVerificationList("奖状 验证清单.xlsx", rows);
  ASSERT_TRUE(written) << written.error();
  // The chosen path had no extension, so the export appended .xlsx.
  EXPECT_EQ(*written, root_ + "/清单.xlsx");
  EXPECT_EQ(chosen.offered, "奖状 验证清单.xlsx");
  auto bytes = storage::readFile(*written);
  ASSERT_TRUE(bytes);
  // An xlsx workbook is a ZIP archive, so its bytes start with PK.
  EXPECT_EQ(bytes->substr(0, 2), "PK");

  ChosenPath cancelled("");
  VerificationListExport none(cancelled);
  // A cancelled dialog is not an error: the export succeeds with an empty path.
  EXPECT_EQ(*none.ExportVerificationList("x.xlsx", rows), "");
  // With only the header row there is nothing to list. This is an error even though the dialog
  // here would be cancelled.
  auto empty = none.ExportVerificationList("x.xlsx", {rows[0]});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "还没有已编号的记录");
}

}  // namespace
