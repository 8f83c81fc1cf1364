#pragma once
#include <string>

namespace cp {

// An advisory lock on "<store>.lock" beside the store file, so that several
// copies of the program on one data directory never interleave a
// read-change-write of the store. Held for the object's lifetime. When the
// folder does not exist (and create is false) no lock is taken: there is no
// store to protect yet.
class StoreFileLock {
 public:
  StoreFileLock(const std::string& storePath, bool create);
  ~StoreFileLock();
  StoreFileLock(const StoreFileLock&) = delete;
  StoreFileLock& operator=(const StoreFileLock&) = delete;

  // Whether the lock is taken: other copies of the program are kept out.
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace cp
