#pragma once
// The one way back to the UI thread (the default main context's idle queue),
// and the one way for a worker to ask it something and wait.

#include <atomic>
#include <functional>
#include <utility>

#include "bridge/ui_ask.h"

namespace cp::platform::gtk {

// Runs fn on the UI thread, later; callable from any thread. False, and fn
// dropped unrun, once the UI thread has been closed.
bool runOnUiThread(std::function<void()> fn);

// Set once the window has closed: asks made from then on get their fallback
// without being posted.
extern std::atomic<bool> uiClosing;

// On the UI thread, once its loop will not turn again: work still queued is
// dropped unrun (an ask waiting for it gets its fallback) and later work is
// refused.
void closeUiThread();

// Runs work(bridge::Answer<T>) on the UI thread and waits for its answer;
// the fallback when the work is dropped, refused or never answers.
template <class T, class Work>
T askUiThread(T fallback, Work work) {
  return bridge::askUiThread<T>(runOnUiThread, uiClosing, std::move(fallback), std::move(work));
}

}  // namespace cp::platform::gtk
