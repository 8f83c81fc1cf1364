// The web view's scheme handler answers the page's own origin only; it
// refuses (421) every request whose address isSameOrigin() refuses.
#include <gtest/gtest.h>

#include "platform/gtk/scheme.h"

namespace cp::platform::gtk {
namespace {

TEST(GtkScheme, OnlyTheLocalhostOriginIsThePages) {
  struct Case {
    const char* uri;
    bool ours;
  } cases[] = {
      {"app://localhost/", true},
      {"app://localhost/__bridge/call", true},
      {"app://localhost", true},
      {"app://elsewhere/__bridge/call", false},
      {"app://localhost.example/__bridge/call", false},
      {"app://localhost:8080/__bridge/call", false},
      {"app://user@localhost/__bridge/call", false},
      {"app://evil/localhost/", false},
      {"app:///__bridge/call", false},
      {"http://localhost/", false},
      {nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSameOrigin(c.uri), c.ours) << (c.uri ? c.uri : "(none)");
}

}  // namespace
}  // namespace cp::platform::gtk
