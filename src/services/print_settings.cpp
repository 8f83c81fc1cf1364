/*
 * Reads and writes print-settings.json for PrintSettingsStore and answers the lookups
 * PrintSettings offers. Reads take the mutex and the file lock and reload the file, so a save by
 * another copy of the program is seen. Changes go through update: it applies the change to a fresh
 * copy, sets a damaged file aside, writes the whole file atomically and only then adopts the
 * result. Input from the page passes through checked, which refuses values out of range and rounds
 * the rest. Values read from the file pass through clamped, which pulls them back into range.
 */
#include "services/print_settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/file_error.h"
#include "core/storage.h"
#include "core/store_lock.h"
#include "core/utf8_path.h"

namespace cp {

namespace {

// The file as written: what the first version had (the default offset) comes
// first and alone while nothing else was set, so that such a file reads as it
// always did. A scale of 100 % is left out (0 here).
struct StoredSettings {
  double offsetX = 0;
  double offsetY = 0;
  // A 0 scale here stands for 100 %; fromFile turns it back.
  double scaleX = 0;
  double scaleY = 0;
  std::vector<CalibrationProfile> profiles;
  std::vector<LastPrinter> lastPrinters;
};

constexpr auto jsonFields(json::Tag<StoredSettings>) {
  using S = StoredSettings;
  return std::tuple{
      json::field("offsetX", &S::offsetX),           json::field("offsetY", &S::offsetY),
      json::optionalField("scaleX", &S::scaleX),     json::optionalField("scaleY", &S::scaleY),
      json::optionalField("profiles", &S::profiles), json::optionalField("lastPrinters", &S::lastPrinters)};
}

// Rounds to 0.1: 1.26 becomes 1.3, and -0.04 becomes -0, which is written as 0.
double tenths(double v) {
  double r = std::round(v * 10) / 10;
  return r == 0 ? 0 : r;  // no "-0" in the file
}

bool offsetInRange(double mm) { return std::isfinite(mm) && std::abs(mm) <= PrintSettingsStore::kMaxOffsetMm; }

bool scaleInRange(double percent) {
  // The 1e-9 margin lets a value like 97.9999999999 pass; tenths then makes it 98.0.
  return std::isfinite(percent) && percent >= PrintSettingsStore::kMinScale - 1e-9 &&
         percent <= PrintSettingsStore::kMaxScale + 1e-9;
}

// A value edited by hand beyond the range is brought back into it.
CalibrationProfile clamped(CalibrationProfile p) {
  auto offset = [](double mm) {
    return tenths(std::clamp(mm, -PrintSettingsStore::kMaxOffsetMm, PrintSettingsStore::kMaxOffsetMm));
  };
  auto scale = [](double percent) {
    // 0 is what the file holds for 100 %, so it maps back to 100. Otherwise 105 becomes 102 and
    // 97.5 becomes 98.
    if (!std::isfinite(percent) || percent == 0) return 100.0;
    return tenths(std::clamp(percent, PrintSettingsStore::kMinScale, PrintSettingsStore::kMaxScale));
  };
  return {std::move(p.printer), offset(p.offsetX), offset(p.offsetY), scale(p.scaleX), scale(p.scaleY)};
}

Result<CalibrationProfile> checked(const CalibrationProfile& p) {
  if (!offsetInRange(p.offsetX) || !offsetInRange(p.offsetY)) return fail("打印偏移须在 −20 到 20 毫米之间");
  if (!scaleInRange(p.scaleX) || !scaleInRange(p.scaleY)) return fail("打印缩放须在 98.0% 到 102.0% 之间");
  // The printer name is kept exactly as given; only the numbers are rounded.
  return CalibrationProfile{p.printer, tenths(p.offsetX), tenths(p.offsetY), tenths(p.scaleX), tenths(p.scaleY)};
}

PrintSettings fromFile(StoredSettings s) {
  PrintSettings out;
  // The default profile is clamped like any other, so an absent scale (0) reads as 100.
  CalibrationProfile d = clamped({"", s.offsetX, s.offsetY, s.scaleX, s.scaleY});
  out.offsetX = d.offsetX;
  out.offsetY = d.offsetY;
  out.scaleX = d.scaleX;
  out.scaleY = d.scaleY;
  for (CalibrationProfile& p : s.profiles) {
    // A printer's profile needs its printer, and one profile per printer counts.
    if (p.printer.empty()) continue;
    auto same = [&](const CalibrationProfile& q) { return q.printer == p.printer; };
    // The first profile for a name wins. A second "P1" entry later in the file is dropped, not
    // merged.
    if (std::any_of(out.profiles.begin(), out.profiles.end(), same)) continue;
    out.profiles.push_back(clamped(std::move(p)));
  }
  for (LastPrinter& l : s.lastPrinters) {
    // Entries missing either name are dropped; order and count are kept as stored.
    if (!l.templateId.empty() && !l.printer.empty()) out.lastPrinters.push_back(std::move(l));
  }
  return out;
}

StoredSettings toFile(const PrintSettings& s) {
  // Only an exact 100 is written as 0. Printers' profiles are written with their scales as they
  // are.
  auto stored = [](double percent) { return percent == 100 ? 0 : percent; };
  return StoredSettings{s.offsetX, s.offsetY, stored(s.scaleX), stored(s.scaleY), s.profiles, s.lastPrinters};
}

}  // namespace

CalibrationProfile PrintSettings::profileFor(const std::string& printer) const {
  if (!printer.empty()) {
    for (const CalibrationProfile& p : profiles) {
      if (p.printer == printer) return p;
    }
  }
  // An empty name and an unknown printer both get the default profile.
  return defaultProfile();
}

std::string PrintSettings::lastPrinterOf(const std::string& templateId) const {
  for (const LastPrinter& l : lastPrinters) {
    // rememberPrinter keeps one entry per template, so the first match is the only one.
    if (l.templateId == templateId) return l.printer;
  }
  return "";
}

PrintSettingsStore::PrintSettingsStore(std::string path, const Clock& clock) : path_(std::move(path)), clock_(clock) {
  std::lock_guard lock(mu_);
  StoreFileLock fileLock(path_, false);
  load();
}

std::string PrintSettingsStore::filePath(const std::string& dataDir) {
  if (dataDir.empty()) return "";
  return storage::fromPath(storage::toPath(dataDir) / "print-settings.json");
}

// Another copy of the program may have saved since the last read, or put a
// good file in place of a damaged one: what is on disk now counts.
void PrintSettingsStore::load() {
  // With no file, current_ is left alone, so memory-only settings survive each reload.
  if (path_.empty()) return;
  damaged_ = false;
  std::error_code ec;
  // A path whose status cannot be read counts as missing, not as damaged.
  if (!std::filesystem::exists(std::filesystem::symlink_status(storage::toPath(path_), ec))) {
    current_ = PrintSettings{};  // first run, or removed by hand
    return;
  }
  auto content = storage::readFile(path_);
  // A read error and a decode error both mark the file damaged.
  auto parsed = content ? json::decode<StoredSettings>(*content) : Result<StoredSettings>(fail(content.error()));
  if (!parsed) {
    damaged_ = true;
    current_ = PrintSettings{};
    return;
  }
  current_ = fromFile(std::move(*parsed));
}

PrintSettings PrintSettingsStore::get() {
  std::lock_guard lock(mu_);
  StoreFileLock fileLock(path_, false);
  load();
  return current_;
}

// Reads the file afresh under its lock, applies change to what it holds and
// writes the result back.
template <class Change>
Result<PrintSettings> PrintSettingsStore::update(Change change) {
  std::lock_guard lock(mu_);
  if (path_.empty()) {
    // The change is applied in memory, but the error tells the page that nothing reached a file.
    change(current_);
    return fail("无法确定存储目录");
  }
  std::string dir = storage::fromPath(storage::toPath(path_).parent_path());
  auto cannotSave = [&dir](const std::string& error) {
    // An unwritable data folder gets its own message rather than the raw error.
    if (!storage::canCreateFilesIn(dir)) return fail(storage::unwritableDataFolder("打印设置", dir));
    return fail("无法保存打印设置：" + error);
  };
  if (auto r = storage::makeDirectories(dir); !r) return cannotSave(r.error());
  StoreFileLock fileLock(path_, true);
  // Reloaded under the write lock, so the change applies to what is on disk now, not to an older
  // read.
  load();
  PrintSettings next = current_;
  change(next);
  if (fileLock.held()) storage::removeLeftoverTemporaries(path_);
  if (damaged_) {
    (void)storage::setAside(path_, clock_.nowUnixSeconds());
    damaged_ = false;
  }
  if (auto r = storage::writeFileAtomically(path_, json::encode(toFile(next), json::Layout::Indented)); !r)
    return cannotSave(r.error());
  // current_ moves only after a successful write; a failed one leaves the reloaded settings in
  // place.
  current_ = std::move(next);
  return current_;
}

Result<PrintSettings> PrintSettingsStore::save(const PrintSettings& settings) {
  Result<CalibrationProfile> p = checked(settings.defaultProfile());
  // Checked before update, so a refused value takes no lock and touches no file.
  if (!p) return fail(p.error());
  return update([&](PrintSettings& s) {
    s.offsetX = p->offsetX;
    s.offsetY = p->offsetY;
    s.scaleX = p->scaleX;
    s.scaleY = p->scaleY;
  });
}

Result<PrintSettings> PrintSettingsStore::saveProfile(const CalibrationProfile& profile) {
  Result<CalibrationProfile> p = checked(profile);
  if (!p) return fail(p.error());
  // An empty name goes through save, so the default profile never appears in the profiles list.
  if (p->printer.empty()) {
    PrintSettings d;
    d.offsetX = p->offsetX;
    d.offsetY = p->offsetY;
    d.scaleX = p->scaleX;
    d.scaleY = p->scaleY;
    return save(d);
  }
  return update([&](PrintSettings& s) {
    auto same = [&](const CalibrationProfile& q) { return q.printer == p->printer; };
    if (auto it = std::find_if(s.profiles.begin(), s.profiles.end(), same); it != s.profiles.end()) {
      *it = *p;
    } else {
      s.profiles.push_back(*p);
    }
  });
}

Result<PrintSettings> PrintSettingsStore::removeProfile(const std::string& printer) {
  if (printer.empty()) return fail("默认校准不能删除");
  return update([&](PrintSettings& s) {
    std::erase_if(s.profiles, [&](const CalibrationProfile& q) { return q.printer == printer; });
  });
}

Result<PrintSettings> PrintSettingsStore::rememberPrinter(const std::string& templateId, const std::string& printer) {
  // Nothing is noted; the settings are simply returned as they are now.
  if (templateId.empty() || printer.empty()) return get();
  {
    std::lock_guard lock(mu_);
    if (!path_.empty()) {
      StoreFileLock fileLock(path_, false);
      load();
    }
    // A write is skipped only when the template already has this printer at the front. The same
    // printer further back is rewritten to the front, so it is not the first to be dropped.
    if (current_.lastPrinterOf(templateId) == printer && !current_.lastPrinters.empty() &&
        current_.lastPrinters.front().templateId == templateId)
      return current_;  // nothing new to write
  }
  return update([&](PrintSettings& s) {
    // The latest first, so the oldest go when there are too many.
    std::erase_if(s.lastPrinters, [&](const LastPrinter& l) { return l.templateId == templateId; });
    s.lastPrinters.insert(s.lastPrinters.begin(), LastPrinter{templateId, printer});
    // Noting a 201st template drops the template used longest ago.
    if (s.lastPrinters.size() > kMaxLastPrinters) s.lastPrinters.resize(kMaxLastPrinters);
  });
}

}  // namespace cp
