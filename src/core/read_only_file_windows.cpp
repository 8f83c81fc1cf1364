#include <windows.h>

#include "core/file_error.h"
#include "core/read_only_file.h"
#include "core/utf16_windows.h"

namespace cp {
namespace {

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

Result<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
  const std::wstring wide = win::widen(path);
  // CreateFileW refuses a folder with "access denied"; tell the two apart first.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail("所选的是文件夹，不是文件");
  }
  // Others may go on reading and writing it, as they may on Linux; the reader
  // checks sizes and checksums as it goes.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return fail("文件不存在");
    if (err == ERROR_ACCESS_DENIED) return fail("没有读取该文件的权限");
    return fail("无法读取文件：" + storage::windowsErrorReason(err));
  }
  LARGE_INTEGER size{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    return fail("所选的不是普通文件");
  }
  return ReadOnlyFile(reinterpret_cast<std::intptr_t>(h), static_cast<std::uint64_t>(size.QuadPart));
}

bool ReadOnlyFile::readAt(std::uint64_t offset, void* dst, size_t n) const {
  auto* out = static_cast<char*>(dst);
  while (n > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(asHandle(handle_), out, want, &got, &at) || got == 0) return false;
    out += got;
    n -= got;
    offset += got;
  }
  return true;
}

void ReadOnlyFile::close() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
  handle_ = -1;
}

}  // namespace cp
