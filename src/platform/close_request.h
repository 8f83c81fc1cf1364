#pragma once
// Closing the window while the page may hold unsaved edits: the page is
// asked first, and asks the operator the question it asks before leaving the
// editor. Both backends follow these steps; they only evaluate the script and
// keep the time. Nothing here may keep a window open that the operator wants
// closed: a page that does not answer in time, or that is gone, lets it close.

#include <optional>

namespace cp::platform {

// Evaluated in the page when the operator closes the window. true: close now;
// false: the page is asking the operator, and POSTs /__bridge/close if they
// agree. A page that has not set the hook up yet has nothing to lose.
inline constexpr const char* kCloseQuestionScript =
    "(typeof window.__cpCloseRequested === 'function') ? window.__cpCloseRequested() !== false : true";

// How long the page has to answer the script (not the operator: their
// question may stay open as long as they like).
inline constexpr unsigned kCloseAnswerLimitMs = 3000;

class CloseRequest {
 public:
  enum class Step {
    Close,    // let the window close now
    AskPage,  // evaluate kCloseQuestionScript, start the time limit; keep the window
    Wait,     // keep the window: the page's answer is awaited
  };

  // The operator closed the window; pageShown: the page has loaded and its
  // view is alive.
  Step closeButton(bool pageShown) {
    if (agreed_ || !pageShown) return agree();
    if (awaitingAnswer_) return Step::Wait;
    awaitingAnswer_ = true;
    return Step::AskPage;
  }

  // The script's result: true or false, or nothing when it failed or gave
  // something else. Whether to close now.
  bool pageAnswered(std::optional<bool> mayClose) {
    if (!awaitingAnswer_) return false;  // late, after the time limit closed it
    awaitingAnswer_ = false;
    if (mayClose == false) {
      questionShown_ = true;
      return false;
    }
    agree();
    return true;
  }

  // The time limit for the answer ran out. Whether to close now.
  bool answerTimedOut() {
    if (!awaitingAnswer_) return false;
    agree();
    return true;
  }

  // The operator agreed to close in the page's question. Whether to close
  // now; a page that was never asked closes nothing.
  bool pageAgreed() {
    if (!questionShown_ && !awaitingAnswer_) return false;
    agree();
    return true;
  }

  // The page's process is gone. Whether to close now: only when a close
  // was under way, which nothing can answer any more.
  bool pageGone() {
    if (!questionShown_ && !awaitingAnswer_) return false;
    agree();
    return true;
  }

  bool closing() const { return agreed_; }

 private:
  Step agree() {
    agreed_ = true;
    awaitingAnswer_ = false;
    questionShown_ = false;
    return Step::Close;
  }

  bool agreed_ = false;
  bool awaitingAnswer_ = false;
  bool questionShown_ = false;
};

}  // namespace cp::platform
