#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "core/store_lock.h"
#include "core/utf16_windows.h"

namespace cp {

// The lock file's handle travels as a C run-time descriptor, the kind the
// class holds on every platform; closing it releases the lock.
StoreFileLock::StoreFileLock(const std::string& storePath, bool create) {
  if (storePath.empty()) return;
  const std::wstring path = win::widen(storePath + ".lock");
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;  // no folder yet, or not writable: the in-process lock still holds
  OVERLAPPED whole{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    CloseHandle(h);
    return;
  }
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR);
  if (fd_ < 0) CloseHandle(h);
}

StoreFileLock::~StoreFileLock() {
  if (fd_ >= 0) _close(fd_);  // closes the handle, which releases the lock
}

}  // namespace cp
