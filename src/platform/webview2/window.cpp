/*
 * Wraps one Win32 top-level window. create registers the class and creates the window hidden, then
 * sizes it from device-independent pixels to the monitor's DPI, centres it and matches the title
 * bar to the system theme. windowProc routes messages to handle through the object pointer stored
 * in GWLP_USERDATA, and handle turns them into the public callbacks. Two one-shot timers share the
 * window; their IDs tell them apart and flags retire each one once it fires. WM_DESTROY clears the
 * handle, fires onDestroyed and posts the quit message that ends the message loop.
 */
#include "platform/webview2/window.h"

#include <dwmapi.h>

#include "core/utf16_windows.h"

namespace cp::platform::webview2 {

namespace {

constexpr const wchar_t* kClassName = L"CertificatePrinterWindow";
constexpr int kIconGroup = 3;  // the executable's application icon
constexpr UINT_PTR kWatchdogTimer = 1;
constexpr UINT_PTR kCloseTimer = 2;

// Windows 10 1809 and later; the attribute number changed once (19 before 20H1).
constexpr DWORD kDarkTitleBar = 20;
constexpr DWORD kDarkTitleBarBefore20H1 = 19;

// Per-monitor DPI (Windows 10 1607 and later), else the system's.
UINT dpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time so the program still starts where user32 has no GetDpiForWindow; being
  // static, the lookup happens once.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr) {
    if (UINT dpi = getDpiForWindow(window)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

bool systemUsesDarkApps() {
  DWORD light = 1;
  DWORD size = sizeof light;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return false;
  }
  return light == 0;
}

bool belongsToThisProcess(HWND other) {
  if (other == nullptr) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(other, &process);
  return process == GetCurrentProcessId();
}

}  // namespace

MainWindow::~MainWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
  if (background_ != nullptr) DeleteObject(background_);
}

bool MainWindow::create(const WindowSettings& settings) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // The brush paints the client area until the web view covers it; the destructor deletes it.
  background_ = CreateSolidBrush(RGB(settings.background.red, settings.background.green, settings.background.blue));

  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.style = CS_HREDRAW | CS_VREDRAW;
  cls.lpfnWndProc = windowProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = background_;
  cls.lpszClassName = kClassName;
  cls.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  cls.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  // A second create in the same process finds the class already registered and carries on.
  if (RegisterClassExW(&cls) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

  const std::wstring title = win::widen(settings.title);
  // Passing this as the creation parameter is how windowProc finds the object on WM_NCCREATE.
  // Without WS_VISIBLE the window stays hidden until show.
  window_ = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            settings.width, settings.height, nullptr, nullptr, instance, this);
  if (window_ == nullptr) return false;
  // The size given to CreateWindowExW is the DIP figure taken as pixels; placeCentred replaces it
  // with the DPI-scaled size.
  placeCentred(settings.width, settings.height);
  followSystemTheme();
  return true;
}

void MainWindow::placeCentred(int widthDip, int heightDip) {
  const UINT dpi = dpiOf(window_);
  // Example: 900 DIP at 144 DPI is MulDiv(900, 144, 96) = 1350 pixels, and a 1920-wide work area
  // then puts x at (1920 - 1350) / 2 = 285.
  const int width = MulDiv(widthDip, static_cast<int>(dpi), 96);
  const int height = MulDiv(heightDip, static_cast<int>(dpi), 96);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;  // the screen less the taskbar
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;
  SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::followSystemTheme() {
  const BOOL dark = systemUsesDarkApps() ? TRUE : FALSE;
  // The newer attribute number is tried first and the older one only on failure; if both fail, the
  // title bar keeps its default look.
  if (FAILED(DwmSetWindowAttribute(window_, kDarkTitleBar, &dark, sizeof dark))) {
    DwmSetWindowAttribute(window_, kDarkTitleBarBefore20H1, &dark, sizeof dark);
  }
}

void MainWindow::show() {
  if (shown_ || window_ == nullptr) return;
  shown_ = true;
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  // Activation hands the focus on by itself (WM_SETFOCUS); a window that
  // Windows would not bring to the front gets it here all the same.
  if (onFocus) onFocus();
}

void MainWindow::startWatchdog(unsigned milliseconds) {
  if (window_ == nullptr) return;
  watching_ = SetTimer(window_, kWatchdogTimer, milliseconds, nullptr) != 0;
}

void MainWindow::stopWatchdog() {
  if (!watching_) return;
  watching_ = false;
  if (window_ != nullptr) KillTimer(window_, kWatchdogTimer);
}

void MainWindow::destroy() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void MainWindow::startCloseTimer(unsigned milliseconds) {
  if (window_ == nullptr) return;
  closeTiming_ = SetTimer(window_, kCloseTimer, milliseconds, nullptr) != 0;
}

void MainWindow::stopCloseTimer() {
  if (!closeTiming_) return;
  closeTiming_ = false;
  if (window_ != nullptr) KillTimer(window_, kCloseTimer);
}

LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // WM_NCCREATE is the first message that carries the create parameter. Messages before it find
    // no pointer and go to DefWindowProcW.
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // After WM_DESTROY clears window_ and the user data, any later messages take this default path.
  if (self == nullptr || self->window_ != window) return DefWindowProcW(window, message, wParam, lParam);
  return self->handle(message, wParam, lParam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: {
      RECT client{};
      GetClientRect(window_, &client);
      if (onResize) onResize(client);
      return 0;
    }
    case WM_MOVE:
      if (onMove) onMove();
      return 0;
    case WM_DPICHANGED: {
      // Per-monitor awareness: take the size the system suggests for the new monitor.
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      // lParam points to the rectangle Windows proposes for the new DPI; applying it keeps the
      // window in step with the new scale.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ACTIVATE:
      // Losing activation to another program's window leaves current_ unchanged; only a window of
      // this process clears it.
      if (LOWORD(wParam) != WA_INACTIVE) {
        current_ = true;
      } else if (belongsToThisProcess(reinterpret_cast<HWND>(lParam))) {
        current_ = false;  // one of our own dialogs took over
      }
      // This is break, not return, so DefWindowProcW still does the default activation, which sets
      // the focus and leads to WM_SETFOCUS.
      break;
    case WM_SETFOCUS:
      if (onFocus) onFocus();
      return 0;
    case WM_TIMER:
      // Each timer is stopped before its callback so it fires only once; a tick that arrives after
      // a stop finds the flag false and goes to DefWindowProcW.
      if (wParam == kWatchdogTimer && watching_) {
        stopWatchdog();
        if (onWatchdog) onWatchdog();
        return 0;
      }
      if (wParam == kCloseTimer && closeTiming_) {
        stopCloseTimer();
        if (onCloseTimer) onCloseTimer();
        return 0;
      }
      break;
    case WM_CLOSE:
      // Returning 0 without DefWindowProcW cancels the close.
      if (onCloseRequested && !onCloseRequested()) return 0;
      break;  // DefWindowProc destroys the window
    case WM_SETTINGCHANGE:
      if (lParam != 0 && lstrcmpiW(reinterpret_cast<LPCWSTR>(lParam), L"ImmersiveColorSet") == 0) followSystemTheme();
      break;
    case WM_DESTROY: {
      stopWatchdog();
      stopCloseTimer();
      // Clearing these first makes later messages bypass handle and makes the destructor skip
      // DestroyWindow.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      // The callback is copied before it is called, so the running callback can reassign
      // onDestroyed without destroying itself.
      auto destroyed = onDestroyed;
      if (destroyed) destroyed();
      PostQuitMessage(0);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace cp::platform::webview2
