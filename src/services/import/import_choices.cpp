/*
 * Keeps each template's import choices in one JSON map keyed by template id, or only in memory
 * when no path is known. Both calls hold the object's mutex, then the store's file lock. A save
 * checks the record, stamps savedAt, rereads the whole file, replaces that template's entry, drops
 * the least recently saved entries beyond kMaxTemplates and writes the map back atomically. A file
 * that cannot be read loads as empty: a get then gives an empty record, and the next save sets the
 * file aside first.
 */
#include "services/import/import_choices.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/storage.h"
#include "core/store_lock.h"
#include "core/utf8_path.h"

namespace cp {

namespace {

// A template holds a few dozen fields; a hand-edited file may hold anything.
constexpr size_t kMaxColumns = 1000;

Result<void> check(const std::string& templateId, const ImportChoices& c) {
  if (templateId.empty()) return fail("模板 ID 为空");
  if (c.kind != "workbook" && c.kind != "text") return fail("导入设置的文件类型无效：" + c.kind);
  if (c.headerRow < 0 || c.headerRow > 20) return fail("标题行须在第 1 到第 20 行之间");
  if (c.columns.size() > kMaxColumns) return fail("导入设置的匹配过多");
  return {};
}

}  // namespace

ImportChoicesStore::ImportChoicesStore(std::string path, const Clock& clock) : path_(std::move(path)), clock_(clock) {}

std::string ImportChoicesStore::filePath(const std::string& dataDir) {
  if (dataDir.empty()) return "";
  return storage::fromPath(storage::toPath(dataDir) / "import-choices.json");
}

std::map<std::string, ImportChoices> ImportChoicesStore::load(bool& damaged) {
  damaged = false;
  std::error_code ec;
  // A missing file is an empty store, not a damaged one; symlink_status does not follow a link, so
  // a link still counts as present.
  if (!std::filesystem::exists(std::filesystem::symlink_status(storage::toPath(path_), ec))) return {};
  auto content = storage::readFile(path_);
  auto parsed = content ? json::decode<std::map<std::string, ImportChoices>>(*content)
                        : Result<std::map<std::string, ImportChoices>>(fail(content.error()));
  if (!parsed) {
    damaged = true;
    return {};
  }
  return std::move(*parsed);
}

Result<ImportChoices> ImportChoicesStore::GetImportChoices(const std::string& templateId) {
  std::lock_guard lock(mu_);
  std::map<std::string, ImportChoices> all;
  // Without a file, the map kept in memory by earlier saves is the only source.
  if (path_.empty()) {
    all = memory_;
  } else {
    StoreFileLock fileLock(path_, false);
    bool damaged = false;
    all = load(damaged);
  }
  auto it = all.find(templateId);
  if (it == all.end()) return ImportChoices{};
  return it->second;
}

Result<ImportChoices> ImportChoicesStore::SaveImportChoices(const std::string& templateId,
                                                            const ImportChoices& choices) {
  if (auto ok = check(templateId, choices); !ok) return fail(ok.error());
  ImportChoices kept = choices;
  kept.savedAt = clock_.nowUnixSeconds();
  std::lock_guard lock(mu_);
  if (path_.empty()) {
    memory_[templateId] = kept;
    // The choices are kept for this run, yet the call still fails, so the caller learns they will
    // not last.
    return fail("无法确定存储目录");
  }
  std::string dir = storage::fromPath(storage::toPath(path_).parent_path());
  if (auto r = storage::makeDirectories(dir); !r) return fail("无法保存导入设置：" + r.error());
  StoreFileLock fileLock(path_, true);
  bool damaged = false;
  // Read again under the lock, so that other templates' entries saved by another copy of the
  // program since are kept.
  auto all = load(damaged);
  all[templateId] = kept;
  // The templates used longest ago make room (deleted ones among them).
  while (all.size() > kMaxTemplates) {
    // A linear search for the smallest savedAt; with 501 entries one is removed, and among equal
    // times the first in key order goes.
    auto oldest = std::min_element(all.begin(), all.end(),
                                   [](const auto& a, const auto& b) { return a.second.savedAt < b.second.savedAt; });
    all.erase(oldest);
  }
  // Leftover temporaries are cleared only while the lock is held.
  if (fileLock.held()) storage::removeLeftoverTemporaries(path_);
  // The unreadable file is moved away before the write replaces it; a failure here does not stop
  // the save.
  if (damaged) (void)storage::setAside(path_, clock_.nowUnixSeconds());
  if (auto r = storage::writeFileAtomically(path_, json::encode(all, json::Layout::Indented)); !r)
    return fail("无法保存导入设置：" + r.error());
  return kept;
}

}  // namespace cp
