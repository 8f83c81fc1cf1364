#pragma once
// A file or folder operation that failed, told to the operator in Chinese:
// what was being done, to the file or folder the operator knows (never one
// of our temporaries), and why. The reasons an operator can act on are named;
// any other keeps the system's own text, so that nothing is lost for support.
// Windows' error codes are mapped in file_error_windows.cpp.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace cp::storage {

enum class FileAction {
  CreateFolder,        // 无法创建文件夹（path）
  CreateTemporaryFor,  // 无法为文件（path）创建临时文件: path is the file it will replace
  CreateTemporaryIn,   // 无法在文件夹（path）中创建临时文件
  Open,                // 无法打开文件（path）
  Read,                // 无法读取文件（path）
  Write,               // 无法写入文件（path）
  Sync,                // 无法将文件（path）同步到磁盘
  Replace,             // 无法保存文件（path）: putting the new content in place
};

enum class FileProblem {
  NoPermission,
  DiskFull,
  ReadOnly,
  NotFound,
  NotAFolder,
  IsAFolder,
  InUse,
  NameTooLong,
  DiskError,
  TooManyOpenFiles,
  Other,
};

// "<what was being done, naming path>：<reason>", e.g.
// "无法保存文件（/home/u/.local/share/certificate-printer/templates.json）：没有权限".
std::string fileError(FileAction action, std::string_view path, std::string_view reason);

// What could not be saved when the data folder takes no files (a program
// unpacked into a read-only folder, say): "<what>无法保存：数据文件夹（folder）
// 不可写。请把程序放在可写的文件夹中后再试。"
std::string unwritableDataFolder(std::string_view what, std::string_view folder);

// The reason in words; Other gives "系统错误（<systemText>）".
std::string reasonText(FileProblem problem, std::string_view systemText);

// A file refused for its size: "文件过大（超过 64 MB）", or in bytes below 1 MB.
std::string tooLargeReason(std::uint64_t maxBytes);

// The C library's errno values, which Windows' C runtime sets too.
FileProblem problemOfErrno(int err);
std::string errnoReason(int err);

// A std::filesystem error: an errno value, or on Windows a system error code.
std::string errorCodeReason(const std::error_code& ec);

#ifdef _WIN32
// A code from GetLastError().
FileProblem problemOfWindowsError(unsigned long code);
std::string windowsErrorReason(unsigned long code);
#endif

}  // namespace cp::storage
