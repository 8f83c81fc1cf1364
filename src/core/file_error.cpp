/*
 * Builds the Chinese messages an operator sees when a file or folder operation fails. fileError
 * puts the path between the action's two texts and adds the reason after a full-width colon. A
 * reason comes from reasonText: errnoReason feeds it problemOfErrno's answer, and errorCodeReason
 * sends each std::error_code either to that errno path or to the Windows mapping. The system's own
 * message is fetched only for Other, the one case that shows it.
 */
#include "core/file_error.h"

#include <cerrno>

namespace cp::storage {

namespace {

struct ActionText {
  const char* before;  // the text before the path
  const char* after;   // and after it
};

// Every FileAction has a case, so the fallback after the switch is reached only by a value outside
// the enum, such as a cast integer.
ActionText textOf(FileAction action) {
  switch (action) {
    case FileAction::CreateFolder: return {"无法创建文件夹（", "）"};
    case FileAction::CreateTemporaryFor: return {"无法为文件（", "）创建临时文件"};
    case FileAction::CreateTemporaryIn: return {"无法在文件夹（", "）中创建临时文件"};
    case FileAction::Open: return {"无法打开文件（", "）"};
    case FileAction::Read: return {"无法读取文件（", "）"};
    case FileAction::Write: return {"无法写入文件（", "）"};
    case FileAction::Sync: return {"无法将文件（", "）同步到磁盘"};
    case FileAction::Replace: return {"无法保存文件（", "）"};
  }
  return {"无法访问（", "）"};
}

}  // namespace

std::string fileError(FileAction action, std::string_view path, std::string_view reason) {
  const ActionText text = textOf(action);
  std::string out = text.before;
  // Example: Open with "a.txt" gives the Open texts around "a.txt", then the colon, then the
  // reason.
  out.append(path).append(text.after).append("：").append(reason);
  return out;
}

std::string unwritableDataFolder(std::string_view what, std::string_view folder) {
  std::string out(what);
  out.append("无法保存：数据文件夹（").append(folder).append("）不可写。请把程序放在可写的文件夹中后再试。");
  return out;
}

std::string reasonText(FileProblem problem, std::string_view systemText) {
  switch (problem) {
    case FileProblem::NoPermission: return "没有权限";
    case FileProblem::DiskFull: return "磁盘空间不足";
    case FileProblem::ReadOnly: return "磁盘是只读的";
    case FileProblem::NotFound: return "文件或文件夹不存在";
    case FileProblem::NotAFolder: return "路径中有一项不是文件夹";
    case FileProblem::IsAFolder: return "这是一个文件夹，不是文件";
    case FileProblem::InUse: return "文件正被其他程序使用";
    case FileProblem::NameTooLong: return "文件名或路径太长";
    case FileProblem::DiskError: return "读写磁盘出错";
    case FileProblem::TooManyOpenFiles: return "同时打开的文件太多";
    case FileProblem::Other: break;
  }
  // Reached by Other and by any value outside the enum; for the named problems systemText is
  // ignored.
  return "系统错误（" + std::string(systemText) + "）";
}

FileProblem problemOfErrno(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return FileProblem::NoPermission;
    // EDQUOT and ETXTBSY are not defined everywhere, so a quota or busy-executable error gets a
    // named reason only where its macro exists.
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return FileProblem::DiskFull;
    case EROFS: return FileProblem::ReadOnly;
    case ENOENT: return FileProblem::NotFound;
    case ENOTDIR: return FileProblem::NotAFolder;
    case EISDIR: return FileProblem::IsAFolder;
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      return FileProblem::InUse;
    case ENAMETOOLONG: return FileProblem::NameTooLong;
    case EIO: return FileProblem::DiskError;
    case EMFILE:
    case ENFILE: return FileProblem::TooManyOpenFiles;
    default: return FileProblem::Other;
  }
}

std::string errnoReason(int err) {
  const FileProblem problem = problemOfErrno(err);
  // The system message is looked up only for Other, since no other reason shows it.
  return reasonText(problem, problem == FileProblem::Other ? std::generic_category().message(err) : std::string());
}

std::string errorCodeReason(const std::error_code& ec) {
#ifdef _WIN32
  // On Windows, system_category values are GetLastError codes rather than errno values, so they
  // take the Windows mapping; elsewhere they are errno values and join the generic case below.
  if (ec.category() == std::system_category()) return windowsErrorReason(static_cast<unsigned long>(ec.value()));
#endif
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return errnoReason(ec.value());
  }
  // Any other category keeps its own message text.
  return reasonText(FileProblem::Other, ec.message());
}

std::string tooLargeReason(std::uint64_t maxBytes) {
  // 1u << 20 is 1 MiB, and sizes from there up are shown in whole MB, rounded down: 67108864 gives
  // 64, and 1.5 MiB gives 1.
  if (maxBytes >= (1u << 20)) return "文件过大（超过 " + std::to_string(maxBytes >> 20) + " MB）";
  return "文件过大（超过 " + std::to_string(maxBytes) + " 字节）";
}

}  // namespace cp::storage
