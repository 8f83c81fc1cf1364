#pragma once
// Start-up on Windows: is the WebView2 runtime installed, the message box
// shown when it is not, and the one shown when a later step of the start fails.

#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// Whether a "pv" names an installed runtime: a version of digits and dots
// that is not all zeros. Empty text, "0.0.0.0" (what removing the runtime
// leaves) and text that is no version mean it is not installed.
bool isInstalledRuntimeVersion(std::string_view pv);

struct InstalledRuntime {
  std::string version;
  RegistryLocation where;
};

// The first of the locations, asked in order, whose "pv" names an installed
// runtime; nothing when none does.
std::optional<InstalledRuntime> findWebView2Runtime(
    std::span<const RegistryLocation> locations = webview2RuntimeLocations());

// Whether one of the locations names an installed runtime.
bool hasWebView2Runtime(std::span<const RegistryLocation> locations = webview2RuntimeLocations());

// "未检测到 Microsoft Edge WebView2 运行时" when the runtime counts as absent.
Result<void> checkSystemSupport();

// The message box's text for an error.
std::wstring systemErrorText(const std::string& error);

// A modal error box without an owner window, captioned "无法启动", with one OK
// button; returns when the operator has closed it.
void showSystemError(const std::string& error);

// "0x80070002": a code as the system's documentation writes it.
std::string hexCode(unsigned long code);

// The text of the box for a start that failed after the runtime check: the
// reason in Chinese, the system's code in hex with the system's words for
// it, and where to turn.
std::wstring startFailureText(const std::string& reason, long code);

// That box: "无法启动", no owner window, one OK button; returns once closed.
void showStartFailure(const std::string& reason, long code);

}  // namespace cp::platform::windows
