// The program itself, started as an operator would from a folder of its own
// (Chinese characters and spaces in its path): without the WebView2 runtime it
// shows the start-up message box and ends with 0, having done nothing else;
// with a runtime recorded but not loadable it ends with 1 and one log line,
// the reason of Microsoft's loader (WebView2Loader.dll, shipped beside it).
// Needs a display for the message box.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/utf16_windows.h"
#include "platform/windows/system_check.h"

namespace cp::platform::windows {
namespace {

namespace fs = std::filesystem;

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

struct Finished {
  DWORD exitCode = STILL_ACTIVE;
  std::string stderrText;
};

// Starts exe with its standard error in a pipe; whileRunning runs beside it.
Finished start(const fs::path& exe, const std::function<void(HANDLE process)>& whileRunning) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  CreatePipe(&readEnd, &writeEnd, &inherit, 0);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdError = writeEnd;
  si.hStdOutput = writeEnd;
  PROCESS_INFORMATION pi{};
  std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
  Finished run;
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, exe.parent_path().c_str(),
                      &si, &pi)) {
    ADD_FAILURE() << "could not start the program: " << GetLastError();
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return run;
  }
  CloseHandle(writeEnd);
  std::thread reader([&] {
    char chunk[512];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) run.stderrText.append(chunk, got);
  });
  whileRunning(pi.hProcess);
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the program did not end";
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  GetExitCodeProcess(pi.hProcess, &run.exitCode);
  reader.join();
  CloseHandle(readEnd);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return run;
}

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

std::vector<std::wstring> staticTexts(HWND box) {
  std::vector<std::wstring> texts;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM param) -> BOOL {
        wchar_t cls[32] = {};
        GetClassNameW(child, cls, 32);
        if (_wcsicmp(cls, L"Static") != 0) return TRUE;
        // The box belongs to another process: ask with a time limit, so that a
        // box that stops answering fails the test instead of holding it.
        std::wstring text(1024, L'\0');
        DWORD_PTR copied = 0;
        if (SendMessageTimeoutW(child, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                                5000, &copied) != 0 &&
            copied > 0) {
          text.resize(copied);
          reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(text);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

TEST(Startup, WithoutTheRuntimeTheMessageBoxIsAllThatHappens) {
  setRuntimeKeys(L"");
  ProgramCopy copy;
  bool found = false, owned = true;
  std::vector<std::wstring> texts;
  const Finished run = start(copy.exe(), [&](HANDLE process) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    HWND box = nullptr;
    while (box == nullptr && std::chrono::steady_clock::now() < until &&
           WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      box = FindWindowW(L"#32770", L"无法启动");
      if (box == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (box == nullptr) return;
    found = true;
    owned = GetWindow(box, GW_OWNER) != nullptr;
    texts = staticTexts(box);
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "ended with its box still open";
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });

  ASSERT_TRUE(found) << "no window captioned 无法启动 appeared";
  EXPECT_FALSE(owned);
  const std::wstring expected = systemErrorText("未检测到 Microsoft Edge WebView2 运行时");
  EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end());
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.stderrText, "");
  EXPECT_FALSE(fs::exists(copy.folder() / L"data"));
  // Nothing but the program and its loader in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(copy.folder()), fs::directory_iterator()), 2);
}

// The runtime's version is in the registry but its files are not there (Wine
// has none): Microsoft's loader refuses, and its reason is the run's; without
// the loader beside the program, its absence is.
TEST(Startup, WhenTheLoaderCannotStartTheRuntimeTheRunEndsWithItsReason) {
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
    const Finished run = start(copy.exe(), [](HANDLE) {});
    setRuntimeKeys(L"");

    EXPECT_EQ(run.exitCode, 1u) << c.reason;
    // One line: the local date and time, then the reason and the system's code.
    EXPECT_TRUE(std::regex_match(run.stderrText, std::regex("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} [^\\n]+\\n")))
        << run.stderrText;
    EXPECT_NE(run.stderrText.find(c.reason), std::string::npos) << run.stderrText;
    EXPECT_NE(run.stderrText.find("代码 0x8007"), std::string::npos) << run.stderrText;
    EXPECT_FALSE(fs::exists(copy.folder() / L"data"));
  }
}

}  // namespace
}  // namespace cp::platform::windows
