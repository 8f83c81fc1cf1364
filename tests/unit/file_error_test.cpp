// File errors as the operator reads them: the action, the path and a reason
// in Chinese; a cause without a name of its own keeps the system's text.
#include "core/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

using namespace cp::storage;

TEST(FileError, NamesTheActionThePathAndTheReason) {
  EXPECT_EQ(
      fileError(FileAction::Replace, "/home/u/.local/share/certificate-printer/templates.json", errnoReason(EACCES)),
      "无法保存文件（/home/u/.local/share/certificate-printer/templates.json）：没有权限");
  EXPECT_EQ(fileError(FileAction::CreateTemporaryFor, "/媒体/U盘/名单.xlsx", errnoReason(EROFS)),
            "无法为文件（/媒体/U盘/名单.xlsx）创建临时文件：磁盘是只读的");
  EXPECT_EQ(fileError(FileAction::Sync, "/srv/证书.pdf", errnoReason(EIO)),
            "无法将文件（/srv/证书.pdf）同步到磁盘：读写磁盘出错");
}

TEST(FileError, EveryErrnoHasAReason) {
  const std::pair<int, std::string> cases[] = {
      {EACCES, "没有权限"},
      {EPERM, "没有权限"},
      {ENOSPC, "磁盘空间不足"},
      {EDQUOT, "磁盘空间不足"},
      {EROFS, "磁盘是只读的"},
      {ENOENT, "文件或文件夹不存在"},
      {ENOTDIR, "路径中有一项不是文件夹"},
      {EISDIR, "这是一个文件夹，不是文件"},
      {EBUSY, "文件正被其他程序使用"},
      {ETXTBSY, "文件正被其他程序使用"},
      {ENAMETOOLONG, "文件名或路径太长"},
      {EIO, "读写磁盘出错"},
      {EMFILE, "同时打开的文件太多"},
      {ENFILE, "同时打开的文件太多"},
      {ELOOP, "系统错误（Too many levels of symbolic links）"},
      {EXDEV, "系统错误（Invalid cross-device link）"},
  };
  for (const auto& [err, reason] : cases) EXPECT_EQ(errnoReason(err), reason) << err;

  // A std::filesystem error reads the same.
  std::error_code ec;
  (void)std::filesystem::file_size("/no/such/file", ec);
  EXPECT_EQ(errorCodeReason(ec), "文件或文件夹不存在");
}
