#pragma once
// Start-up on Windows: is the WebView2 runtime installed, and the message box
// shown when it is not.

#include <span>
#include <string>

#include "core/result.h"

namespace cp::platform::windows {

enum class RegistryRoot { LocalMachine, CurrentUser };

struct RegistryLocation {
  RegistryRoot root;
  std::string keyPath;  // UTF-8, single backslashes
};

// Where the WebView2 runtime's installers record its version, in the order
// they are asked.
std::span<const RegistryLocation> webview2RuntimeLocations();

// A string value (REG_SZ or REG_EXPAND_SZ, not expanded) under root\keyPath,
// or empty text when the key can't be opened for reading values or the value
// is missing or of another type.
std::string registryString(RegistryRoot root, const std::string& keyPath, const std::wstring& valueName);

// The "pv" string value under root\keyPath, or empty text when the key can't
// be opened for reading values, has no "pv", or holds it as anything but a string.
std::string webview2Version(RegistryRoot root, const std::string& keyPath);

// Whether one of the locations, asked in order, gives a non-empty version.
bool hasWebView2Runtime(std::span<const RegistryLocation> locations = webview2RuntimeLocations());

// "未检测到 Microsoft Edge WebView2 运行时" when the runtime counts as absent.
Result<void> checkSystemSupport();

// The message box's text for an error.
std::wstring systemErrorText(const std::string& error);

// A modal error box without an owner window, captioned "无法启动", with one OK
// button; returns when the operator has closed it.
void showSystemError(const std::string& error);

}  // namespace cp::platform::windows
