#include "bridge/carrier.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace cp::bridge {

// Held by the carrier and by every task it hands out, so that a worker
// finishing late never touches a carrier that has gone.
struct Carrier::State {
  State(const Router& r, PostToUi post) : router(r), toUi(std::move(post)) {}
  const Router& router;
  const PostToUi toUi;
  std::atomic<int> inFlight{0};
};

namespace {

// One request's share of the in-flight count. The worker's task and the
// answer on its way to the UI thread each hold it; the request counts until
// both have let go, whether they ran or were dropped.
class InFlight {
 public:
  explicit InFlight(std::atomic<int>& count) : count_(count) { ++count_; }
  ~InFlight() { --count_; }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  std::atomic<int>& count_;
};

}  // namespace

Carrier::Carrier(const Router& router, PostToUi toUi, Limits limits)
    : state_(std::make_shared<State>(router, std::move(toUi))),
      pool_(limits.workers, limits.waiting),
      grace_(limits.grace) {}

int Carrier::inFlight() const { return state_->inFlight; }

void Carrier::serve(Incoming request, Finish finish) {
  auto ticket = std::make_shared<InFlight>(state_->inFlight);
  // Shared, not unique: std::function needs copyable callables. Each task is
  // still the one owner of what it holds.
  auto held = std::make_shared<Finish>(std::move(finish));
  const bool taken = pool_.trySubmit([state = state_, ticket, held, in = std::move(request)]() mutable {
    auto response = std::make_shared<Response>(state->router.handle({in.method, in.target, in.range, in.body}));
    // The engine's objects go with the answer, to be let go of on the UI
    // thread; the ticket stays until this worker is done with the UI thread too.
    state->toUi([ticket, held = std::move(held), response] { (*held)(std::move(*response)); });
  });
  if (!taken) (*held)(busyResponse());
}

void Carrier::drain(const std::function<void()>& pumpOnce, int exitStatus) {
  const auto deadline = std::chrono::steady_clock::now() + grace_;
  while (inFlight() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fflush(nullptr);
      std::_Exit(exitStatus);
    }
    pumpOnce();
  }
}

}  // namespace cp::bridge
