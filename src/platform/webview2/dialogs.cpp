#include "platform/webview2/dialogs.h"

#include "core/utf16_windows.h"
#include "platform/webview2/com.h"

namespace cp::platform::webview2 {

namespace {

std::string dialogError(HRESULT hr) {
  return "无法打开文件对话框（" + win::systemMessage(static_cast<DWORD>(hr)) + "）";
}

HRESULT setFileTypes(IFileDialog* dialog, const std::vector<ports::FileFilter>& filters) {
  const auto specs = filterSpecs(filters);
  if (specs.empty()) return S_OK;
  std::vector<COMDLG_FILTERSPEC> table;
  for (const auto& [label, pattern] : specs) table.push_back({label.c_str(), pattern.c_str()});
  HRESULT hr = dialog->SetFileTypes(static_cast<UINT>(table.size()), table.data());
  if (FAILED(hr)) return hr;
  return dialog->SetFileTypeIndex(1);  // 1-based: the first filter
}

HRESULT addOptions(IFileDialog* dialog, FILEOPENDIALOGOPTIONS add) {
  FILEOPENDIALOGOPTIONS current = 0;
  HRESULT hr = dialog->GetOptions(&current);
  if (FAILED(hr)) return hr;
  return dialog->SetOptions(current | add);
}

// A convenience only: a folder that is gone, or a dialog that will not take
// it, leaves the system's choice.
void setStartFolder(IFileDialog* dialog, const std::string& folder) {
  if (folder.empty()) return;
  ComPtr<IShellItem> item;
  if (SUCCEEDED(SHCreateItemFromParsingName(win::widen(folder).c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(item.put()))) &&
      item) {
    dialog->SetFolder(item.get());
  }
}

template <class Configure>
Result<std::string> show(const CLSID& cls, const IID& iid, HWND owner, Configure configure) {
  ComPtr<IFileDialog> dialog;
  HRESULT hr = CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(dialog.put()));
  if (FAILED(hr)) return fail(dialogError(hr));
  if (hr = configure(dialog.get()); FAILED(hr)) return fail(dialogError(hr));
  return runDialog(dialog.get(), owner);
}

}  // namespace

std::vector<std::pair<std::wstring, std::wstring>> filterSpecs(const std::vector<ports::FileFilter>& filters) {
  std::vector<std::pair<std::wstring, std::wstring>> specs;
  for (const ports::FileFilter& f : filters) specs.emplace_back(win::widen(f.label), win::widen(f.pattern));
  return specs;
}

std::wstring defaultExtension(const std::vector<ports::FileFilter>& filters) {
  if (filters.empty()) return {};
  std::wstring first = win::widen(filters.front().pattern);
  first = first.substr(0, first.find(L';'));
  if (!first.starts_with(L"*.")) return {};
  first.erase(0, 2);
  // "*.*" names no extension to add.
  if (first.empty() || first.find_first_of(L"*?") != std::wstring::npos) return {};
  return first;
}

HRESULT configureOpenDialog(IFileDialog* dialog, const ports::OpenFileOptions& options) {
  HRESULT hr = setFileTypes(dialog, options.filters);
  if (FAILED(hr)) return hr;
  // Folders cannot be chosen and a single file is the default; the dialog
  // lets the operator make folders in any case. A chosen shortcut gives the
  // file it points to (the dialog resolves it unless told not to).
  FILEOPENDIALOGOPTIONS current = 0;
  if (hr = dialog->GetOptions(&current); FAILED(hr)) return hr;
  current &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_NODEREFERENCELINKS);
  setStartFolder(dialog, options.startFolder);
  return dialog->SetOptions(current | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
}

HRESULT configureSaveDialog(IFileDialog* dialog, const ports::SaveFileOptions& options) {
  HRESULT hr = setFileTypes(dialog, options.filters);
  if (FAILED(hr)) return hr;
  if (!options.defaultName.empty()) {
    hr = dialog->SetFileName(win::widen(options.defaultName).c_str());
    if (FAILED(hr)) return hr;
  }
  // A name typed without an extension gets the filter's; the dialog then
  // asks about replacing the file that will really be written.
  if (const std::wstring extension = defaultExtension(options.filters); !extension.empty()) {
    hr = dialog->SetDefaultExtension(extension.c_str());
    if (FAILED(hr)) return hr;
  }
  setStartFolder(dialog, options.startFolder);
  return addOptions(dialog, FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST);
}

Result<std::string> runDialog(IFileDialog* dialog, HWND owner) {
  // Owned by the main window: modal to it, above it, and back to it when closed.
  HRESULT hr = dialog->Show(owner);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string();
  if (FAILED(hr)) return fail(dialogError(hr));
  ComPtr<IShellItem> item;
  if (hr = dialog->GetResult(item.put()); FAILED(hr) || !item) return fail(dialogError(hr));
  CoText path;
  if (hr = item->GetDisplayName(SIGDN_FILESYSPATH, path.put()); FAILED(hr)) return fail(dialogError(hr));
  return win::narrow(path.get());
}

Result<std::string> showOpenDialog(const ports::OpenFileOptions& options, HWND owner) {
  return show(CLSID_FileOpenDialog, IID_IFileOpenDialog, owner,
              [&](IFileDialog* d) { return configureOpenDialog(d, options); });
}

Result<std::string> showSaveDialog(const ports::SaveFileOptions& options, HWND owner) {
  return show(CLSID_FileSaveDialog, IID_IFileSaveDialog, owner,
              [&](IFileDialog* d) { return configureSaveDialog(d, options); });
}

Result<std::string> showFolderDialog(const ports::FolderOptions& options, HWND owner) {
  return show(CLSID_FileOpenDialog, IID_IFileOpenDialog, owner, [&](IFileDialog* d) {
    if (!options.title.empty()) {
      if (HRESULT hr = d->SetTitle(win::widen(options.title).c_str()); FAILED(hr)) return hr;
    }
    return addOptions(d, FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  });
}

}  // namespace cp::platform::webview2
