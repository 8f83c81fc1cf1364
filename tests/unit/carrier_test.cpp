// What both web view backends share: requests answered on workers and handed
// back to the UI thread, the busy answer, the count of requests in flight,
// the drain at exit, and asking the UI thread something and waiting.
#include "bridge/carrier.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/ui_ask.h"

namespace cp::bridge {
namespace {

using namespace std::chrono_literals;

// A UI thread's work queue, turned by the test's own thread.
class FakeUi {
 public:
  bool post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (closed_ || refuses_) return false;
    queue_.push_back(std::move(fn));
    return true;
  }
  PostToUi poster() {
    return [this](std::function<void()> fn) { return post(std::move(fn)); };
  }
  // One turn: runs what is queued.
  void turn() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(queue_);
    }
    for (auto& fn : now) fn();
    if (now.empty()) std::this_thread::sleep_for(1ms);
  }
  size_t queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Stops taking work; what is queued is dropped unrun.
  void close() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(queue_);
    }
  }
  void refuseAll() {
    std::lock_guard lock(mutex_);
    refuses_ = true;
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
  bool refuses_ = false;
};

bool within(std::chrono::milliseconds limit, const std::function<bool()>& done, FakeUi* ui = nullptr) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (ui) {
      ui->turn();
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  return true;
}

// A call that holds its worker until released.
class Held {
 public:
  Result<std::string> Hold() {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return std::string("released");
  }
  void waitForStarted(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
};

struct Page {
  Bundle bundle{{{"dist/index.html", "<!doctype html>"}}};
  Held held;
  MethodTable table;
  Router router{bundle, table, [](const std::string&) { return false; }};
  Page() {
    table.addService("Held");
    table.add("Held", "Hold", held, &Held::Hold);
  }
  static Incoming hold() {
    return {"POST", "/__bridge/call", "", "{\"id\":" + std::to_string(methodId("main.Held.Hold")) + ",\"args\":[]}"};
  }
};

// What a finish saw: the response, and on which thread.
struct Finished {
  bool done = false;
  Response response;
  std::thread::id on;
  Carrier::Finish finish() {
    return [this](Response&& r) {
      response = std::move(r);
      on = std::this_thread::get_id();
      done = true;
    };
  }
};

TEST(Carrier, AnswersOnAWorkerFinishesOnTheUiThreadAndIsBusyAtOnceWhenFull) {
  Page page;
  FakeUi ui;
  Carrier carrier(page.router, ui.poster(), {.workers = 1, .waiting = 0});

  Finished slow, page1, late;
  carrier.serve(Page::hold(), slow.finish());
  page.held.waitForStarted(1);
  EXPECT_EQ(carrier.inFlight(), 1);

  // The one worker is held: the next request is answered busy before serve returns.
  carrier.serve({"GET", "/", "", ""}, late.finish());
  ASSERT_TRUE(late.done);
  EXPECT_EQ(late.response.status, 503);
  EXPECT_EQ(late.response.body, kBusyMessage);
  EXPECT_EQ(carrier.inFlight(), 1);

  page.held.release();
  // Answered only when the UI thread turns.
  ASSERT_TRUE(within(5s, [&] { return ui.queued() > 0; }));
  EXPECT_FALSE(slow.done);
  ASSERT_TRUE(within(
      5s, [&] { return slow.done && carrier.inFlight() == 0; }, &ui));
  EXPECT_EQ(slow.response.status, 200);
  EXPECT_EQ(slow.response.body, "released");
  EXPECT_EQ(slow.on, std::this_thread::get_id());

  // The worker is free again (a moment after its answer left): a page file is served.
  for (int i = 0; i < 100; ++i) {
    page1 = Finished{};
    carrier.serve({"GET", "/", "", ""}, page1.finish());
    if (!page1.done) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(within(
      5s, [&] { return page1.done; }, &ui));
  EXPECT_EQ(page1.response.status, 200);
  EXPECT_EQ(page1.response.body, "<!doctype html>");
}

// The UI thread has stopped: the answer is dropped unrun, with what it held,
// and the request no longer counts.
TEST(Carrier, AnAnswerTheUiThreadRefusesIsDroppedAndNoLongerCounts) {
  Page page;
  FakeUi ui;
  ui.refuseAll();
  Carrier carrier(page.router, ui.poster());
  auto engineObject = std::make_shared<int>(1);
  std::weak_ptr<int> watch = engineObject;
  bool ran = false;
  carrier.serve({"GET", "/", "", ""}, [&ran, engineObject](Response&&) { ran = true; });
  engineObject.reset();
  ASSERT_TRUE(within(5s, [&] { return carrier.inFlight() == 0; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
}

TEST(Carrier, DrainReturnsOnceAnsweredAndEndsTheProcessWhenTheGraceRunsOut) {
  {
    Page page;
    FakeUi ui;
    Carrier carrier(page.router, ui.poster(), {.grace = 10s});
    Finished slow;
    carrier.serve(Page::hold(), slow.finish());
    page.held.waitForStarted(1);
    std::thread later([&] {
      std::this_thread::sleep_for(100ms);
      page.held.release();
    });
    carrier.drain([&] { ui.turn(); });
    later.join();
    EXPECT_TRUE(slow.done);
    EXPECT_EQ(carrier.inFlight(), 0);
  }

  // A call that never ends: returning from the drain would free the router
  // and the services under its worker, so the process ends there instead.
  pid_t child = ::fork();
  if (child == 0) {
    Page page;
    FakeUi ui;
    Carrier carrier(page.router, ui.poster(), {.grace = 200ms});
    Finished stuck;
    carrier.serve(Page::hold(), stuck.finish());
    page.held.waitForStarted(1);
    carrier.drain([&] { ui.turn(); }, 7);
    ::_exit(1);  // returned: the fault
  }
  int status = 0;
  const auto started = std::chrono::steady_clock::now();
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// Every way an ask can go, and each answers.
TEST(UiAsk, AlwaysAnswers) {
  enum class Ui { Turns, ClosesWhileWaiting, Refuses, AlreadyClosing };
  using Work = std::function<void(Answer<int>)>;
  struct Case {
    const char* what;
    Ui ui;
    Work work;
    int expected;
  };
  std::function<void(int)> kept;  // an answer handed on to a later callback
  const Case cases[] = {
      {"ran and answered", Ui::Turns, [](Answer<int> a) { a(42); }, 42},
      {"only the first answer counts", Ui::Turns,
       [](Answer<int> a) {
         a(1);
         a(2);
       },
       1},
      {"answered later from a callback", Ui::Turns, [&](Answer<int> a) { kept = std::move(a).shared(); }, 43},
      {"ran and never answered", Ui::Turns, [](Answer<int>) {}, -1},
      {"a callback that is dropped uncalled", Ui::Turns, [](Answer<int> a) { auto cb = std::move(a).shared(); }, -1},
      {"dropped unrun: the loop closed while it waited", Ui::ClosesWhileWaiting, [](Answer<int> a) { a(42); }, -1},
      {"refused", Ui::Refuses, [](Answer<int> a) { a(42); }, -1},
      {"asked once the window is closing", Ui::AlreadyClosing, [](Answer<int> a) { a(42); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Shared with the asking thread, which is left behind, not joined, if a
    // fault keeps it waiting: the test then fails instead of hanging.
    struct Asking {
      FakeUi ui;
      std::atomic<bool> closing{false};
      std::atomic<bool> workRan{false};
      Work work;
    };
    auto asking = std::make_shared<Asking>();
    asking->closing = c.ui == Ui::AlreadyClosing;
    asking->work = c.work;
    if (c.ui == Ui::Refuses) asking->ui.refuseAll();
    auto promise = std::make_shared<std::promise<int>>();
    auto asked = promise->get_future();
    std::thread([asking, promise] {
      promise->set_value(askUiThread<int>(asking->ui.poster(), asking->closing, -1, [asking](Answer<int> a) {
        asking->workRan = true;
        asking->work(std::move(a));
      }));
    }).detach();

    if (c.ui == Ui::Turns) {
      ASSERT_TRUE(within(
          5s, [&] { return asking->workRan.load(); }, &asking->ui));
      if (kept) {
        // The UI thread answers on a later turn; the worker is still waiting.
        EXPECT_EQ(asked.wait_for(50ms), std::future_status::timeout);
        std::exchange(kept, nullptr)(43);
      }
    } else if (c.ui == Ui::ClosesWhileWaiting) {
      ASSERT_TRUE(within(5s, [&] { return asking->ui.queued() > 0; }));
      asking->ui.close();
    }
    ASSERT_EQ(asked.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(asked.get(), c.expected);
    EXPECT_EQ(asking->workRan, c.ui == Ui::Turns);
  }
}

}  // namespace
}  // namespace cp::bridge
