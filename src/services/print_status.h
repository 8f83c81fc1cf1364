#pragma once
// What became of each record's sheet, so that counted stock is never printed
// twice nor forgotten: per template and workbook, each record (by the
// identity the page gives it) is printed (sent), confirmed by the operator or
// void (its sheet spoiled); a record with no entry has not been printed. With
// each entry goes a fingerprint of the record's values, so that a corrected
// workbook imported again shows which records changed since they went out.
//
// Beside that, the progress of each unfinished run (its records and how many
// sheets had gone out), so that a run cut short by closing the program or by
// a crash can be offered again. Both live in print-status.json in the data
// folder, changed under the store lock so that two copies of the program on
// one folder lose nothing of each other's.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"

namespace cp {

struct RecordStatus {
  std::string key;          // the record's identity in its workbook
  std::string fingerprint;  // of the record's values when the status was set
  std::string status;       // "printed", "confirmed" or "void"; "unprinted" only in a change
};

constexpr auto jsonFields(json::Tag<RecordStatus>) {
  using R = RecordStatus;
  return std::tuple{json::field("key", &R::key), json::field("fingerprint", &R::fingerprint),
                    json::field("status", &R::status)};
}

struct RunProgress {
  std::string templateId;
  std::string templateName;
  std::string fileName;  // the workbook's
  std::string records;   // the run's records as list text: "1-5000"
  std::int64_t total = 0;
  std::int64_t sent = 0;  // sheets of the run that went out (and were not put back)
  std::int64_t time = 0;  // Unix seconds of the last change, set by the host
};

constexpr auto jsonFields(json::Tag<RunProgress>) {
  using R = RunProgress;
  return std::tuple{json::field("templateId", &R::templateId),
                    json::field("templateName", &R::templateName),
                    json::field("fileName", &R::fileName),
                    json::field("records", &R::records),
                    json::field("total", &R::total),
                    json::field("sent", &R::sent),
                    json::field("time", &R::time)};
}

// One workbook's statuses under one template.
struct StatusBook {
  std::string templateId;
  std::string fileName;
  std::int64_t time = 0;  // last change: the oldest books go first when there are too many
  std::vector<RecordStatus> records;
};

constexpr auto jsonFields(json::Tag<StatusBook>) {
  using B = StatusBook;
  return std::tuple{json::field("templateId", &B::templateId), json::field("fileName", &B::fileName),
                    json::field("time", &B::time), json::field("records", &B::records)};
}

struct PrintStatusFile {
  std::vector<StatusBook> books;
  std::vector<RunProgress> runs;
};

constexpr auto jsonFields(json::Tag<PrintStatusFile>) {
  return std::tuple{json::field("books", &PrintStatusFile::books), json::field("runs", &PrintStatusFile::runs)};
}

class PrintStatusStore {
 public:
  // Far more than an event's workbooks under its templates; the least
  // recently changed go first beyond these.
  static constexpr size_t kMaxBooks = 500;
  static constexpr size_t kMaxRuns = 100;

  // path: print-status.json, or empty when the data folder is unknown.
  PrintStatusStore(std::string path, const Clock& clock);

  static std::string filePath(const std::string& dataDir);

  // The workbook's records that have a status, in the order they were first
  // given one; none when nothing was printed from it.
  Result<std::vector<RecordStatus>> GetRecordStatuses(const std::string& templateId, const std::string& fileName);
  // Sets the status (and fingerprint) of each record given; "unprinted"
  // removes the record's entry. Other records keep theirs, whoever set them.
  Result<void> SetRecordStatuses(const std::string& templateId, const std::string& fileName,
                                 const std::vector<RecordStatus>& changes);

  // The unfinished run of that template and workbook, if any.
  Result<std::optional<RunProgress>> GetRunProgress(const std::string& templateId, const std::string& fileName);
  // Keeps the run's progress in place of any earlier one of the same template
  // and workbook; stamped with the current time.
  Result<void> SaveRunProgress(const RunProgress& progress);
  // The run is over (finished, or the operator let it go).
  Result<void> ClearRunProgress(const std::string& templateId, const std::string& fileName);

 private:
  PrintStatusFile load(bool& damaged);
  // Reads, changes and writes the file under both locks; edit says whether
  // it changed anything worth writing.
  template <class F>
  Result<void> change(F&& edit);

  std::string path_;
  const Clock& clock_;
  std::mutex mu_;
};

}  // namespace cp
