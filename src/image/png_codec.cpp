// libpng reports errors by longjmp: every function that calls into it keeps
// its C++ objects in the caller's frame (PngRead, PngWrite), so that no
// destructor is skipped when it jumps.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/codecs.h"

namespace cp::image::detail {

namespace {

// Given to libpng as its error pointer, so onError can leave the reason here before jumping.
// decodePng and encodePng read it after runRead or runWrite returns false. snprintf cuts longer
// messages to 199 bytes.
struct Failure {
  char message[200] = "";
};

// Must not return to libpng. The jump lands at the setjmp in runRead or runWrite, which then
// returns false with the text in Failure.
[[noreturn]] void onError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message ? message : "");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}  // recovered from; the picture decodes

struct Input {
  std::string_view bytes;
  size_t at = 0;
};

// Serves libpng from the bytes in memory. The check is written as a subtraction, and at never
// passes the size, because it only grows after the check. A request past the end goes through
// png_error and onError, so a truncated file fails with this text.
void readBytes(png_structp png, png_bytep out, size_t n) {
  auto* in = static_cast<Input*>(png_get_io_ptr(png));
  if (n > in->bytes.size() - in->at) png_error(png, "文件不完整");
  std::memcpy(out, in->bytes.data() + in->at, n);
  in->at += n;
}

// Lives in decodePng's frame, outside the setjmp in runRead, so its destructor still runs after a
// jump.
struct PngRead {
  Failure failure;
  Input input;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<unsigned char> row;    // one row, or
  std::vector<unsigned char> whole;  // an interlaced picture, which arrives in passes
  std::unique_ptr<BoxScaler> scaler;
  DiscardRows discard;
  int channels = 0;
  ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
};

bool runRead(PngRead& s, bool keepPixels, Size target) {
  // Every libpng call that can fail comes after this point. A jump lands here, and the whole read
  // returns false.
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_read_fn(s.png, &s.input, readBytes);
  // Ancillary chunks may not claim more memory than this; the pixels are
  // bounded by the size the caller checked.
  png_set_chunk_malloc_max(s.png, 8u << 20);
  png_read_info(s.png, s.info);
  const Size size{png_get_image_width(s.png, s.info), png_get_image_height(s.png, s.info)};
  // Every kind of PNG as 8-bit grey or RGB, with alpha when it has any.
  png_set_expand(s.png);
  png_set_strip_16(s.png);
  const int passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  s.channels = png_get_channels(s.png, s.info);
  const size_t rowBytes = png_get_rowbytes(s.png, s.info);
  RowSink* sink = &s.discard;
  if (keepPixels) {
    s.scaler = std::make_unique<BoxScaler>(size, s.channels, target);
    sink = s.scaler.get();
  }
  // An interlaced picture fills its rows over several passes, and only after the last pass is a
  // row complete. All of it is held, and the sink gets the rows afterwards. A plain picture needs
  // one row.
  if (passes > 1) {
    s.whole.resize(rowBytes * size.height);
    for (int pass = 0; pass < passes; ++pass)
      for (std::uint32_t y = 0; y < size.height; ++y) png_read_row(s.png, s.whole.data() + y * rowBytes, nullptr);
    for (std::uint32_t y = 0; y < size.height; ++y) sink->row(s.whole.data() + y * rowBytes);
  } else {
    s.row.resize(rowBytes);
    for (std::uint32_t y = 0; y < size.height; ++y) {
      png_read_row(s.png, s.row.data(), nullptr);
      sink->row(s.row.data());
    }
  }
  // Reading through to the end makes damage after the pixels fail the decode too.
  png_read_end(s.png, nullptr);  // the checksums and the end of the file too
  return true;
}

struct PngWrite {
  Failure failure;
  std::string out;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

void writeBytes(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

void flushNothing(png_structp) {}

bool runWrite(PngWrite& s, const Bitmap& b) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  // Indexed by channel count; encodePng only lets 1 to 4 through.
  static constexpr int kColourTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                         PNG_COLOR_TYPE_RGB_ALPHA};
  // Output is appended to s.out in memory, so there is nothing to flush.
  png_set_write_fn(s.png, &s.out, writeBytes, flushNothing);
  png_set_IHDR(s.png, s.info, b.size.width, b.size.height, 8, kColourTypes[b.channels], PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s.png, s.info);
  const size_t rowBytes = static_cast<size_t>(b.size.width) * static_cast<size_t>(b.channels);
  for (std::uint32_t y = 0; y < b.size.height; ++y)
    png_write_row(s.png, b.pixels.data() + static_cast<size_t>(y) * rowBytes);
  png_write_end(s.png, nullptr);
  return true;
}

}  // namespace

// If either struct cannot be made, there is nothing to decode with.
Result<Decoded> decodePng(std::string_view bytes, bool keepPixels, Size target) {
  PngRead s;
  s.input.bytes = bytes;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.failure, onError, onWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) return fail("内存不足");
  if (!runRead(s, keepPixels, target)) return fail(std::string(s.failure.message));
  Decoded d;
  d.header.format = Format::Png;
  d.header.size = {png_get_image_width(s.png, s.info), png_get_image_height(s.png, s.info)};
  if (s.scaler) d.bitmap = s.scaler->take();
  return d;
}

}  // namespace cp::image::detail

namespace cp::image {

// The range check keeps runWrite's kColourTypes index within bounds.
Result<std::string> encodePng(const Bitmap& bitmap) {
  using namespace detail;
  if (bitmap.channels < 1 || bitmap.channels > 4) return fail("无法写入 PNG：通道数无效");
  PngWrite s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.failure, onError, onWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) return fail("内存不足");
  if (!runWrite(s, bitmap)) return fail("无法写入 PNG：" + std::string(s.failure.message));
  return std::move(s.out);
}

}  // namespace cp::image
