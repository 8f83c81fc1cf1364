#pragma once
// The print settings kept on this computer for the next start: how each
// printer's output is moved and stretched on the sheet to meet pre-printed
// stock (a calibration profile per printer, by the name the system's print
// dialog gives it, and a default one for any other printer), and which
// printer each template went to last. A small file in the data folder,
// written atomically; one that cannot be read is set aside before the next
// save, as the template store does. The default profile's offset stays where
// the first version of the file had it (offsetX, offsetY), so that an older
// program still reads it.

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"

namespace cp {

struct CalibrationProfile {
  std::string printer;  // empty: the default profile
  double offsetX = 0;   // mm, to the right
  double offsetY = 0;   // mm, downwards
  double scaleX = 100;  // %, about the sheet's top left corner
  double scaleY = 100;
};

constexpr auto jsonFields(json::Tag<CalibrationProfile>) {
  using P = CalibrationProfile;
  return std::tuple{json::field("printer", &P::printer), json::field("offsetX", &P::offsetX),
                    json::field("offsetY", &P::offsetY), json::field("scaleX", &P::scaleX),
                    json::field("scaleY", &P::scaleY)};
}

// The printer a template's last run went to.
struct LastPrinter {
  std::string templateId;
  std::string printer;
};

constexpr auto jsonFields(json::Tag<LastPrinter>) {
  return std::tuple{json::field("templateId", &LastPrinter::templateId), json::field("printer", &LastPrinter::printer)};
}

// What the page reads. The first four members are the default profile (what
// the page saves with SavePrintSettings; the lists stay as stored).
struct PrintSettings {
  double offsetX = 0;
  double offsetY = 0;
  double scaleX = 100;
  double scaleY = 100;
  std::vector<CalibrationProfile> profiles;  // one per printer, by name
  std::vector<LastPrinter> lastPrinters;

  CalibrationProfile defaultProfile() const { return {"", offsetX, offsetY, scaleX, scaleY}; }
  // The printer's own profile, or the default one (named "") for a printer
  // that has none.
  CalibrationProfile profileFor(const std::string& printer) const;
  // The printer the template went to last; empty when none is known.
  std::string lastPrinterOf(const std::string& templateId) const;
};

constexpr auto jsonFields(json::Tag<PrintSettings>) {
  using S = PrintSettings;
  return std::tuple{json::field("offsetX", &S::offsetX),   json::field("offsetY", &S::offsetY),
                    json::field("scaleX", &S::scaleX),     json::field("scaleY", &S::scaleY),
                    json::field("profiles", &S::profiles), json::field("lastPrinters", &S::lastPrinters)};
}

class PrintSettingsStore {
 public:
  static constexpr double kMaxOffsetMm = 20;
  static constexpr double kMinScale = 98;
  static constexpr double kMaxScale = 102;
  // Templates whose last printer is kept: the oldest go first.
  static constexpr size_t kMaxLastPrinters = 200;

  // path: print-settings.json, or empty when the data directory is unknown
  // (the settings then last until the program ends). Reads the file now.
  PrintSettingsStore(std::string path, const Clock& clock);

  static std::string filePath(const std::string& dataDir);

  PrintSettings get();
  // The default profile: offsets outside −20..20 mm, scales outside
  // 98..102 % (or not numbers) are refused; others are rounded to 0.1 mm and
  // 0.1 %. The printers' profiles and last printers stay as they are. Gives
  // everything as stored.
  Result<PrintSettings> save(const PrintSettings& settings);
  // One printer's profile, added or replaced (the default one for an empty
  // name), checked and rounded as save() does.
  Result<PrintSettings> saveProfile(const CalibrationProfile& profile);
  // The printer's own profile goes; it prints with the default one after.
  Result<PrintSettings> removeProfile(const std::string& printer);
  // Notes the printer a template went to.
  Result<PrintSettings> rememberPrinter(const std::string& templateId, const std::string& printer);

 private:
  void load();
  template <class Change>
  Result<PrintSettings> update(Change change);

  std::string path_;
  const Clock& clock_;
  std::mutex mu_;
  PrintSettings current_;
  bool damaged_ = false;
};

}  // namespace cp
