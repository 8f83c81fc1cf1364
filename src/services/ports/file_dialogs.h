#pragma once
// The file dialogs the services ask the desktop for: which workbook to
// import, where to save an export, which picture to put under a template,
// which folder holds the records' photos or takes one file per person.

#include <string>
#include <vector>

#include "core/result.h"

namespace cp::ports {

struct FileFilter {
  std::string label;    // "Excel 文件"
  std::string pattern;  // "*.xlsx" or "*.xlsx;*.xls"
};

struct OpenFileOptions {
  std::vector<FileFilter> filters;
  bool canCreateDirectories = true;
  // The folder the dialog opens in; empty: the system's choice. One that is
  // gone leaves the choice to the system too.
  std::string startFolder;
};

struct SaveFileOptions {
  std::string defaultName;
  std::vector<FileFilter> filters;
  bool canCreateDirectories = true;
  std::string startFolder;  // as in OpenFileOptions
};

struct FolderOptions {
  // What the folder is for, as the dialog's title ("选择照片所在的文件夹").
  std::string title;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Both block the calling worker until the operator closes the dialog (they
  // run it on the UI thread); an empty path means cancelled, an error means
  // the dialog could not be shown.
  virtual Result<std::string> openFileDialog(const OpenFileOptions& options) = 0;
  virtual Result<std::string> saveFileDialog(const SaveFileOptions& options) = 0;
  // One existing folder, the same way.
  virtual Result<std::string> chooseFolderDialog(const FolderOptions& options) = 0;
};

}  // namespace cp::ports
