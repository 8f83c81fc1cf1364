// The router: which path means what, which methods and bodies each takes, and
// the status, headers and text of every answer. The same requests through
// both real carriers: tests/carriers.
#include "bridge/router.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace cp::bridge {
namespace {

// Text returns "got " plus its argument. Large fills a string of the requested size and records
// where its buffer lives, so a test can tell whether the reply body is that same buffer.
class Echo {
 public:
  Result<std::string> Text(const std::string& s) { return "got " + s; }
  Result<std::string> Large(std::int64_t size) {
    std::string out(static_cast<size_t>(size), 'x');
    madeAt = out.data();
    return out;
  }
  const char* madeAt = nullptr;
};

// The router is declared after bundle, table and echo, so it is constructed after them. The
// constructor body then registers Echo's methods into the table the router already refers to. The
// open callback records every URL and answers browserTakesIt, and the close callback counts calls.
struct Fixture {
  // Files live under "dist/", and the router serves "/" as dist/index.html and "/app.js" as
  // dist/app.js.
  Bundle bundle{{{"dist/index.html", "<!doctype html>"}, {"dist/app.js", "0123456789"}}};
  Echo echo;
  MethodTable table;
  std::vector<std::string> opened;
  bool browserTakesIt = true;
  int closesAgreed = 0;
  Router router{bundle, table,
                [this](const std::string& url) {
                  opened.push_back(url);
                  return browserTakesIt;
                },
                [this] { ++closesAgreed; }};

  Fixture() {
    table.addService("Echo");
    table.add("Echo", "Text", echo, &Echo::Text);
    table.add("Echo", "Large", echo, &Echo::Large);
  }
};

// Stands in for an absent header so that expectations stay plain string comparisons.
constexpr const char* kNone = "(none)";

std::string headerOf(const Response& r, std::string_view name) {
  const std::string* value = r.header(name);
  return value ? *value : kNone;
}

// call("Text", R"(["a"])") gives {"id":N,"args":["a"]}, where N is methodId("main.Echo.Text"). The
// args are pasted in as raw JSON.
std::string call(std::string_view method, std::string_view args) {
  return "{\"id\":" + std::to_string(methodId("main.Echo." + std::string(method))) + ",\"args\":" + std::string(args) +
         "}";
}

// A query string does not change routing. Range bytes=2-4 is inclusive, so it takes "234" from
// "0123456789" with 206. Page files accept GET and HEAD, and bridge paths accept POST, each with a
// 405 and an Allow header otherwise. Only bridge answers carry Cache-Control.
TEST(Router, AnswersEveryKindOfRequest) {
  const std::string text = call("Text", R"(["a"])");
  struct Case {
    const char* what;
    Request request;
    int status;
    const char* contentType;  // nullptr: none
    std::string body;
    const char* allow;  // nullptr: none
    bool neverCached;
  } cases[] = {
      {"page file", {"GET", "/", "", ""}, 200, "text/html; charset=utf-8", "<!doctype html>", nullptr, false},
      {"page file, query",
       {"GET", "/app.js?v=2", "", ""},
       200,
       "text/javascript; charset=utf-8",
       "0123456789",
       nullptr,
       false},
      {"byte range", {"GET", "/app.js", "bytes=2-4", ""}, 206, "text/javascript; charset=utf-8", "234", nullptr, false},
      {"missing file", {"GET", "/missing.js", "", ""}, 404, nullptr, "", nullptr, false},
      {"posted page file", {"POST", "/index.html", "", "x"}, 405, nullptr, "", "GET, HEAD", false},
      {"call", {"POST", "/__bridge/call", "", text}, 200, "text/plain; charset=utf-8", "got a", nullptr, true},
      {"call, query", {"POST", "/__bridge/call?x", "", text}, 200, "text/plain; charset=utf-8", "got a", nullptr, true},
      {"call by GET", {"GET", "/__bridge/call", "", ""}, 405, nullptr, "", "POST", true},
      {"bad call body",
       {"POST", "/__bridge/call", "", "[]"},
       422,
       "application/json",
       R"({"kind":"TypeError","message":"malformed call request: expected an object"})",
       nullptr,
       true},
      {"open",
       {"POST", "/__bridge/open", "", R"({"url":"https://example.org/a?b=1"})"},
       204,
       nullptr,
       "",
       nullptr,
       true},
      {"open, not the web",
       {"POST", "/__bridge/open", "", R"({"url":"file:///etc/passwd"})"},
       400,
       "text/plain; charset=utf-8",
       std::string(kNotBrowsable),
       nullptr,
       true},
      {"open, bad body",
       {"POST", "/__bridge/open", "", "[]"},
       400,
       "text/plain; charset=utf-8",
       std::string(kNotBrowsable),
       nullptr,
       true},
      {"open by GET", {"GET", "/__bridge/open", "", ""}, 405, nullptr, "", "POST", true},
  };
  for (const auto& c : cases) {
    Fixture f;
    Response r = f.router.handle(c.request);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body, c.body) << c.what;
    EXPECT_EQ(headerOf(r, "Content-Type"), c.contentType ? c.contentType : kNone) << c.what;
    EXPECT_EQ(headerOf(r, "Allow"), c.allow ? c.allow : kNone) << c.what;
    // Only the presence of Cache-Control is checked, not its value.
    EXPECT_EQ(r.header("Cache-Control") != nullptr, c.neverCached) << c.what;
    // Every answer says its length, except 204, which has no content by definition.
    const std::string* length = r.header("Content-Length");
    if (c.status == 204) {
      EXPECT_EQ(length, nullptr) << c.what;
    } else {
      ASSERT_NE(length, nullptr) << c.what;
      EXPECT_EQ(*length, std::to_string(r.body.size())) << c.what;
    }
  }
}

// Only http or https addresses with a non-empty host reach the callback. The scheme matches in any
// case and the URL is passed on exactly as written. Refused: a missing host, an empty host behind
// a port or user info, a backslash, empty brackets, a space, text before the scheme, a non-string
// url, and a body that is not JSON.
TEST(Router, OnlyWebAddressesGoToTheBrowser) {
  struct Case {
    const char* body;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {R"({"url":"https://example.org/path?q=1"})", "https://example.org/path?q=1"},
      {R"({"url":"HTTP://example.org"})", "HTTP://example.org"},
      {R"({"url":"file:///etc/passwd"})", nullptr},
      {R"j({"url":"javascript:alert(1)"})j", nullptr},
      {R"({"url":"http:/relative"})", nullptr},
      {R"({"url":"http://"})", nullptr},
      {R"({"url":"http:///etc/passwd"})", nullptr},  // no host
      {R"({"url":"http://:8080/x"})", nullptr},
      {R"({"url":"https://user@/x"})", nullptr},
      {R"({"url":"http://?q=1"})", nullptr},
      {R"({"url":"http://#top"})", nullptr},
      {R"({"url":"http://\\evil.example/"})", nullptr},
      {R"({"url":"http://[]/"})", nullptr},
      {R"({"url":"http://[::1]:8080/x"})", "http://[::1]:8080/x"},
      {R"({"url":"https://user:pw@example.org:8443/a"})", "https://user:pw@example.org:8443/a"},
      {R"({"url":"https://a.org/x y"})", nullptr},
      {R"({"url":"-https://a.org"})", nullptr},
      {R"({"url":"httpx://a.org"})", nullptr},
      {R"({"url":5})", nullptr},
      {"not json", nullptr},
  };
  for (const auto& c : cases) {
    Fixture f;
    Response r = f.router.handle({"POST", "/__bridge/open", "", c.body});
    if (c.expected) {
      EXPECT_EQ(r.status, 204) << c.body;
      // The callback was asked exactly once, with the untouched address.
      EXPECT_EQ(f.opened, std::vector<std::string>{c.expected}) << c.body;
    } else {
      EXPECT_EQ(r.status, 400) << c.body;
      EXPECT_TRUE(f.opened.empty()) << c.body;
    }
  }
}

// The page's word that the operator agreed to close reaches the desktop once
// per request, and only as a POST.
TEST(Router, ThePageAgreeingToCloseReachesTheDesktop) {
  Fixture f;
  // A GET is refused with 405 and never reaches the close callback.
  EXPECT_EQ(f.router.handle({"GET", "/__bridge/close", "", ""}).status, 405);
  EXPECT_EQ(f.closesAgreed, 0);
  EXPECT_EQ(f.router.handle({"POST", "/__bridge/close", "", "{}"}).status, 204);
  EXPECT_EQ(f.closesAgreed, 1);
  // Built without a close callback, the router still answers a close POST with 204.
  Router withoutWindow(f.bundle, f.table, [](const std::string&) { return false; });
  EXPECT_EQ(withoutWindow.handle({"POST", "/__bridge/close", "", "{}"}).status, 204);
}

TEST(Router, AnAddressTheDesktopWouldNotTakeIsRefusedLikeABadOne) {
  Fixture f;
  f.browserTakesIt = false;
  Response r = f.router.handle({"POST", "/__bridge/open", "", R"({"url":"https://example.org"})"});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, kNotBrowsable);
  // The callback was asked, and its refusal gives the same 400 and kNotBrowsable text as a
  // malformed address.
  EXPECT_EQ(f.opened, std::vector<std::string>{"https://example.org"});
}

TEST(Router, AReplyBodyReachesTheCarrierWithoutACopy) {
  Fixture f;
  Response r = f.router.handle({"POST", "/__bridge/call", "", call("Large", "[1000000]")});
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.body.size(), 1000000u);
  // The body's buffer is the one Large filled, so the million-byte string is moved, not copied, on
  // its way from Echo's return into the Response.
  EXPECT_EQ(r.body.data(), f.echo.madeAt);
}

}  // namespace
}  // namespace cp::bridge
