#pragma once
// What the services need of the desktop: file dialogs and printing. The shell
// backends implement it on the UI thread; the bridge server implements it with
// scripted answers. Services never include a toolkit header.

#include <string>
#include <vector>

#include "core/result.h"

namespace cp::platform {

struct FileFilter {
  std::string label;    // "Excel 文件"
  std::string pattern;  // "*.xlsx" or "*.xlsx;*.xls"
};

struct OpenFileOptions {
  std::vector<FileFilter> filters;
  bool canCreateDirectories = true;
};

struct SaveFileOptions {
  std::string defaultName;
  std::vector<FileFilter> filters;
  bool canCreateDirectories = true;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Both block the calling worker until the operator closes the dialog (they run
  // it on the UI thread); an empty path means cancelled, an error means the
  // dialog could not be shown.
  virtual Result<std::string> openFileDialog(const OpenFileOptions& options) = 0;
  virtual Result<std::string> saveFileDialog(const SaveFileOptions& options) = 0;
  // Hands "print the page" to the current (most recently active) window's web
  // view and returns without waiting for the print dialog. The paper size is
  // in millimetres; backends whose web view ignores the page's CSS page size use it.
  virtual Result<void> printCurrentWindow(double paperWidthMm, double paperHeightMm) = 0;
};

}  // namespace cp::platform
