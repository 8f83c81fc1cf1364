// Closing the window with the page's question about unsaved edits: what each
// backend does as the close button, the page's answer, the time limit and a
// page that has gone arrive in any order.
#include "platform/close_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using cp::platform::CloseRequest;
using Step = CloseRequest::Step;

namespace {

// One event: "button", "button-before-load", "yes", "no", "no-answer",
// "timeout", "agreed", "gone". The outcome of each: "close", "ask", "wait"
// or "keep".
std::string outcomeOf(CloseRequest& r, const std::string& event) {
  auto closes = [](bool close) { return close ? "close" : "keep"; };
  if (event == "button" || event == "button-before-load") {
    switch (r.closeButton(event == "button")) {
      case Step::Close: return "close";
      case Step::AskPage: return "ask";
      case Step::Wait: return "wait";
    }
  }
  if (event == "yes") return closes(r.pageAnswered(true));
  if (event == "no") return closes(r.pageAnswered(false));
  if (event == "no-answer") return closes(r.pageAnswered(std::nullopt));
  if (event == "timeout") return closes(r.answerTimedOut());
  if (event == "agreed") return closes(r.pageAgreed());
  if (event == "gone") return closes(r.pageGone());
  return "?";
}

}  // namespace

TEST(CloseRequest, TheOperatorDecidesAndNothingElseKeepsTheWindowOpen) {
  struct Case {
    const char* what;
    std::vector<std::string> events;
    std::vector<std::string> outcomes;
  } cases[] = {
      {"nothing unsaved", {"button", "yes"}, {"ask", "close"}},
      {"the page is not there yet", {"button-before-load"}, {"close"}},
      {"asked, the operator agrees", {"button", "no", "agreed"}, {"ask", "keep", "close"}},
      {"asked, the operator stays, then closes again", {"button", "no", "button", "no"}, {"ask", "keep", "ask", "keep"}},
      {"a second click while the page is asked", {"button", "button", "yes"}, {"ask", "wait", "close"}},
      {"the page does not answer", {"button", "timeout", "yes"}, {"ask", "close", "keep"}},
      {"the script failed", {"button", "no-answer"}, {"ask", "close"}},
      {"the page went while asked", {"button", "gone"}, {"ask", "close"}},
      {"the page went while its question showed", {"button", "no", "gone"}, {"ask", "keep", "close"}},
      {"the page went with no close asked", {"gone"}, {"keep"}},
      {"a page that was never asked closes nothing", {"agreed"}, {"keep"}},
      {"once agreed, the close goes through", {"button", "no", "agreed", "button"}, {"ask", "keep", "close", "close"}},
  };
  for (const Case& c : cases) {
    CloseRequest r;
    std::vector<std::string> got;
    for (const std::string& e : c.events) got.push_back(outcomeOf(r, e));
    EXPECT_EQ(got, c.outcomes) << c.what;
  }
}
