/*
 * Maps Windows GetLastError codes onto the same FileProblem reasons that the errno mapping uses,
 * so an operator reads the same words on every platform. Several codes share one reason, such as a
 * missing file, path, drive or network path all becoming NotFound. Codes left unmapped fall back
 * to Other.
 */
#include <windows.h>

#include "core/file_error.h"
#include "core/utf16_windows.h"

namespace cp::storage {

FileProblem problemOfWindowsError(unsigned long code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED: return FileProblem::NoPermission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileProblem::DiskFull;
    case ERROR_WRITE_PROTECT: return FileProblem::ReadOnly;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return FileProblem::NotFound;
    case ERROR_DIRECTORY: return FileProblem::NotAFolder;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return FileProblem::InUse;
    case ERROR_FILENAME_EXCED_RANGE: return FileProblem::NameTooLong;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return FileProblem::DiskError;
    case ERROR_TOO_MANY_OPEN_FILES: return FileProblem::TooManyOpenFiles;
    default: return FileProblem::Other;
  }
}

std::string windowsErrorReason(unsigned long code) {
  const FileProblem problem = problemOfWindowsError(code);
  // Only Other fetches the system's own text through win::systemMessage, which is kept in the
  // reason for support.
  return reasonText(problem, problem == FileProblem::Other ? win::systemMessage(code) : std::string());
}

}  // namespace cp::storage
