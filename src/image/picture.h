#pragma once
// PNG and JPEG pictures: their pixel size from the header alone, a full
// decode that checks every byte, scaling down, and writing them again. The
// codecs are libpng and libjpeg-turbo. Nothing here knows what the pictures
// are for; limits are the caller's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace cp::image {

enum class Format { Png, Jpeg };

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t pixels() const { return std::uint64_t{width} * height; }
  friend bool operator==(const Size&, const Size&) = default;
};

struct Header {
  Format format = Format::Png;
  Size size;
};

// The format by the first bytes and the pixel size by PNG's IHDR or JPEG's
// first frame header (SOF), without decoding anything. Fails for bytes that
// are neither, or whose header is cut short or gives no size.
Result<Header> readHeader(std::string_view bytes);

// Pixels, 8 bits a channel, rows top to bottom without padding: 1 grey,
// 2 grey and alpha, 3 RGB, 4 RGBA.
struct Bitmap {
  Size size;
  int channels = 0;
  std::vector<unsigned char> pixels;
};

// What a JPEG carries beside its pixels that must survive writing it again:
// its APP1 (Exif, with the orientation a viewer applies) and APP2 (colour
// profile) segments, as marker and content.
struct Segment {
  int marker = 0;
  std::string data;
};

struct Decoded {
  Header header;
  // The picture at the size asked for; empty when keepPixels was false.
  Bitmap bitmap;
  std::vector<Segment> segments;
};

// Decodes the whole picture. bytes must have passed readHeader, and the
// caller has checked its size. With keepPixels, the pixels are kept, scaled
// down to target on the way (rows are averaged as they come, so no more than
// the target's pixels are ever held); target must not be larger than the
// picture. Without it, the pixels are checked and dropped. Fails, with
// libpng's or libjpeg's reason, for a picture that does not decode whole.
Result<Decoded> decode(std::string_view bytes, bool keepPixels, Size target);

// The bitmap written as a PNG file, or as a JPEG file at quality (1-100)
// with the given segments. A JPEG takes grey or RGB only.
Result<std::string> encodePng(const Bitmap& bitmap);
Result<std::string> encodeJpeg(const Bitmap& bitmap, int quality, const std::vector<Segment>& segments);

}  // namespace cp::image
