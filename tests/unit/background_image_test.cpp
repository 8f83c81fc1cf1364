// Pictures of the pre-printed sheet: the checks on a chosen file, the copy in
// the data folder, the checks on reading it back, and its removal once no
// template uses it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "core/file_error.h"
#include "core/storage.h"
#include "fake_desktop.h"
#include "picture_files.h"
#include "services/print_settings.h"
#include "services/template_service.h"

using namespace cp;
namespace fs = std::filesystem;

namespace {

// Each call returns one nanosecond more than the last, so no two reads of the clock match. The
// counter is atomic and mutable because nowUnixNanos is const, and concurrent calls still stay
// distinct.
class FakeClock : public Clock {
 public:
  std::int64_t nowUnixNanos() const override { return nanos_.fetch_add(1); }

 private:
  mutable std::atomic<std::int64_t> nanos_{1'700'000'000'000'000'000};
};

// Small band pictures, one of each kind, built once and shared by every test.
const std::string kPng = test::pngFile(test::bands(30, 20, 3));
const std::string kJpeg = test::jpegFile(test::bands(30, 20, 3));

class BackgroundPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bg-test-XXXXXX";
    // mkdtemp fills in the XXXXXX of the writable array in place. dataDir_ is only named here, so
    // the service has to create it.
    root_ = ::mkdtemp(pattern);
    dataDir_ = root_ + "/data";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Builds a new service on each call, sharing the clock and the fake desktop whose answer the
  // tests set before each pick.
  TemplateService service() { return TemplateService(TemplateService::templatesFilePath(dataDir_), clock_, desktop_); }
  std::string file(const std::string& name, const std::string& bytes) {
    std::string p = root_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::vector<std::string> copies() const {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code form makes a missing backgrounds folder give an empty list instead of
    // throwing.
    for (const auto& e : fs::directory_iterator(dataDir_ + "/backgrounds", ec)) out.push_back(e.path().filename());
    return out;
  }
  Template withPicture(const std::string& id, const std::string& picture) {
    Template t;
    t.id = id;
    t.name = "T" + id;
    t.fields = std::vector<TemplateField>{};
    t.backgroundImage = picture;
    return t;
  }

  std::string root_, dataDir_;
  FakeClock clock_;
  test::FakeDesktop desktop_;
};

}  // namespace

TEST_F(BackgroundPictures, PngAndJpegAreCopiedAndReadBack) {
  struct Case {
    std::string bytes, extension, dataUrl;
  };
  for (const Case& c :
       {Case{kPng, ".png", "data:image/png;base64,iVBORw0KGgo"}, Case{kJpeg, ".jpg", "data:image/jpeg;base64,/9j/4"}}) {
    // The fake dialog hands back this path as the chosen file.
    desktop_.answer = file("chosen" + c.extension, c.bytes);
    auto svc = service();
    auto chosen = svc.ChooseBackgroundImage();
    ASSERT_TRUE(chosen) << chosen.error();
    ASSERT_TRUE(chosen->has_value());
    const BackgroundImage& picture = **chosen;
    EXPECT_TRUE(picture.name.starts_with("bg-") && picture.name.ends_with(c.extension)) << picture.name;
    EXPECT_TRUE(picture.dataUrl.starts_with(c.dataUrl)) << picture.dataUrl.substr(0, 40);
    EXPECT_EQ(storage::readFile(dataDir_ + "/backgrounds/" + picture.name).value(), c.bytes) << "kept as it came";
    // Reading the stored copy by its name yields the same data URL the pick returned.
    EXPECT_EQ(svc.GetBackgroundImage(picture.name).value(), picture.dataUrl);
  }
  ASSERT_FALSE(desktop_.opened.empty());
  ASSERT_EQ(desktop_.opened[0].filters.size(), 1u);
  EXPECT_EQ(desktop_.opened[0].filters[0].pattern, "*.png;*.jpg;*.jpeg");
}

TEST_F(BackgroundPictures, AFileThatIsNoUsablePictureChangesNothing) {
  std::string big = root_ + "/big.png";
  { std::ofstream(big, std::ios::binary) << kPng; }
  // One byte over 20 MiB. The file still starts with a valid PNG, so only the size check can
  // refuse it.
  fs::resize_file(big, 20 * 1024 * 1024 + 1);
  std::string exactly = root_ + "/exactly.png";  // a picture and zeros after its end
  { std::ofstream(exactly, std::ios::binary) << kPng; }
  // Exactly 20 MiB: zeros after a complete picture. It is accepted further down, which shows the
  // limit is inclusive.
  fs::resize_file(exactly, 20 * 1024 * 1024);
  fs::create_directories(root_ + "/folder.png");
  // A named pipe with a picture's extension is refused like the folder, because neither is a
  // regular file.
  ASSERT_EQ(::mkfifo((root_ + "/pipe.png").c_str(), 0644), 0);

  struct Case {
    std::string path, error;
  };
  for (const Case& c : {
           // The groups: a wrong signature, a right signature over damaged or cut-off data, sizes
           // declared too large, and paths that cannot be opened as files.
           Case{file("notes.png", "just text, named like a picture"), "所选文件不是 PNG 或 JPEG 图片"},
           Case{file("empty.jpg", ""), "所选文件不是 PNG 或 JPEG 图片"},
           Case{file("gif.png", "GIF89a....."), "所选文件不是 PNG 或 JPEG 图片"},
           // A signature and junk, or a picture that does not decode whole.
           Case{file("junk.png", std::string("\x89PNG\r\n\x1a\n", 8) + "junk junk junk junk junk"),
                "图片已损坏，无法读取："},
           Case{file("junk.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "junk junk junk"), "图片已损坏，无法读取："},
           Case{file("half.png", kPng.substr(0, kPng.size() / 2)), "图片已损坏，无法读取："},
           Case{file("half.jpg", kJpeg.substr(0, kJpeg.size() / 2)), "图片已损坏，无法读取："},
           // A few kilobytes that describe gigabytes of pixels.
           Case{file("bomb.png", test::pngDeclaring(23000, 23000)),
                "图片太大（23000 × 23000 像素），请使用不超过 5000 万像素的图片"},
           Case{file("bomb.jpg", test::withJpegSize(kJpeg, 23000, 23000)),
                "图片太大（23000 × 23000 像素），请使用不超过 5000 万像素的图片"},
           Case{file("tall.png", test::pngDeclaring(1, 50'000'001)), "图片太大（1 × 50000001 像素）"},
           Case{big, "图片超过 20 MB，请选择较小的图片"},
           Case{root_ + "/missing.png", "无法读取图片：文件或文件夹不存在"},
           Case{root_ + "/folder.png", "无法读取图片：所选的不是文件"},
           Case{root_ + "/pipe.png", "无法读取图片：所选的不是文件"},
       }) {
    desktop_.answer = c.path;
    auto r = service().ChooseBackgroundImage();
    ASSERT_FALSE(r) << c.path;
    // Only the prefix is compared, since some messages continue with details. 23000 × 23000 is
    // 529,000,000 pixels. The tall case shows that the limit applies to the product: 1 ×
    // 50,000,001 is refused.
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.path << ": " << r.error();
  }
  // No refusal left a copy behind or created the templates file, so every check runs before
  // anything is written.
  EXPECT_TRUE(copies().empty());
  EXPECT_FALSE(fs::exists(TemplateService::templatesFilePath(dataDir_)));

  desktop_.answer = exactly;  // 20 MB itself is allowed
  EXPECT_TRUE(service().ChooseBackgroundImage());
  desktop_.answer = std::string();  // cancelled
  // A cancelled pick is a success that holds no picture, not an error.
  auto cancelled = service().ChooseBackgroundImage();
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->has_value());
  EXPECT_EQ(copies().size(), 1u);
}

TEST_F(BackgroundPictures, OnlyNamesThisProgramGaveAreRead) {
  auto svc = service();
  // Saving first creates the data folder and templates.json, so the traversal names below would
  // reach a real file.
  ASSERT_TRUE(svc.SaveTemplate(withPicture("1", "")));
  // These are refused: names leaving the backgrounds folder, a bare file name, nothing between bg-
  // and the extension, and the empty name.
  for (const char* name : {"../templates.json", "templates.json", "bg-1.png/../../templates.json", "bg-.png", ""})
    EXPECT_FALSE(svc.GetBackgroundImage(name)) << name;
  auto missing = svc.GetBackgroundImage("bg-123.png");
  ASSERT_FALSE(missing);
  // A well-formed name with no file behind it gets its own message naming the picture.
  EXPECT_EQ(missing.error(), "无法读取背景图（bg-123.png），请重新选择");
}

TEST_F(BackgroundPictures, ThePictureGoesWithTheLastTemplateThatUsesIt) {
  auto svc = service();
  desktop_.answer = file("a.png", kPng);
  std::string a = svc.ChooseBackgroundImage().value()->name;
  desktop_.answer = file("b.jpg", kJpeg);
  std::string b = svc.ChooseBackgroundImage().value()->name;

  ASSERT_TRUE(svc.SaveTemplate(withPicture("1", a)));
  ASSERT_TRUE(svc.SaveTemplate(withPicture("2", a)));
  ASSERT_TRUE(svc.DeleteTemplate("1"));
  EXPECT_TRUE(fs::exists(dataDir_ + "/backgrounds/" + a)) << "template 2 still uses it";
  ASSERT_TRUE(svc.SaveTemplate(withPicture("2", b)));  // replaced in the editor
  // Saving template 2 with another picture drops a, since no template names it any more.
  EXPECT_FALSE(fs::exists(dataDir_ + "/backgrounds/" + a));
  EXPECT_EQ(svc.ListTemplates().value().at(0).backgroundImage, b);
  ASSERT_TRUE(svc.DeleteTemplate("2"));
  // Deleting the last template that uses b removes it as well, which empties the folder.
  EXPECT_TRUE(copies().empty());

  // A name that points elsewhere is never saved, read or removed.
  std::string outside = file("keep.png", kPng);
  // The existence check on save fails for a name outside the folder, so the template is refused
  // and the outside file is left alone.
  auto refused = svc.SaveTemplate(withPicture("3", "../keep.png"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "背景图（../keep.png）已不存在，请重新选择背景图");
  EXPECT_TRUE(svc.ListTemplates().value().empty());
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(BackgroundPictures, NewMembersAreWrittenOnlyWhenSet) {
  auto svc = service();
  Template plain = withPicture("1", "");
  TemplateField f;
  f.name = "姓名";
  plain.fields->push_back(f);
  ASSERT_TRUE(svc.SaveTemplate(plain));
  std::string path = TemplateService::templatesFilePath(dataDir_);
  std::string before = storage::readFile(path).value();
  // Unset members are left out of the written JSON entirely.
  EXPECT_EQ(before.find("backgroundImage"), std::string::npos);
  EXPECT_EQ(before.find("shrinkToFit"), std::string::npos);
  EXPECT_NE(before.find("\"fontFamily\": \"\"\n"), std::string::npos) << "the field still ends where it did";

  Template set = plain;
  set.backgroundImage = "bg-5.png";
  // The named picture has to exist in the backgrounds folder, or the save is refused as shown
  // above, so it is written there directly.
  fs::create_directories(dataDir_ + "/backgrounds");
  // file() takes a path relative to root_, so this lands in the data folder's backgrounds.
  file("data/backgrounds/bg-5.png", kPng);
  (*set.fields)[0].shrinkToFit = true;
  ASSERT_TRUE(svc.SaveTemplate(set));
  std::string after = storage::readFile(path).value();
  EXPECT_NE(after.find("\"backgroundImage\": \"bg-5.png\""), std::string::npos);
  EXPECT_NE(after.find("\"shrinkToFit\": true"), std::string::npos);
  auto back = svc.ListTemplates().value().at(0);
  EXPECT_EQ(back.backgroundImage, "bg-5.png");
  EXPECT_TRUE(back.fields->at(0).shrinkToFit);
}

TEST_F(BackgroundPictures, APictureFarLargerThanAnySheetNeedsIsScaledDownOnce) {
  // 6400 × 300: more than a quarter beyond the 4961 pixels of an A3 sheet's
  // long side at 300 dpi. Each kind stays its kind; the scaled copy is what
  // the page, the prints and the PDF get.
  struct Case {
    std::string bytes, extension;
    int channels;
  };
  for (const Case& c : {Case{test::pngFile(test::bands(6400, 300, 4)), ".png", 4},
                        Case{test::jpegFile(test::bands(6400, 300, 3)), ".jpg", 3}}) {
    desktop_.answer = file("wide" + c.extension, c.bytes);
    auto svc = service();
    auto chosen = svc.ChooseBackgroundImage();
    ASSERT_TRUE(chosen) << chosen.error();
    const std::string copy = storage::readFile(dataDir_ + "/backgrounds/" + (*chosen)->name).value();
    auto header = image::readHeader(copy);
    ASSERT_TRUE(header);
    // 6400 exceeds 1.25 × 4961 = 6201.25, so the picture is scaled by 4961 / 6400. The short side
    // becomes 300 × 4961 / 6400 = 232.55, which rounds to 233.
    EXPECT_EQ(header->size, (image::Size{4961, 233}));
    EXPECT_TRUE((*chosen)->name.ends_with(c.extension));
    auto decoded = image::decode(copy, true, header->size);
    ASSERT_TRUE(decoded) << decoded.error();
    // The PNG keeps its fourth channel through scaling.
    EXPECT_EQ(decoded->bitmap.channels, c.channels);
  }
  // A quarter beyond is left as it is.
  EXPECT_EQ(background::keptSize({6201, 300}), (image::Size{6201, 300}));
  // Portrait. The sheet's short side is 3508, and 1.25 × 3508 = 4385, which 4400 exceeds. The
  // picture is fitted to 3508 wide, and 6000 × 3508 / 4400 = 4783.6 rounds to 4784.
  EXPECT_EQ(background::keptSize({4400, 6000}), (image::Size{3508, 4784}));
  // 4385 is exactly 1.25 × 3508, so the picture is kept.
  EXPECT_EQ(background::keptSize({4385, 6000}), (image::Size{4385, 6000}));
  // 1000 × 4961 / 50000 = 99.22, which rounds to 99.
  EXPECT_EQ(background::keptSize({50000, 1000}), (image::Size{4961, 99}));
}

TEST_F(BackgroundPictures, ReadingACopyBackHasThePickingLimits) {
  auto svc = service();
  desktop_.answer = file("a.png", kPng);
  const std::string name = svc.ChooseBackgroundImage().value()->name;
  const std::string copy = dataDir_ + "/backgrounds/" + name;

  struct Case {
    const char* what;
    std::function<void()> put;
    std::string error;
  };
  const Case cases[] = {
      {"a file of 64 MB",
       [&] {
         fs::remove(copy);
         std::ofstream(copy, std::ios::binary) << kPng;
         // 64ull << 20 is 64 MiB, well past the 20 MiB limit applied when picking.
         fs::resize_file(copy, 64ull << 20);
       },
       "背景图（" + name + "）超过 20 MB，请重新选择"},
      {"a bomb put in its place",
       [&] {
         fs::remove(copy);
         std::ofstream(copy, std::ios::binary) << test::pngDeclaring(23000, 23000);
       },
       "背景图（" + name + "）图片太大（23000 × 23000 像素），请使用不超过 5000 万像素的图片"},
      {"a named pipe, which must not wait for a writer",
       [&] {
         fs::remove(copy);
         // An ASSERT inside the lambda returns only from the lambda, so a failed mkfifo is
         // recorded and the loop goes on.
         ASSERT_EQ(::mkfifo(copy.c_str(), 0644), 0);
       },
       "无法读取背景图（" + name + "），请重新选择"},
  };
  for (const Case& c : cases) {
    c.put();
    // The read runs on another thread with a timeout, so a read that blocks while opening the pipe
    // fails its case instead of hanging the suite.
    auto reading = std::async(std::launch::async, [&] { return svc.GetBackgroundImage(name); });
    if (reading.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
      ADD_FAILURE() << c.what << ": the call never answered";
      { std::ofstream unblock(copy); }  // the reader's open returns once a writer comes and goes
      reading.wait();
      continue;
    }
    auto r = reading.get();
    ASSERT_FALSE(r) << c.what;
    // Errors found when reading back are wrapped with the picture's name, unlike those at pick
    // time.
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST_F(BackgroundPictures, UnusedPicturesGoWhenTemplatesAreSaved) {
  auto svc = service();
  auto choose = [&](const std::string& from) {
    desktop_.answer = file(from, kPng);
    return svc.ChooseBackgroundImage().value()->name;
  };
  const std::string used = choose("used.png");
  const std::string forgotten = choose("forgotten.png");  // chosen yesterday, never saved
  const std::string fresh = choose("fresh.png");          // in an editor now, perhaps another copy's
  // Back-dating by the lifetime plus one minute makes this copy old enough to count as abandoned.
  fs::last_write_time(
      dataDir_ + "/backgrounds/" + forgotten,
      fs::file_time_type::clock::now() - TemplateService::kUnsavedPictureLifetime - std::chrono::minutes(1));
  // A save sweeps the folder. Copies that no template names and that are older than
  // kUnsavedPictureLifetime go. Younger ones stay, because an editor may still hold them.
  ASSERT_TRUE(svc.SaveTemplate(withPicture("1", used)));
  auto kept = copies();
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> expected{used, fresh};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
}

// Two copies of the program on one data folder: one replaces a template's
// picture; the other, still holding the template with the old picture,
// saves it. Its save is refused, and the new picture stays.
TEST_F(BackgroundPictures, AStaleEditorNeverLeavesATemplateWithoutItsPicture) {
  auto first = service();
  auto second = service();
  desktop_.answer = file("old.png", kPng);
  const std::string old = first.ChooseBackgroundImage().value()->name;
  ASSERT_TRUE(first.SaveTemplate(withPicture("1", old)));
  // The second copy's view of template 1, which still names the old picture.
  Template held = second.ListTemplates().value().at(0);

  desktop_.answer = file("new.png", kJpeg);
  const std::string replacement = first.ChooseBackgroundImage().value()->name;
  ASSERT_TRUE(first.SaveTemplate(withPicture("1", replacement)));
  EXPECT_FALSE(fs::exists(dataDir_ + "/backgrounds/" + old));

  held.name = "改过的名字";
  auto stale = second.SaveTemplate(held);
  ASSERT_FALSE(stale);
  // The save is refused because its picture is gone, so the newer template is not overwritten.
  EXPECT_EQ(stale.error(), "背景图（" + old + "）已不存在，请重新选择背景图");
  EXPECT_EQ(first.ListTemplates().value().at(0).backgroundImage, replacement);
  EXPECT_TRUE(fs::exists(dataDir_ + "/backgrounds/" + replacement));
  EXPECT_TRUE(second.GetBackgroundImage(replacement));
}

// A program unpacked into a folder it may not write: every save names what
// could not be saved, the data folder, and what to do, never a file name of
// ours. The data folder itself read-only, or not there yet under a read-only
// program folder.
TEST_F(BackgroundPictures, AReadOnlyDataFolderSaysWhatCouldNotBeSavedAndWhatToDo) {
  const std::string picture = file("sheet.png", kPng);
  ::chmod(root_.c_str(), 0755);
  ::chmod(picture.c_str(), 0644);
  // Two layouts: the data folder present but read-only, or absent under a read-only parent so that
  // it cannot be created.
  for (bool dataFolderExists : {true, false}) {
    SCOPED_TRACE(dataFolderExists ? "data folder read-only" : "program folder read-only");
    fs::remove_all(dataDir_);
    if (dataFolderExists) fs::create_directories(dataDir_);
    // Whichever folder blocks writing gets mode 0555. It is set back to 0755 after the child ends,
    // so TearDown can delete it.
    const std::string locked = dataFolderExists ? dataDir_ : root_;
    ::chmod(locked.c_str(), 0555);
    desktop_.answer = picture;
    int out[2];
    // The child reports its three outcomes through this pipe, one line each.
    ASSERT_EQ(::pipe(out), 0);
    // The work runs in a forked child, so switching user ids during a root run never affects the
    // test process.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(out[0]);
      // Root writes anywhere; an ordinary user is refused.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
      std::string said;
      auto svc = service();
      auto saved = svc.SaveTemplate(withPicture("1", ""));
      said += (saved ? "saved" : saved.error()) + "\n";
      auto chosen = svc.ChooseBackgroundImage();
      said += (chosen ? "saved" : chosen.error()) + "\n";
      PrintSettingsStore settings(PrintSettingsStore::filePath(dataDir_), clock_);
      PrintSettings wanted;
      wanted.offsetX = 1;
      wanted.offsetY = 2;
      auto offset = settings.save(wanted);
      said += (offset ? "saved" : offset.error()) + "\n";
      ::_exit(::write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 4);
    }
    ::close(out[1]);
    std::string said;
    char buf[1024];
    // Reads until end of file. That comes once the child exits, because the parent closed its own
    // write end first.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(locked.c_str(), 0755);
    // Exit 3 means the user switch failed, and 4 means a short write to the pipe. Only 0 lets the
    // messages be compared.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // All three stores build their message the same way, differing only in what they name.
    EXPECT_EQ(said, storage::unwritableDataFolder("模板", dataDir_) + "\n" +
                        storage::unwritableDataFolder("背景图", dataDir_) + "\n" +
                        storage::unwritableDataFolder("打印设置", dataDir_) + "\n");
  }
  EXPECT_EQ(storage::unwritableDataFolder("模板", "/媒体/证书"),
            "模板无法保存：数据文件夹（/媒体/证书）不可写。请把程序放在可写的文件夹中后再试。");
}
