#pragma once
// Certificate numbers: a record gets its number the first time it is printed
// or exported and keeps it for good, in every later run and after a restart.
// Kept in certificate-numbers.json in the data folder, by template id, then
// the workbook's file name, then the record's identity (its key cell). A
// number once given is never given again: the sequence only goes forward, a
// cancelled run's numbers stay with their records, and a record deleted from
// the list leaves its number behind. Several copies of the program may print
// at once: every assignment reads, extends and writes the file under the
// store's file lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"
#include "services/ports/file_dialogs.h"
#include "xlsx/xlsx_writer.h"

namespace cp {

// How a template's numbers look. "sequence": prefix, then the pattern with
// {年} for the year of the assignment and {序号} for the sequence padded with
// zeros to `digits` ("VR" + "{年}-{序号}" + 6 → VR2026-000123). "random": prefix,
// then `length` letters and digits with no look-alikes (no 0, O, 1, I, L),
// never the same twice within the template.
struct NumberingRule {
  std::string mode;  // "sequence" (also when empty) or "random"
  std::string prefix;
  std::string pattern;      // sequence only; empty: "{年}-{序号}"
  std::int64_t digits = 0;  // sequence only; 0: 6
  std::int64_t length = 0;  // random only; 0: 8
};

constexpr auto jsonFields(json::Tag<NumberingRule>) {
  using R = NumberingRule;
  return std::tuple{json::field("mode", &R::mode), json::field("prefix", &R::prefix),
                    json::field("pattern", &R::pattern), json::field("digits", &R::digits),
                    json::field("length", &R::length)};
}

// The records of one workbook of one template, in the order the page lists
// them; `rule` is read by the assignment only.
struct NumberRequest {
  std::string templateId;
  std::string fileName;
  std::vector<std::string> keys;
  NumberingRule rule;
};

constexpr auto jsonFields(json::Tag<NumberRequest>) {
  using R = NumberRequest;
  return std::tuple{json::field("templateId", &R::templateId), json::field("fileName", &R::fileName),
                    json::field("keys", &R::keys), json::field("rule", &R::rule)};
}

// One record's number as the file keeps it.
struct NumberAssignment {
  std::string number;
  std::int64_t sequence = 0;  // the order of assignment within the template, from 1
  std::int64_t time = 0;      // Unix seconds
};

constexpr auto jsonFields(json::Tag<NumberAssignment>) {
  using R = NumberAssignment;
  return std::tuple{json::field("number", &R::number), json::field("sequence", &R::sequence),
                    json::field("time", &R::time)};
}

struct TemplateNumbers {
  std::int64_t lastSequence = 0;
  // workbook file name → record identity → its number
  std::map<std::string, std::map<std::string, NumberAssignment>> workbooks;
};

constexpr auto jsonFields(json::Tag<TemplateNumbers>) {
  using R = TemplateNumbers;
  return std::tuple{json::field("lastSequence", &R::lastSequence), json::field("workbooks", &R::workbooks)};
}

struct NumberFile {
  // Every template's sequence starts above this: set when a damaged file was
  // put aside, to the highest sequence that could still be read from it.
  std::int64_t sequenceFloor = 0;
  std::map<std::string, TemplateNumbers> templates;
};

constexpr auto jsonFields(json::Tag<NumberFile>) {
  using R = NumberFile;
  return std::tuple{json::optionalField("sequenceFloor", &R::sequenceFloor), json::field("templates", &R::templates)};
}

class CertificateNumberStore {
 public:
  static constexpr size_t kMaxKeys = 100000;

  // path: certificate-numbers.json, or empty when the data folder is unknown
  // (assigning then fails: a number that could not be kept must not be printed).
  CertificateNumberStore(std::string path, const Clock& clock);

  static std::string filePath(const std::string& dataDir);

  // The records' numbers, in the order of the keys: those already numbered
  // keep theirs, the others get the next ones in that order. A key listed
  // twice is one record. Written to the file before it returns.
  Result<std::vector<std::string>> AssignCertificateNumbers(const NumberRequest& request);
  // The records' numbers without giving any: "" for a record not numbered yet.
  Result<std::vector<std::string>> LookUpCertificateNumbers(const NumberRequest& request);

 private:
  // The file as it is now; a file that cannot be read is noted as damaged
  // (with the highest sequence found in its text), so that the next write
  // sets it aside and carries on above that.
  NumberFile load(bool& damaged, std::int64_t& salvagedSequence);

  std::string path_;
  const Clock& clock_;
  std::mutex mu_;
};

// 验证清单: the numbers given, with the columns of their records the
// operator chose, as a workbook the organiser can publish for checking
// certificates. The page sends the rows; this asks where to save them.
class VerificationListExport {
 public:
  explicit VerificationListExport(ports::FileDialogs& dialogs) : dialogs_(dialogs) {}

  // rows: the headings first. The save dialog, then the workbook; gives the
  // file's path, or "" when the dialog was cancelled.
  Result<std::string> ExportVerificationList(const std::string& defaultName, const xlsx::Rows& rows);

 private:
  ports::FileDialogs& dialogs_;
};

}  // namespace cp
