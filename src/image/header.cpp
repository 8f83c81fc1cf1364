#include <cstddef>

#include "image/picture.h"

namespace cp::image {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpegSignature = "\xFF\xD8\xFF";

std::uint32_t bigEndian(std::string_view b, size_t at, size_t n) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

Result<Header> pngHeader(std::string_view b) {
  // The signature, then IHDR as the first chunk: length 13, type, width, height.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return fail("PNG 文件头不完整");
  Size size{bigEndian(b, 16, 4), bigEndian(b, 20, 4)};
  if (size.width == 0 || size.height == 0) return fail("PNG 文件头中的尺寸无效");
  return Header{Format::Png, size};
}

bool isFrameHeader(unsigned char m) {
  // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

Result<Header> jpegHeader(std::string_view b) {
  size_t at = 2;  // past SOI
  for (;;) {
    if (at >= b.size() || static_cast<unsigned char>(b[at]) != 0xFF) return fail("JPEG 文件头已损坏");
    while (at < b.size() && static_cast<unsigned char>(b[at]) == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) break;
    const auto marker = static_cast<unsigned char>(b[at++]);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
    if (marker == 0xD9 || marker == 0xDA) return fail("JPEG 文件中没有图像尺寸");
    if (at + 2 > b.size()) break;
    const std::uint32_t length = bigEndian(b, at, 2);
    if (length < 2) return fail("JPEG 文件头已损坏");
    if (isFrameHeader(marker)) {
      // Length, sample precision, then height and width.
      if (length < 7 || at + 7 > b.size()) break;
      Size size{bigEndian(b, at + 5, 2), bigEndian(b, at + 3, 2)};
      if (size.width == 0 || size.height == 0) return fail("JPEG 文件头中的尺寸无效");
      return Header{Format::Jpeg, size};
    }
    at += length;
  }
  return fail("JPEG 文件头不完整");
}

}  // namespace

Result<Header> readHeader(std::string_view bytes) {
  if (bytes.starts_with(kPngSignature)) return pngHeader(bytes);
  if (bytes.starts_with(kJpegSignature)) return jpegHeader(bytes);
  return fail("不是 PNG 或 JPEG 图片");
}

}  // namespace cp::image
