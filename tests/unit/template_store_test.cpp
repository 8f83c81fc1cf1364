/*
 * Exercises TemplateService against a real templates file in a fresh temporary directory for each
 * test, driving it only through ListTemplates, SaveTemplate, DeleteTemplate and NewTemplate. The
 * fixture builds every service from the same file path, a FakeClock and a FakeDesktop. It writes
 * or reads the file directly to set up damaged, hand-edited, unreadable or oversized stores and to
 * check the exact bytes saved. Several tests fork children, some killed mid-save or capped in
 * memory, to check that concurrent or interrupted saves leave a decodable store with nothing lost.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "core/storage.h"
#include "fake_desktop.h"
#include "named_pipe.h"
#include "services/template_service.h"

using namespace cp;
namespace fs = std::filesystem;

namespace {

class FakeClock : public Clock {
 public:
  // fetch_add returns the value before the increment, so the first read after setSeconds(100) is
  // exactly 100'000'000'000 and the next is one higher. Two reads never match, even across the
  // threads of the concurrent-save test.
  std::int64_t nowUnixNanos() const override { return nanos_.fetch_add(1); }
  void setSeconds(std::int64_t s) { nanos_ = s * 1'000'000'000; }

 private:
  // Mutable because the const nowUnixNanos must still advance it.
  mutable std::atomic<std::int64_t> nanos_{1'700'000'000'000'000'000};
};

// The data directory sits two levels below the mkdtemp root and is not created in SetUp, so tests
// can check that only a save creates it.
class TemplateStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/store-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and returns the array's address; root_ copies it before
    // the local array goes out of scope.
    root_ = ::mkdtemp(pattern);
    dataDir_ = root_ + "/nested/data";
    // Taking the path from the service keeps the tests on its file name; the aside files checked
    // later are named after templates.json.
    path_ = TemplateService::templatesFilePath(dataDir_);
  }
  // remove_all also clears the aside, temporary and sparse files that tests leave behind.
  void TearDown() override { fs::remove_all(root_); }

  TemplateService service() { return TemplateService(path_, clock_, desktop_); }
  // Writes the bytes behind the service's back, creating the folders first. An ASSERT failure in
  // this void helper only returns from the helper, not from the calling test.
  void writeStore(const std::string& content) {
    ASSERT_TRUE(storage::makeDirectories(dataDir_));
    std::ofstream(path_, std::ios::binary) << content;
  }
  std::string readStore() { return storage::readFile(path_).value(); }

  // A template of 210 by 297 with a present but empty field list; an empty id makes every save of
  // it a new template.
  static Template named(const std::string& name, const std::string& id = "") {
    Template t;
    t.id = id;
    t.name = name;
    t.paperWidth = 210;
    t.paperHeight = 297;
    // fields is optional, and an empty list is not the same as absent, which the file shows as
    // null.
    t.fields = std::vector<TemplateField>{};
    return t;
  }

  std::string root_, dataDir_, path_;
  FakeClock clock_;
  test::FakeDesktop desktop_;
};

}  // namespace

// Listing alone must create nothing; only the save creates the nested folders and writes the file.
TEST_F(TemplateStore, FirstRunCreatesTheFolderAndFile) {
  auto svc = service();
  EXPECT_TRUE(svc.ListTemplates()->empty());
  EXPECT_FALSE(fs::exists(dataDir_));
  auto saved = svc.SaveTemplate(named("A"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(fs::is_directory(dataDir_));
  // Masking with perms::all drops the set-id and sticky bits, leaving the rwx bits to compare
  // against 0644.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  auto list = svc.ListTemplates();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "A");
  EXPECT_EQ(readStore().back(), ']');  // no final line break
}

// None of these contents may make ListTemplates fail: not arrays, wrong member types, a fractional
// updatedAt, leading bytes or trailing content all list as empty.
TEST_F(TemplateStore, UnreadableContentListsNothing) {
  const char* contents[] = {
      "", "[]", "null", "{", "[{\"updatedAt\":1.5}]", "\xEF\xBB\xBF[]", "{\"id\":\"1\"}", "[{\"name\":1}]", "[] []"};
  for (const char* c : contents) {
    // A fresh service per content, so nothing read for one string carries into the next.
    writeStore(c);
    auto svc = service();
    auto list = svc.ListTemplates();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty()) << c;
  }
}

// A store that doesn't decode is moved aside under the templates.json.damaged- prefix with its
// bytes unchanged, and the new store holds only the new template.
TEST_F(TemplateStore, DamagedFileIsSetAsideBeforeTheNextSave) {
  std::string damaged = "\xEF\xBB\xBF[{\"id\":\"1\",\"name\":\"老模板\"}]";
  writeStore(damaged);
  auto svc = service();
  ASSERT_TRUE(svc.SaveTemplate(named("new")));
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dataDir_)) {
    if (e.path().filename().string().starts_with("templates.json.damaged-")) kept.push_back(e.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(storage::readFile(kept[0]).value(), damaged);
  EXPECT_EQ(svc.ListTemplates()->size(), 1u);
  // An empty file holds nothing worth keeping.
  writeStore("");
  // Saving over the empty store must add no second aside file, so the count stays at the earlier
  // one.
  ASSERT_TRUE(svc.SaveTemplate(named("again")));
  int count = 0;
  for (const auto& e : fs::directory_iterator(dataDir_))
    count += e.path().string().find("damaged") != std::string::npos;
  EXPECT_EQ(count, 1);
}

// An empty name, non-positive paper sizes and missing field values are filled in on save. Values a
// field did give, even a fontSize below 1 or an alignment other than left, are kept.
TEST_F(TemplateStore, SaveNormalisesTheRecord) {
  Template t;
  t.paperWidth = 0;
  t.paperHeight = -1;
  TemplateField f;
  f.name = "姓名";
  TemplateField g;
  g.id = "keep";
  g.fontSize = 0.5;
  g.align = "justify";
  g.color = "#ff0000";
  t.fields = std::vector<TemplateField>{f, g};
  // updatedAt is in whole seconds: the clock reads nanoseconds, yet setting it to 1'750'000'000 s
  // gives updatedAt 1'750'000'000.
  clock_.setSeconds(1'750'000'000);
  auto svc = service();
  auto r = svc.SaveTemplate(t);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "未命名模板");
  EXPECT_EQ(r->paperWidth, 210);
  EXPECT_EQ(r->paperHeight, 297);
  EXPECT_EQ(r->updatedAt, 1'750'000'000);
  EXPECT_TRUE(std::regex_match(r->id, std::regex("[1-9][0-9]{18}")));
  const auto& fields = *r->fields;
  // A generated field id is f, a 19-digit number, a dash and the field's index, here 0 for the
  // first field.
  EXPECT_TRUE(std::regex_match(fields[0].id, std::regex("f[1-9][0-9]{18}-0"))) << fields[0].id;
  EXPECT_EQ(fields[0].fontSize, 16);
  EXPECT_EQ(fields[0].color, "#000000");
  EXPECT_EQ(fields[0].align, "left");
  EXPECT_EQ(fields[1].id, "keep");
  EXPECT_EQ(fields[1].fontSize, 0.5);
  EXPECT_EQ(fields[1].align, "justify");
  EXPECT_EQ(fields[1].color, "#ff0000");

  auto stored = svc.ListTemplates();
  ASSERT_EQ(stored->size(), 1u);
  // Equal encodings show that what was written and read back matches the returned record member
  // for member.
  EXPECT_EQ(json::encode((*stored)[0]), json::encode(*r));

  // A name of spaces is not empty.
  EXPECT_EQ(svc.SaveTemplate(named("  "))->name, "  ");
}

// Replacing an existing id keeps the template's position in the file, while listing order follows
// updatedAt.
TEST_F(TemplateStore, SaveReplacesInPlaceAndAppendsNew) {
  auto svc = service();
  clock_.setSeconds(100);
  std::string a = svc.SaveTemplate(named("A"))->id;
  clock_.setSeconds(200);
  std::string b = svc.SaveTemplate(named("B"))->id;
  clock_.setSeconds(300);
  Template changed = named("A2", a);
  ASSERT_TRUE(svc.SaveTemplate(changed));
  // File order is store order; the listing is newest first.
  Template emptyId = named("C");
  ASSERT_TRUE(svc.SaveTemplate(emptyId));
  ASSERT_TRUE(svc.SaveTemplate(emptyId));  // an empty id twice makes two templates
  // The file holds A2, B and the two copies of C, four entries, with A2 still first.
  std::vector<Template> file = json::decode<std::vector<Template>>(readStore()).value();
  ASSERT_EQ(file.size(), 4u);
  EXPECT_EQ(file[0].name, "A2");
  EXPECT_EQ(file[0].updatedAt, 300);
  EXPECT_EQ(file[1].id, b);

  clock_.setSeconds(400);
  // B-new is saved at 400 s, later than all the others, so it heads the listing while staying
  // second in the file.
  ASSERT_TRUE(svc.SaveTemplate(named("B-new", b)));
  auto list = svc.ListTemplates();
  EXPECT_EQ((*list)[0].name, "B-new");
  file = json::decode<std::vector<Template>>(readStore()).value();
  EXPECT_EQ(file[1].name, "B-new");  // kept its place
  // Unknown id saves as a new template under that id.
  clock_.setSeconds(500);
  // Saved at 500 s, the latest time, so it lists first.
  ASSERT_TRUE(svc.SaveTemplate(named("X", "given-id")));
  EXPECT_EQ(svc.ListTemplates()->front().id, "given-id");
}

// Deleting an unknown id succeeds without touching the file; deleting the last template leaves an
// empty array, not a missing file.
TEST_F(TemplateStore, DeleteRemovesOrLeavesTheFileUntouched) {
  auto svc = service();
  std::string id = svc.SaveTemplate(named("only"))->id;
  struct stat before {};
  ::stat(path_.c_str(), &before);
  std::string content = readStore();
  ASSERT_TRUE(svc.DeleteTemplate("missing"));
  struct stat after {};
  ::stat(path_.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not replaced
  // A rewrite changes the modification time; the nanosecond part catches one made within the same
  // second.
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(readStore(), content);
  ASSERT_TRUE(svc.DeleteTemplate(id));
  EXPECT_EQ(readStore(), "[]");
}

TEST_F(TemplateStore, ReadsKeysInAnyCaseAndKeepsMembersItDoesNotKnow) {
  // A newer program's members (another kind of field and its settings) must
  // survive this one's save, in their order, laid out like the rest of the file.
  writeStore(R"([{"ID":"7","Name":"<A&B>","PaperWidth":100,"paperheight":50,"Fields":[{"id":"q","kind":"qr",)"
             R"("qr":{"level":"H","pattern":"x{姓名}"},"name":"码"}],"UpdatedAt":3,"extra":true,"extra":[1]}])");
  auto svc = service();
  auto list = svc.ListTemplates();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].paperWidth, 100);
  EXPECT_EQ((*list)[0].name, "<A&B>");
  ASSERT_TRUE(svc.SaveTemplate(named("other")));
  std::string file = readStore();
  EXPECT_NE(file.find("\"name\": \"\\u003cA\\u0026B\\u003e\""), std::string::npos) << file;
  EXPECT_NE(file.find(R"("fontFamily": "",
        "kind": "qr",
        "qr": {
          "level": "H",
          "pattern": "x{姓名}"
        }
      })"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find(R"("updatedAt": 3,
    "extra": [
      1
    ]
  })"),
            std::string::npos)
      << file;

  // Saved from the page with the same members, they come back unchanged.
  Template t = (*svc.ListTemplates())[1];
  Result<Template> again = svc.SaveTemplate(t);
  ASSERT_TRUE(again);
  // Missing members come back with their defaults, such as fontSize 16 and color #000000, while
  // kind and qr keep their place at the end.
  EXPECT_EQ(json::encode((*again).fields->at(0)),
            R"({"id":"q","name":"码","content":"","x":0,"y":0,"fontSize":16,"bold":false,"color":"#000000",)"
            R"("align":"left","width":0,"fontFamily":"","kind":"qr","qr":{"level":"H","pattern":"x{姓名}"}})");
}

// A record with no unknown members keeps its members as they were, including a null fields, with
// nothing written after updatedAt.
TEST_F(TemplateStore, ATemplateWithoutNewMembersIsWrittenAsBefore) {
  writeStore(
      R"([{"id":"7","name":"a","paperWidth":100,"paperHeight":50,"background":"","fields":null,"updatedAt":3}])");
  auto svc = service();
  ASSERT_TRUE(svc.SaveTemplate(named("other")));
  EXPECT_NE(readStore().find(R"("fields": null,
    "updatedAt": 3
  })"),
            std::string::npos)
      << readStore();
}

// Each call reads the file afresh, so a hand edit made after a save replaces what the service
// saved.
TEST_F(TemplateStore, PicksUpHandEditsBetweenOperations) {
  auto svc = service();
  ASSERT_TRUE(svc.SaveTemplate(named("A", "1")));
  writeStore(R"([{"id":"2","name":"hand"}])");
  auto list = svc.ListTemplates();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "2");
}

// With an empty path the service keeps templates in memory: save and delete report an error, yet
// they still change the list that ListTemplates returns.
TEST_F(TemplateStore, WithoutADataDirectoryTheListIsMemoryOnly) {
  TemplateService svc("", clock_, desktop_);
  auto r = svc.SaveTemplate(named("A"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "无法确定存储目录");
  EXPECT_EQ(svc.ListTemplates()->size(), 1u);
  auto d = svc.DeleteTemplate(svc.ListTemplates()->front().id);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "无法确定存储目录");
  EXPECT_TRUE(svc.ListTemplates()->empty());
}

// A regular file standing where a folder must be makes the save fail with an error naming
// blocker/data, the folder that could not be made.
TEST_F(TemplateStore, FolderThatCannotBeCreatedFailsNamingItAndWhy) {
  writeStore("[]");
  std::string blocker = root_ + "/file";
  std::ofstream(blocker) << "x";
  TemplateService svc(blocker + "/data/templates.json", clock_, desktop_);
  auto r = svc.SaveTemplate(named("A"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "无法创建文件夹（" + blocker + "/data）：路径中有一项不是文件夹");
}

// NewTemplate returns a record of 210 by 297, stamped with the clock's seconds and given a
// 19-digit id; the file is not created.
TEST_F(TemplateStore, NewTemplateIsA4AndNotStored) {
  clock_.setSeconds(1'750'000'042);
  auto svc = service();
  auto t = svc.NewTemplate();
  EXPECT_EQ(t->name, "新模板");
  EXPECT_EQ(t->paperWidth, 210);
  EXPECT_EQ(t->paperHeight, 297);
  EXPECT_EQ(t->updatedAt, 1'750'000'042);
  EXPECT_TRUE(t->fields.has_value() && t->fields->empty());
  EXPECT_TRUE(std::regex_match(t->id, std::regex("[0-9]{19}")));
  EXPECT_FALSE(fs::exists(path_));
}

// Eight threads share one service, each saving 15 empty-id templates and listing in between. All
// 120 must be in the store at the end, so no save may overwrite another's read-modify-write.
TEST_F(TemplateStore, ConcurrentSavesFromThreadsLoseNothing) {
  auto svc = service();
  constexpr int kThreads = 8, kEach = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value and the rest by reference, which holds because every thread is joined
    // before svc goes away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto r = svc.SaveTemplate(named("t" + std::to_string(t) + "-" + std::to_string(i)));
        // An ASSERT failure inside the lambda returns from it, ending only that thread's loop.
        ASSERT_TRUE(r) << r.error();
        (void)svc.ListTemplates();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(svc.ListTemplates()->size(), static_cast<size_t>(kThreads * kEach));
}

// Two forked children, each with its own service and the real clock, save 40 templates each to one
// file. A later service must see 80, so the store's locking must hold across processes, not only
// threads.
TEST_F(TemplateStore, TwoProcessesSavingAtOnceLoseNothing) {
  constexpr int kEach = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      SystemClock clock;
      TemplateService svc(path_, clock, desktop_);
      for (int i = 0; i < kEach; ++i) {
        // _exit leaves the child without running gtest's or atexit's teardown; the parent reads
        // the exit code.
        if (!svc.SaveTemplate(named("p" + std::to_string(p) + "-" + std::to_string(i)))) ::_exit(1);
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
  auto svc = service();
  EXPECT_EQ(svc.ListTemplates()->size(), static_cast<size_t>(2 * kEach));
}

// A child saves the same id in an endless loop and is killed after 20 ms plus 7 ms per round.
// Wherever the kill lands, the file must still decode to a non-empty list.
TEST_F(TemplateStore, KillingASavingProcessNeverLeavesABrokenStore) {
  // Seed a store large enough that a write takes a while.
  {
    auto svc = service();
    Template big = named("big");
    // 400 default fields make every save write a large file, widening the time in which a kill can
    // land mid-write.
    big.fields = std::vector<TemplateField>(400);
    ASSERT_TRUE(svc.SaveTemplate(big));
  }
  for (int round = 0; round < 5; ++round) {
    pid_t pid = ::fork();
    if (pid == 0) {
      SystemClock clock;
      TemplateService svc(path_, clock, desktop_);
      // Reusing one id keeps the store at two templates, so each write has about the same size.
      for (int i = 0;; ++i) (void)svc.SaveTemplate(named("loop", "same-id"));
    }
    ::usleep(static_cast<useconds_t>(20000 + round * 7000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    auto content = storage::readFile(path_);
    ASSERT_TRUE(content);
    auto file = json::decode<std::vector<Template>>(*content);
    ASSERT_TRUE(file) << "round " << round << ": " << file.error();
    EXPECT_FALSE(file->empty());
  }
}

// A store that no copy of the program has saved yet (copied in by hand) has no
// lock file beside it; a delete must still keep a save of another copy from
// slipping between its read and its write.
TEST_F(TemplateStore, DeleteAndSaveInTwoProcessesOnAStoreWithoutLockFileLoseNothing) {
  // Counts rounds in which the save or the delete went missing; one round may not overlap the two
  // at all, hence 30 of them.
  int lost = 0;
  for (int round = 0; round < 30; ++round) {
    fs::remove_all(dataDir_);
    std::string seeded = "[";
    // 200 seed records lengthen the delete's read and write, giving the child's save room to fall
    // between them.
    for (int i = 0; i < 200; ++i) {
      seeded += (i ? "," : "") + std::string(R"({"id":"seed-)") + std::to_string(i) + R"(","name":"seed","fields":[]})";
    }
    writeStore(seeded + "]");
    // The child waits for a byte on this pipe, sent only once the parent's service exists, so its
    // save starts together with the parent's delete.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      char c;
      // Exit code 2 means the start byte never arrived.
      if (::read(go[0], &c, 1) != 1) ::_exit(2);
      SystemClock clock;
      TemplateService svc(path_, clock, desktop_);
      ::_exit(svc.SaveTemplate(named("saved", "saved")) ? 0 : 1);
    }
    ::close(go[0]);
    auto svc = service();
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    ASSERT_TRUE(svc.DeleteTemplate("seed-0"));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto list = svc.ListTemplates();
    bool saved = std::any_of(list->begin(), list->end(), [](const Template& t) { return t.id == "saved"; });
    bool deleted = std::none_of(list->begin(), list->end(), [](const Template& t) { return t.id == "seed-0"; });
    // A round counts as lost unless the saved template is present and seed-0 is gone.
    lost += !(saved && deleted);
  }
  EXPECT_EQ(lost, 0);
}

// Unreadable is not empty: the templates in a file this process may not read
// (a copy owned by another user, say) must survive the next save.
TEST_F(TemplateStore, UnreadableFileIsSetAsideBeforeTheNextSave) {
  const std::string original = R"([{"id":"1","name":"kept"}])";
  writeStore(original);
  ::chmod(path_.c_str(), 0);
  pid_t pid = ::fork();
  // Dropping privileges happens in a child so that the parent keeps its own rights for the checks
  // that follow.
  if (pid == 0) {
    // Root reads any file; drop to an ordinary user for whom this one is closed.
    if (::geteuid() == 0) {
      // Opens the parent folders so the dropped user can reach the data folder, and makes that
      // folder writable for it, while the store itself stays mode 0.
      for (const std::string& d : {root_, root_ + "/nested"}) ::chmod(d.c_str(), 0755);
      ::chmod(dataDir_.c_str(), 0777);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    }
    if (std::ifstream(path_).good()) ::_exit(4);  // still readable: nothing to show
    SystemClock clock;
    TemplateService svc(path_, clock, desktop_);
    // An unreadable store lists as empty, not as an error.
    if (!svc.ListTemplates()->empty()) ::_exit(5);
    ::_exit(svc.SaveTemplate(named("new")) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 4 means the child could read a mode-0 file, so the case can't be shown on this
  // system.
  if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "the store file stays readable here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dataDir_)) {
    if (e.path().filename().string().starts_with("templates.json.damaged-")) kept.push_back(e.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  ::chmod(kept[0].c_str(), 0644);
  EXPECT_EQ(storage::readFile(kept[0]).value(), original);
  EXPECT_EQ(service().ListTemplates()->size(), 1u);
}

// A save that was killed leaves its temporary file behind; the next save,
// holding the store's lock, removes those of this store and nothing else.
TEST_F(TemplateStore, APipeInPlaceOfTheStoreIsNeverWaitedOn) {
  // A named pipe stands where the store file would be. Listing must give nothing and saving must
  // succeed, and both the helper's result and the service's result must hold a value.
  ASSERT_TRUE(storage::makeDirectories(dataDir_));
  test::makeNamedPipe(path_);
  auto svc = service();
  auto listed = test::answersWithoutWaiting(path_, [&] { return svc.ListTemplates(); });
  ASSERT_TRUE(listed && *listed);
  EXPECT_TRUE((*listed)->empty());
  auto saved = test::answersWithoutWaiting(path_, [&] { return svc.SaveTemplate(named("new")); });
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ(svc.ListTemplates()->size(), 1u);
}

// Only regular files named .templates.json.tmp- followed by more characters are removed; every
// other entry survives the save.
TEST_F(TemplateStore, TheNextSaveRemovesWhatKilledSavesLeft) {
  ASSERT_TRUE(storage::makeDirectories(dataDir_));
  struct Case {
    const char* name;
    bool folder;
    bool removed;
  } cases[] = {
      {".templates.json.tmp-4242-1234567", false, true},
      {".templates.json.tmp-17-99", false, true},
      {".templates.json.tmp-", false, false},      // no more than the prefix: not one of ours
      {".templates.json.tmp-9-9.d", true, false},  // a folder
      {".config.json.tmp-4242-1", false, false},   // another file's
      {"templates.json.tmp-1-1", false, false},    // not hidden: the operator's
      {".templates.json.bak", false, false},
  };
  for (const auto& c : cases) {
    if (c.folder) fs::create_directory(dataDir_ + "/" + c.name);
    else std::ofstream(dataDir_ + "/" + c.name) << "[";
  }
  auto svc = service();
  ASSERT_TRUE(svc.SaveTemplate(named("new")));
  // Checks each case both ways: a removed name must be gone and a kept one must still exist.
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(dataDir_ + "/" + c.name), c.removed) << c.name;
  EXPECT_EQ(svc.ListTemplates()->size(), 1u);
}

namespace {

// Runs fn in a child whose address space is capped a little above what it
// uses now, so that a large allocation fails there; the child's exit status.
int withLittleMemory(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    long kib = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      // VmSize in /proc/self/status is in KiB; atol reads the number after the label, skipping the
      // spaces before it.
      if (line.rfind("VmSize:", 0) == 0) kib = std::atol(line.c_str() + 7);
    }
    rlimit limit{};
    // The current size plus 512 MiB, in bytes. A VmSize of 100000 KiB, for example, gives (100000
    // + 524288) × 1024 = 639,270,912 bytes.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(kib + 512 * 1024) * 1024;
    // Exit code 90 marks a limit that could not be set.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(90);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal reports 128 plus the signal number, keeping a crash apart from the
  // codes fn returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// A store that can't be loaded for any reason, its size included, reads as
// empty and is set aside like a damaged one: the next save goes through.
TEST_F(TemplateStore, AStoreTooLargeToLoadIsSetAside) {
  // Each element takes two characters, so 24 MiB of text holds about 12.6 million zeros, each to
  // be decoded as a template.
  std::string zeros = "[0";
  while (zeros.size() < (24u << 20)) zeros += ",0";
  zeros += "]";
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a list of zeros", [&] { writeStore(zeros); }},
      {"a file larger than the memory left",
       [&] {
         writeStore("[");
         fs::resize_file(path_, 4ull << 30);  // sparse: costs no disk
       }},
  };
  for (const auto& c : cases) {
    fs::remove_all(dataDir_);
    c.make();
    // Taken before the run: the aside file must keep exactly this size, showing that it was moved
    // whole.
    const auto size = fs::file_size(path_);
    // The service runs in a child whose address space is capped; codes 1 to 3 tell which step
    // failed.
    int status = withLittleMemory([&] {
      auto svc = service();
      if (!svc.ListTemplates()->empty()) return 1;
      if (!svc.SaveTemplate(named("new"))) return 2;
      return svc.ListTemplates()->size() == 1 ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << c.what;
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dataDir_)) {
      if (e.path().filename().string().starts_with("templates.json.damaged-")) aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), 1u) << c.what;
    EXPECT_EQ(fs::file_size(aside[0]), size) << c.what;
  }
}
