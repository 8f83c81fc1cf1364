// The installer as an operator meets it, run by tests/windows/installer.sh
// in a fresh Wine prefix with CP_INSTALLER naming the installer: a silent
// install for this user puts the program, the loader and the uninstaller in
// the user's programs folder, a Start-menu entry and an uninstall entry in
// the user's apps list; the installed program starts to the runtime box,
// keeps its data in the user's application data folder and nowhere beside
// itself; a silent uninstall removes the program and leaves the data.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/utf16_windows.h"
#include "program_windows.h"

namespace cp {
namespace {

namespace fs = std::filesystem;
using namespace cp::testing_windows;

constexpr const wchar_t* kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.varnelo.CertificatePrinter";

fs::path knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  fs::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr) out = path;
  CoTaskMemFree(path);
  return out;
}

std::wstring uninstallValue(const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD bytes = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) {
    return L"(none)";
  }
  return value;
}

bool uninstallKeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Installer, InstallsForTheUserStartsAndUninstallsKeepingTheData) {
  const wchar_t* installer = _wgetenv(L"CP_INSTALLER");
  ASSERT_NE(installer, nullptr) << "CP_INSTALLER names the installer (tests/windows/installer.sh sets it)";
  const fs::path programs = knownFolder(FOLDERID_LocalAppData) / L"Programs" / L"certificate-printer";
  const fs::path exe = programs / L"certificate-printer.exe";
  const fs::path startMenu = knownFolder(FOLDERID_Programs) / L"证书打印工具.lnk";
  const fs::path dataDir = knownFolder(FOLDERID_RoamingAppData) / L"com.varnelo.CertificatePrinter";
  ASSERT_FALSE(fs::exists(programs)) << "the prefix is not fresh";

  // A silent install, without administrator rights.
  const Finished installed = runProgram(
      installer, L"/S", [](HANDLE) {}, Output::Left);
  ASSERT_EQ(installed.exitCode, 0u) << installed.output;
  for (const wchar_t* file : {L"certificate-printer.exe", L"WebView2Loader.dll", L"uninstall.exe"}) {
    EXPECT_TRUE(fs::exists(programs / file)) << win::narrow(file);
  }
  EXPECT_TRUE(fs::exists(startMenu));
  EXPECT_FALSE(fs::exists(knownFolder(FOLDERID_Desktop) / L"证书打印工具.lnk")) << "the desktop shortcut is optional";
  EXPECT_EQ(uninstallValue(L"DisplayName"), L"证书打印工具");
  EXPECT_EQ(uninstallValue(L"UninstallString"), L"\"" + (programs / L"uninstall.exe").wstring() + L"\"");
  EXPECT_EQ(uninstallValue(L"QuietUninstallString"), L"\"" + (programs / L"uninstall.exe").wstring() + L"\" /S");
  EXPECT_EQ(uninstallValue(L"InstallLocation"), programs.wstring());
  EXPECT_NE(uninstallValue(L"DisplayVersion"), L"(none)");

  // Started as from the Start menu, without the runtime: its box, and nothing written.
  bool runtimeBox = false;
  const Finished started = runProgram(exe, L"", [&](HANDLE process) {
    if (HWND box = waitForBox(L"无法启动", process)) {
      runtimeBox = !textWith(staticTexts(box), L"未检测到 Microsoft Edge WebView2 运行时").empty();
      pressOk(box);
    }
  });
  EXPECT_TRUE(runtimeBox);
  EXPECT_EQ(started.exitCode, 0u);
  EXPECT_FALSE(fs::exists(dataDir));

  // Its data folder is the user's: the diagnosis says so and is written there.
  bool diagnosisBox = false;
  const Finished diagnosed = runProgram(exe, L"--diagnose", [&](HANDLE process) {
    if (HWND box = waitForBox(L"证书打印工具 - 诊断信息", process)) {
      diagnosisBox = true;
      pressOk(box);
    }
  });
  EXPECT_TRUE(diagnosisBox);
  EXPECT_EQ(diagnosed.exitCode, 0u);
  const fs::path report = dataDir / L"certificate-printer-diagnosis.txt";
  ASSERT_TRUE(fs::exists(report));
  const std::string text = readAll(report);
  EXPECT_NE(text.find("\r\n数据文件夹：" + win::narrow(dataDir.wstring()) + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n数据文件夹可写：是\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WebView2Loader.dll：已加载（" + win::narrow((programs / L"WebView2Loader.dll").wstring())),
            std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(programs / L"data")) << "data beside the installed program";
  { std::ofstream(dataDir / L"templates.json") << "[]"; }

  // A silent uninstall: the uninstaller runs a copy of itself and returns at once.
  const Finished removed = runProgram(
      programs / L"uninstall.exe", L"/S", [](HANDLE) {}, Output::Left);
  EXPECT_EQ(removed.exitCode, 0u);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fs::exists(programs) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_FALSE(fs::exists(programs));
  EXPECT_FALSE(fs::exists(startMenu));
  EXPECT_FALSE(uninstallKeyExists());
  EXPECT_TRUE(fs::exists(dataDir / L"templates.json")) << "the operator's data went with the program";
  EXPECT_TRUE(fs::exists(report));
}

}  // namespace
}  // namespace cp
