// The pool both carriers serve requests from.
#include "bridge/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace cp::bridge {
namespace {

using namespace std::chrono_literals;

// Tasks that wait until released.
class Gate {
 public:
  std::function<void()> task() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    };
  }
  void waitForStarted(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= n; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool open_ = false;
};

TEST(WorkerPool, BlockedTasksHoldTheirWorkersOnlyAndAFullPoolSaysSo) {
  WorkerPool pool(3, 2);
  Gate gate;
  ASSERT_TRUE(pool.trySubmit(gate.task()));
  ASSERT_TRUE(pool.trySubmit(gate.task()));
  gate.waitForStarted(2);
  // The third worker still serves.
  std::promise<void> done;
  ASSERT_TRUE(pool.trySubmit([&] { done.set_value(); }));
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);

  // All three held, two waiting: the next is refused at once.
  ASSERT_TRUE(pool.trySubmit(gate.task()));
  gate.waitForStarted(3);
  std::atomic<int> ran{0};
  ASSERT_TRUE(pool.trySubmit([&] { ++ran; }));
  ASSERT_TRUE(pool.trySubmit([&] { ++ran; }));
  EXPECT_FALSE(pool.trySubmit([&] { ++ran; }));

  gate.open();  // the waiting ones run, and there is room again
  std::promise<void> later;
  for (int i = 0; i < 100 && !pool.trySubmit([&] { later.set_value(); }); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(later.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(ran, 2);
}

// A thread the system won't give is no crash: the task is refused, and the
// workers that did start go on serving.
TEST(WorkerPool, AThreadThatCannotBeStartedIsARefusalNotACrash) {
  pid_t child = ::fork();
  if (child == 0) {
    WorkerPool pool(64, 0);
    Gate gate;
    long kib = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmSize:", 0) == 0) kib = std::atol(line.c_str() + 7);
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(kib + 1024) * 1024;  // room for no new thread stack
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(90);
    int taken = 0;
    for (int i = 0; i < 64; ++i) taken += pool.trySubmit(gate.task());
    limit.rlim_cur = before;
    ::setrlimit(RLIMIT_AS, &limit);
    // Stacks cached from threads that ended before may still have served a few.
    if (taken >= 64) ::_exit(1);
    gate.waitForStarted(taken);
    gate.open();
    std::promise<void> done;
    for (int i = 0; i < 100 && !pool.trySubmit([&] { done.set_value(); }); ++i) std::this_thread::sleep_for(10ms);
    ::_exit(done.get_future().wait_for(5s) == std::future_status::ready ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace cp::bridge
