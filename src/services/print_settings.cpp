#include "services/print_settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/file_error.h"
#include "core/storage.h"
#include "core/store_lock.h"
#include "core/utf8_path.h"

namespace cp {

namespace {

double tenths(double mm) {
  double r = std::round(mm * 10) / 10;
  return r == 0 ? 0 : r;  // no "-0" in the file
}

bool inRange(double mm) { return std::isfinite(mm) && std::abs(mm) <= PrintSettingsStore::kMaxOffsetMm; }

}  // namespace

PrintSettingsStore::PrintSettingsStore(std::string path, const Clock& clock) : path_(std::move(path)), clock_(clock) {
  std::lock_guard lock(mu_);
  StoreFileLock fileLock(path_, false);
  load();
}

std::string PrintSettingsStore::filePath(const std::string& dataDir) {
  if (dataDir.empty()) return "";
  return storage::fromPath(storage::toPath(dataDir) / "print-settings.json");
}

// Another copy of the program may have saved since the last read, or put a
// good file in place of a damaged one: what is on disk now counts.
void PrintSettingsStore::load() {
  if (path_.empty()) return;
  damaged_ = false;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(storage::toPath(path_), ec))) {
    current_ = PrintSettings{};  // first run, or removed by hand
    return;
  }
  auto content = storage::readFile(path_);
  auto parsed = content ? json::decode<PrintSettings>(*content) : Result<PrintSettings>(fail(content.error()));
  if (!parsed) {
    damaged_ = true;
    current_ = PrintSettings{};
    return;
  }
  // A value edited by hand beyond the range is brought back into it.
  auto clamp = [](double mm) { return tenths(std::clamp(mm, -kMaxOffsetMm, kMaxOffsetMm)); };
  current_ = PrintSettings{clamp(parsed->offsetX), clamp(parsed->offsetY)};
}

PrintSettings PrintSettingsStore::get() {
  std::lock_guard lock(mu_);
  StoreFileLock fileLock(path_, false);
  load();
  return current_;
}

Result<PrintSettings> PrintSettingsStore::save(PrintSettings settings) {
  if (!inRange(settings.offsetX) || !inRange(settings.offsetY)) return fail("打印偏移须在 −20 到 20 毫米之间");
  PrintSettings next{tenths(settings.offsetX), tenths(settings.offsetY)};
  std::lock_guard lock(mu_);
  if (path_.empty()) {
    current_ = next;
    return fail("无法确定存储目录");
  }
  std::string dir = storage::fromPath(storage::toPath(path_).parent_path());
  auto cannotSave = [&dir](const std::string& error) {
    if (!storage::canCreateFilesIn(dir)) return fail(storage::unwritableDataFolder("打印设置", dir));
    return fail("无法保存打印设置：" + error);
  };
  if (auto r = storage::makeDirectories(dir); !r) return cannotSave(r.error());
  StoreFileLock fileLock(path_, true);
  load();
  if (fileLock.held()) storage::removeLeftoverTemporaries(path_);
  if (damaged_) {
    (void)storage::setAside(path_, clock_.nowUnixSeconds());
    damaged_ = false;
  }
  if (auto r = storage::writeFileAtomically(path_, json::encode(next, json::Layout::Indented)); !r)
    return cannotSave(r.error());
  current_ = next;
  return next;
}

}  // namespace cp
