/*
 * Builds a map from path to content for the embedded page files below one web root, which the
 * constructor picks once; find then only searches that map.
 */
#include "bridge/bundle.h"

namespace cp::bridge {

namespace {
constexpr std::string_view kIndex = "index.html";

bool isIndexFile(std::string_view path) {
  if (path == kIndex) return true;
  return path.size() > kIndex.size() && path.ends_with(kIndex) && path[path.size() - kIndex.size() - 1] == '/';
}
}  // namespace

Bundle::Bundle(const std::vector<BundleFile>& files) {
  std::optional<std::string_view> shortestIndex;
  for (const auto& f : files) {
    // Only "index.html" itself or a path ending in "/index.html" counts, so "myindex.html" does
    // not; given "a/index.html" and "a/b/index.html", the shorter gives root "a/".
    if (isIndexFile(f.path) && (!shortestIndex || f.path.size() < shortestIndex->size())) {
      shortestIndex = f.path;
    }
  }
  if (shortestIndex) webRoot_ = std::string(shortestIndex->substr(0, shortestIndex->size() - kIndex.size()));
  for (const auto& f : files) {
    // Files outside the root are dropped and the rest are keyed without the root prefix; for a
    // duplicate path, emplace keeps the first.
    if (f.path.starts_with(webRoot_)) files_.emplace(std::string(f.path.substr(webRoot_.size())), f.data);
  }
}

std::optional<std::string_view> Bundle::find(std::string_view pathBelowRoot) const {
  auto it = files_.find(pathBelowRoot);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

}  // namespace cp::bridge
