#pragma once
// The threads that serve the page's requests, shared by every carrier (the
// web view's scheme handler, the bridge server): a small fixed number, started
// as they are needed, with a short line of requests waiting for one. A slow
// call (an open dialog, a login waiting for its server) holds one worker and
// the others go on serving; when all are busy and the line is full, the
// carrier answers busyResponse() at once instead of starting more threads.

#include <cstddef>
#include <functional>
#include <memory>

namespace cp::bridge {

class WorkerPool {
 public:
  static constexpr size_t kWorkers = 8;
  static constexpr size_t kWaiting = 32;

  explicit WorkerPool(size_t workers = kWorkers, size_t waiting = kWaiting);
  // Takes no more tasks. Workers finish what they hold and the waiting line,
  // then end on their own: nothing here waits for a dialog left open.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs task on a worker, now or once one is free. False when it can't be
  // taken: every worker busy and the line full, or no worker could be started
  // (the system refused a thread). Never throws for lack of threads.
  bool trySubmit(std::function<void()> task);

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state, std::function<void()> task);
  std::shared_ptr<State> state_;
};

}  // namespace cp::bridge
