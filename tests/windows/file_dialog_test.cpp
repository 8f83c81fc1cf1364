// The system's own open and save dialogs as the backend sets them up, run
// under a display and answered as an operator would: the filter is offered,
// cancelling gives nothing, a typed path (Chinese characters and spaces)
// comes back as UTF-8. Needs a display.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/utf16_windows.h"
#include "platform/webview2/dialogs.h"

namespace cp::platform::webview2 {
namespace {

namespace fs = std::filesystem;

struct Child {
  HWND window;
  std::wstring cls, text;
};

// EnumChildWindows also visits grandchildren, so nested controls are listed too; class names
// longer than 63 characters are cut, and the vector reaches the callback through LPARAM.
std::vector<Child> childrenOf(HWND parent) {
  std::vector<Child> out;
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        // The length excludes the terminator, hence the +1; the string is then cut to the count
        // actually copied.
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
        reinterpret_cast<std::vector<Child>*>(p)->push_back({w, cls, text});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

// The first visible dialog window of this process, waited for.
HWND waitForDialog() {
  // Polls every 100 ms for up to 60 seconds and returns null if no dialog shows.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    HWND found = nullptr;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          DWORD process = 0;
          GetWindowThreadProcessId(w, &process);
          wchar_t cls[16] = {};
          GetClassNameW(w, cls, 16);
          // #32770 is the standard dialog class; with the visibility and process checks it picks
          // this test's dialog, and returning FALSE stops at the first match.
          if (process == GetCurrentProcessId() && IsWindowVisible(w) && wcscmp(cls, L"#32770") == 0) {
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found != nullptr) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

class SystemFileDialog : public ::testing::Test {
 protected:
  // The file dialogs are COM objects; show runs on this thread, so COM is initialized here as a
  // single-threaded apartment.
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }

  // Runs show on this thread while operate answers the dialog from another.
  Result<std::string> answer(const std::function<Result<std::string>()>& show,
                             const std::function<void(HWND)>& operate) {
    // The helper waits for the dialog, records its controls' texts, then acts on it while show
    // blocks this thread inside the dialog. If nothing appears, found_ stays false; found_ and
    // texts_ are read only after join.
    std::thread hand([&] {
      HWND dialog = waitForDialog();
      if (dialog == nullptr) return;
      found_ = true;
      texts_.clear();
      for (const Child& c : childrenOf(dialog)) texts_.push_back(c.text);
      operate(dialog);
    });
    Result<std::string> r = show();
    hand.join();
    return r;
  }

  // A substring match, so a control whose text holds more than the searched words still counts.
  bool offered(const std::wstring& text) const {
    for (const std::wstring& t : texts_) {
      if (t.find(text) != std::wstring::npos) return true;
    }
    return false;
  }

  bool found_ = false;
  std::vector<std::wstring> texts_;
};

TEST_F(SystemFileDialog, OpenOffersTheFilterAndCancelsToNothing) {
  OpenFileOptions options;
  options.filters = {{"Excel 文件", "*.xlsx;*.xls"}};
  Result<std::string> r = answer([&] { return showOpenDialog(options, nullptr); },
                                 [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
  ASSERT_TRUE(found_) << "no dialog appeared";
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "");
  EXPECT_TRUE(offered(L"Excel 文件"));
}

TEST_F(SystemFileDialog, SaveGivesTheTypedPathAsUtf8) {
  // Chinese characters and a space in the folder and file names exercise the path's UTF-16 to
  // UTF-8 conversion.
  const fs::path folder = fs::temp_directory_path() / L"证书 输出";
  fs::create_directories(folder);
  const std::wstring typed = (folder / L"名单 一").wstring();
  SaveFileOptions options;
  options.defaultName = "成绩单.xlsx";
  options.filters = {{"Excel 文件", "*.xlsx"}};
  Result<std::string> r = answer([&] { return showSaveDialog(options, nullptr); },
                                 [&](HWND dialog) {
                                   for (const Child& c : childrenOf(dialog)) {
                                     // The file name box is the Edit control holding the default
                                     // name; WM_SETTEXT replaces that name with a full path.
                                     if (_wcsicmp(c.cls.c_str(), L"Edit") == 0 && c.text == L"成绩单.xlsx") {
                                       SendMessageW(c.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
                                     }
                                   }
                                   // Posted, not sent, so this thread does not wait for the dialog
                                   // to handle OK.
                                   PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                                 });
  // Removed before the assertions, so a failing one does not leave the folder behind.
  fs::remove_all(folder);
  ASSERT_TRUE(found_) << "no dialog appeared";
  EXPECT_TRUE(offered(L"成绩单.xlsx")) << "the default name was not offered";
  ASSERT_TRUE(r.ok()) << r.error();
  // A name typed without an extension gets the filter's.
  EXPECT_EQ(*r, win::narrow(typed) + ".xlsx");
}

}  // namespace
}  // namespace cp::platform::webview2
