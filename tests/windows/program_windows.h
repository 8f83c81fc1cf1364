#pragma once
// Tests that start the program as an operator would and answer its boxes:
// starting a process with its output in a pipe, finding a box by caption,
// reading its text, pressing OK. Needs a display for the boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace cp::testing_windows {

struct Finished {
  DWORD exitCode = STILL_ACTIVE;
  std::string output;  // standard output and error
};

enum class Output { Captured, Left };

// Starts exe with arguments in its own folder; whileRunning runs beside it.
// Waits up to a minute for it to end, then ends it and fails the test. Its
// output is read until every holder of the pipe has ended, so a program that
// starts others that live on (an installer) is run with Output::Left.
inline Finished runProgram(const std::filesystem::path& exe, const std::wstring& arguments,
                           const std::function<void(HANDLE process)>& whileRunning, Output output = Output::Captured) {
  const bool capture = output == Output::Captured;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (capture) {
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (capture) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = writeEnd;
    si.hStdOutput = writeEnd;
  }
  PROCESS_INFORMATION pi{};
  std::wstring commandLine = L"\"" + exe.wstring() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  Finished run;
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, capture ? TRUE : FALSE, 0, nullptr,
                      exe.parent_path().c_str(), &si, &pi)) {
    ADD_FAILURE() << "could not start " << exe.string() << ": " << GetLastError();
    if (capture) {
      CloseHandle(readEnd);
      CloseHandle(writeEnd);
    }
    return run;
  }
  if (capture) CloseHandle(writeEnd);
  std::thread reader([&] {
    char chunk[512];
    DWORD got = 0;
    while (capture && ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) run.output.append(chunk, got);
  });
  whileRunning(pi.hProcess);
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the program did not end";
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  GetExitCodeProcess(pi.hProcess, &run.exitCode);
  reader.join();
  if (capture) CloseHandle(readEnd);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return run;
}

// A message box captioned caption, waited for while process runs (a minute at
// most); null when none appeared.
inline HWND waitForBox(const wchar_t* caption, HANDLE process) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    if (HWND box = FindWindowW(L"#32770", caption)) return box;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// The texts of a box's static controls.
inline std::vector<std::wstring> staticTexts(HWND box) {
  std::vector<std::wstring> texts;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM param) -> BOOL {
        wchar_t cls[32] = {};
        GetClassNameW(child, cls, 32);
        if (_wcsicmp(cls, L"Static") != 0) return TRUE;
        // The box belongs to another process: ask with a time limit, so that a
        // box that stops answering fails the test instead of holding it.
        std::wstring text(4096, L'\0');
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

// The one of texts that contains part; empty when none does.
inline std::wstring textWith(const std::vector<std::wstring>& texts, const std::wstring& part) {
  for (const std::wstring& t : texts) {
    if (t.find(part) != std::wstring::npos) return t;
  }
  return {};
}

inline void pressOk(HWND box) { PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

}  // namespace cp::testing_windows
