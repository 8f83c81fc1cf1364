#pragma once
// The application window: created hidden at 900 x 620 device-independent
// pixels, centred in the work area of its monitor, the background colour
// painted until the page paints, the program's icon (group 3), a title bar
// that follows the system's dark or light setting; shown once the first load
// of the page has finished. Keeps the web view sized to the client area and
// tells whether it is the window activated most recently.

#include <windows.h>

#include <functional>

#include "platform/shell.h"

namespace cp::platform::webview2 {

class MainWindow {
 public:
  MainWindow() = default;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // Creates the window, hidden. False when it cannot be created.
  bool create(const WindowSettings& settings);

  // Shows the window the first time it is called; later calls do nothing.
  void show();

  HWND handle() const { return window_; }

  // Called with the client area whenever it changes (the web view follows it),
  // and when the window moves.
  std::function<void(RECT)> onResize;
  std::function<void()> onMove;
  // Called when the window has gone (closing it ends the UI loop).
  std::function<void()> onDestroyed;
  // Called whenever the window gets the keyboard focus: when it is shown and
  // each time it is activated again (Alt+Tab, a click, a dialog closing). The
  // web view lives in another process's window, which Windows does not give
  // the focus back to by itself.
  std::function<void()> onFocus;

  // Asked when the operator closes the window (WM_CLOSE: its close button,
  // Alt+F4, the system menu): true lets it close. Unset: it closes.
  std::function<bool()> onCloseRequested;
  // Closes the window now, without asking.
  void destroy();

  // Calls onCloseTimer once, milliseconds from now, unless stopCloseTimer
  // comes first: the time the page has to answer before closing.
  void startCloseTimer(unsigned milliseconds);
  void stopCloseTimer();
  std::function<void()> onCloseTimer;

  // Calls onWatchdog once, milliseconds from now, unless stopWatchdog comes
  // first: a start that never finishes must not leave a hidden window.
  void startWatchdog(unsigned milliseconds);
  void stopWatchdog();
  std::function<void()> onWatchdog;

  // Whether the window activated most recently, of all the program's windows
  // (dialogs included), is this one. Losing activation to another program
  // does not change that.
  bool isCurrent() const { return window_ != nullptr && current_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void placeCentred(int widthDip, int heightDip);
  void followSystemTheme();

  HWND window_ = nullptr;
  HBRUSH background_ = nullptr;
  bool shown_ = false;
  bool current_ = false;
  bool watching_ = false;
  bool closeTiming_ = false;
};

}  // namespace cp::platform::webview2
