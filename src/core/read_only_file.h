#pragma once
// A regular file opened for reading at any offset; closed when it goes out of
// scope. Paths are UTF-8 on every platform.

#include <cstdint>
#include <string>

#include "core/result.h"

namespace cp {

class ReadOnlyFile {
 public:
  // Fails with the operator's message: "文件不存在", "没有读取该文件的权限",
  // "所选的是文件夹，不是文件" (or a pipe, socket or device: anything but a
  // regular file is refused before it is opened), or "无法读取文件：" and the
  // reason (core/file_error.h).
  static Result<ReadOnlyFile> open(const std::string& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  std::uint64_t size() const { return size_; }

  // Reads exactly n bytes at offset; false when they can't all be read.
  bool readAt(std::uint64_t offset, void* dst, size_t n) const;

 private:
  ReadOnlyFile(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
  void close();

  std::intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE; -1 for none on both
  std::uint64_t size_ = 0;
};

}  // namespace cp
