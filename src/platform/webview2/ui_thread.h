#pragma once
// The one way back to the UI thread: a message-only window of that thread,
// to which any thread posts work.

#include <windows.h>

#include <functional>
#include <mutex>

namespace cp::platform::webview2 {

class UiThread {
 public:
  // On the thread that will run the posted work (it must pump messages).
  UiThread();
  // On that same thread: stops taking work; work still queued is dropped
  // unrun. Posting stays safe afterwards (it fails).
  void close();
  ~UiThread() { close(); }
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Runs fn on the UI thread, later, in the order posted; callable from any
  // thread. False (and fn dropped) once the UI thread has stopped taking work.
  bool post(std::function<void()> fn);

  // Whether the caller is the UI thread.
  bool isCurrent() const { return GetCurrentThreadId() == threadId_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  const DWORD threadId_;
  std::mutex mutex_;  // guards window_ against a post racing the destructor
  HWND window_ = nullptr;
};

}  // namespace cp::platform::webview2
