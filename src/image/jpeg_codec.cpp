// libjpeg reports errors by longjmp: every function that calls into it keeps
// its C++ objects in the caller's frame (JpegRead, JpegWrite), so that no
// destructor is skipped when it jumps.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "image/codecs.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace cp::image::detail {

namespace {

// A progressive file of many tiny scans makes the decoder walk every
// coefficient again for each: a few kilobytes can cost minutes. Pictures
// from cameras and editors have a dozen or so.
constexpr int kMaxScans = 500;

struct Errors {
  jpeg_error_mgr mgr;  // first, so that libjpeg's pointer to it is a pointer to this
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
  bool cutShort = false;
  bool tooManyScans = false;
};

[[noreturn]] void onError(j_common_ptr c) {
  auto* e = reinterpret_cast<Errors*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

void onMessage(j_common_ptr c, int level) {
  // A file cut short decodes with its missing part grey; that is a damaged
  // picture, not one to print. Other warnings leave a whole picture.
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<Errors*>(c->err)->cutShort = true;
}

void onProgress(j_common_ptr c) {
  if (!c->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->input_scan_number > kMaxScans) {
    reinterpret_cast<Errors*>(c->err)->tooManyScans = true;
    std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1);
  }
}

void setUpErrors(Errors& e) {
  jpeg_std_error(&e.mgr);
  e.mgr.error_exit = onError;
  e.mgr.emit_message = onMessage;
}

// CMYK as libjpeg gives it, to RGB; Adobe's files store the inks inverted.
void cmykToRgb(const unsigned char* in, unsigned char* out, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    out[0] = static_cast<unsigned char>((c * k + 127) / 255);
    out[1] = static_cast<unsigned char>((m * k + 127) / 255);
    out[2] = static_cast<unsigned char>((y * k + 127) / 255);
  }
}

struct JpegRead {
  Errors errors;
  jpeg_decompress_struct info{};
  jpeg_progress_mgr progress{};
  bool created = false;
  std::vector<unsigned char> row, rgb;
  std::vector<Segment> segments;
  std::unique_ptr<BoxScaler> scaler;
  DiscardRows discard;
  Size size;
  ~JpegRead() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// The largest of libjpeg's own reductions (1/2, 1/4, 1/8 while decoding,
// far cheaper than decoding whole) that still leaves at least target.
int reductionFor(Size source, Size target) {
  for (int d : {8, 4, 2}) {
    if ((source.width + d - 1) / static_cast<std::uint32_t>(d) >= target.width &&
        (source.height + d - 1) / static_cast<std::uint32_t>(d) >= target.height)
      return d;
  }
  return 1;
}

bool runRead(JpegRead& s, std::string_view bytes, bool keepPixels, Size target) {
  if (setjmp(s.errors.jump)) return false;
  jpeg_create_decompress(&s.info);
  s.created = true;
  s.progress.progress_monitor = onProgress;
  s.info.progress = &s.progress;
  jpeg_mem_src(&s.info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&s.info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&s.info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&s.info, TRUE);
  // Taken now: finishing the decode frees the saved segments.
  for (jpeg_saved_marker_ptr m = s.info.marker_list; m != nullptr; m = m->next)
    s.segments.push_back({m->marker, std::string(reinterpret_cast<const char*>(m->data), m->data_length)});
  s.size = {s.info.image_width, s.info.image_height};
  const bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
  if (s.info.jpeg_color_space == JCS_GRAYSCALE) s.info.out_color_space = JCS_GRAYSCALE;
  else if (cmyk) s.info.out_color_space = JCS_CMYK;
  else s.info.out_color_space = JCS_RGB;
  if (keepPixels) {
    s.info.scale_num = 1;
    s.info.scale_denom = static_cast<unsigned>(reductionFor(s.size, target));
  }
  jpeg_start_decompress(&s.info);
  const std::uint32_t width = s.info.output_width;
  s.row.resize(static_cast<size_t>(width) * static_cast<size_t>(s.info.output_components));
  const int channels = cmyk ? 3 : s.info.output_components;
  if (cmyk) s.rgb.resize(static_cast<size_t>(width) * 3);
  RowSink* sink = &s.discard;
  if (keepPixels) {
    s.scaler = std::make_unique<BoxScaler>(Size{width, s.info.output_height}, channels, target);
    sink = s.scaler.get();
  }
  while (s.info.output_scanline < s.info.output_height) {
    JSAMPROW rows[1] = {s.row.data()};
    if (jpeg_read_scanlines(&s.info, rows, 1) != 1) return false;
    if (cmyk) {
      cmykToRgb(s.row.data(), s.rgb.data(), width, s.info.saw_Adobe_marker);
      sink->row(s.rgb.data());
    } else {
      sink->row(s.row.data());
    }
  }
  jpeg_finish_decompress(&s.info);
  return true;
}

struct JpegWrite {
  Errors errors;
  jpeg_compress_struct info{};
  bool created = false;
  unsigned char* buffer = nullptr;  // libjpeg's, grown as it writes
  unsigned long size = 0;
  ~JpegWrite() {
    if (created) jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

bool runWrite(JpegWrite& s, const Bitmap& b, int quality, const std::vector<Segment>& segments) {
  if (setjmp(s.errors.jump)) return false;
  jpeg_create_compress(&s.info);
  s.created = true;
  jpeg_mem_dest(&s.info, &s.buffer, &s.size);
  s.info.image_width = b.size.width;
  s.info.image_height = b.size.height;
  s.info.input_components = b.channels;
  s.info.in_color_space = b.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&s.info);
  jpeg_set_quality(&s.info, quality, TRUE);
  jpeg_start_compress(&s.info, TRUE);
  for (const Segment& seg : segments)
    jpeg_write_marker(&s.info, seg.marker, reinterpret_cast<const JOCTET*>(seg.data.data()),
                      static_cast<unsigned>(seg.data.size()));
  const size_t rowBytes = static_cast<size_t>(b.size.width) * static_cast<size_t>(b.channels);
  while (s.info.next_scanline < s.info.image_height) {
    JSAMPROW rows[1] = {const_cast<unsigned char*>(b.pixels.data()) + s.info.next_scanline * rowBytes};
    jpeg_write_scanlines(&s.info, rows, 1);
  }
  jpeg_finish_compress(&s.info);
  return true;
}

}  // namespace

Result<Decoded> decodeJpeg(std::string_view bytes, bool keepPixels, Size target) {
  JpegRead s;
  setUpErrors(s.errors);
  s.info.err = &s.errors.mgr;
  if (!runRead(s, bytes, keepPixels, target)) {
    if (s.errors.tooManyScans) return fail("JPEG 文件的扫描次数过多");
    return fail(std::string(s.errors.message[0] ? s.errors.message : "JPEG 文件已损坏"));
  }
  if (s.errors.cutShort) return fail("文件不完整");
  Decoded d;
  d.header = {Format::Jpeg, s.size};
  if (s.scaler) d.bitmap = s.scaler->take();
  d.segments = std::move(s.segments);
  return d;
}

}  // namespace cp::image::detail

namespace cp::image {

Result<std::string> encodeJpeg(const Bitmap& bitmap, int quality, const std::vector<Segment>& segments) {
  using namespace detail;
  if (bitmap.channels != 1 && bitmap.channels != 3) return fail("无法写入 JPEG：只能写入灰度或 RGB 图像");
  JpegWrite s;
  setUpErrors(s.errors);
  s.info.err = &s.errors.mgr;
  if (!runWrite(s, bitmap, quality, segments)) return fail("无法写入 JPEG：" + std::string(s.errors.message));
  return std::string(reinterpret_cast<const char*>(s.buffer), s.size);
}

}  // namespace cp::image
