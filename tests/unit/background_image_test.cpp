// Pictures of the pre-printed sheet: the checks on a chosen file, the copy in
// the data folder, and its removal with the last template that uses it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/storage.h"
#include "fake_desktop.h"
#include "services/template_service.h"

using namespace cp;
namespace fs = std::filesystem;

namespace {

class FakeClock : public Clock {
 public:
  std::int64_t nowUnixNanos() const override { return nanos_.fetch_add(1); }

 private:
  mutable std::atomic<std::int64_t> nanos_{1'700'000'000'000'000'000};
};

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jfif";

class BackgroundPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bg-test-XXXXXX";
    root_ = ::mkdtemp(pattern);
    dataDir_ = root_ + "/data";
  }
  void TearDown() override { fs::remove_all(root_); }

  TemplateService service() { return TemplateService(TemplateService::templatesFilePath(dataDir_), clock_, desktop_); }
  std::string file(const std::string& name, const std::string& bytes) {
    std::string p = root_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::vector<std::string> copies() const {
    std::vector<std::string> out;
    std::error_code ec;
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
  for (const Case& c : {Case{kPng, ".png", "data:image/png;base64,iVBORw0KGgpyZXN0"},
                        Case{kJpeg, ".jpg", "data:image/jpeg;base64,/9j/4GpmaWY="}}) {
    desktop_.answer = file("chosen" + c.extension, c.bytes);
    auto svc = service();
    auto chosen = svc.ChooseBackgroundImage();
    ASSERT_TRUE(chosen) << chosen.error();
    ASSERT_TRUE(chosen->has_value());
    const BackgroundImage& picture = **chosen;
    EXPECT_TRUE(picture.name.starts_with("bg-") && picture.name.ends_with(c.extension)) << picture.name;
    EXPECT_EQ(picture.dataUrl, c.dataUrl);
    EXPECT_EQ(storage::readFile(dataDir_ + "/backgrounds/" + picture.name).value(), c.bytes);
    EXPECT_EQ(svc.GetBackgroundImage(picture.name).value(), c.dataUrl);
  }
  ASSERT_FALSE(desktop_.opened.empty());
  ASSERT_EQ(desktop_.opened[0].filters.size(), 1u);
  EXPECT_EQ(desktop_.opened[0].filters[0].pattern, "*.png;*.jpg;*.jpeg");
}

TEST_F(BackgroundPictures, AFileThatIsNoUsablePictureChangesNothing) {
  std::string big = root_ + "/big.png";
  { std::ofstream(big, std::ios::binary) << kPng; }
  fs::resize_file(big, 20 * 1024 * 1024 + 1);
  std::string exactly = root_ + "/exactly.png";
  { std::ofstream(exactly, std::ios::binary) << kPng; }
  fs::resize_file(exactly, 20 * 1024 * 1024);
  fs::create_directories(root_ + "/folder.png");

  struct Case {
    std::string path, error;
  };
  for (const Case& c : {
           Case{file("notes.png", "just text, named like a picture"), "所选文件不是 PNG 或 JPEG 图片"},
           Case{file("empty.jpg", ""), "所选文件不是 PNG 或 JPEG 图片"},
           Case{file("gif.png", "GIF89a....."), "所选文件不是 PNG 或 JPEG 图片"},
           Case{big, "图片超过 20 MB，请选择较小的图片"},
           Case{root_ + "/missing.png", "无法读取图片：文件或文件夹不存在"},
           Case{root_ + "/folder.png", "无法读取图片：所选的不是文件"},
       }) {
    desktop_.answer = c.path;
    auto r = service().ChooseBackgroundImage();
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.path << ": " << r.error();
  }
  EXPECT_TRUE(copies().empty());
  EXPECT_FALSE(fs::exists(TemplateService::templatesFilePath(dataDir_)));

  desktop_.answer = exactly;  // 20 MB itself is allowed
  EXPECT_TRUE(service().ChooseBackgroundImage());
  desktop_.answer = std::string();  // cancelled
  auto cancelled = service().ChooseBackgroundImage();
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->has_value());
  EXPECT_EQ(copies().size(), 1u);
}

TEST_F(BackgroundPictures, OnlyNamesThisProgramGaveAreRead) {
  auto svc = service();
  ASSERT_TRUE(svc.SaveTemplate(withPicture("1", "")));
  for (const char* name : {"../templates.json", "templates.json", "bg-1.png/../../templates.json", "bg-.png", ""})
    EXPECT_FALSE(svc.GetBackgroundImage(name)) << name;
  auto missing = svc.GetBackgroundImage("bg-123.png");
  ASSERT_FALSE(missing);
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
  EXPECT_FALSE(fs::exists(dataDir_ + "/backgrounds/" + a));
  EXPECT_EQ(svc.ListTemplates().value().at(0).backgroundImage, b);
  ASSERT_TRUE(svc.DeleteTemplate("2"));
  EXPECT_TRUE(copies().empty());

  // A name that points elsewhere is never removed.
  std::string outside = file("keep.png", kPng);
  ASSERT_TRUE(svc.SaveTemplate(withPicture("3", "../keep.png")));
  ASSERT_TRUE(svc.DeleteTemplate("3"));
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
  EXPECT_EQ(before.find("backgroundImage"), std::string::npos);
  EXPECT_EQ(before.find("shrinkToFit"), std::string::npos);
  EXPECT_NE(before.find("\"fontFamily\": \"\"\n"), std::string::npos) << "the field still ends where it did";

  Template set = plain;
  set.backgroundImage = "bg-5.png";
  (*set.fields)[0].shrinkToFit = true;
  ASSERT_TRUE(svc.SaveTemplate(set));
  std::string after = storage::readFile(path).value();
  EXPECT_NE(after.find("\"backgroundImage\": \"bg-5.png\""), std::string::npos);
  EXPECT_NE(after.find("\"shrinkToFit\": true"), std::string::npos);
  auto back = svc.ListTemplates().value().at(0);
  EXPECT_EQ(back.backgroundImage, "bg-5.png");
  EXPECT_TRUE(back.fields->at(0).shrinkToFit);
}
