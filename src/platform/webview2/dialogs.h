#pragma once
// The open and save dialogs of the services, as IFileOpenDialog and
// IFileSaveDialog: set up from the options the services pass, shown on the UI
// thread without an owner window, and read back as a UTF-8 path.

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

// One existing file: file types, single selection, files only, no shortcut
// resolution; title, buttons and start folder stay the system's.
HRESULT configureOpenDialog(IFileDialog* dialog, const ports::OpenFileOptions& options);

// File types and the default name; the system asks before replacing a file.
HRESULT configureSaveDialog(IFileDialog* dialog, const ports::SaveFileOptions& options);

// Shows a configured dialog and waits for the operator: the chosen path, an
// empty path when cancelled, an error when the dialog could not be shown.
Result<std::string> runDialog(IFileDialog* dialog);

// Creates, configures and runs the system's dialog; on the UI thread.
Result<std::string> showOpenDialog(const ports::OpenFileOptions& options);
Result<std::string> showSaveDialog(const ports::SaveFileOptions& options);

}  // namespace cp::platform::webview2
