#include "services/print_settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/storage.h"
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
  load();
}

std::string PrintSettingsStore::filePath(const std::string& dataDir) {
  if (dataDir.empty()) return "";
  return storage::fromPath(storage::toPath(dataDir) / "print-settings.json");
}

void PrintSettingsStore::load() {
  if (path_.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) return;  // first run
  auto content = storage::readFile(path_);
  auto parsed = content ? json::decode<PrintSettings>(*content) : Result<PrintSettings>(fail(content.error()));
  if (!parsed) {
    damaged_ = true;
    return;
  }
  // A value edited by hand beyond the range is brought back into it.
  auto clamp = [](double mm) { return tenths(std::clamp(mm, -kMaxOffsetMm, kMaxOffsetMm)); };
  current_ = PrintSettings{clamp(parsed->offsetX), clamp(parsed->offsetY)};
}

PrintSettings PrintSettingsStore::get() {
  std::lock_guard lock(mu_);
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
  if (auto r = storage::makeDirectories(dir); !r) return fail("无法保存打印设置：" + r.error());
  if (damaged_) {
    (void)storage::setAside(path_, clock_.nowUnixSeconds());
    damaged_ = false;
  }
  if (auto r = storage::writeFileAtomically(path_, json::encode(next, json::Layout::Indented)); !r)
    return fail("无法保存打印设置：" + r.error());
  current_ = next;
  return next;
}

}  // namespace cp
