/*
 * Keeps print-records.json as a JSON array, newest entry first, at most kMaxJobs long. Listing and
 * adding both take the mutex, then the file lock, and read the file through load, which also
 * reports whether the file is unusable. AddPrintRecord checks the entry, stamps it with the clock,
 * puts it at the front, trims the array and writes the whole file atomically. A damaged file is
 * set aside before that write. An empty path lists nothing and refuses every add.
 */
#include "services/print_records.h"

#include <ctime>
#include <filesystem>

#include "core/storage.h"
#include "core/store_lock.h"
#include "core/utf8_path.h"

namespace cp {

namespace {

// Any other result is refused before the file is touched.
bool knownResult(const std::string& r) {
  return r == "printed" || r == "exported" || r == "cancelled" || r == "failed";
}

}  // namespace

PrintRecordStore::PrintRecordStore(std::string path, const Clock& clock) : path_(std::move(path)), clock_(clock) {}

std::string PrintRecordStore::recordsFilePath(const std::string& dataDir) {
  if (dataDir.empty()) return "";
  return storage::fromPath(storage::toPath(dataDir) / "print-records.json");
}

std::vector<PrintRecord> PrintRecordStore::load(bool& damaged) {
  damaged = false;
  auto content = storage::readFile(path_);
  if (!content) {
    std::error_code ec;
    // Only something present at the path counts as damaged. A missing file (before the first job),
    // or one whose status cannot be read, loads as empty.
    damaged =
        std::filesystem::symlink_status(storage::toPath(path_), ec).type() != std::filesystem::file_type::not_found &&
        !ec;
    return {};
  }
  // Newest first: only the first kMaxJobs entries are decoded, however many
  // the file holds (another program may have written it, or a hand).
  if (json::syntaxError(*content) || json::kindOf(*content) != json::Kind::Array) {
    // An empty file reads as no entries. Any other syntax error, or a value that is not an array,
    // is damaged.
    damaged = !content->empty();
    return {};
  }
  std::vector<PrintRecord> jobs;
  json::forEachElement(*content, [&](std::string_view element) {
    // One bad element drops the whole list, so a partly readable file is neither shown nor
    // rewritten from its good part.
    if (damaged || jobs.size() == kMaxJobs) return;
    auto job = json::decode<PrintRecord>(element);
    if (job) jobs.push_back(std::move(*job));
    else damaged = true;
  });
  if (damaged) return {};
  return jobs;
}

void PrintRecordStore::setAside() {
  (void)storage::setAside(path_, clock_.nowUnixSeconds());  // best effort: the record is not worth a failed print
}

Result<std::vector<PrintRecord>> PrintRecordStore::ListPrintRecords() {
  if (path_.empty()) return std::vector<PrintRecord>{};
  std::lock_guard lock(mu_);
  StoreFileLock fileLock(path_, false);
  bool damaged = false;
  // The damage flag is not passed on: a damaged file lists as empty.
  return load(damaged);
}

Result<PrintRecord> PrintRecordStore::AddPrintRecord(const PrintRecord& record) {
  if (path_.empty()) return fail("无法确定存储目录");
  if (!knownResult(record.result)) return fail("打印记录的结果无效：" + record.result);
  if (record.count < 0) return fail("打印记录的张数无效");
  std::lock_guard lock(mu_);
  const std::string dir = storage::fromPath(storage::toPath(path_).parent_path());
  if (auto r = storage::makeDirectories(dir); !r) return Error{r.error()};
  StoreFileLock fileLock(path_, true);
  bool damaged = false;
  std::vector<PrintRecord> jobs = load(damaged);
  PrintRecord entry = record;
  // The stored time is always the host's, whatever the caller sent.
  entry.time = clock_.nowUnixSeconds();
  jobs.insert(jobs.begin(), entry);
  // With 1,000 entries stored, the new one makes 1,001 and the oldest is dropped.
  if (jobs.size() > kMaxJobs) jobs.resize(kMaxJobs);
  std::string content;
  try {
    content = json::encode(jobs, json::Layout::Indented);
  } catch (const json::EncodeError& e) {
    return fail(e.what());
  }
  // Set aside only once encoding has succeeded, so a failed encode leaves the damaged file where
  // it was.
  if (damaged) setAside();
  if (fileLock.held()) storage::removeLeftoverTemporaries(path_);
  if (auto r = storage::writeFileAtomically(path_, content); !r) return Error{r.error()};
  return entry;
}

}  // namespace cp
