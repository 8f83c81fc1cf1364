#pragma once
// Pictures of the pre-printed sheet that templates show under their fields.
// A chosen picture is checked (PNG or JPEG, at most 20 MB and 50 million
// pixels, decoding whole), scaled down when it is far larger than any sheet
// needs, and copied into the data folder's backgrounds/ under a name of our
// own; the template refers to it by that name. Every read of a copy back
// checks its size and its pixel count again before the page gets it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json.h"
#include "core/result.h"
#include "image/picture.h"

namespace cp {

// A picture as the page receives it: its name in the data folder and its bytes
// as a data: URL, ready for an image or a style.
struct BackgroundImage {
  std::string name;
  std::string dataUrl;
};

constexpr auto jsonFields(json::Tag<BackgroundImage>) {
  return std::tuple{json::field("name", &BackgroundImage::name), json::field("dataUrl", &BackgroundImage::dataUrl)};
}

namespace background {

inline constexpr std::uint64_t kMaxBytes = 20ull * 1024 * 1024;
// A picture's pixels cost the page four bytes each, and each print job and
// PDF page carries them: beyond this, a small file can take gigabytes.
inline constexpr std::uint64_t kMaxPixels = 50'000'000;
// What the largest sheet the editor offers (A3, 297 × 420 mm) needs at
// 300 dpi, long side and short side. A picture more than a quarter larger
// is scaled down to fit it.
inline constexpr std::uint32_t kEnoughLongSide = 4961;
inline constexpr std::uint32_t kEnoughShortSide = 3508;

struct Picture {
  std::string mimeType;   // "image/png" or "image/jpeg"
  std::string extension;  // ".png" or ".jpg"
  std::string bytes;
};

// The size a picture is kept at: its own, or scaled down to fit the
// sheet's need when it is far beyond it.
image::Size keptSize(image::Size size);

// Reads and checks the picture the operator chose at path, decoding it
// whole, and gives it as it is to be kept (scaled down when keptSize says
// so); the error is the operator's message.
Result<Picture> takeIn(const std::string& path);

// takeIn with the size it is kept at given by sizeFor (the picture's own
// size in, never larger out): pictures drawn in a smaller box need less.
Result<Picture> takeInSized(const std::string& path, const std::function<image::Size(image::Size)>& sizeFor);

// Reads a kept copy back, with the limits of takeIn that need no decoding:
// a regular file (opened without waiting, should it be a pipe), at most
// kMaxBytes, PNG or JPEG by its header, at most kMaxPixels. The error is the
// operator's message, naming the copy by name.
Result<Picture> readKept(const std::string& path, const std::string& name);

// Whether name is one this program gave a copied picture ("bg-" digits and
// ".png" or ".jpg"): only such names are read or removed, so a template can
// never point the program at another file.
bool isPictureName(std::string_view name);

std::string dataUrl(const Picture& p);

}  // namespace background
}  // namespace cp
