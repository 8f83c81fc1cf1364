#pragma once
// Paths are UTF-8 text throughout the program. On Windows std::filesystem
// takes narrow text in the system's code page, so paths cross into it and
// back only through these two, which read and write UTF-8 on every platform.

#include <filesystem>
#include <string>
#include <string_view>

namespace cp::storage {

inline std::filesystem::path toPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string fromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace cp::storage
