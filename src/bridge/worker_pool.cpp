#include "bridge/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace cp::bridge {

// Held by the pool and by each worker, so that workers may outlive the pool.
struct WorkerPool::State {
  State(size_t workerCount, size_t waitingCount) : maxWorkers(workerCount), maxWaiting(waitingCount) {}

  const size_t maxWorkers;
  const size_t maxWaiting;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> waiting;
  size_t workers = 0;  // started and not ended
  size_t idle = 0;     // of those, waiting for a task
  bool closed = false;
};

void WorkerPool::work(const std::shared_ptr<State>& state, std::function<void()> task) {
  for (;;) {
    try {
      task();
    } catch (...) {
      // A task answers its own request; a fault in it must not end the worker.
    }
    task = nullptr;
    std::unique_lock lock(state->mutex);
    ++state->idle;
    state->wake.wait(lock, [&] { return !state->waiting.empty() || state->closed; });
    --state->idle;
    if (state->waiting.empty()) {
      --state->workers;
      return;
    }
    task = std::move(state->waiting.front());
    state->waiting.pop_front();
  }
}

WorkerPool::WorkerPool(size_t workers, size_t waiting) : state_(std::make_shared<State>(workers, waiting)) {}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->wake.notify_all();
}

bool WorkerPool::trySubmit(std::function<void()> task) {
  std::unique_lock lock(state_->mutex);
  if (state_->closed) return false;
  if (state_->idle > state_->waiting.size()) {  // a worker is free for it
    state_->waiting.push_back(std::move(task));
    state_->wake.notify_one();
    return true;
  }
  if (state_->workers < state_->maxWorkers) {
    ++state_->workers;
    // Held apart, so that the task survives a thread that fails to start.
    auto held = std::make_shared<std::function<void()>>(std::move(task));
    try {
      std::thread([state = state_, held] { work(state, std::move(*held)); }).detach();
      return true;
    } catch (const std::system_error&) {
      --state_->workers;  // no thread to be had now: wait for a worker, if any
      task = std::move(*held);
    }
  }
  if (state_->workers == 0 || state_->waiting.size() >= state_->maxWaiting) return false;
  state_->waiting.push_back(std::move(task));
  state_->wake.notify_one();
  return true;
}

}  // namespace cp::bridge
