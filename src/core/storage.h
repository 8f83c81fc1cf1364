#pragma once
// Files the program keeps: where they live, and writing them so that a crash
// never leaves half a file. The platform's side is in storage_<platform>.cpp.
// Errors are the operator's messages, phrased by core/file_error.h.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace cp::storage {

// The folder of the running executable; empty when its path cannot be found.
std::string programDir();
// The running executable itself; empty when its path cannot be found.
std::string programPath();

// Where the program keeps config.json and templates.json. A portable build:
// the "data" folder beside the running executable, empty when the executable's
// path cannot be found. An installed build (CP_INSTALLED_LAYOUT):
// userDataDir(the application id), as an executable under /usr or under
// the user's programs folder on Windows has no business writing beside
// itself. Worked out afresh at each call; checks and creates nothing.
std::string dataDir();

// The operator's own data folder for the application appId, as the desktop's
// conventions place it. Linux: $XDG_DATA_HOME/appId when that is an absolute
// path, else <home>/.local/share/appId. Windows: appId in the user's
// (roaming) application data folder, %APPDATA%. Empty when the base folder is
// not known. Checks and creates nothing.
std::string userDataDir(std::string_view appId);

// Whether this process can create files in folder, or, while it does not
// exist yet, in the nearest folder above it that does (where it would be
// created): tried with a file that is removed again. Tells a data folder the
// operator must move the program out of from a passing failure.
bool canCreateFilesIn(const std::string& folder);

// Creates dir with its missing parents (mode 0755). No error when it exists.
Result<void> makeDirectories(const std::string& dir);

// Replaces path's whole content atomically: a temporary file in the same folder,
// flushed to disk, then renamed over the old one (mode 0644). A crash leaves
// either the old or the new content, never a mix. Errors name path, never the
// temporary file, which is removed on every way out.
Result<void> writeFileAtomically(const std::string& path, std::string_view content);

// The two halves of that, for content that something else writes (a
// workbook library that takes a file name): a new empty file beside path
// (mode 0644), named with temporaryPrefix(path), and its move over path once
// written, flushed to disk first. Errors name path. The caller removes the
// temporary file when the move fails or never happens.
Result<std::string> createTemporaryFor(const std::string& path);
Result<void> replaceWithTemporary(const std::string& temporary, const std::string& path);

// The most any file of the data folder may hold: far beyond what the
// program writes (a thousand print jobs, hundreds of templates), and small
// enough that reading one never takes the memory a hostile one would ask.
inline constexpr std::uint64_t kMaxDataFileBytes = 64ull << 20;

// Reads a whole file; an error when it is missing or unreadable, when it is
// not a regular file (a named pipe, a device: opened without waiting, so that
// a pipe never blocks the caller) or when it holds more than maxBytes, which
// is refused before any of it is read.
Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes = kMaxDataFileBytes);

// Renames a file the program could not read to "<path>.damaged-<local time of
// unixSeconds>" (with "-2", "-3", ... when that name is taken), so that the next
// write does not destroy what the operator may still need. Best effort: gives
// the new path, or empty when the rename failed.
std::string setAside(const std::string& path, std::int64_t unixSeconds);

// The name writeFileAtomically's temporary files for path start with (in
// path's folder): "." + its file name + ".tmp-".
std::string temporaryPrefix(const std::string& path);

// Removes the temporary files that writes of path never finished (a killed
// process) left beside it, and nothing else. Call it only while holding a
// lock that every writer of path holds: a write in progress would lose its
// file.
void removeLeftoverTemporaries(const std::string& path);

// Removes, from dir, the temporary files that createTemporaryFor made for
// files whose names end in targetSuffix (".pdf"; letter case aside) and
// whose process has ended (a killed export, say): regular files only, named
// "." + name + ".tmp-" + process id + "-" + digits. Those of a process still
// running are its own and stay.
void removeAbandonedTemporaries(const std::string& dir, std::string_view targetSuffix);

// Whether a process of that id is running on this computer.
bool processRunning(std::int64_t pid);

// Creates a new empty file, this process's own, in the system's folder for
// temporary files, and gives its path.
Result<std::string> makeTemporaryFile(const std::string& prefix);

// An existing file or folder as a library must be given it that opens files
// through the C library's narrow functions (fopen): the path itself on Linux;
// on Windows the path in the system's code page, or its short form where a
// character has no place in that code page. Empty when neither can name it.
std::string narrowApiPath(const std::string& path);

}  // namespace cp::storage
