// The calibration profiles kept for the next start: print-settings.json in the data folder.
#include "services/print_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/storage.h"
#include "fake_desktop.h"
#include "named_pipe.h"
#include "services/print_service.h"

using namespace cp;

namespace {
// Settings with an offset and nothing else (no profiles, no printers noted).
PrintSettings offsets(double x, double y) {
  PrintSettings s;
  s.offsetX = x;
  s.offsetY = y;
  return s;
}
}  // namespace
namespace fs = std::filesystem;

namespace {

class FixedClock : public Clock {
 public:
  std::int64_t nowUnixNanos() const override { return 1'700'000'000'000'000'000; }
};

class PrintSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/settings-test-XXXXXX";
    root_ = ::mkdtemp(pattern);
    dataDir_ = root_ + "/data";
    path_ = PrintSettingsStore::filePath(dataDir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void writeFile(const std::string& content) {
    fs::create_directories(dataDir_);
    std::ofstream(path_, std::ios::binary) << content;
  }
  std::vector<std::string> folder() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dataDir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string root_, dataDir_, path_;
  FixedClock clock_;
};

// The file as the first version of the program read it.
struct FirstVersion {
  double offsetX = 0, offsetY = 0;
};
constexpr auto jsonFields(json::Tag<FirstVersion>) {
  return std::tuple{json::field("offsetX", &FirstVersion::offsetX), json::field("offsetY", &FirstVersion::offsetY)};
}

}  // namespace

TEST_F(PrintSettingsFile, SavedForTheNextStart) {
  {
    PrintSettingsStore store(path_, clock_);
    EXPECT_EQ(store.get().offsetX, 0);
    EXPECT_FALSE(fs::exists(dataDir_)) << "reading creates nothing";
    auto saved = store.save(offsets(1.5, -0.8));
    ASSERT_TRUE(saved) << saved.error();
  }
  EXPECT_EQ(storage::readFile(path_).value(), "{\n  \"offsetX\": 1.5,\n  \"offsetY\": -0.8\n}");
  EXPECT_EQ(folder(), (std::vector<std::string>{"print-settings.json", "print-settings.json.lock"}))
      << "no temporary file is left";
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  PrintSettingsStore next(path_, clock_);
  EXPECT_EQ(next.get().offsetX, 1.5);
  EXPECT_EQ(next.get().offsetY, -0.8);
}

TEST_F(PrintSettingsFile, OffsetsBeyondTwentyMillimetresAreRefused) {
  PrintSettingsStore store(path_, clock_);
  ASSERT_TRUE(store.save(offsets(2, 3)));
  struct Case {
    double x, y;
    bool ok;
    double storedX, storedY;
  };
  for (const Case& c : {
           Case{20, -20, true, 20, -20},
           Case{1.26, -0.04, true, 1.3, 0},  // tenths of a millimetre; no "-0"
           Case{-19.96, 0.05, true, -20, 0.1},
           Case{20.1, 0, false, 0, 0},
           Case{0, -25, false, 0, 0},
           Case{NAN, 0, false, 0, 0},
           Case{0, INFINITY, false, 0, 0},
       }) {
    PrintSettings before = store.get();
    auto r = store.save(offsets(c.x, c.y));
    ASSERT_EQ(bool(r), c.ok) << c.x << ", " << c.y;
    if (c.ok) {
      EXPECT_EQ(r->offsetX, c.storedX);
      EXPECT_EQ(r->offsetY, c.storedY);
    } else {
      EXPECT_EQ(r.error(), "打印偏移须在 −20 到 20 毫米之间");
      EXPECT_EQ(store.get().offsetX, before.offsetX) << "a refused value changes nothing";
    }
  }
  EXPECT_EQ(storage::readFile(path_).value(), "{\n  \"offsetX\": -20,\n  \"offsetY\": 0.1\n}");
}

TEST_F(PrintSettingsFile, AFileEditedByHandIsBroughtIntoRange) {
  writeFile(R"({"offsetX": 55, "OffsetY": -3.14159, "note": "kept aside"})");
  PrintSettingsStore store(path_, clock_);
  EXPECT_EQ(store.get().offsetX, 20);
  EXPECT_EQ(store.get().offsetY, -3.1);
}

TEST_F(PrintSettingsFile, ADamagedFileIsSetAsideBeforeTheNextSave) {
  for (const std::string damaged : {"{\"offsetX\": ", "{\"offsetX\": \"1\"}", "\xEF\xBB\xBF{}"}) {
    fs::remove_all(dataDir_);
    writeFile(damaged);
    PrintSettingsStore store(path_, clock_);
    EXPECT_EQ(store.get().offsetX, 0);
    EXPECT_EQ(folder().size(), 1u) << "reading alone moves nothing";
    ASSERT_TRUE(store.save(offsets(0.5, 0)));
    auto names = folder();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "print-settings.json");
    EXPECT_TRUE(names[1].starts_with("print-settings.json.damaged-")) << names[1];
    EXPECT_EQ(names[2], "print-settings.json.lock");
    EXPECT_EQ(storage::readFile(dataDir_ + "/" + names[1]).value(), damaged);
    EXPECT_EQ(PrintSettingsStore(path_, clock_).get().offsetX, 0.5);
  }
}

// Two copies of the program on one data folder: each reads the file afresh,
// under the file's lock, before giving the offset for a run and before a save.
TEST_F(PrintSettingsFile, TwoCopiesOfTheProgramShareOneOffset) {
  PrintSettingsStore first(path_, clock_);
  PrintSettingsStore second(path_, clock_);
  ASSERT_TRUE(first.save(offsets(1, 2)));
  EXPECT_EQ(second.get().offsetX, 1) << "the second copy prints with what the file says";
  ASSERT_TRUE(second.save(offsets(-1, 0)));
  EXPECT_EQ(first.get().offsetX, -1);

  // Damaged when both started; the first saves a good file; the second's save
  // must not take that for the damaged one.
  fs::remove_all(dataDir_);
  writeFile("{\"offsetX\": ");
  PrintSettingsStore a(path_, clock_);
  PrintSettingsStore b(path_, clock_);
  ASSERT_TRUE(a.save(offsets(3, 0)));
  EXPECT_EQ(b.get().offsetX, 3);
  ASSERT_TRUE(b.save(offsets(3, 4)));
  size_t aside = 0;
  for (const std::string& n : folder()) aside += n.starts_with("print-settings.json.damaged-");
  EXPECT_EQ(aside, 1u) << "only the damaged file was set aside";
}

TEST_F(PrintSettingsFile, APipeInPlaceOfTheFileIsNeverWaitedOn) {
  fs::create_directories(dataDir_);
  test::makeNamedPipe(path_);
  auto offset = test::answersWithoutWaiting(path_, [&] { return PrintSettingsStore(path_, clock_).get().offsetX; });
  ASSERT_TRUE(offset);
  EXPECT_EQ(*offset, 0);
}

TEST_F(PrintSettingsFile, TheNextSaveRemovesWhatKilledSavesLeft) {
  fs::create_directories(dataDir_);
  for (const char* n : {".print-settings.json.tmp-4242-1234567", ".print-settings.json.tmp-17-99"})
    std::ofstream(dataDir_ + "/" + n) << "{";
  std::ofstream(dataDir_ + "/.config.json.tmp-4242-1") << "{";
  PrintSettingsStore store(path_, clock_);
  ASSERT_TRUE(store.save(offsets(1, 1)));
  EXPECT_EQ(folder(),
            (std::vector<std::string>{".config.json.tmp-4242-1", "print-settings.json", "print-settings.json.lock"}));
}

// A profile per printer beside the first version's offset, which stays where
// an older program reads it; a file of that version loads as the default profile.
TEST_F(PrintSettingsFile, ProfilesPerPrinterBesideTheDefaultOffset) {
  writeFile(R"({"offsetX": 1.5, "offsetY": -0.8})");
  PrintSettingsStore store(path_, clock_);
  EXPECT_EQ(store.get().defaultProfile().offsetX, 1.5);
  EXPECT_EQ(store.get().defaultProfile().scaleX, 100);

  auto saved = store.saveProfile({"HP LaserJet 400 (办公室)", 1.26, -0.04, 100.44, 99.56});
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_TRUE(store.saveProfile({"Canon", 0, 2, 98, 102}));
  ASSERT_TRUE(store.saveProfile({"HP LaserJet 400 (办公室)", 1.3, 0, 100.4, 99.6})) << "replaced, not added";
  const std::string file = storage::readFile(path_).value();
  EXPECT_TRUE(file.starts_with("{\n  \"offsetX\": 1.5,\n  \"offsetY\": -0.8,\n  \"profiles\": [")) << file;
  EXPECT_EQ(file.find("scaleX\": 100,"), std::string::npos) << "the default scale is not written" << file;

  // What an older program reads of it: the default offset, nothing else.
  auto old = json::decode<FirstVersion>(file);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->offsetX, 1.5);
  EXPECT_EQ(old->offsetY, -0.8);

  PrintSettings next = PrintSettingsStore(path_, clock_).get();
  ASSERT_EQ(next.profiles.size(), 2u);
  EXPECT_EQ(next.profiles[0].printer, "HP LaserJet 400 (办公室)");
  EXPECT_EQ(next.profiles[0].scaleX, 100.4);
  EXPECT_EQ(next.profiles[0].scaleY, 99.6);

  // The default profile saved alone keeps the printers' profiles.
  ASSERT_TRUE(store.save(offsets(0.5, 0.5)));
  EXPECT_EQ(store.get().profiles.size(), 2u);
  ASSERT_TRUE(store.removeProfile("Canon"));
  EXPECT_EQ(store.get().profiles.size(), 1u);
  EXPECT_FALSE(store.removeProfile(""));
}

TEST_F(PrintSettingsFile, ScalesOutsideNinetyEightToOneHundredAndTwoPercentAreRefused) {
  PrintSettingsStore store(path_, clock_);
  struct Case {
    double scale;
    bool ok;
    double stored;
  };
  for (const Case& c : {Case{98, true, 98}, Case{102, true, 102}, Case{100.04, true, 100}, Case{99.96, true, 100},
                        Case{97.9, false, 0}, Case{102.1, false, 0}, Case{NAN, false, 0}, Case{0, false, 0}}) {
    auto r = store.saveProfile({"P", 0, 0, c.scale, 100});
    ASSERT_EQ(bool(r), c.ok) << c.scale;
    if (c.ok) EXPECT_EQ(r->profileFor("P").scaleX, c.stored);
    else EXPECT_EQ(r.error(), "打印缩放须在 98.0% 到 102.0% 之间");
  }
  // Edited by hand beyond the range: brought into it; one profile per printer.
  writeFile(R"({"offsetX": 0, "offsetY": 0, "scaleX": 150, "profiles": [
    {"printer": "P", "offsetX": 30, "offsetY": 0, "scaleX": 90, "scaleY": 0},
    {"printer": "P", "offsetX": 1, "offsetY": 1, "scaleX": 100, "scaleY": 100},
    {"printer": "", "offsetX": 1, "offsetY": 1, "scaleX": 100, "scaleY": 100}]})");
  PrintSettings s = store.get();
  EXPECT_EQ(s.scaleX, 102);
  ASSERT_EQ(s.profiles.size(), 1u);
  EXPECT_EQ(s.profiles[0].offsetX, 20);
  EXPECT_EQ(s.profiles[0].scaleX, 98);
  EXPECT_EQ(s.profiles[0].scaleY, 100) << "a scale of 0 is no scale";
}

// The run's printer is chosen first, by the template's last printer where it
// can be chosen in advance, and the profile comes by the printer's name.
TEST_F(PrintSettingsFile, ARunPrintsWithTheProfileOfThePrinterChosen) {
  test::FakeDesktop desktop;
  PrintService service(desktop, path_, clock_);
  ASSERT_TRUE(service.SaveCalibrationProfile({"Stock Printer", 1.5, -1, 100.5, 99.8}));
  ASSERT_TRUE(service.SaveCalibrationProfile({"", 0.3, 0.2, 100, 100}));

  PrinterChoiceRequest request{"t1", 210, 297, false};
  // No printer known for the template: the dialog, which gives the stock printer.
  desktop.dialogPrinter = "Stock Printer";
  auto first = service.ChoosePrinter(request);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->result, "chosen");
  EXPECT_TRUE(first->dialogShown);
  EXPECT_EQ(first->printer, "Stock Printer");
  EXPECT_EQ(first->profile.offsetX, 1.5);
  EXPECT_EQ(first->profile.scaleY, 99.8);
  EXPECT_EQ(desktop.choices.back().printer, "");

  // The next run of that template: its printer, without asking.
  auto again = service.ChoosePrinter(request);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->dialogShown);
  EXPECT_EQ(desktop.choices.back().printer, "Stock Printer");
  EXPECT_FALSE(desktop.choices.back().showDialog);
  EXPECT_EQ(again->profile.printer, "Stock Printer");

  // Asked to show the dialog, it opens on that printer; another printer
  // chosen there prints with the default profile, and is remembered.
  desktop.dialogPrinter = "Office";
  auto other = service.ChoosePrinter({"t1", 210, 297, true});
  ASSERT_TRUE(other);
  EXPECT_EQ(desktop.choices.back().printer, "Stock Printer");
  EXPECT_TRUE(desktop.choices.back().showDialog);
  EXPECT_EQ(other->profile.printer, "");
  EXPECT_EQ(other->profile.offsetX, 0.3);
  EXPECT_EQ(PrintSettingsStore(path_, clock_).get().lastPrinterOf("t1"), "Office");
  EXPECT_EQ(PrintSettingsStore(path_, clock_).get().lastPrinterOf("t2"), "");

  // Cancelled: nothing chosen, nothing remembered.
  desktop.dialogPrinter = "";
  auto cancelled = service.ChoosePrinter({"t2", 210, 297, false});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->result, "cancelled");
  EXPECT_EQ(PrintSettingsStore(path_, clock_).get().lastPrinterOf("t2"), "");
}
