#include "services/background_image.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/file_error.h"
#include "core/utf8_path.h"

namespace cp::background {

namespace {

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

}  // namespace

std::optional<Picture> recognise(std::string bytes) {
  static constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
  static constexpr std::string_view kJpeg = "\xFF\xD8\xFF";
  if (std::string_view(bytes).starts_with(kPng)) return Picture{"image/png", ".png", std::move(bytes)};
  if (std::string_view(bytes).starts_with(kJpeg)) return Picture{"image/jpeg", ".jpg", std::move(bytes)};
  return std::nullopt;
}

Result<Picture> readPicture(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path file = storage::toPath(path);
  auto status = std::filesystem::status(file, ec);
  if (ec) return fail("无法读取图片：" + storage::errorCodeReason(ec));
  if (!std::filesystem::is_regular_file(status)) return fail("无法读取图片：所选的不是文件");
  auto size = std::filesystem::file_size(file, ec);
  if (ec) return fail("无法读取图片：" + storage::errorCodeReason(ec));
  // Checked before reading, so a huge file is never loaded.
  if (size > kMaxBytes) return fail("图片超过 20 MB，请选择较小的图片");
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("无法读取图片：" + storage::errnoReason(errno));
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uint64_t>(in.gcount()) != size) return fail("无法读取图片：读取中断");
  auto picture = recognise(std::move(bytes));
  if (!picture) return fail("所选文件不是 PNG 或 JPEG 图片");
  return std::move(*picture);
}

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
