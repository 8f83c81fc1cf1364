// PNG and JPEG pictures: the size from the header alone, a decode that
// refuses what is damaged, and scaling down on the way.
#include "image/picture.h"

#include <gtest/gtest.h>

#include "picture_files.h"

using namespace cp;
using namespace cp::image;

TEST(PictureHeader, GivesTheSizeWithoutDecoding) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    Format format;
    Size size;
  };
  const std::string png = test::pngFile(test::bands(3, 2, 3));
  const std::string jpeg = test::jpegFile(test::bands(40, 24, 3));
  const Case cases[] = {
      {"png", png, true, Format::Png, {3, 2}},
      {"jpeg", jpeg, true, Format::Jpeg, {40, 24}},
      {"png declaring 23000 × 23000", test::pngDeclaring(23000, 23000), true, Format::Png, {23000, 23000}},
      {"jpeg declaring 23000 × 23000", test::withJpegSize(jpeg, 23000, 23000), true, Format::Jpeg, {23000, 23000}},
      {"png signature and junk", std::string("\x89PNG\r\n\x1a\n", 8) + "junk junk junk junk", false, {}, {}},
      {"jpeg signature and junk", std::string("\xFF\xD8\xFF", 3) + "junk junk junk", false, {}, {}},
      {"png cut in its header", png.substr(0, 20), false, {}, {}},
      {"jpeg cut before its frame header", jpeg.substr(0, 20), false, {}, {}},
      {"png of no width", test::pngDeclaring(0, 10), false, {}, {}},
      {"gif", "GIF89a.......", false, {}, {}},
      {"empty", "", false, {}, {}},
  };
  for (const Case& c : cases) {
    auto h = readHeader(c.bytes);
    ASSERT_EQ(bool(h), c.ok) << c.what << (h ? "" : ": " + h.error());
    if (!c.ok) continue;
    EXPECT_EQ(h->format, c.format) << c.what;
    EXPECT_EQ(h->size, c.size) << c.what;
  }
}

TEST(PictureDecode, RefusesWhatDoesNotDecodeWhole) {
  const std::string png = test::pngFile(test::bands(64, 64, 3));
  const std::string jpeg = test::jpegFile(test::bands(64, 64, 3));
  std::string badChecksum = png;
  badChecksum[png.size() - 20] ^= 0x55;  // inside the image data
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"png cut in half", png.substr(0, png.size() / 2)},
      {"png with a damaged chunk", badChecksum},
      {"png whose header promises more rows than its data", test::withPngSize(png, 64, 65)},
      {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2)},
      {"jpeg header and nothing after it", jpeg.substr(0, jpeg.find("\xFF\xDA"))},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(readHeader(c.bytes)) << c.what;
    auto d = decode(c.bytes, false, {});
    EXPECT_FALSE(d) << c.what;
  }
  for (const std::string& whole : {png, jpeg}) EXPECT_TRUE(decode(whole, false, {}));
}

TEST(PictureDecode, ScalesDownByAveragingAndKeepsWhatTheFileCarries) {
  // Each target pixel is the mean of the 2 × 2 it covers.
  Bitmap four = test::bitmap(4, 2, 1, {0, 10, 100, 200, 20, 30, 50, 51});
  auto small = decode(test::pngFile(four), true, {2, 1});
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(small->bitmap.size, (Size{2, 1}));
  EXPECT_EQ(small->bitmap.pixels, (std::vector<unsigned char>{15, 100}));

  // Alpha survives a PNG; an odd size spreads the rest over the columns.
  auto rgba = decode(test::pngFile(test::bands(301, 7, 4)), true, {100, 3});
  ASSERT_TRUE(rgba) << rgba.error();
  EXPECT_EQ(rgba->bitmap.channels, 4);
  EXPECT_EQ(rgba->bitmap.size, (Size{100, 3}));
  EXPECT_EQ(rgba->bitmap.pixels[3], 128) << "the test picture's alpha";

  // A JPEG: scaled by libjpeg on the way in, then to the exact size; its
  // Exif segment (the orientation a viewer applies) is kept to be written back.
  const std::string exif = std::string("Exif\0\0", 6) + "MM orientation 6";
  auto jpeg = decode(test::jpegFile(test::bands(800, 60, 3), {{0xE1, exif}}), true, {90, 7});
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg->bitmap.size, (Size{90, 7}));
  // The bands run down the picture, red from 40 at the top to 210 at the
  // bottom: each row of seven keeps its seventh of that.
  const auto& px = jpeg->bitmap.pixels;
  const size_t lastRow = px.size() - 90 * 3;
  EXPECT_GE(px[0], 40);
  EXPECT_LE(px[0], 70);
  EXPECT_GE(px[lastRow], 180);
  EXPECT_NEAR(px[1], 200, 6);
  ASSERT_EQ(jpeg->segments.size(), 1u);
  EXPECT_EQ(jpeg->segments[0].data, exif);
  auto again = encodeJpeg(jpeg->bitmap, 90, jpeg->segments);
  ASSERT_TRUE(again) << again.error();
  auto back = decode(*again, true, {90, 7});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->segments.at(0).data, exif);
}
