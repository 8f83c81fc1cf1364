#include "core/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace cp;
namespace fs = std::filesystem;

TEST(Storage, DataDirIsBesideTheExecutableAndNotCreated) {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(storage::programDir(), exe.parent_path().string());
  EXPECT_EQ(storage::dataDir(), (exe.parent_path() / "data").string());
  EXPECT_EQ(fs::exists(storage::dataDir()), fs::exists(exe.parent_path() / "data"));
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
