// The request policy and the address reading both HTTP clients share, over a
// scripted exchange: what is sent, to where, and what comes back.
#include "net/request_policy.h"

#include <gtest/gtest.h>

#include <map>

#include "net/url.h"

namespace cp::net {
namespace {

using namespace std::chrono_literals;

// Each case gives either the exact error text or the canonical text and origin of a successful
// parse. The successful cases show the scheme and host lowercased, user info and fragment dropped,
// an empty path becoming "/", and non-ASCII path bytes percent-encoded. Every origin that has a
// host carries an explicit port: 80 for http, 443 when written, 21 for ftp. The file address has
// no host, so its origin is empty.
TEST(Url, ReadsWhatCanCarryARequestAndRefusesTheRest) {
  struct Case {
    const char* address;
    const char* error;  // the reason after the quoted address, or null when it is read
    const char* text;   // what goes out when it is read
    const char* origin;
  };
  for (const Case& c : std::vector<Case>{
           {"http://h.example", nullptr, "http://h.example/", "http://h.example:80"},
           {"HTTPS://User:Pw@H.Example:443/a/b?q=1#frag", nullptr, "https://h.example/a/b?q=1",
            "https://h.example:443"},
           {"http://h.example:8081?x", nullptr, "http://h.example:8081/?x", "http://h.example:8081"},
           {"http://[::1]:8081/api", nullptr, "http://[::1]:8081/api", "http://[::1]:8081"},
           {"http://h.example/证书", nullptr, "http://h.example/%E8%AF%81%E4%B9%A6", "http://h.example:80"},
           {"file:///etc/passwd", nullptr, "file:///etc/passwd", ""},
           {"ftp://h.example/x", nullptr, "ftp://h.example/x", "ftp://h.example:21"},
           {"", "Malformed input to a URL function", nullptr, nullptr},
           {"http://local host/api", "Malformed input to a URL function", nullptr, nullptr},
           {"http://h.example/a\tb", "Malformed input to a URL function", nullptr, nullptr},
           {"localhost:8081/api/auth", "Bad scheme", nullptr, nullptr},
           {"://h.example/", "Bad scheme", nullptr, nullptr},
           {"1http://h.example/", "Bad scheme", nullptr, nullptr},
           {"http:///api", "No host part in the URL", nullptr, nullptr},
           {"http://h_x^y/", "Bad hostname", nullptr, nullptr},
           {"http://证书.example/", "Bad hostname", nullptr, nullptr},
           {"http://[::1/", "Bad IPv6 address", nullptr, nullptr},
           {"http://[::g]/", "Bad IPv6 address", nullptr, nullptr},
           {"http://h:99999/api", "Port number was not a decimal number between 0 and 65535", nullptr, nullptr},
           {"http://h:80a/api", "Port number was not a decimal number between 0 and 65535", nullptr, nullptr},
       }) {
    Result<Url> url = parseUrl(c.address);
    if (c.error != nullptr) {
      ASSERT_FALSE(url.ok()) << c.address;
      EXPECT_EQ(url.error(), "invalid address \"" + std::string(c.address) + "\": " + c.error);
      continue;
    }
    // The ASSERT ends the test at the first unexpected failure, so url-> below never reads an
    // error result, and url.error() shows why the parse failed.
    ASSERT_TRUE(url.ok()) << c.address << ": " << url.error();
    EXPECT_EQ(url->text(), c.text) << c.address;
    EXPECT_EQ(url->origin(), c.origin) << c.address;
  }
}

// The base is /api/auth/login?x=1 on port 8081. "info" replaces the last segment, giving
// /api/auth/info, and "../info?y=2" climbs one more, to /api. Dot segments never rise above the
// root, so ./a/../../../../b gives /b. A query-only reference keeps the path. A fragment-only one
// keeps the base query and drops the fragment. "//g.example/p" takes only the scheme, so port 8081
// is not carried over. A file: reference resolves as written; refusing it is left to policy::send.
TEST(Url, RedirectTargetsResolveAgainstTheirAddress) {
  Result<Url> base = parseUrl("http://h.example:8081/api/auth/login?x=1");
  ASSERT_TRUE(base.ok());
  struct Case {
    const char* location;
    const char* resolved;
  };
  for (const Case& c : std::vector<Case>{
           {"/target", "http://h.example:8081/target"},
           {"info", "http://h.example:8081/api/auth/info"},
           {"../info?y=2", "http://h.example:8081/api/info?y=2"},
           {"./a/../../../../b", "http://h.example:8081/b"},
           {"?y=2", "http://h.example:8081/api/auth/login?y=2"},
           {"#top", "http://h.example:8081/api/auth/login?x=1"},
           {"//g.example/p", "http://g.example/p"},
           {"https://g.example/p", "https://g.example/p"},
           {"/a b/证", "http://h.example:8081/a%20b/%E8%AF%81"},
           {"file:///etc/passwd", "file:///etc/passwd"},
       }) {
    EXPECT_EQ(resolveReference(*base, c.location), c.resolved) << c.location;
  }
}

// A server of scripted answers, by address, that records every hop it is sent.
struct ScriptedServer {
  std::map<std::string, Result<Exchange>> answers;
  // Every hop the policy hands to the transport, in send order. The tests read the method, body
  // and headers of the last one.
  std::vector<Hop> hops;

  // insert_or_assign lets a later script replace an earlier one for the same address. The "moved"
  // body lets a test tell a returned redirect answer apart from the 200 target.
  void redirect(const std::string& from, long status, std::string to) {
    Exchange e;
    e.status = status;
    e.location = std::move(to);
    e.body = "moved";
    answers.insert_or_assign(from, e);
  }
  void answer(const std::string& at, long status, std::string body) {
    Exchange e;
    e.status = status;
    e.body = std::move(body);
    answers.insert_or_assign(at, e);
  }

  // The policy decides redirects, limits and refusals. The lambda only records each hop and looks
  // up its scripted answer. An unscripted address fails with a connection error, and the Deadline
  // argument is ignored here.
  Result<Response> send(const Request& request, std::chrono::milliseconds timeout = 5s) {
    return policy::send(request, timeout, [this](const Hop& hop, Deadline) -> Result<Exchange> {
      hops.push_back(hop);
      auto it = answers.find(hop.url.text());
      if (it == answers.end()) return fail("Couldn't connect to server");
      return it->second;
    });
  }
  std::vector<std::string> visited() const {
    std::vector<std::string> out;
    for (const Hop& h : hops) out.push_back(h.url.text());
    return out;
  }
};

// Headers keep the order given, which matters because the redirect test reads headers.front() as
// the token.
Request request(Method method, std::string url, std::string body = "", std::vector<Header> headers = {}) {
  Request r;
  r.method = method;
  r.url = std::move(url);
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

TEST(RequestPolicy, FollowsRedirectsWithinTheOriginOnly) {
  const std::string a = "http://h.example:8081";
  struct Case {
    const char* name;
    long status;
    std::string location;
    Method method;
    std::vector<std::string> visited;
    long finalStatus;
    Method finalMethod;
    bool finalKeepsBody;
  };
  const std::vector<Case> cases = {
      {"relative, GET", 302, "../target", Method::Get, {a + "/api/start", a + "/target"}, 200, Method::Get, false},
      {"307 keeps the POST", 307, "/target", Method::Post, {a + "/api/start", a + "/target"}, 200, Method::Post, true},
      {"308 keeps the POST",
       308,
       a + "/target",
       Method::Post,
       {a + "/api/start", a + "/target"},
       200,
       Method::Post,
       true},
      {"302 after POST is a GET",
       302,
       "/target",
       Method::Post,
       {a + "/api/start", a + "/target"},
       200,
       Method::Get,
       false},
      {"301 after POST is a GET",
       301,
       "/target",
       Method::Post,
       {a + "/api/start", a + "/target"},
       200,
       Method::Get,
       false},
      {"303 is a GET", 303, "/target", Method::Post, {a + "/api/start", a + "/target"}, 200, Method::Get, false},
      {"the same origin in capitals",
       302,
       "HTTP://H.EXAMPLE:8081/target",
       Method::Get,
       {a + "/api/start", a + "/target"},
       200,
       Method::Get,
       false},
      {"another host", 307, "http://g.example:8081/target", Method::Post, {a + "/api/start"}, 307, Method::Post, true},
      {"another port", 302, "http://h.example:8082/target", Method::Get, {a + "/api/start"}, 302, Method::Get, false},
      {"https left for http",
       302,
       "https://h.example:8081/target",
       Method::Get,
       {a + "/api/start"},
       302,
       Method::Get,
       false},
      {"another name for the same host",
       302,
       "http://127.0.0.1:8081/target",
       Method::Get,
       {a + "/api/start"},
       302,
       Method::Get,
       false},
      {"not a redirect status", 300, "/target", Method::Get, {a + "/api/start"}, 300, Method::Get, false},
      {"no location", 302, "", Method::Get, {a + "/api/start"}, 302, Method::Get, false},
  };
  // A fresh server per case keeps one case's hops and answers out of the next.
  for (const Case& c : cases) {
    ScriptedServer server;
    server.redirect(a + "/api/start", c.status, c.location);
    server.answer(a + "/target", 200, "{\"ok\":true}");
    // Only a POST carries the body "B". The token is the first header, so on the last hop
    // headers.front() must still be it.
    auto r = server.send(request(c.method, a + "/api/start", c.method == Method::Post ? "B" : "",
                                 {{"Access-Token", "secret"}, {"content-type", "text/plain"}}));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(server.visited(), c.visited) << c.name;
    EXPECT_EQ(r->status, c.finalStatus) << c.name;
    // When the redirect is not followed, the 3xx answer is the result, with its "moved" body.
    EXPECT_EQ(r->body, c.finalStatus == 200 ? "{\"ok\":true}" : "moved") << c.name;
    const Hop& last = server.hops.back();
    EXPECT_EQ(last.method, c.finalMethod) << c.name;
    EXPECT_EQ(last.body, c.finalKeepsBody ? "B" : "") << c.name;
    // The token goes along within the origin; the content type only with the body.
    ASSERT_FALSE(last.headers.empty()) << c.name;
    EXPECT_EQ(last.headers.front().value, "secret") << c.name;
    // Both headers survive unless a POST was turned into a GET, which drops the body and
    // content-type together and leaves 1. For example, "303 is a GET" starts as a POST with
    // finalKeepsBody false, so 1. A GET with no body still keeps its content-type, so 2.
    EXPECT_EQ(last.headers.size(), c.method == Method::Post && !c.finalKeepsBody ? 1u : 2u) << c.name;
  }
}

TEST(RequestPolicy, HopLimitAndRefusedTargets) {
  const std::string a = "http://h.example";
  ScriptedServer server;
  server.redirect(a + "/loop", 302, "/loop");
  // Ten links, chain0 to chain1 through chain9 to chain10, and chain10 answers 200.
  for (int i = 0; i < 10; ++i) server.redirect(a + "/chain" + std::to_string(i), 301, "/chain" + std::to_string(i + 1));
  server.answer(a + "/chain10", 200, "end");
  server.redirect(a + "/file", 302, "file:///etc/passwd");
  server.redirect(a + "/mail", 302, "mailto:x@h.example");
  server.redirect(a + "/bad", 302, "http://h.example:99999/");

  // Ten redirects are followed; the eleventh is one too many.
  auto r = server.send(request(Method::Get, a + "/chain0"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "end");
  // Eleven hops: the first request plus ten followed redirects.
  EXPECT_EQ(server.hops.size(), 11u);
  // Cleared so the loop's count below covers only its own send.
  server.hops.clear();
  // /loop redirects to itself. After the same eleven hops the policy fails rather than sending a
  // twelfth.
  r = server.send(request(Method::Get, a + "/loop"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Number of redirects hit maximum amount");
  EXPECT_EQ(server.hops.size(), 11u);

  // A file target, a mailto target and a target whose port cannot parse all get the same
  // unsupported-protocol message.
  for (const char* path : {"/file", "/mail", "/bad"}) {
    r = server.send(request(Method::Get, a + path));
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), "Unsupported protocol: a redirect to a scheme other than http or https is not supported");
  }
}

// Nothing goes out for a request that can't be made as asked.
TEST(RequestPolicy, RefusedRequestsSendNothing) {
  struct Case {
    Request request;
    std::string error;
  };
  const std::vector<Case> cases = {
      {request(Method::Get, "localhost:8081/api"), "invalid address \"localhost:8081/api\": Bad scheme"},
      {request(Method::Get, "ftp://h.example/api"), "Unsupported protocol"},
      {request(Method::Get, "file:///etc/passwd"), "Unsupported protocol"},
      {request(Method::Get, "http://h.example/", "", {{"Access-Token", "a\r\nX-Injected: 1"}}),
       "invalid value for header \"Access-Token\": control character"},
      {request(Method::Get, "http://h.example/", "", {{"Bad Name", "v"}}), "invalid header name \"Bad Name\""},
  };
  // The server has no answers, so an empty hops list shows that each refusal happened before the
  // transport was called. Examples are a CR LF inside a header value, a space inside a header
  // name, a missing scheme, and ftp or file addresses that parse but are not http or https.
  for (const Case& c : cases) {
    ScriptedServer server;
    auto r = server.send(c.request);
    ASSERT_FALSE(r.ok()) << c.request.url;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(server.hops.empty()) << c.request.url;
  }
}

TEST(RequestPolicy, TheDeadlineCoversEveryHop) {
  ScriptedServer server;
  server.redirect("http://h.example/a", 302, "/b");
  std::vector<Deadline> deadlines;
  // Calls policy::send directly so the Deadline each hop receives can be kept. Location is set on
  // every answer but is followed only on the 302 for /a.
  auto r = policy::send(request(Method::Get, "http://h.example/a"), 5s, [&](const Hop& hop, Deadline d) {
    deadlines.push_back(d);
    Exchange e;
    e.status = hop.url.target == "/a" ? 302 : 200;
    e.location = "/b";
    return Result<Exchange>(e);
  });
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(deadlines.size(), 2u);
  // Both hops get the same Deadline, so the 5s budget is fixed once for the whole exchange and is
  // not renewed per redirect.
  EXPECT_EQ(deadlines[0], deadlines[1]);

  // A spent budget sends nothing more; an exchange's own failure is the answer.
  r = server.send(request(Method::Get, "http://h.example/a"), 0ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Timeout was reached");
  EXPECT_TRUE(server.hops.empty());
  // /none is unscripted, so the transport's own failure text comes back unchanged.
  r = server.send(request(Method::Get, "http://h.example/none"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't connect to server");
}

}  // namespace
}  // namespace cp::net
