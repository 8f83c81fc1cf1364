/*
 * POSIX side of storage: finding the executable through /proc/self/exe and the data folders from
 * XDG_DATA_HOME or the home folder, creating folders, atomic writes, bounded reads, temporary
 * files and process checks. writeFileAtomically chains createTemporaryFor, a write loop and
 * replaceWithTemporary, which flushes the file, renames it over the target and flushes the folder;
 * any failure unlinks the temporary.
 */
#include "core/storage.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>

#include "core/file_error.h"

namespace cp::storage {

namespace {
// The operation that just failed, with errno's reason.
std::string errnoText(FileAction action, const std::string& path) {
  // Callers reach this straight after the failing call, before anything else can change errno.
  return fileError(action, path, errnoReason(errno));
}

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// $HOME, else the home folder of the account (as GLib finds it too).
std::string homeDir() {
  if (const char* home = std::getenv("HOME"); isAbsolute(home)) return home;
  // sysconf gives -1 when there is no set limit; 16 KiB then serves.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A nonzero return is an error; a null result means no entry for this user.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return "";
  return isAbsolute(found->pw_dir) ? found->pw_dir : "";
}
}  // namespace

std::string programPath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return "";
  return exe.string();
}

std::string programDir() {
  std::string exe = programPath();
  if (exe.empty()) return "";
  return std::filesystem::path(exe).parent_path().string();
}

bool processRunning(std::int64_t pid) {
  // kill with 0 or a negative id would address process groups, and larger ids don't fit pid_t;
  // signal 0 only checks existence.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  // EPERM: running, under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string dataDir() {
#ifdef CP_INSTALLED_LAYOUT
  return userDataDir(CP_APP_ID);
#else
  std::string dir = programDir();
  if (dir.empty()) return "";
  return (std::filesystem::path(dir) / "data").string();
#endif
}

std::string userDataDir(std::string_view appId) {
  // The XDG base directory rules: a relative XDG_DATA_HOME counts as unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); isAbsolute(xdg)) {
    return (std::filesystem::path(xdg) / appId).string();
  }
  std::string home = homeDir();
  if (home.empty()) return "";
  return (std::filesystem::path(home) / ".local" / "share" / appId).string();
}

Result<void> makeDirectories(const std::string& dir) {
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // The search starts one past the last slash, so a leading "/" forms no empty step: "/a/b"
    // gives "/a" then "/a/b" (npos takes the whole).
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    // EEXIST is accepted even for a file; the check after the loop catches a non-folder at the
    // end.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      return fail(errnoText(FileAction::CreateFolder, partial));
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail(errnoText(FileAction::CreateFolder, dir));
  if (!S_ISDIR(st.st_mode)) return fail(fileError(FileAction::CreateFolder, dir, errnoReason(ENOTDIR)));
  return {};
}

// Errors name path, never the temporary file: that is the file the operator knows.
Result<std::string> createTemporaryFor(const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (dir.empty()) dir = ".";
  std::random_device rd;
  for (int attempt = 0;; ++attempt) {
    // Prefix + pid + "-" + random number, the form temporaryOwner parses; O_EXCL never reuses a
    // file, and a clash is retried ten more times.
    std::string tmp = (dir / temporaryPrefix(path)).string() + std::to_string(::getpid()) + "-" + std::to_string(rd());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return tmp;
    }
    if (errno != EEXIST || attempt == 10) return fail(errnoText(FileAction::CreateTemporaryFor, path));
  }
}

Result<void> replaceWithTemporary(const std::string& temporary, const std::string& path) {
  // Reopened because the content was written and closed elsewhere; fsync before rename keeps a
  // crash from leaving the new name on unflushed data.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(errnoText(FileAction::Sync, path));
  if (::fsync(fd) != 0) {
    auto err = errnoText(FileAction::Sync, path);
    ::close(fd);
    return fail(err);
  }
  ::close(fd);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errnoText(FileAction::Replace, path));
  // Make the rename itself durable.
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // A failure to flush the folder is ignored: the replace already happened.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<void> writeFileAtomically(const std::string& path, std::string_view content) {
  Result<std::string> tmp = createTemporaryFor(path);
  if (!tmp) return Error{tmp.error()};
  int fd = ::open(tmp->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  // Starts as a failure when the open fails, which skips the write loop.
  Result<void> written = fd >= 0 ? Result<void>{} : fail(errnoText(FileAction::Write, path));
  for (size_t done = 0; fd >= 0 && done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      written = fail(errnoText(FileAction::Write, path));
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  if (written) written = replaceWithTemporary(*tmp, path);
  // Covers a failed write, flush or rename alike: the temporary never outlives a failure.
  if (!written) ::unlink(tmp->c_str());
  return written;
}

// Sized up front and read in place: the text is held once, not copied from a
// growing buffer.
Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes) {
  // O_NONBLOCK: opening a named pipe would wait for a writer. It means
  // nothing for a regular file, the one kind read further.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(errnoText(FileAction::Open, path));
  struct stat st {};
  // A folder gets the EISDIR reason; a pipe or device is refused before any read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(fileError(FileAction::Open, path, S_ISDIR(st.st_mode) ? errnoReason(EISDIR) : "不是普通文件"));
  }
  // Refused before reading, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(fileError(FileAction::Read, path, tooLargeReason(maxBytes)));
  }
  std::string out;
  try {
    out.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
      // Checked before each read, so reading stops after the first read that passes maxBytes.
      if (out.size() > maxBytes) {  // grown since it was sized
        ::close(fd);
        return fail(fileError(FileAction::Read, path, tooLargeReason(maxBytes)));
      }
      // Straight into the string while it has room; through a chunk once it has none.
      size_t room = out.capacity() - out.size();
      // Trace for a 100000-byte file: the reserved room takes one direct read; then room under 64
      // KiB sends the next read through chunk, whose zero bytes end the loop.
      bool direct = room >= sizeof chunk;
      size_t at = out.size();
      // Resized to capacity so read can write into it, then cut back to the bytes that arrived.
      if (direct) out.resize(out.capacity());
      ssize_t n = direct ? ::read(fd, out.data() + at, room) : ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) {
        if (direct) out.resize(at);
        continue;
      }
      if (n < 0) {
        auto err = errnoText(FileAction::Read, path);
        ::close(fd);
        return fail(err);
      }
      if (direct) out.resize(at + static_cast<size_t>(n));
      else out.append(chunk, static_cast<size_t>(n));
      if (n == 0) break;
    }
  } catch (...) {
    ::close(fd);
    // reserve or append may throw; the descriptor is closed before the exception goes on.
    throw;
  }
  ::close(fd);
  return out;
}

Result<std::string> makeTemporaryFile(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
  std::string pattern = folder + "/" + prefix + "XXXXXX";
  // mkstemp replaces the XXXXXX in place and creates the file exclusively.
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return fail(errnoText(FileAction::CreateTemporaryIn, folder));
  ::close(fd);
  return pattern;
}

// POSIX paths are bytes, so the UTF-8 path serves unchanged.
std::string narrowApiPath(const std::string& path) { return path; }

}  // namespace cp::storage
