#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/file_error.h"
#include "core/read_only_file.h"

namespace cp {

namespace {

// Only a regular file is a workbook. Opening anything else can block (a
// named pipe waits for a writer) or touch a device, so the kind is checked
// before the file is opened, and again on what was opened.
std::string notARegularFile(mode_t mode) {
  if (S_ISDIR(mode)) return "所选的是文件夹，不是文件";
  if (S_ISFIFO(mode)) return "所选的是命名管道，不是普通文件";
  if (S_ISSOCK(mode)) return "所选的是套接字，不是普通文件";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "所选的是设备，不是普通文件";
  return "所选的不是普通文件";
}

std::string openError(int err) {
  if (err == ENOENT || err == ENOTDIR) return "文件不存在";
  if (err == EACCES || err == EPERM) return "没有读取该文件的权限";
  return "无法读取文件：" + storage::errnoReason(err);
}

}  // namespace

Result<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(openError(errno));
  if (!S_ISREG(st.st_mode)) return fail(notARegularFile(st.st_mode));
  // Should the path be swapped for a pipe in between, O_NONBLOCK keeps the
  // open from waiting; it means nothing for a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(openError(errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::string why = notARegularFile(st.st_mode);
    ::close(fd);
    return fail(why);
  }
  return ReadOnlyFile(fd, static_cast<std::uint64_t>(st.st_size));
}

bool ReadOnlyFile::readAt(std::uint64_t offset, void* dst, size_t n) const {
  auto* out = static_cast<char*>(dst);
  while (n > 0) {
    ssize_t got = ::pread(static_cast<int>(handle_), out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

void ReadOnlyFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace cp
