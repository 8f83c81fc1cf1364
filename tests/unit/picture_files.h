#pragma once
// Pictures for the tests, made in memory: real PNG and JPEG files of
// coloured bands, and files whose headers promise what they do not hold.

#include <zlib.h>

#include <string>
#include <vector>

#include "image/picture.h"

namespace cp::test {

inline image::Bitmap bitmap(std::uint32_t w, std::uint32_t h, int channels, std::vector<unsigned char> pixels) {
  image::Bitmap b;
  b.size = {w, h};
  b.channels = channels;
  b.pixels = std::move(pixels);
  return b;
}

// Horizontal bands of colour, one shade per row; alpha 128 when there is alpha.
inline image::Bitmap bands(std::uint32_t w, std::uint32_t h, int channels) {
  std::vector<unsigned char> px;
  px.reserve(size_t{w} * h * static_cast<size_t>(channels));
  for (std::uint32_t y = 0; y < h; ++y) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(40 + (y * 170) / h), 200,
                                  static_cast<unsigned char>(230 - (y * 150) / h)};
    for (std::uint32_t x = 0; x < w; ++x) {
      if (channels <= 2) px.push_back(rgb[0]);
      else px.insert(px.end(), rgb, rgb + 3);
      if (channels == 2 || channels == 4) px.push_back(128);
    }
  }
  return bitmap(w, h, channels, std::move(px));
}

inline std::string pngFile(const image::Bitmap& b) { return image::encodePng(b).value(); }

inline std::string jpegFile(const image::Bitmap& b, const std::vector<image::Segment>& segments = {}) {
  return image::encodeJpeg(b, 90, segments).value();
}

inline void putBigEndian(std::string& s, size_t at, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) s[at + static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
}

inline std::string chunk(const std::string& type, const std::string& data) {
  std::string out(4, '\0');
  putBigEndian(out, 0, static_cast<std::uint32_t>(data.size()), 4);
  out += type + data;
  const std::string crcOver = type + data;
  std::string crc(4, '\0');
  putBigEndian(crc, 0,
               static_cast<std::uint32_t>(
                   ::crc32(0, reinterpret_cast<const Bytef*>(crcOver.data()), static_cast<uInt>(crcOver.size()))),
               4);
  return out + crc;
}

// A png file whose IHDR changed to w × h, its checksum made to match.
inline std::string withPngSize(std::string png, std::uint32_t w, std::uint32_t h) {
  std::string ihdr = png.substr(16, 13);
  putBigEndian(ihdr, 0, w, 4);
  putBigEndian(ihdr, 4, h, 4);
  return png.substr(0, 8) + chunk("IHDR", ihdr) + png.substr(33);
}

// A small PNG file (1-bit grey, its rows all zero) whose header says w × h:
// what a decompression bomb looks like before anyone decodes it.
inline std::string pngDeclaring(std::uint32_t w, std::uint32_t h) {
  std::string ihdr(13, '\0');
  putBigEndian(ihdr, 0, w, 4);
  putBigEndian(ihdr, 4, h, 4);
  ihdr[8] = 1;  // bit depth; colour type 0, grey
  const std::string zeros(1024, '\0');
  const auto zeroBytes = static_cast<uLong>(zeros.size());  // zlib's sizes are 32 bits on Windows
  uLongf size = compressBound(zeroBytes);
  std::string packed(size, '\0');
  ::compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()), zeroBytes);
  packed.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

// A JPEG file whose frame header says w × h; the rest is the small picture's.
inline std::string withJpegSize(std::string jpeg, std::uint32_t w, std::uint32_t h) {
  for (size_t at = 2; at + 9 < jpeg.size();) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
    if (marker == 0xC0 || marker == 0xC2) {
      putBigEndian(jpeg, at + 5, h, 2);
      putBigEndian(jpeg, at + 7, w, 2);
      return jpeg;
    }
    at += 2 + length;
  }
  return jpeg;
}

}  // namespace cp::test
