/*
 * Takes in the pictures the operator chooses and reads back the copies that were kept. takeIn and
 * takeInSized require a regular file within kMaxBytes. They then read the header, refuse pictures
 * above kMaxPixels and decode the whole picture. They return either the original bytes or a
 * smaller re-encoding in the same format, the latter when the size function asks for a different
 * size. readKept repeats the byte and pixel limits using only the header. dataUrl gives the page
 * base64 text, and isPictureName limits which names are accepted.
 */
#include "services/background_image.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/file_error.h"
#include "core/read_only_file.h"
#include "core/utf8_path.h"

namespace cp::background {

namespace {

// Standard base64 with "=" padding. Each three bytes become four digits. A tail of one byte gives
// two digits and "==", and a tail of two bytes gives three digits and "=", so four input bytes
// give eight characters.
std::string base64(std::string_view in) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    std::uint32_t v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                      static_cast<unsigned char>(in[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (size_t rest = in.size() - i; rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string tooManyPixels(image::Size size) {
  return "图片太大（" + std::to_string(size.width) + " × " + std::to_string(size.height) +
         " 像素），请使用不超过 5000 万像素的图片";
}

// Any format other than PNG is labelled as JPEG.
Picture asPicture(image::Format format, std::string bytes) {
  if (format == image::Format::Png) return Picture{"image/png", ".png", std::move(bytes)};
  return Picture{"image/jpeg", ".jpg", std::move(bytes)};
}

// The whole file, opened as the workbook is (a regular file only, never
// waiting on a pipe) and refused above kMaxBytes before any of it is read.
// Errors are ReadOnlyFile's reasons, or tooLarge.
Result<std::string> readAtMostMaxBytes(const std::string& path, const std::string& tooLarge) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return Error{file.error()};
  // The size is compared before the buffer is allocated, so an oversized file costs no memory.
  if (file->size() > kMaxBytes) return fail(tooLarge);
  std::string bytes(static_cast<size_t>(file->size()), '\0');
  if (!file->readAt(0, bytes.data(), bytes.size())) return fail("读取中断");
  return bytes;
}

}  // namespace

// Example: 6000 × 4000 is within a quarter of 4961 × 3508 (24000 ≤ 24805 and 16000 ≤ 17540), so it
// is kept as it is. 8000 × 6000 is not; its factor is the smaller of 4961/8000 and 3508/6000,
// about 0.585, which gives 4677 × 3508. Each side is rounded and clamped between 1 and its own
// length, so no side grows or reaches zero. A portrait picture compares its height against
// kEnoughLongSide.
image::Size keptSize(image::Size size) {
  const bool landscape = size.width > size.height;
  const std::uint64_t longSide = landscape ? size.width : size.height;
  const std::uint64_t shortSide = landscape ? size.height : size.width;
  if (longSide * 4 <= kEnoughLongSide * 5ull && shortSide * 4 <= kEnoughShortSide * 5ull) return size;
  const double factor = std::min(static_cast<double>(kEnoughLongSide) / static_cast<double>(longSide),
                                 static_cast<double>(kEnoughShortSide) / static_cast<double>(shortSide));
  auto scaled = [&](std::uint32_t n) {
    return static_cast<std::uint32_t>(std::clamp(std::llround(n * factor), 1LL, static_cast<long long>(n)));
  };
  return {scaled(size.width), scaled(size.height)};
}

Result<Picture> takeIn(const std::string& path) { return takeInSized(path, keptSize); }

Result<Picture> takeInSized(const std::string& path, const std::function<image::Size(image::Size)>& sizeFor) {
  std::error_code ec;
  const std::filesystem::path file = storage::toPath(path);
  auto status = std::filesystem::status(file, ec);
  if (ec) return fail("无法读取图片：" + storage::errorCodeReason(ec));
  if (!std::filesystem::is_regular_file(status)) return fail("无法读取图片：所选的不是文件");
  auto bytes = readAtMostMaxBytes(path, "图片超过 20 MB，请选择较小的图片");
  if (!bytes) {
    // The too-large text passed above begins with "图片" and goes out unchanged; any other read
    // failure gets the read prefix.
    if (bytes.error().starts_with("图片")) return Error{bytes.error()};
    return fail("无法读取图片：" + bytes.error());
  }
  auto header = image::readHeader(*bytes);
  if (!header) {
    // Something else named like a picture, or a signature and little more.
    const std::string_view b = *bytes;
    // A file that starts with the PNG or JPEG signature is reported as damaged, with the header's
    // reason; anything else is reported as the wrong kind of file.
    if (!b.starts_with("\x89PNG\r\n\x1a\n") && !b.starts_with("\xFF\xD8\xFF"))
      return fail("所选文件不是 PNG 或 JPEG 图片");
    return fail("图片已损坏，无法读取：" + header.error());
  }
  if (header->size.pixels() > kMaxPixels) return fail(tooManyPixels(header->size));
  const image::Size kept = sizeFor(header->size);
  const bool scale = kept != header->size;
  // The picture is decoded even when its size stays the same, so a file that breaks partway
  // through is refused before it is kept.
  auto decoded = image::decode(*bytes, scale, kept);
  if (!decoded) return fail("图片已损坏，无法读取：" + decoded.error());
  // An unscaled picture keeps its original bytes rather than a re-encoding.
  if (!scale) return asPicture(header->format, std::move(*bytes));
  // The smaller copy keeps the original's format; a JPEG is written at quality 90.
  auto smaller = header->format == image::Format::Png ? image::encodePng(decoded->bitmap)
                                                      : image::encodeJpeg(decoded->bitmap, 90, decoded->segments);
  if (!smaller) return fail("无法缩小图片：" + smaller.error());
  return asPicture(header->format, std::move(*smaller));
}

Result<Picture> readKept(const std::string& path, const std::string& name) {
  auto bytes = readAtMostMaxBytes(path, "背景图（" + name + "）超过 20 MB，请重新选择");
  if (!bytes) {
    // As in takeInSized, the too-large text starts with its own word and passes through unchanged,
    // while other read failures become one generic message naming the copy.
    if (bytes.error().starts_with("背景图")) return Error{bytes.error()};
    return fail("无法读取背景图（" + name + "），请重新选择");
  }
  auto header = image::readHeader(*bytes);
  // Only the header is checked here; the picture is not decoded.
  if (!header) return fail("无法读取背景图（" + name + "），请重新选择");
  if (header->size.pixels() > kMaxPixels) return fail("背景图（" + name + "）" + tooManyPixels(header->size));
  return asPicture(header->format, std::move(*bytes));
}

// Accepts "bg-", then 1 to 30 ASCII digits, then a lowercase ".png" or ".jpg". "bg-17.png" passes,
// while "bg-.png", "bg-17.PNG" and "bg-1/2.png" do not.
bool isPictureName(std::string_view name) {
  if (!name.starts_with("bg-")) return false;
  std::string_view rest = name.substr(3);
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || digits > 30) return false;
  rest.remove_prefix(digits);
  return rest == ".png" || rest == ".jpg";
}

std::string dataUrl(const Picture& p) { return "data:" + p.mimeType + ";base64," + base64(p.bytes); }

}  // namespace cp::background
