#pragma once
// What the operator chose for a template's imports, kept for the next one:
// the header row, the sheet, a text file's encoding and delimiter when set by
// hand, and the columns matched by hand (by header name). The next import of
// the same kind of file applies them, so that it needs no clicks. One small
// file in the data folder (import-choices.json), written atomically; one that
// cannot be read is set aside at the next save.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"

namespace cp {

struct ImportChoices {
  std::string kind;  // the file they were made for: "workbook" or "text"
  std::int64_t headerRow = 0;
  std::string sheet;
  std::string encoding;
  std::string delimiter;
  // Field id → the header of the column matched by hand; empty text: left
  // unmatched by hand.
  std::map<std::string, std::string> columns;
  std::int64_t savedAt = 0;  // Unix seconds, set by the host
};

constexpr auto jsonFields(json::Tag<ImportChoices>) {
  using C = ImportChoices;
  return std::tuple{json::field("kind", &C::kind),
                    json::optionalField("headerRow", &C::headerRow),
                    json::optionalField("sheet", &C::sheet),
                    json::optionalField("encoding", &C::encoding),
                    json::optionalField("delimiter", &C::delimiter),
                    json::optionalField("columns", &C::columns),
                    json::optionalField("savedAt", &C::savedAt)};
}

class ImportChoicesStore {
 public:
  // The templates whose choices are kept; the longest unused go first.
  static constexpr size_t kMaxTemplates = 500;

  // path: import-choices.json, or empty when the data folder is unknown
  // (choices then last until the program ends).
  ImportChoicesStore(std::string path, const Clock& clock);

  static std::string filePath(const std::string& dataDir);

  // The template's choices; none kept (or a damaged file): an empty record.
  Result<ImportChoices> GetImportChoices(const std::string& templateId);
  // Replaces the template's choices; gives them as kept.
  Result<ImportChoices> SaveImportChoices(const std::string& templateId, const ImportChoices& choices);

 private:
  std::map<std::string, ImportChoices> load(bool& damaged);

  std::string path_;
  const Clock& clock_;
  std::mutex mu_;
  std::map<std::string, ImportChoices> memory_;  // when there is no file
};

}  // namespace cp
