#include "core/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace cp {

StoreFileLock::StoreFileLock(const std::string& storePath, bool create) {
  if (storePath.empty()) return;
  std::string path = storePath + ".lock";
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ < 0) return;  // no folder yet, or not writable: the in-process lock still holds
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

StoreFileLock::~StoreFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace cp
