/*
 * Runs each job on its own detached thread and counts it in running_ until the job returns.
 */
#include "platform/webview2/workers.h"

#include <thread>
#include <utility>

namespace cp::platform::webview2 {

void ThreadPerRequest::run(std::function<void()> job) {
  ++running_;
  std::thread([this, job = std::move(job)] {
    job();
    --running_;
  }).detach();
}

}  // namespace cp::platform::webview2
