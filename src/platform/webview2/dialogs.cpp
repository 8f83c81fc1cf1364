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

template <class Configure>
Result<std::string> show(const CLSID& cls, const IID& iid, Configure configure) {
  ComPtr<IFileDialog> dialog;
  HRESULT hr = CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(dialog.put()));
  if (FAILED(hr)) return fail(dialogError(hr));
  if (hr = configure(dialog.get()); FAILED(hr)) return fail(dialogError(hr));
  return runDialog(dialog.get());
}

}  // namespace

std::vector<std::pair<std::wstring, std::wstring>> filterSpecs(const std::vector<ports::FileFilter>& filters) {
  std::vector<std::pair<std::wstring, std::wstring>> specs;
  for (const ports::FileFilter& f : filters) specs.emplace_back(win::widen(f.label), win::widen(f.pattern));
  return specs;
}

HRESULT configureOpenDialog(IFileDialog* dialog, const ports::OpenFileOptions& options) {
  HRESULT hr = setFileTypes(dialog, options.filters);
  if (FAILED(hr)) return hr;
  // Folders cannot be chosen and a single file is the default; the dialog
  // lets the operator make folders in any case.
  return addOptions(dialog, FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_NODEREFERENCELINKS);
}

HRESULT configureSaveDialog(IFileDialog* dialog, const ports::SaveFileOptions& options) {
  HRESULT hr = setFileTypes(dialog, options.filters);
  if (FAILED(hr)) return hr;
  if (!options.defaultName.empty()) {
    hr = dialog->SetFileName(win::widen(options.defaultName).c_str());
    if (FAILED(hr)) return hr;
  }
  return addOptions(dialog, FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST);
}

Result<std::string> runDialog(IFileDialog* dialog) {
  HRESULT hr = dialog->Show(nullptr);  // no owner window
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string();
  if (FAILED(hr)) return fail(dialogError(hr));
  ComPtr<IShellItem> item;
  if (hr = dialog->GetResult(item.put()); FAILED(hr) || !item) return fail(dialogError(hr));
  CoText path;
  if (hr = item->GetDisplayName(SIGDN_FILESYSPATH, path.put()); FAILED(hr)) return fail(dialogError(hr));
  return win::narrow(path.get());
}

Result<std::string> showOpenDialog(const ports::OpenFileOptions& options) {
  return show(CLSID_FileOpenDialog, IID_IFileOpenDialog,
              [&](IFileDialog* d) { return configureOpenDialog(d, options); });
}

Result<std::string> showSaveDialog(const ports::SaveFileOptions& options) {
  return show(CLSID_FileSaveDialog, IID_IFileSaveDialog,
              [&](IFileDialog* d) { return configureSaveDialog(d, options); });
}

}  // namespace cp::platform::webview2
