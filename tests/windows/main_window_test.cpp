// The main window's part in a start that must never leave a hidden window
// behind, and in typing reaching the page: its watchdog fires once when the
// first load does not finish in time and never once it has, and the focus
// hand-over runs when the window is shown and each time it gets the focus
// back. A real window on the test's display.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>

#include "platform/webview2/window.h"

namespace cp::platform::webview2 {
namespace {

using namespace std::chrono_literals;

// Runs this thread's messages for the time given, or until done says so.
bool pumpFor(
    std::chrono::milliseconds limit, const std::function<bool()>& done = [] { return false; }) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  return true;
}

WindowSettings settings() {
  WindowSettings s;
  s.title = "证书打印工具 窗口测试";
  s.width = 400;
  s.height = 300;
  s.background = {241, 245, 249, 255};
  return s;
}

TEST(MainWindow, TheWatchdogFiresOnceUnlessStoppedInTime) {
  MainWindow window;
  ASSERT_TRUE(window.create(settings()));
  int fired = 0;
  window.onWatchdog = [&] { ++fired; };

  window.startWatchdog(150);
  EXPECT_TRUE(pumpFor(5s, [&] { return fired > 0; })) << "the watchdog never fired";
  pumpFor(500ms);
  EXPECT_EQ(fired, 1) << "a watchdog fires once";

  // The first load finished in time: nothing happens later.
  fired = 0;
  window.startWatchdog(300);
  window.stopWatchdog();
  pumpFor(800ms);
  EXPECT_EQ(fired, 0);
}

TEST(MainWindow, TheFocusIsHandedOnWhenShownAndWhenItComesBack) {
  MainWindow window;
  ASSERT_TRUE(window.create(settings()));
  int handedOn = 0;
  window.onFocus = [&] { ++handedOn; };
  window.show();
  pumpFor(300ms);
  EXPECT_GE(handedOn, 1) << "not handed on when shown";

  // Another window of ours takes the focus, then the main window gets it back
  // (as after Alt+Tab or a closed dialog).
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  SetFocus(other);
  pumpFor(200ms);
  const int before = handedOn;
  SetFocus(window.handle());
  pumpFor(300ms);
  EXPECT_GT(handedOn, before) << "not handed on when the focus came back";
  DestroyWindow(other);
}

}  // namespace
}  // namespace cp::platform::webview2
