#include <filesystem>

#include "core/storage.h"

namespace cp::storage {

std::string temporaryPrefix(const std::string& path) {
  return "." + std::filesystem::path(path).filename().string() + ".tmp-";
}

void removeLeftoverTemporaries(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = temporaryPrefix(path);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only files: a folder or a link of that name is not ours to remove.
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        it->symlink_status(ec).type() == fs::file_type::regular) {
      fs::remove(it->path(), ec);
    }
  }
}

}  // namespace cp::storage
