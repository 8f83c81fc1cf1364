#pragma once
// The open and save dialogs of the services, as IFileOpenDialog and
// IFileSaveDialog: set up from the options the services pass, shown on the UI
// thread owned by the main window, and read back as a UTF-8 path.

#include <shobjidl.h>

#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "services/ports/file_dialogs.h"

namespace cp::platform::webview2 {

// The filters as the dialog takes them: label and patterns ("*.xlsx;*.xls"
// stays one filter with both patterns).
std::vector<std::pair<std::wstring, std::wstring>> filterSpecs(const std::vector<ports::FileFilter>& filters);

// The extension a name typed without one gets: the first filter's first
// pattern without its "*." ("*.xlsx;*.xls" gives "xlsx"); empty when that
// pattern names no single extension.
std::wstring defaultExtension(const std::vector<ports::FileFilter>& filters);

// One existing file: file types, single selection, files only, a shortcut
// resolved to the file it points to; title, buttons and start folder stay
// the system's.
HRESULT configureOpenDialog(IFileDialog* dialog, const ports::OpenFileOptions& options);

// File types, the default name and the default extension; the system asks
// before replacing a file.
HRESULT configureSaveDialog(IFileDialog* dialog, const ports::SaveFileOptions& options);

// Shows a configured dialog owned by owner (may be null) and waits for the
// operator: the chosen path, an empty path when cancelled, an error when the
// dialog could not be shown.
Result<std::string> runDialog(IFileDialog* dialog, HWND owner);

// Creates, configures and runs the system's dialog; on the UI thread.
Result<std::string> showOpenDialog(const ports::OpenFileOptions& options, HWND owner);
Result<std::string> showSaveDialog(const ports::SaveFileOptions& options, HWND owner);
// An existing folder of the file system, with the options' title.
Result<std::string> showFolderDialog(const ports::FolderOptions& options, HWND owner);

}  // namespace cp::platform::webview2
