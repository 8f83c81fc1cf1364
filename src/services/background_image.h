#pragma once
// Pictures of the pre-printed sheet that templates show under their fields.
// A chosen picture is checked (PNG or JPEG by its signature, at most 20 MB,
// readable) and copied into the data folder's backgrounds/ under a name of
// our own; the template refers to it by that name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json.h"
#include "core/result.h"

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

struct Picture {
  std::string mimeType;   // "image/png" or "image/jpeg"
  std::string extension;  // ".png" or ".jpg"
  std::string bytes;
};

// The image type by its first bytes; nothing when they are neither PNG's nor JPEG's.
std::optional<Picture> recognise(std::string bytes);

// Reads and checks the picture at path; the error is the operator's message.
Result<Picture> readPicture(const std::string& path);

// Whether name is one this program gave a copied picture ("bg-" digits and
// ".png" or ".jpg"): only such names are read or removed, so a template can
// never point the program at another file.
bool isPictureName(std::string_view name);

std::string dataUrl(const Picture& p);

}  // namespace background
}  // namespace cp
