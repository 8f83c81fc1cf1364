// Pictures of the records: names resolved inside the chosen folder (or
// absolute), the checks of a picture file, scaling to what the box needs at
// 300 dpi, and a batch answering every name with a picture or a reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fake_desktop.h"
#include "image/picture.h"
#include "picture_files.h"
#include "services/record_pictures.h"

using namespace cp;
namespace fs = std::filesystem;

namespace {

class RecordPicturesTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place with a unique directory name; the picture folder beneath
  // it has a non-ASCII name, and all of it is removed in TearDown.
  void SetUp() override {
    char pattern[] = "/tmp/rec-pic-XXXXXX";
    root_ = ::mkdtemp(pattern);
    folder_ = root_ + "/照片";
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Writes the bytes in binary mode, so test data of any byte values is written unchanged, and
  // returns the path for use in a request.
  std::string file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The picture a data: URL holds, decoded back.
  static image::Size sizeOf(const std::string& dataUrl) {
    // Decodes the base64 after the first comma: each character adds six bits, and once eight or
    // more are waiting the highest eight become a byte, so four characters give three bytes;
    // decoding stops at the first '=' padding, and only the low bits of acc are ever read.
    const auto comma = dataUrl.find(',');
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : dataUrl.substr(comma + 1)) {
      if (c == '=') break;
      acc = (acc << 6) | static_cast<std::uint32_t>(digits.find(c));
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes += static_cast<char>((acc >> bits) & 0xff);
      }
    }
    return image::readHeader(bytes).value().size;
  }

  std::string root_, folder_;
  test::FakeDesktop desktop_;
};

// Relative names are joined to the folder with '.' and '..' steps folded away; a name whose '..'
// climbs above the folder is refused, an absolute name is used as it is, and an empty folder or
// name is an error.
TEST_F(RecordPicturesTest, NamesStayInsideTheChosenFolderUnlessAbsolute) {
  EXPECT_EQ(record_pictures::resolve("/f", "A001.jpg").value(), "/f/A001.jpg");
  EXPECT_EQ(record_pictures::resolve("/f", "sub/./A001.jpg").value(), "/f/sub/A001.jpg");
  EXPECT_EQ(record_pictures::resolve("/f", "sub/../A001.jpg").value(), "/f/A001.jpg");
  EXPECT_EQ(record_pictures::resolve("/f", "/elsewhere/p.png").value(), "/elsewhere/p.png");
  for (const char* outside : {"../secret.png", "sub/../../secret.png", ".."})
    EXPECT_FALSE(record_pictures::resolve("/f", outside).ok()) << outside;
  EXPECT_EQ(record_pictures::resolve("", "A001.jpg").error(), "请先选择照片文件夹");
  EXPECT_FALSE(record_pictures::resolve("/f", "").ok());
}

TEST_F(RecordPicturesTest, ScalesDownToWhatTheBoxNeedsAt300Dpi) {
  // 25.4 × 50.8 mm at 300 dpi is 300 × 600 pixels.
  using record_pictures::neededSize;
  // With false the 3000-pixel square shrinks to fit inside 300 × 600, giving 300 × 300; with true
  // it shrinks only until it covers the box, giving 600 × 600.
  EXPECT_EQ(neededSize({3000, 3000}, 25.4, 50.8, false), (image::Size{300, 300}));
  EXPECT_EQ(neededSize({3000, 3000}, 25.4, 50.8, true), (image::Size{600, 600}));
  EXPECT_EQ(neededSize({200, 100}, 25.4, 50.8, true), (image::Size{200, 100}));  // never enlarged
}

TEST_F(RecordPicturesTest, ABatchAnswersEveryNameWithAPictureOrAReason) {
  // A 25.4 mm square box needs 300 × 300 pixels, so this 900 × 1200 picture under contain is
  // scaled by 300/1200 = 0.25 to 225 × 300; the 40 × 60 PNG is already smaller and keeps its size.
  file(folder_ + "/A001.jpg", test::jpegFile(test::bands(900, 1200, 3)));
  file(folder_ + "/A002.png", test::pngFile(test::bands(40, 60, 4)));
  file(folder_ + "/broken.jpg", "\xFF\xD8\xFF not really");
  file(folder_ + "/text.jpg", "hello");
  fs::create_directories(folder_ + "/dir.jpg");
  const std::string outside = file(root_ + "/outside.png", test::pngFile(test::bands(10, 10, 3)));
  // A named pipe under a picture's name; the batch must still answer it with a reason, like the
  // other unusable entries.
  ASSERT_EQ(::mkfifo((folder_ + "/pipe.jpg").c_str(), 0600), 0);

  RecordPictures pictures(desktop_);
  pictures.setFolder(folder_);
  RecordPictureRequest request{{"A001.jpg", "A002.png", "missing.jpg", "broken.jpg", "text.jpg", "dir.jpg", "pipe.jpg",
                                "../outside.png", outside},
                               25.4,
                               25.4,
                               "contain",
                               false};
  auto got = pictures.LoadRecordPictures(request).value();
  ASSERT_EQ(got.size(), request.names.size());
  EXPECT_TRUE(got[0].dataUrl.starts_with("data:image/jpeg;base64,")) << got[0].error;
  EXPECT_EQ(sizeOf(got[0].dataUrl), (image::Size{225, 300}));
  EXPECT_TRUE(got[1].dataUrl.starts_with("data:image/png;base64,")) << got[1].error;
  EXPECT_EQ(sizeOf(got[1].dataUrl), (image::Size{40, 60}));
  // Indexes 2 to 7 are the missing, broken, non-picture, directory, pipe and escaping names: each
  // gets a reason and no data.
  for (size_t i = 2; i <= 7; ++i) {
    EXPECT_TRUE(got[i].dataUrl.empty()) << got[i].name;
    EXPECT_FALSE(got[i].error.empty()) << got[i].name;
  }
  EXPECT_EQ(got[2].error, "找不到图片文件");
  EXPECT_TRUE(got[8].dataUrl.starts_with("data:image/png;base64,")) << got[8].error;

  // The check before printing reads headers only, and finds the same names wanting.
  request.checkOnly = true;
  // With checkOnly set, the same three names pass and the same six fail, and no entry carries
  // picture data.
  auto checked = pictures.LoadRecordPictures(request).value();
  for (size_t i : {0u, 1u, 8u}) EXPECT_EQ(checked[i].error, "") << checked[i].name;
  for (size_t i = 2; i <= 7; ++i) EXPECT_NE(checked[i].error, "") << checked[i].name;
  for (const auto& c : checked) EXPECT_TRUE(c.dataUrl.empty());
}

// The folder is the directory that holds the chosen file; an empty answer returns an empty string
// and leaves the earlier folder in place.
TEST_F(RecordPicturesTest, TheFolderIsWhereTheChosenPictureLies) {
  RecordPictures pictures(desktop_);
  desktop_.answer = folder_ + "/A001.jpg";
  EXPECT_EQ(pictures.ChoosePictureFolder().value(), folder_);
  EXPECT_EQ(pictures.folder(), folder_);
  desktop_.answer = std::string();
  EXPECT_EQ(pictures.ChoosePictureFolder().value(), "");
  EXPECT_EQ(pictures.folder(), folder_);
}

}  // namespace
