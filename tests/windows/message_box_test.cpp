// The start-up message box as the operator sees it: found by its caption,
// read, and closed with its one button, as a person would. Needs a display.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/system_check.h"

namespace cp::platform::windows {
namespace {

// Filled by the operator thread and read by the test only after join. owned starts true, so the
// unowned check passes only when the box's owner was actually read as null.
struct SeenBox {
  bool found = false;
  bool owned = true;
  std::vector<std::wstring> texts;    // static controls
  std::vector<std::wstring> buttons;  // button captions
};

// Class names longer than 63 characters come back cut short, which cannot match the short names
// compared here.
std::wstring classOf(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  return name;
}

// One extra character makes room for the terminator. The resize then keeps only what
// GetWindowTextW copied, which drops the terminator and any shortfall if the text shrank in
// between.
std::wstring textOf(HWND w) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Runs once for each child of the box, with param pointing at the SeenBox. Statics without text
// are skipped, and only visible buttons count, so the one-button check sees what the operator
// sees. Returning TRUE keeps the enumeration going.
BOOL CALLBACK collect(HWND child, LPARAM param) {
  auto* seen = reinterpret_cast<SeenBox*>(param);
  std::wstring cls = classOf(child);
  if (_wcsicmp(cls.c_str(), L"Static") == 0 && GetWindowTextLengthW(child) > 0) seen->texts.push_back(textOf(child));
  if (_wcsicmp(cls.c_str(), L"Button") == 0 && IsWindowVisible(child)) seen->buttons.push_back(textOf(child));
  return TRUE;
}

TEST(ShowSystemError, ShowsAnUnownedBoxAndReturnsWhenItIsClosed) {
  SeenBox seen;
  std::atomic<bool> returned{false};
  // showSystemError blocks its caller until the box closes, so a second thread plays the operator.
  std::thread operatorHand([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    HWND box = nullptr;
    while (box == nullptr && std::chrono::steady_clock::now() < until) {
      // #32770 is the dialog class of message boxes. This polls every 50 ms, for 30 s at most.
      box = FindWindowW(L"#32770", L"无法启动");
      if (box == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // No box: seen.found stays false, and the assertion after join reports it.
    if (box == nullptr) return;
    seen.found = true;
    seen.owned = GetWindow(box, GW_OWNER) != nullptr;
    EnumChildWindows(box, collect, reinterpret_cast<LPARAM>(&seen));
    // returned is set only after showSystemError comes back, so true here means it did not wait
    // for the box.
    EXPECT_FALSE(returned.load()) << "showSystemError returned while its box was open";
    // Posted rather than sent, so this thread never waits on the box's thread. The effect is the
    // same as pressing OK.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  showSystemError("未检测到 Microsoft Edge WebView2 运行时");
  returned = true;
  operatorHand.join();

  ASSERT_TRUE(seen.found) << "no window captioned 无法启动 appeared";
  EXPECT_FALSE(seen.owned);
  ASSERT_EQ(seen.buttons.size(), 1u);
  bool textShown = false;
  // The text is built by systemErrorText from the same reason, so the test follows whatever
  // wording that function produces.
  for (const std::wstring& t : seen.texts) textShown |= t == systemErrorText("未检测到 Microsoft Edge WebView2 运行时");
  EXPECT_TRUE(textShown);
}

}  // namespace
}  // namespace cp::platform::windows
