#pragma once
// The one way back to the UI thread: a message-only window of that thread,
// to which any thread posts work; and the one way for a worker to ask the UI
// thread something and wait.

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

#include "bridge/ui_ask.h"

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

  // Runs work(bridge::Answer<T>) on the UI thread and waits for its answer;
  // the fallback when the work is dropped (see close()), refused, never
  // answers, or is asked for once closing has begun.
  template <class T, class Work>
  T ask(T fallback, Work work) {
    return bridge::askUiThread<T>([this](std::function<void()> fn) { return post(std::move(fn)); }, closing_,
                                  std::move(fallback), std::move(work));
  }

  // Once the window is going: asks answer their fallback without being
  // posted, while posted work (the answers of requests in flight) still runs.
  void stopAsking() { closing_ = true; }
  bool closing() const { return closing_; }

  // Whether the caller is the UI thread.
  bool isCurrent() const { return GetCurrentThreadId() == threadId_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  const DWORD threadId_;
  std::mutex mutex_;  // guards window_ against a post racing the destructor
  HWND window_ = nullptr;
  std::atomic<bool> closing_{false};
};

}  // namespace cp::platform::webview2
