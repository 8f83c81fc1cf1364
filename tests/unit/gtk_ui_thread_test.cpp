// The GTK backend's way back to the UI thread: work runs when the main
// context turns, and closing it drops what is queued, so that a worker asking
// the UI thread gets its fallback instead of waiting for a loop that is gone.
#include "platform/gtk/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace cp::platform::gtk {
namespace {

using namespace std::chrono_literals;

TEST(GtkUiThread, AsksAreAnsweredWhileTheLoopTurnsAndFallBackOnceItIsClosed) {
  // On a thread left behind, not joined, if a fault keeps it waiting: the
  // test then fails instead of hanging.
  auto ask = [] {
    auto promise = std::make_shared<std::promise<int>>();
    auto answered = promise->get_future();
    std::thread([promise] { promise->set_value(askUiThread(-1, [](bridge::Answer<int> a) { a(42); })); }).detach();
    return answered;
  };

  auto answered = ask();
  while (answered.wait_for(1ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(answered.get(), 42);

  // Queued, and the loop never turns again.
  auto stranded = ask();
  while (!g_main_context_pending(nullptr)) std::this_thread::sleep_for(1ms);
  closeUiThread();
  ASSERT_EQ(stranded.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(stranded.get(), -1);

  // Later work is refused, and later asks are not posted at all.
  bool ran = false;
  EXPECT_FALSE(runOnUiThread([&] { ran = true; }));
  auto late = ask();
  ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(late.get(), -1);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace cp::platform::gtk
