// The program itself, started as an operator would from a folder of its own
// (Chinese characters and spaces in its path), with Microsoft's loader
// (WebView2Loader.dll) beside it as it ships: without the WebView2 runtime it
// shows the start-up message box and ends with 0, having done nothing else;
// when a later step of the start fails it says why in a box, with the
// system's code, and ends with 1 and one log line; --diagnose writes its
// report beside the data and says where. Needs a display for the boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf16_windows.h"
#include "platform/windows/system_check.h"
#include "program_windows.h"

namespace cp::platform::windows {
namespace {

namespace fs = std::filesystem;
using namespace cp::testing_windows;

std::wstring besideThisProgram(const wchar_t* name) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (fs::path(self).parent_path() / name).wstring();
}

// A fresh copy of the program in a folder of its own, with the loader DLL
// it ships with unless told otherwise.
class ProgramCopy {
 public:
  explicit ProgramCopy(bool withLoader = true) {
    folder_ = fs::temp_directory_path() / (L"证书 打印 " + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    exe_ = folder_ / L"certificate-printer.exe";
    fs::copy_file(besideThisProgram(L"certificate-printer.exe"), exe_);
    if (withLoader) fs::copy_file(besideThisProgram(L"WebView2Loader.dll"), folder_ / L"WebView2Loader.dll");
  }
  ~ProgramCopy() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  const fs::path& folder() const { return folder_; }
  const fs::path& exe() const { return exe_; }

 private:
  fs::path folder_, exe_;
};

void setRuntimeKeys(const std::wstring& pv) {
  for (const RegistryLocation& at : webview2RuntimeLocations()) {
    HKEY root = at.root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    RegDeleteTreeW(root, win::widen(at.keyPath).c_str());
  }
  if (pv.empty()) return;
  const RegistryLocation& user = webview2RuntimeLocations()[2];
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, win::widen(user.keyPath).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(pv.c_str()),
                 static_cast<DWORD>((pv.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// Runs the program, answers the box captioned caption with OK and gives its
// text (empty when no box appeared) and whether it had an owner.
struct Answered {
  Finished run;
  bool found = false, owned = false, endedWithBoxOpen = false;
  std::vector<std::wstring> texts;
};

Answered answerBox(const fs::path& exe, const std::wstring& arguments, const wchar_t* caption) {
  Answered a;
  a.run = runProgram(exe, arguments, [&](HANDLE process) {
    HWND box = waitForBox(caption, process);
    if (box == nullptr) return;
    a.found = true;
    a.owned = GetWindow(box, GW_OWNER) != nullptr;
    a.texts = staticTexts(box);
    a.endedWithBoxOpen = WaitForSingleObject(process, 0) != WAIT_TIMEOUT;
    pressOk(box);
  });
  return a;
}

TEST(Startup, WithoutTheRuntimeTheMessageBoxIsAllThatHappens) {
  // "0.0.0.0" is what removing the runtime leaves: not installed.
  for (const wchar_t* pv : {L"", L"0.0.0.0"}) {
    setRuntimeKeys(pv);
    ProgramCopy copy;
    const Answered a = answerBox(copy.exe(), L"", L"无法启动");
    ASSERT_TRUE(a.found) << "no window captioned 无法启动 appeared (pv \"" << win::narrow(pv) << "\")";
    EXPECT_FALSE(a.owned);
    EXPECT_FALSE(a.endedWithBoxOpen);
    const std::wstring expected = systemErrorText("未检测到 Microsoft Edge WebView2 运行时");
    EXPECT_NE(std::find(a.texts.begin(), a.texts.end(), expected), a.texts.end());
    EXPECT_EQ(a.run.exitCode, 0u);
    EXPECT_EQ(a.run.output, "");
    EXPECT_FALSE(fs::exists(copy.folder() / L"data"));
    // Nothing but the program and its loader in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(copy.folder()), fs::directory_iterator()), 2);
  }
  setRuntimeKeys(L"");
}

// The runtime's version is in the registry but its files are not there (Wine
// has none): Microsoft's loader refuses, and its reason is the run's; without
// the loader beside the program, its absence is. Either way the operator is
// told why, with the code support needs, and no process is left.
TEST(Startup, AStartThatFailsAfterTheRuntimeCheckSaysWhyAndEnds) {
  struct Case {
    bool withLoader;
    std::string reason;
  };
  const Case cases[] = {
      {true, "无法启动 WebView2（"},
      {false, "找不到 WebView2Loader.dll"},
  };
  for (const Case& c : cases) {
    setRuntimeKeys(L"120.0.2210.91");
    ProgramCopy copy(c.withLoader);
    const Answered a = answerBox(copy.exe(), L"", L"无法启动");
    setRuntimeKeys(L"");

    ASSERT_TRUE(a.found) << "no window captioned 无法启动 appeared; output: " << a.run.output;
    EXPECT_FALSE(a.endedWithBoxOpen);
    const std::wstring text = textWith(a.texts, L"证书打印工具无法启动。");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find(win::widen(c.reason)), std::wstring::npos) << win::narrow(text);
    EXPECT_TRUE(std::regex_search(win::narrow(text), std::regex("代码 0x8007[0-9A-F]{4}"))) << win::narrow(text);
    EXPECT_EQ(a.run.exitCode, 1u) << c.reason;
    // One line: the local date and time, then the reason and the system's code.
    EXPECT_TRUE(std::regex_match(a.run.output, std::regex("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} [^\\n]+\\n")))
        << a.run.output;
    EXPECT_NE(a.run.output.find(c.reason), std::string::npos) << a.run.output;
    EXPECT_NE(a.run.output.find("代码 0x8007"), std::string::npos) << a.run.output;
    EXPECT_FALSE(fs::exists(copy.folder() / L"data"));
  }
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Diagnose, WritesWhatItFoundBesideTheDataAndSaysWhere) {
  setRuntimeKeys(L"0.0.0.0");
  ProgramCopy copy;
  const Answered a = answerBox(copy.exe(), L"--diagnose", L"证书打印工具 - 诊断信息");
  setRuntimeKeys(L"");

  ASSERT_TRUE(a.found) << "no diagnosis box appeared; output: " << a.run.output;
  EXPECT_EQ(a.run.exitCode, 0u);
  const fs::path report = copy.folder() / L"data" / L"certificate-printer-diagnosis.txt";
  EXPECT_FALSE(textWith(a.texts, report.wstring()).empty()) << "the box does not say where";
  ASSERT_TRUE(fs::exists(report));
  const std::string text = readAll(report);
  const std::string dataDir = win::narrow((copy.folder() / L"data").wstring());
  const std::vector<std::string> lines = {
      "\xEF\xBB\xBF证书打印工具 诊断信息\r\n",
      "\r\nWebView2 运行时：未安装\r\n",
      "\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5} 的 pv：0.0.0.0\r\n",
      "\r\nWebView2Loader.dll：",
      "\r\n代码页：程序 ",
      "\r\n屏幕 DPI：",
      "\r\n数据文件夹：" + dataDir + "\r\n",
      "\r\n数据文件夹可写：是\r\n",
  };
  for (const std::string& line : lines) {
    EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << text;
  }
}

}  // namespace
}  // namespace cp::platform::windows
