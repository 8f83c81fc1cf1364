#pragma once
// The one way back to the UI thread.

#include <functional>

namespace cp::platform::gtk {

// Runs fn on the UI thread, later (from the main loop's idle queue);
// callable from any thread.
void runOnUiThread(std::function<void()> fn);

}  // namespace cp::platform::gtk
