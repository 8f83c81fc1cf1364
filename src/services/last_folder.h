#pragma once
// The folder a kind of file dialog was last answered in, for this session:
// the next dialog of that kind opens there (ports::OpenFileOptions::startFolder),
// so that the operator does not walk from the home folder to the event's
// folder for every file. One per kind of dialog; any thread.

#include <mutex>
#include <string>

#include "core/utf8_path.h"

namespace cp {

class LastFolder {
 public:
  // Empty until a dialog of this kind has been answered with a file.
  std::string get() const {
    std::lock_guard lock(mu_);
    return folder_;
  }

  // The folder of the file the operator chose; an empty path (cancelled) changes nothing.
  void remember(const std::string& chosenFile) {
    if (chosenFile.empty()) return;
    std::string folder = storage::fromPath(storage::toPath(chosenFile).parent_path());
    if (folder.empty()) return;
    std::lock_guard lock(mu_);
    folder_ = std::move(folder);
  }

 private:
  mutable std::mutex mu_;
  std::string folder_;
};

}  // namespace cp
