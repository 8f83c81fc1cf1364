/*
 * Platform-independent storage: naming temporary files, two cleanups that find them again by name,
 * a probe of whether a folder takes new files, and setting a damaged file aside.
 * createTemporaryFor names its files with temporaryPrefix; removeLeftoverTemporaries matches that
 * prefix, and temporaryOwner parses the same form back to the creating process id.
 */
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "core/storage.h"
#include "core/utf8_path.h"

namespace cp::storage {

// For "/data/config.json" this gives ".config.json.tmp-"; only the file name is used, never its
// folder.
std::string temporaryPrefix(const std::string& path) { return "." + fromPath(toPath(path).filename()) + ".tmp-"; }

void removeLeftoverTemporaries(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path dir = toPath(path).parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = temporaryPrefix(path);
  std::error_code ec;
  // Failures are not reported; the scan stops once ec holds an error.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = fromPath(it->path().filename());
    // Only files: a folder or a link of that name is not ours to remove.
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        it->symlink_status(ec).type() == fs::file_type::regular) {
      fs::remove(it->path(), ec);
    }
  }
}

bool canCreateFilesIn(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path existing = toPath(folder);
  // Walks up to the nearest existing folder: for "/a/b/c" where only "/a" exists, the probe goes
  // into "/a".
  while (!existing.empty() && !fs::is_directory(existing, ec)) {
    fs::path parent = existing.parent_path();
    if (parent == existing) return false;
    existing = parent;
  }
  // A relative path with no existing part empties out and is probed in the current folder.
  if (existing.empty()) existing = ".";
  Result<std::string> probe = createTemporaryFor(fromPath(existing / ".write-check"));
  if (!probe) return false;
  fs::remove(toPath(*probe), ec);
  return true;
}

namespace {

bool endsWithFolded(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(suffix[i])) return false;
  }
  return true;
}

bool allDigits(std::string_view s) {
  return !s.empty() && s.size() <= 20 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in a temporary's name: "." + target + targetSuffix + ".tmp-"
// + pid + "-" + digits; -1 when the name is not of that form.
std::int64_t temporaryOwner(std::string_view name, std::string_view targetSuffix) {
  // Trace: ".report.PDF.tmp-1234-987" with ".pdf": the last ".tmp-" ends the target "report.PDF",
  // which ends in ".pdf" once folded; the tail "1234-987" splits at its first dash into two digit
  // runs, giving 1234.
  if (!name.starts_with('.')) return -1;
  const size_t mark = name.rfind(".tmp-");
  // rfind takes the last ".tmp-", so a target containing ".tmp-" still parses; the size check
  // rejects a mark at 0 before mark - 1 is taken.
  if (mark == std::string_view::npos || mark < 1 + targetSuffix.size()) return -1;
  if (!endsWithFolded(name.substr(1, mark - 1), targetSuffix)) return -1;
  std::string_view tail = name.substr(mark + 5);
  const size_t dash = tail.find('-');
  if (dash == std::string_view::npos || !allDigits(tail.substr(0, dash)) || !allDigits(tail.substr(dash + 1)))
    return -1;
  return std::stoll(std::string(tail.substr(0, dash)));
}

}  // namespace

void removeAbandonedTemporaries(const std::string& dir, std::string_view targetSuffix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(toPath(dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::int64_t owner = temporaryOwner(fromPath(it->path().filename()), targetSuffix);
    std::error_code statusError;
    // Skipped unless the name parses, the entry itself is a regular file and its process is gone;
    // separate error codes leave the loop's ec untouched.
    if (owner < 0 || it->symlink_status(statusError).type() != fs::file_type::regular || processRunning(owner))
      continue;
    std::error_code removeError;
    fs::remove(it->path(), removeError);
  }
}

std::string setAside(const std::string& path, std::int64_t unixSeconds) {
  std::time_t now = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // The stamp is 15 characters, well within the 32-byte buffer.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string base = path + ".damaged-" + stamp;
  std::string target = base;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(toPath(target), ec); ++n) target = base + "-" + std::to_string(n);
  std::filesystem::rename(toPath(path), toPath(target), ec);
  // On a failed rename the file stays where it was.
  return ec ? std::string() : target;
}

}  // namespace cp::storage
