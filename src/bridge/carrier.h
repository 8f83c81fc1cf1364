#pragma once
// What every web view backend does with the page's requests, written once:
// each request is answered by the router on a worker of a shared pool (the
// UI thread never waits for a call), its answer goes back to the UI thread to
// be handed to the engine there, and when every worker is busy it is answered
// busy at once. The carrier counts the requests in flight and, when the
// window has closed, lets them finish for a while (a network call has a 10 s
// time-out). A backend only turns its engine's request into an Incoming and
// a Response back into its engine's answer.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "bridge/message.h"
#include "bridge/router.h"
#include "bridge/ui_ask.h"
#include "bridge/worker_pool.h"

namespace cp::bridge {

// What a worker needs of a request, copied out of the engine's on the UI thread.
struct Incoming {
  std::string method;
  std::string target;  // the path as sent, query included
  std::string range;   // the Range header's value, or empty
  std::string body;
};

class Carrier {
 public:
  // How long calls still running when the window closes get to finish.
  static constexpr std::chrono::milliseconds kDrainGrace{12000};

  struct Limits {
    size_t workers = WorkerPool::kWorkers;
    size_t waiting = WorkerPool::kWaiting;
    std::chrono::milliseconds grace = kDrainGrace;
  };

  // Hands the response to the engine; on the UI thread.
  using Finish = std::function<void(Response&&)>;

  // router must stay until drain() has returned (see there).
  Carrier(const Router& router, PostToUi toUi, Limits limits);
  Carrier(const Router& router, PostToUi toUi) : Carrier(router, std::move(toUi), Limits{}) {}
  Carrier(const Carrier&) = delete;
  Carrier& operator=(const Carrier&) = delete;

  // On the UI thread: answers request on a worker and calls finish with the
  // response on the UI thread, later. When no worker can take it, finish gets
  // the busy answer before this returns. When the UI thread refuses the
  // answer (it has stopped), finish is dropped unrun.
  void serve(Incoming request, Finish finish);

  // Requests taken and not yet done with: their answer has not reached the
  // UI thread, or their worker still holds them.
  int inFlight() const;

  // On the UI thread, after its loop has ended: runs pumpOnce (one turn of
  // the UI loop, or a short wait) until nothing is in flight. When the grace
  // runs out first, the process ends here with exitStatus: returning would
  // let the caller free the router, the services and the desktop under the
  // workers that still use them.
  void drain(const std::function<void()>& pumpOnce, int exitStatus = 0);

 private:
  struct State;
  std::shared_ptr<State> state_;
  WorkerPool pool_;
  std::chrono::milliseconds grace_;
};

}  // namespace cp::bridge
