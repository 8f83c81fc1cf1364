#pragma once
// Where the page's requests are served: off the UI thread, several at once.
// One thread per request for now, behind this small interface so that a
// shared pool can take its place.

#include <atomic>
#include <chrono>
#include <functional>

namespace cp::platform::webview2 {

class Workers {
 public:
  virtual ~Workers() = default;
  // Runs job on a worker thread, at once, beside whatever else runs.
  virtual void run(std::function<void()> job) = 0;
};

class ThreadPerRequest final : public Workers {
 public:
  void run(std::function<void()> job) override;

  // Jobs started and not yet finished.
  int running() const { return running_; }

 private:
  std::atomic<int> running_{0};
};

}  // namespace cp::platform::webview2
