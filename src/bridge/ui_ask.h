#pragma once
// "Ask the UI thread and wait": a worker hands a piece of work to the UI
// thread (open a dialog, start a print job) and waits for what it answers.
// It always gets an answer. The work answers through the Answer it is handed,
// at once or later from a callback; an Answer that goes away unanswered gives
// the fallback instead. That covers work dropped unrun (the UI loop has
// gone), a post the UI thread refused, and a callback that is never called.
// The waiting worker holds only the future, never the Answer, so nothing on
// its side can keep the fallback from firing.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace cp::bridge {

// Puts work on the UI thread, to run later. False when refused; refused work
// is dropped unrun, never kept.
using PostToUi = std::function<bool(std::function<void()>)>;

template <class T>
class Answer {
 public:
  Answer(std::promise<T> promise, T fallback)
      : promise_(std::move(promise)), fallback_(std::move(fallback)), open_(true) {}
  Answer(Answer&& other) noexcept
      : promise_(std::move(other.promise_)),
        fallback_(std::move(other.fallback_)),
        open_(std::exchange(other.open_, false)) {}
  Answer& operator=(Answer&&) = delete;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() {
    if (open_) promise_.set_value(std::move(fallback_));
  }

  // The first answer counts; later ones are ignored.
  void operator()(T value) {
    if (!open_) return;
    open_ = false;
    promise_.set_value(std::move(value));
  }

  // For callbacks that must be copyable (std::function): answers through
  // this Answer; when the last copy goes unanswered, the fallback.
  std::function<void(T)> shared() && {
    auto held = std::make_shared<Answer>(std::move(*this));
    return [held](T value) { (*held)(std::move(value)); };
  }

 private:
  std::promise<T> promise_;
  T fallback_;
  bool open_;
};

// Runs work(Answer<T>) on the UI thread and waits for its answer. Once
// `closing` is set (the window is going), no work is posted and the answer
// is the fallback at once: a UI that is closing is not asked anything new.
template <class T, class Work>
T askUiThread(const PostToUi& post, const std::atomic<bool>& closing, T fallback, Work work) {
  if (closing) return fallback;
  std::promise<T> promise;
  std::future<T> answer = promise.get_future();
  // Shared only because std::function copies; the posted task is its one owner.
  auto held = std::make_shared<Answer<T>>(std::move(promise), std::move(fallback));
  post([held = std::move(held), work = std::move(work)]() mutable { work(std::move(*held)); });
  return answer.get();
}

}  // namespace cp::bridge
