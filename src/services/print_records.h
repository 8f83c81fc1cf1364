#pragma once
// The print record: one entry per print or PDF job, so that the operator can
// see what went out and reprint a job's records after a jam. Kept in
// print-records.json in the data folder, newest first, the last 1,000 jobs.

#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"

namespace cp {

struct PrintRecord {
  std::int64_t time = 0;  // Unix seconds, set by the host
  std::string templateName;
  std::string fileName;    // the workbook's
  std::string records;     // the records that went out, as list text: "12, 15-17, 203"
  std::int64_t count = 0;  // certificates that went out
  std::string result;      // "printed", "exported", "cancelled" or "failed"
  // The records of a run that stopped early which did not go out, as list
  // text; empty when all did. Files written before it was kept have none
  // (their records are the whole run's), and older programs pass it over.
  std::string remaining;
  std::string error;  // why a failed job failed, as the page said it; empty otherwise
  // The calibration profile the sheets were made with: the printer's name,
  // or "默认" for the default one; empty for a PDF and for older entries.
  std::string profile;
};

constexpr auto jsonFields(json::Tag<PrintRecord>) {
  using R = PrintRecord;
  return std::tuple{json::field("time", &R::time),
                    json::field("templateName", &R::templateName),
                    json::field("fileName", &R::fileName),
                    json::field("records", &R::records),
                    json::field("count", &R::count),
                    json::field("result", &R::result),
                    json::optionalField("remaining", &R::remaining),
                    json::optionalField("error", &R::error),
                    json::optionalField("profile", &R::profile)};
}

class PrintRecordStore {
 public:
  static constexpr size_t kMaxJobs = 1000;

  // path: print-records.json, or empty when the data folder is unknown.
  PrintRecordStore(std::string path, const Clock& clock);

  // Newest first; none when there is no file yet.
  Result<std::vector<PrintRecord>> ListPrintRecords();
  // Adds a job at the top, stamped with the current time, and drops the
  // oldest beyond kMaxJobs. Returns the entry as kept.
  Result<PrintRecord> AddPrintRecord(const PrintRecord& record);

  static std::string recordsFilePath(const std::string& dataDir);

 private:
  // The file's entries; a file that cannot be read is noted as damaged, so
  // that the next write sets it aside instead of replacing it.
  std::vector<PrintRecord> load(bool& damaged);
  void setAside();

  std::string path_;
  const Clock& clock_;
  std::mutex mu_;
};

}  // namespace cp
