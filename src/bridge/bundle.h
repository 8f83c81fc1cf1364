#pragma once
// The page bundle: a read-only tree of files held in memory, as the build
// embedded it (paths like "frontend/dist/assets/index.js").

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cp::bridge {

struct BundleFile {
  std::string_view path;  // '/'-separated, relative, no leading '/'
  std::string_view data;
};

class Bundle {
 public:
  // The web root is the folder of the shortest-pathed file named index.html;
  // without one, the bundle's own top folder.
  explicit Bundle(const std::vector<BundleFile>& files);

  // A file by its path below the web root (already normalised), case-sensitive.
  std::optional<std::string_view> find(std::string_view pathBelowRoot) const;

  const std::string& webRoot() const { return webRoot_; }

 private:
  std::string webRoot_;  // "" or "frontend/dist/"
  std::map<std::string, std::string_view, std::less<>> files_;
};

// The bundle compiled into this executable; defined by the generated source
// of the build, so only the program and the bridge server link it.
const Bundle& embeddedBundle();

}  // namespace cp::bridge
