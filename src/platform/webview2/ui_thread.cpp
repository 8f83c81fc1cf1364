/*
 * Posted work runs on the constructing thread through a hidden window: post heap-allocates each
 * function and passes ownership in the message's lParam, and windowProc takes it back and runs it.
 * close clears window_ under the mutex so that later posts fail, then frees queued work unrun.
 */
#include "platform/webview2/ui_thread.h"

#include <memory>
#include <utility>

namespace cp::platform::webview2 {

namespace {

constexpr UINT kRunWork = WM_APP + 1;
constexpr const wchar_t* kClassName = L"CertificatePrinterUiThread";

using Work = std::function<void()>;

}  // namespace

UiThread::UiThread() : threadId_(GetCurrentThreadId()) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = windowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kClassName;
  RegisterClassExW(&cls);  // a second instance finds it registered already
  // HWND_MESSAGE makes a message-only window: never shown, it only receives messages.
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
}

void UiThread::close() {
  closing_ = true;
  HWND window = nullptr;
  {
    std::lock_guard lock(mutex_);
    window = std::exchange(window_, nullptr);
  }
  if (window == nullptr) return;
  // Work posted but not run: dropped, as a closed UI would.
  MSG msg;
  while (PeekMessageW(&msg, window, kRunWork, kRunWork, PM_REMOVE)) delete reinterpret_cast<Work*>(msg.lParam);
  DestroyWindow(window);
}

bool UiThread::post(std::function<void()> fn) {
  auto work = std::make_unique<Work>(std::move(fn));
  std::lock_guard lock(mutex_);
  // On failure work is still owned here, so it is freed on return.
  if (window_ == nullptr || !PostMessageW(window_, kRunWork, 0, reinterpret_cast<LPARAM>(work.get()))) return false;
  work.release();  // the message owns it now
  return true;
}

LRESULT CALLBACK UiThread::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunWork) {
    // Owning the work before the call frees it even if it throws.
    std::unique_ptr<Work> work(reinterpret_cast<Work*>(lParam));
    (*work)();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace cp::platform::webview2
