/*
 * Decides whether the WebView2 runtime is installed by reading the "pv" version string from each
 * registry location in turn. It also builds the Chinese texts for the start-up error boxes.
 * registryString reads a value in two passes, first its size and then its data, while OpenKey
 * closes the key on each return. webview2Version, findWebView2Runtime, hasWebView2Runtime and
 * checkSystemSupport build on it in that chain. The failure text adds the code in hex and the
 * system's words for it.
 */
#include "platform/windows/system_check.h"

#include <windows.h>

#include <cstdio>
#include <utility>

#include "core/utf16_windows.h"

namespace cp::platform::windows {
namespace {

constexpr const char* kWebView2ClientKey = "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kDownloadPage = L"https://developer.microsoft.com/microsoft-edge/webview2/";

HKEY rootKey(RegistryRoot root) { return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Closed on every way out of webview2Version.
class OpenKey {
 public:
  OpenKey(HKEY root, const std::wstring& path) {
    // On failure key_ is reset to null, which get() reports and the destructor skips.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::span<const RegistryLocation> webview2RuntimeLocations() {
  // Built once, on the first call: HKLM's 32-bit view is asked first, then its native view, then
  // the current user's key.
  static const RegistryLocation locations[] = {
      {RegistryRoot::LocalMachine, std::string("SOFTWARE\\WOW6432Node\\") + kWebView2ClientKey},
      {RegistryRoot::LocalMachine, std::string("SOFTWARE\\") + kWebView2ClientKey},
      {RegistryRoot::CurrentUser, std::string("Software\\") + kWebView2ClientKey},
  };
  return locations;
}

std::string registryString(RegistryRoot root, const std::string& keyPath, const std::wstring& valueName) {
  OpenKey key(rootKey(root), win::widen(keyPath));
  if (key.get() == nullptr) return {};
  DWORD type = 0;
  DWORD bytes = 0;
  // The first pass passes no buffer, so it returns only the size in bytes.
  if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  // The stored string need not end in a NUL; room for one more keeps it terminated.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  // bytes now counts what was copied; trailing NULs, whether stored or left in the spare slot, are
  // trimmed next.
  value.resize(bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return win::narrow(value);
}

std::string webview2Version(RegistryRoot root, const std::string& keyPath) {
  return registryString(root, keyPath, L"pv");
}

bool isInstalledRuntimeVersion(std::string_view pv) {
  // Digits separated by single dots ("120.0.2210.91"); the updater leaves
  // "0.0.0.0" behind when it removes the runtime.
  bool sawDigit = false, sawNonZero = false;
  for (size_t i = 0; i < pv.size(); ++i) {
    const char c = pv[i];
    if (c == '.') {
      // A dot must follow a digit and be followed by something other than a dot, so ".1", "1." and
      // "1..2" all fail.
      if (!sawDigit || i + 1 == pv.size() || pv[i + 1] == '.') return false;
    } else if (c >= '0' && c <= '9') {
      sawDigit = true;
      sawNonZero |= c != '0';
    } else {
      return false;
    }
  }
  return sawNonZero;
}

std::optional<InstalledRuntime> findWebView2Runtime(std::span<const RegistryLocation> locations) {
  for (const RegistryLocation& at : locations) {
    std::string version = webview2Version(at.root, at.keyPath);
    // The first location with a valid version wins, even if a later one holds a newer version.
    if (isInstalledRuntimeVersion(version)) return InstalledRuntime{std::move(version), at};
  }
  return std::nullopt;
}

bool hasWebView2Runtime(std::span<const RegistryLocation> locations) {
  return findWebView2Runtime(locations).has_value();
}

Result<void> checkSystemSupport() {
  if (!hasWebView2Runtime()) return fail("未检测到 Microsoft Edge WebView2 运行时");
  return {};
}

std::wstring systemErrorText(const std::string& error) {
  return L"当前系统缺少 Microsoft Edge WebView2 运行时，本程序无法运行。\n\n" + win::widen(error) +
         L"\n\n请到以下地址下载并安装后重试：\n" + kDownloadPage;
}

void showSystemError(const std::string& error) {
  MessageBoxW(nullptr, systemErrorText(error).c_str(), L"无法启动", MB_OK | MB_ICONERROR);
}

// %08lX pads to eight hex digits, so 2 becomes "0x00000002"; the buffer holds those 10 characters
// and the NUL.
std::string hexCode(unsigned long code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", code);
  return text;
}

std::wstring startFailureText(const std::string& reason, long code) {
  std::string text = "证书打印工具无法启动。\n\n" + reason;
  // A reason that names the code already (the loader's do) says it once.
  if (reason.find(hexCode(static_cast<unsigned long>(code))) == std::string::npos) {
    text += "\n\n错误代码：" + hexCode(static_cast<unsigned long>(code));
    const std::string meaning = win::systemMessage(static_cast<unsigned long>(code));
    // The system's own words for the code, when it has some.
    if (!meaning.empty() && !meaning.starts_with("error ")) text += "（" + meaning + "）";
  }
  text += "\n\n请把这段文字告诉技术支持；运行 certificate-printer.exe --diagnose 可以生成诊断信息。";
  return win::widen(text);
}

void showStartFailure(const std::string& reason, long code) {
  // MB_SETFOREGROUND brings the box to the front, since it has no owner window to raise it.
  MessageBoxW(nullptr, startFailureText(reason, code).c_str(), L"无法启动", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace cp::platform::windows
