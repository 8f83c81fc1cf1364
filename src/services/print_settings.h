#pragma once
// The print settings kept on this computer for the next start: how far the
// printer's output is moved on the sheet to meet pre-printed stock. A small
// file in the data folder, written atomically; one that cannot be read is set
// aside before the next save, as the template store does.

#include <mutex>
#include <string>
#include <tuple>

#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"

namespace cp {

struct PrintSettings {
  double offsetX = 0;  // mm, to the right
  double offsetY = 0;  // mm, downwards
};

constexpr auto jsonFields(json::Tag<PrintSettings>) {
  return std::tuple{json::field("offsetX", &PrintSettings::offsetX), json::field("offsetY", &PrintSettings::offsetY)};
}

class PrintSettingsStore {
 public:
  static constexpr double kMaxOffsetMm = 20;

  // path: print-settings.json, or empty when the data directory is unknown
  // (the settings then last until the program ends). Reads the file now.
  PrintSettingsStore(std::string path, const Clock& clock);

  static std::string filePath(const std::string& dataDir);

  PrintSettings get();
  // Offsets outside −20..20 mm (or not numbers) are refused; others are
  // rounded to 0.1 mm. Gives what was stored.
  Result<PrintSettings> save(PrintSettings settings);

 private:
  void load();

  std::string path_;
  const Clock& clock_;
  std::mutex mu_;
  PrintSettings current_;
  bool damaged_ = false;
};

}  // namespace cp
