// The WebView2 runtime test against keys written into the registry of the
// Wine prefix: test-private ones for the walk, the real three for start-up.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/utf16_windows.h"
#include "platform/windows/system_check.h"

namespace cp::platform::windows {
namespace {

using win::widen;

// A "pv" as the installers leave it: a string, an empty string, or a value of
// another type.
struct Pv {
  // The REG_DWORD check in writeKey is the only one that looks at this type. Any other type, such
  // as REG_EXPAND_SZ, is written as text under that type.
  DWORD type = REG_SZ;
  std::wstring text;
  // When this is false, the byte count leaves out the NUL. "119.0.1" then takes 7 * 2 = 14 bytes
  // instead of 16, and the reader must still return the same text.
  bool terminated = true;  // stored with its closing NUL, as RegSetValueEx callers usually do
};

// Any root other than LocalMachine maps to HKEY_CURRENT_USER.
HKEY hkey(RegistryRoot root) { return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// RegCreateKeyExW also creates any missing parent keys. With no pv, the key exists but has no
// value, which is a different case from no key at all. A failed ASSERT here returns from writeKey
// only, not from the calling test.
void writeKey(RegistryRoot root, const std::string& path, const std::optional<Pv>& pv) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hkey(root), widen(path).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  // The number's value plays no part in any expectation; a DWORD "pv" of any value is expected to
  // read as absent.
  if (pv && pv->type == REG_DWORD) {
    DWORD number = 104;
    EXPECT_EQ(RegSetValueExW(key, L"pv", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);
  } else if (pv) {
    // The size is in bytes, not characters. "120.0.2210.91" has 13 characters plus a NUL, so with
    // a 2-byte wchar_t it is 28 bytes. An empty terminated string is 2 bytes.
    DWORD bytes = static_cast<DWORD>((pv->text.size() + (pv->terminated ? 1 : 0)) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key, L"pv", 0, pv->type, reinterpret_cast<const BYTE*>(pv->text.c_str()), bytes),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

// This deletes the key and all its subkeys. The result is not checked, so deleting a key that does
// not exist does nothing as far as these tests are concerned.
void deleteKey(RegistryRoot root, const std::string& path) { RegDeleteTreeW(hkey(root), widen(path).c_str()); }

// Every test-private key lives below this path, so deleting it clears them all at the end of a
// test.
constexpr const char* kTestRoot = "Software\\CertificatePrinterTests\\RuntimeWalk";

// These stand in for the three real locations in order: .../RuntimeWalk/1, /2 and /3, all under
// CurrentUser.
std::vector<RegistryLocation> testLocations() {
  std::vector<RegistryLocation> at;
  for (int i = 1; i <= 3; ++i)
    at.push_back({RegistryRoot::CurrentUser, std::string(kTestRoot) + "\\" + std::to_string(i)});
  return at;
}

TEST(WebView2Version, ReadsPvAsAStringOnly) {
  struct Case {
    const char* name;
    std::optional<Pv> pv;  // none: the key has no "pv"
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"version", Pv{REG_SZ, L"120.0.2210.91", true}, "120.0.2210.91"},
      {"any text is read as it is", Pv{REG_SZ, L"不是版本", true}, "不是版本"},
      {"stored without its NUL", Pv{REG_SZ, L"119.0.1", false}, "119.0.1"},
      {"expandable string", Pv{REG_EXPAND_SZ, L"118.0", true}, "118.0"},
      {"empty", Pv{REG_SZ, L"", true}, ""},
      {"a number", Pv{REG_DWORD, L"", true}, ""},
      {"no pv", std::nullopt, ""},
  };
  const std::string path = std::string(kTestRoot) + "\\value";
  for (const Case& c : cases) {
    // The key is deleted first so that the previous case's "pv" cannot survive into a case that
    // writes no value.
    deleteKey(RegistryRoot::CurrentUser, path);
    writeKey(RegistryRoot::CurrentUser, path, c.pv);
    EXPECT_EQ(webview2Version(RegistryRoot::CurrentUser, path), c.expected) << c.name;
  }
  deleteKey(RegistryRoot::CurrentUser, path);
  // After the delete the key itself is gone, not just its value, and the expected result is still
  // an empty string.
  EXPECT_EQ(webview2Version(RegistryRoot::CurrentUser, path), "") << "missing key";
  deleteKey(RegistryRoot::CurrentUser, kTestRoot);
}

// Each case's keys[i] is written to location i. The expectations show that an empty, numeric or
// all-zero key in an earlier location does not hide a version in a later one.
TEST(HasWebView2Runtime, AnyLocationWithAVersionCountsInOrder) {
  struct Case {
    const char* name;
    std::optional<Pv> keys[3];  // none: the key does not exist
    bool installed;
  };
  const std::optional<Pv> none;
  const Pv version{REG_SZ, L"120.0.2210.91", true}, empty{REG_SZ, L"", true}, number{REG_DWORD, L"", true},
      removed{REG_SZ, L"0.0.0.0", true}, text{REG_SZ, L"不是版本", true};
  const std::vector<Case> cases = {
      {"no key at all", {none, none, none}, false},
      {"only the current user's key", {none, none, version}, true},
      {"first empty, second with a version", {empty, version, none}, true},
      {"first with a version", {version, empty, empty}, true},
      {"all empty", {empty, empty, empty}, false},
      {"numbers count as absent", {number, number, number}, false},
      {"a number, then a version", {number, none, version}, true},
      {"0.0.0.0 is what removing the runtime leaves", {removed, removed, removed}, false},
      {"text that is no version", {text, none, none}, false},
      {"removed machine-wide, installed for the user", {removed, none, version}, true},
  };
  const std::vector<RegistryLocation> at = testLocations();
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) {
      // All three keys are rebuilt for every case, so a key from an earlier case never leaks into
      // the next.
      deleteKey(at[i].root, at[i].keyPath);
      if (c.keys[i]) writeKey(at[i].root, at[i].keyPath, c.keys[i]);
    }
    EXPECT_EQ(hasWebView2Runtime(at), c.installed) << c.name;
  }
  deleteKey(RegistryRoot::CurrentUser, kTestRoot);
}

// A valid version is one or more groups of digits joined by single dots. It may have no empty
// group and no character other than a digit or a dot, and at least one group must be non-zero.
TEST(IsInstalledRuntimeVersion, DigitsAndDotsNotAllZero) {
  const std::pair<const char*, bool> cases[] = {
      {"120.0.2210.91", true},
      {"131.0.2903.40", true},
      {"1.0", true},
      {"7", true},
      {"0.0.0.0", false},
      {"0", false},
      {"", false},
      {" ", false},
      {"1..0", false},
      {".1.0", false},
      {"1.0.", false},
      {"v120.0", false},
      {"120.0 ", false},
      {"不是版本", false},
  };
  // The quotes let a failure message tell "" apart from " ".
  for (const auto& [pv, installed] : cases) EXPECT_EQ(isInstalledRuntimeVersion(pv), installed) << "\"" << pv << "\"";
}

TEST(FindWebView2Runtime, TellsWhichKeyAndWhatVersion) {
  const std::vector<RegistryLocation> at = testLocations();
  for (const auto& l : at) deleteKey(l.root, l.keyPath);
  // The first location holds the all-zero value that a removal leaves, so the search is expected
  // to pass over it and report the third key.
  writeKey(at[0].root, at[0].keyPath, Pv{REG_SZ, L"0.0.0.0", true});
  writeKey(at[2].root, at[2].keyPath, Pv{REG_SZ, L"131.0.2903.40", true});
  auto found = findWebView2Runtime(at);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->version, "131.0.2903.40");
  EXPECT_EQ(found->where.keyPath, at[2].keyPath);
  deleteKey(RegistryRoot::CurrentUser, kTestRoot);
  // Once the tree is deleted, no location holds a value and nothing is found.
  EXPECT_FALSE(findWebView2Runtime(at).has_value());
}

// Keys that another program wrote: CTest runs tests/windows/runtime_keys.sh
// (Wine's own reg add) before this program and sets CP_REG_ADD_KEYS.
TEST(HasWebView2Runtime, ReadsKeysWrittenByRegAdd) {
  if (_wgetenv(L"CP_REG_ADD_KEYS") == nullptr) GTEST_SKIP() << "the keys come from runtime_keys.sh under CTest";
  const std::string root = "Software\\CertificatePrinterTests\\RegAdd\\";
  // Builds the locations set\1 to set\3 under the RegAdd root for a named set, such as "installed"
  // or "absent".
  auto locations = [&](const char* set) {
    std::vector<RegistryLocation> at;
    for (int i = 1; i <= 3; ++i) at.push_back({RegistryRoot::CurrentUser, root + set + "\\" + std::to_string(i)});
    return at;
  };
  // The empty "pv" is there, as a string: it is absent by its value alone.
  DWORD type = 0, bytes = 0;
  // With a null data buffer, RegGetValueW reports only the value's type and size in bytes.
  ASSERT_EQ(
      RegGetValueW(HKEY_CURRENT_USER, widen(root + "installed\\1").c_str(), L"pv", RRF_RT_ANY, &type, nullptr, &bytes),
      ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // At most one wchar_t means the value holds nothing more than a closing NUL.
  EXPECT_LE(bytes, sizeof(wchar_t));
  EXPECT_EQ(webview2Version(RegistryRoot::CurrentUser, root + "installed\\1"), "");
  EXPECT_EQ(webview2Version(RegistryRoot::CurrentUser, root + "installed\\2"), "120.0.2210.91");
  EXPECT_TRUE(hasWebView2Runtime(locations("installed")));
  EXPECT_FALSE(hasWebView2Runtime(locations("absent")));
}

// The real keys, as the runtime's installers write them (a fresh Wine prefix
// has none of them).
TEST(CheckSystemSupport, AsksTheRuntimesThreeKeys) {
  // The test checks the exact order: 32-bit machine-wide, then native machine-wide, then per-user.
  const auto real = webview2RuntimeLocations();
  ASSERT_EQ(real.size(), 3u);
  const std::string client = "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  EXPECT_EQ(real[0].root, RegistryRoot::LocalMachine);
  EXPECT_EQ(real[0].keyPath, "SOFTWARE\\WOW6432Node\\" + client);
  EXPECT_EQ(real[1].root, RegistryRoot::LocalMachine);
  EXPECT_EQ(real[1].keyPath, "SOFTWARE\\" + client);
  EXPECT_EQ(real[2].root, RegistryRoot::CurrentUser);
  EXPECT_EQ(real[2].keyPath, "Software\\" + client);
  // The real keys are deleted from this prefix so that the failure case starts from no runtime at
  // all.
  for (const RegistryLocation& at : real) deleteKey(at.root, at.keyPath);

  Result<void> missing = checkSystemSupport();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "未检测到 Microsoft Edge WebView2 运行时");

  writeKey(real[0].root, real[0].keyPath, Pv{REG_SZ, L"", true});
  EXPECT_FALSE(checkSystemSupport().ok());
  writeKey(real[1].root, real[1].keyPath, Pv{REG_SZ, L"0.0.0.0", true});
  EXPECT_FALSE(checkSystemSupport().ok());
  writeKey(real[2].root, real[2].keyPath, Pv{REG_SZ, L"120.0.2210.91", true});
  EXPECT_TRUE(checkSystemSupport().ok());
  for (const RegistryLocation& at : real) deleteKey(at.root, at.keyPath);
}

TEST(ShowSystemError, TextEndsWithTheDownloadAddress) {
  const std::wstring text = systemErrorText("未检测到 Microsoft Edge WebView2 运行时");
  const std::wstring head =
      L"当前系统缺少 Microsoft Edge WebView2 运行时，本程序无法运行。\n\n"
      L"未检测到 Microsoft Edge WebView2 运行时\n\n"
      L"请到以下地址下载并安装后重试：\n";
  // An rfind starting at position 0 is a starts-with test.
  ASSERT_EQ(text.rfind(head, 0), 0u);
  const std::wstring lastLine = text.substr(head.size());
  EXPECT_EQ(lastLine.rfind(L"https://", 0), 0u);
  EXPECT_EQ(lastLine.find(L'\n'), std::wstring::npos);
  EXPECT_NE(lastLine.find(L"webview2"), std::wstring::npos);
}

TEST(ShowStartFailure, TextGivesTheReasonAndTheCodeInHex) {
  // 0x8007007E is above LONG_MAX for a 32-bit long, so the cast gives a negative value. The text
  // must still show the code as the unsigned hex 0x8007007E.
  const std::wstring text = startFailureText("无法加载 WebView2Loader.dll", static_cast<long>(0x8007007E));
  EXPECT_EQ(text.rfind(L"证书打印工具无法启动。\n\n无法加载 WebView2Loader.dll\n\n错误代码：0x8007007E", 0), 0u)
      << win::narrow(text);
  EXPECT_NE(text.find(L"--diagnose"), std::wstring::npos);
  EXPECT_EQ(hexCode(0x800705B4ul), "0x800705B4");
  // Codes are padded to eight uppercase hex digits, so 5 becomes 0x00000005.
  EXPECT_EQ(hexCode(5), "0x00000005");
  // A reason that names its code already says it once.
  const std::wstring loader =
      startFailureText("无法启动 WebView2（找不到文件，代码 0x80070002）", static_cast<long>(0x80070002));
  // The reason already contains 0x80070002, so the separate error-code line is expected to be left
  // out.
  EXPECT_EQ(loader.find(L"错误代码"), std::wstring::npos) << win::narrow(loader);
}

}  // namespace
}  // namespace cp::platform::windows
