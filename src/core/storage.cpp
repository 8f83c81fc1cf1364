#include <ctime>
#include <filesystem>

#include "core/storage.h"
#include "core/utf8_path.h"

namespace cp::storage {

std::string temporaryPrefix(const std::string& path) { return "." + fromPath(toPath(path).filename()) + ".tmp-"; }

void removeLeftoverTemporaries(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path dir = toPath(path).parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = temporaryPrefix(path);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = fromPath(it->path().filename());
    // Only files: a folder or a link of that name is not ours to remove.
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        it->symlink_status(ec).type() == fs::file_type::regular) {
      fs::remove(it->path(), ec);
    }
  }
}

std::string setAside(const std::string& path, std::int64_t unixSeconds) {
  std::time_t now = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string base = path + ".damaged-" + stamp;
  std::string target = base;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(toPath(target), ec); ++n) target = base + "-" + std::to_string(n);
  std::filesystem::rename(toPath(path), toPath(target), ec);
  return ec ? std::string() : target;
}

}  // namespace cp::storage
