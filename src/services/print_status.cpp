/*
 * Keeps print-status.json. For each workbook, identified by a template id and file name pair, it
 * holds each record's status and the progress of a run under way. Reads take the mutex and the
 * file lock, and give nothing for an unknown workbook or an empty path. Writes all go through
 * change, which reloads the file under the write lock and applies an edit. It then trims both
 * lists to their most recently changed entries, sets a damaged file aside and writes the whole
 * file atomically. A record is stored only while its status is not "unprinted".
 */
#include "services/print_status.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "core/storage.h"
#include "core/store_lock.h"
#include "core/utf8_path.h"

namespace cp {

namespace {

// "unprinted" is accepted as input but never stored; it means the record's entry goes.
bool storedStatus(const std::string& s) { return s == "printed" || s == "confirmed" || s == "void"; }

template <class T>
bool sameBook(const T& entry, const std::string& templateId, const std::string& fileName) {
  // The same template with another file name is a different book.
  return entry.templateId == templateId && entry.fileName == fileName;
}

// Drops the least recently changed entries beyond max.
template <class T>
void keepNewest(std::vector<T>& entries, size_t max) {
  if (entries.size() <= max) return;
  // stable_sort keeps file order among equal times. With times 5, 9, 9 and max 2, both entries at
  // 9 stay.
  std::stable_sort(entries.begin(), entries.end(), [](const T& a, const T& b) { return a.time > b.time; });
  entries.resize(max);
}

}  // namespace

PrintStatusStore::PrintStatusStore(std::string path, const Clock& clock) : path_(std::move(path)), clock_(clock) {}

std::string PrintStatusStore::filePath(const std::string& dataDir) {
  if (dataDir.empty()) return "";
  return storage::fromPath(storage::toPath(dataDir) / "print-status.json");
}

PrintStatusFile PrintStatusStore::load(bool& damaged) {
  damaged = false;
  auto content = storage::readFile(path_);
  if (!content) {
    std::error_code ec;
    // As in the print record: only something present at the path counts as damaged.
    damaged =
        std::filesystem::symlink_status(storage::toPath(path_), ec).type() != std::filesystem::file_type::not_found &&
        !ec;
    return {};
  }
  auto file = json::decode<PrintStatusFile>(*content);
  if (!file) {
    damaged = true;
    return {};
  }
  return std::move(*file);
}

Result<std::vector<RecordStatus>> PrintStatusStore::GetRecordStatuses(const std::string& templateId,
                                                                      const std::string& fileName) {
  if (path_.empty()) return std::vector<RecordStatus>{};
  std::lock_guard lock(mu_);
  StoreFileLock fileLock(path_, false);
  bool damaged = false;
  PrintStatusFile file = load(damaged);
  for (StatusBook& book : file.books) {
    if (sameBook(book, templateId, fileName)) return std::move(book.records);
  }
  return std::vector<RecordStatus>{};
}

template <class F>
Result<void> PrintStatusStore::change(F&& edit) {
  if (path_.empty()) return fail("无法确定存储目录");
  std::lock_guard lock(mu_);
  const std::string dir = storage::fromPath(storage::toPath(path_).parent_path());
  if (auto r = storage::makeDirectories(dir); !r) return Error{r.error()};
  StoreFileLock fileLock(path_, true);
  bool damaged = false;
  PrintStatusFile file = load(damaged);
  // An edit that returns false writes nothing: no trim, no set-aside, and a damaged file stays as
  // it is.
  if (!edit(file)) return {};
  keepNewest(file.books, kMaxBooks);
  keepNewest(file.runs, kMaxRuns);
  std::string content;
  try {
    content = json::encode(file, json::Layout::Compact);
  } catch (const json::EncodeError& e) {
    return fail(e.what());
  }
  // What could not be read stays for the operator rather than being replaced.
  if (damaged) (void)storage::setAside(path_, clock_.nowUnixSeconds());
  if (fileLock.held()) storage::removeLeftoverTemporaries(path_);
  return storage::writeFileAtomically(path_, content);
}

Result<void> PrintStatusStore::SetRecordStatuses(const std::string& templateId, const std::string& fileName,
                                                 const std::vector<RecordStatus>& changes) {
  // Every status is checked before the file is touched, so one bad status in a batch writes
  // nothing.
  for (const RecordStatus& c : changes) {
    if (!storedStatus(c.status) && c.status != "unprinted") return fail("记录的打印状态无效：" + c.status);
  }
  // An empty batch does not even refresh the book's time.
  if (changes.empty()) return {};
  const std::int64_t now = clock_.nowUnixSeconds();
  return change([&](PrintStatusFile& file) {
    auto it = std::find_if(file.books.begin(), file.books.end(),
                           [&](const StatusBook& b) { return sameBook(b, templateId, fileName); });
    if (it == file.books.end()) {
      // A new book is added even when every change is "unprinted"; it is erased again below as
      // empty.
      file.books.push_back(StatusBook{templateId, fileName, now, {}});
      it = file.books.end() - 1;
    }
    StatusBook& book = *it;
    book.time = now;
    std::unordered_map<std::string, size_t> at;
    at.reserve(book.records.size() + changes.size());
    // emplace keeps the first index when stored keys repeat. A key given twice in one call ends
    // with its last status.
    for (size_t i = 0; i < book.records.size(); ++i) at.emplace(book.records[i].key, i);
    bool removed = false;
    for (const RecordStatus& c : changes) {
      auto found = at.find(c.key);
      if (found != at.end()) {
        book.records[found->second] = c;
        // An "unprinted" change is written into place first, then removed with the others in one
        // pass.
        removed = removed || c.status == "unprinted";
      } else if (c.status != "unprinted") {
        at.emplace(c.key, book.records.size());
        book.records.push_back(c);
      }
    }
    if (removed) std::erase_if(book.records, [](const RecordStatus& r) { return r.status == "unprinted"; });
    // A book left with no records goes, so the file keeps only books that hold statuses.
    if (book.records.empty()) file.books.erase(it);
    return true;
  });
}

Result<std::optional<RunProgress>> PrintStatusStore::GetRunProgress(const std::string& templateId,
                                                                    const std::string& fileName) {
  if (path_.empty()) return std::optional<RunProgress>{};
  std::lock_guard lock(mu_);
  StoreFileLock fileLock(path_, false);
  bool damaged = false;
  PrintStatusFile file = load(damaged);
  for (RunProgress& run : file.runs) {
    if (sameBook(run, templateId, fileName)) return std::optional<RunProgress>(std::move(run));
  }
  return std::optional<RunProgress>{};
}

Result<void> PrintStatusStore::SaveRunProgress(const RunProgress& progress) {
  // total must be positive and sent between 0 and total: 12 of 10 is refused, while 10 of 10 is
  // accepted.
  if (progress.total <= 0 || progress.sent < 0 || progress.sent > progress.total) return fail("打印进度无效");
  RunProgress entry = progress;
  entry.time = clock_.nowUnixSeconds();
  return change([&](PrintStatusFile& file) {
    std::erase_if(file.runs, [&](const RunProgress& r) { return sameBook(r, entry.templateId, entry.fileName); });
    // One run per workbook. The new entry replaces the old one at the end of the list, with a
    // fresh time.
    file.runs.push_back(entry);
    return true;
  });
}

Result<void> PrintStatusStore::ClearRunProgress(const std::string& templateId, const std::string& fileName) {
  return change([&](PrintStatusFile& file) {
    // Returns false when no run matched, so clearing a workbook with no run writes nothing.
    return std::erase_if(file.runs, [&](const RunProgress& r) { return sameBook(r, templateId, fileName); }) > 0;
  });
}

}  // namespace cp
