/*
 * Resolves the picture names a request's records give to files and either checks them without
 * decoding or loads each one scaled to its box as a data: URL. LoadRecordPictures reads the chosen
 * folder once, then passes each name through resolve and then through check or loadDataUrl. A
 * failure is kept as that name's error and does not fail the call, so the reply has one entry per
 * name, in request order. ChoosePictureFolder sets the folder to the parent of a file the operator
 * picks.
 */
#include "services/record_pictures.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/read_only_file.h"
#include "core/utf8_path.h"
#include "services/background_image.h"

namespace cp {

namespace record_pictures {

namespace {

// Millimetres to pixels at kDpi, rounded up: 50 mm gives 50 / 25.4 × 300 = 590.55, so 591. Zero,
// negative or NaN gives 1, and the result is capped at 20000.
std::uint32_t pixelsFor(double mm) {
  if (!(mm > 0)) return 1;
  return static_cast<std::uint32_t>(std::clamp(std::ceil(mm / 25.4 * kDpi), 1.0, 20000.0));
}

}  // namespace

Result<std::string> resolve(const std::string& folder, const std::string& name) {
  if (name.empty()) return fail("没有图片文件名");
  const std::filesystem::path given = storage::toPath(name);
  // An absolute path is returned unchanged, with no check against the folder.
  if (given.is_absolute()) return name;
  // A name like "C:photo.jpg" or "\\photo.jpg" on Windows is neither absolute nor inside the folder.
  if (given.has_root_name() || given.has_root_directory()) return fail("图片路径无效：" + name);
  if (folder.empty()) return fail("请先选择照片文件夹");
  const std::filesystem::path inside = given.lexically_normal();
  // Normalising collapses inner "..", so "a/../../x.jpg" becomes "../x.jpg"; a leading ".." means
  // the name leaves the folder.
  if (inside.empty() || *inside.begin() == "..") return fail("图片不在所选的照片文件夹中：" + name);
  return storage::fromPath(storage::toPath(folder) / inside);
}

image::Size neededSize(image::Size size, double widthMm, double heightMm, bool cover) {
  // A zero side is returned unchanged, which avoids dividing by zero.
  if (size.width == 0 || size.height == 0) return size;
  const double sx = static_cast<double>(pixelsFor(widthMm)) / size.width;
  const double sy = static_cast<double>(pixelsFor(heightMm)) / size.height;
  const double factor = cover ? std::max(sx, sy) : std::min(sx, sy);
  // Pictures are only ever scaled down, never enlarged.
  if (factor >= 1) return size;
  // Example: a 4000×3000 picture in a 50×40 mm box needs 591×473 pixels, so sx = 0.148 and sy =
  // 0.158. Cover takes 0.158, giving 631×473; fit takes 0.148, giving 591×443. Each side stays
  // between 1 and its original size.
  auto scaled = [&](std::uint32_t n) {
    return static_cast<std::uint32_t>(std::clamp(std::llround(n * factor), 1LL, static_cast<long long>(n)));
  };
  return {scaled(size.width), scaled(size.height)};
}

Result<std::string> loadDataUrl(const std::string& path, double widthMm, double heightMm, bool cover) {
  std::error_code ec;
  // A status error is reported the same way as a missing file.
  const auto status = std::filesystem::status(storage::toPath(path), ec);
  if (ec || !std::filesystem::exists(status)) return fail("找不到图片文件");
  if (!std::filesystem::is_regular_file(status)) return fail("不是图片文件");
  auto picture =
      background::takeInSized(path, [&](image::Size size) { return neededSize(size, widthMm, heightMm, cover); });
  if (!picture) return Error{picture.error()};
  return background::dataUrl(*picture);
}

Result<void> check(const std::string& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return Error{file.error()};
  // The size limit is checked before any bytes are read.
  if (file->size() > background::kMaxBytes) return fail("图片超过 20 MB");
  // Enough for any PNG's IHDR and for a JPEG's frame header behind its usual segments.
  std::string head(static_cast<size_t>(std::min<std::uint64_t>(file->size(), 256 * 1024)), '\0');
  if (!file->readAt(0, head.data(), head.size())) return fail("读取中断");
  auto header = image::readHeader(head);
  if (!header) return fail("不是 PNG 或 JPEG 图片，或已损坏");
  if (header->size.pixels() > background::kMaxPixels) return fail("图片超过 5000 万像素");
  return {};
}

}  // namespace record_pictures

Result<std::string> RecordPictures::ChoosePictureFolder() {
  ports::OpenFileOptions options;
  options.filters = {{"图片文件", "*.png;*.jpg;*.jpeg"}};
  options.canCreateDirectories = false;
  auto chosen = dialogs_.openFileDialog(options);
  if (!chosen) return Error{chosen.error()};
  // An empty choice means the operator cancelled, and the folder stays as it was.
  if (chosen->empty()) return std::string{};
  std::string folder = storage::fromPath(storage::toPath(*chosen).parent_path());
  setFolder(folder);
  return folder;
}

void RecordPictures::setFolder(std::string folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
}

std::string RecordPictures::folder() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

Result<std::vector<RecordPicture>> RecordPictures::LoadRecordPictures(const RecordPictureRequest& request) {
  if (request.names.size() > record_pictures::kMaxNames) return fail("一次请求的图片过多");
  // The folder is copied once, so a setFolder made during the loop cannot mix two folders in one
  // reply.
  const std::string base = folder();
  // Any fit other than "cover" means the whole picture fits inside the box.
  const bool cover = request.fit == "cover";
  std::vector<RecordPicture> out;
  out.reserve(request.names.size());
  for (const auto& name : request.names) {
    RecordPicture p{name, {}, {}};
    auto path = record_pictures::resolve(base, name);
    if (!path) {
      p.error = path.error();
    } else if (request.checkOnly) {
      if (auto ok = record_pictures::check(*path); !ok) p.error = ok.error();
    } else if (auto url = record_pictures::loadDataUrl(*path, request.widthMm, request.heightMm, cover)) {
      p.dataUrl = std::move(*url);
    } else {
      p.error = url.error();
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace cp
