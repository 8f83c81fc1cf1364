#include "core/storage.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "named_pipe.h"

using namespace cp;
namespace fs = std::filesystem;

TEST(Storage, DataDirFollowsTheBuildsLayoutAndIsNotCreated) {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(storage::programDir(), exe.parent_path().string());
#ifdef CP_INSTALLED_LAYOUT
  fs::path expected = storage::userDataDir(CP_APP_ID);
#else
  fs::path expected = exe.parent_path() / "data";
#endif
  EXPECT_EQ(storage::dataDir(), expected.string());
  EXPECT_EQ(fs::exists(storage::dataDir()), fs::exists(expected));
}

// Sets an environment variable (nullptr: unsets it) and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }

 private:
  void set(const char* value) {
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Storage, UserDataDirFollowsTheXdgRules) {
  struct passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const std::string accountHome = account->pw_dir;
  struct Case {
    const char* xdgDataHome;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/srv/share", "/home/op", "/srv/share/app.id"},
      {"/srv/share/", "/home/op", "/srv/share/app.id"},
      {nullptr, "/home/op", "/home/op/.local/share/app.id"},
      {"", "/home/op", "/home/op/.local/share/app.id"},
      // A relative XDG_DATA_HOME is ignored, as the rules ask.
      {"share", "/home/op", "/home/op/.local/share/app.id"},
      // Without HOME: the account's home folder.
      {nullptr, nullptr, accountHome + "/.local/share/app.id"},
      {nullptr, "relative", accountHome + "/.local/share/app.id"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(storage::userDataDir("app.id"), c.expected)
        << "XDG_DATA_HOME=" << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << " HOME=" << (c.home ? c.home : "(unset)");
  }
}

TEST(Storage, WritesOrdinaryFilesAndFoldersAtomically) {
  char pattern[] = "/tmp/storage-test-XXXXXX";
  std::string root = ::mkdtemp(pattern);
  mode_t old = ::umask(0022);
  std::string dir = root + "/a/b/c";
  ASSERT_TRUE(storage::makeDirectories(dir));
  ASSERT_TRUE(storage::makeDirectories(dir));  // no error when it exists
  auto w = storage::writeFileAtomically(dir + "/f.json", "one");
  ::umask(old);
  ASSERT_TRUE(w) << w.error();
  struct stat st {};
  ::stat((dir + "/f.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_TRUE(storage::writeFileAtomically(dir + "/f.json", "two"));
  EXPECT_EQ(storage::readFile(dir + "/f.json").value(), "two");
  // Nothing but the file itself is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_FALSE(storage::readFile(dir + "/missing"));
  fs::remove_all(root);
}

// A data file is read only when it is a regular file within the limit: a pipe
// in its place never blocks the reader, and a huge file is refused before any
// of it is read.
TEST(Storage, ReadsOnlyRegularFilesWithinTheLimit) {
  char pattern[] = "/tmp/storage-read-XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  const std::string file = root + "/settings.json", pipe = root + "/pipe.json";
  ASSERT_TRUE(storage::writeFileAtomically(file, "12345"));
  EXPECT_EQ(storage::readFile(file, 5).value(), "12345");
  auto large = storage::readFile(file, 4);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error(), "无法读取文件（" + file + "）：文件过大（超过 4 字节）");

  test::makeNamedPipe(pipe);
  auto piped = test::answersWithoutWaiting(pipe, [&] { return storage::readFile(pipe); });
  ASSERT_TRUE(piped);
  ASSERT_FALSE(*piped);
  EXPECT_EQ(piped->error(), "无法打开文件（" + pipe + "）：不是普通文件");
  fs::remove_all(root);
}
