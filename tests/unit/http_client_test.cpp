/*
 * Exercises the client made by makeHttpClient against FakePlatform, a local server that answers
 * each path with a canned FakeReply and records every request it receives, so each test can check
 * both what went out and what came back. The cases cover how method, headers and body are sent,
 * refusal of header values holding control characters, which addresses addressError lets through,
 * the libcurl error texts passed on, redirects followed only within one origin as sameOrigin
 * defines it, a single time budget for a whole exchange, and the kMaxBodyBytes cap on a kept body.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "fake_platform.h"
#include "net/http_client.h"

namespace cp::net {
namespace {

using namespace std::chrono_literals;
using test::FakePlatform;
using test::FakeReply;

Request get(std::string url, std::vector<Header> headers = {}) {
  Request r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return r;
}

// Builds on get and then switches the method, so an empty body still makes a POST.
Request post(std::string url, std::string body, std::vector<Header> headers = {}) {
  Request r = get(std::move(url), std::move(headers));
  r.method = Method::Post;
  r.body = std::move(body);
  return r;
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReturnsAnyStatus) {
  FakePlatform server;
  // A 500 reply must still come back as ok(): an HTTP error status is a result, and ok() is false
  // only when no response was obtained.
  server.reply("/a", FakeReply::json(500, "{\"code\":0}"));
  auto client = makeHttpClient(5s);

  auto r = client->send(post(server.url() + "/a", "{\"x\":1}", {{"Content-Type", "application/json"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "{\"code\":0}");

  // The query string does not change which path the fake records it under, so both requests show
  // up in requestsTo("/a").
  r = client->send(get(server.url() + "/a?q=1", {{"Access-Token", "abc def"}}));
  ASSERT_TRUE(r.ok()) << r.error();

  auto seen = server.requestsTo("/a");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "{\"x\":1}");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].method, "GET");
  // A header value containing a space is sent unchanged.
  EXPECT_EQ(seen[1].header("Access-Token"), "abc def");
}

TEST(HttpClient, BodilessPostIsNotLabelledAsAForm) {
  FakePlatform server;
  auto client = makeHttpClient(5s);
  Request r = post(server.url() + "/api/auth/logout", "", {{"Access-Token", "t"}});
  r.discardBody = true;
  ASSERT_TRUE(client->send(r).ok());
  auto seen = server.requestsTo("/api/auth/logout");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  // With an empty body, no Content-Type is added, yet Content-Length: 0 is sent explicitly.
  EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen[0].header("Content-Length"), "0");
}

// A value that could start a header of its own never leaves the process.
TEST(HttpClient, RefusesControlCharactersInHeaderValues) {
  FakePlatform server;
  auto client = makeHttpClient(5s);
  // The values hold CR LF, a lone LF, a lone CR, an embedded NUL (hence the explicit length 3),
  // another control byte and DEL.
  for (const std::string& value :
       std::vector<std::string>{"a\r\nX-Injected: 1", "a\nb", "a\rb", std::string("a\0b", 3), "a\x01", "a\x7f"}) {
    auto r = client->send(get(server.url() + "/api/info", {{"Access-Token", value}}));
    ASSERT_FALSE(r.ok());
    // Each refusal names the offending header.
    EXPECT_NE(r.error().find("Access-Token"), std::string::npos) << r.error();
  }
  // Refused before any connection: the server saw no request at all.
  EXPECT_TRUE(server.requests().empty());
  // A tab inside a value is allowed through.
  EXPECT_TRUE(client->send(get(server.url() + "/api/info", {{"Access-Token", "a\tb"}})).ok());
}

TEST(HttpClient, OnlyHttpAndHttpsAddressesCarryARequest) {
  auto client = makeHttpClient(2s);
  struct Case {
    std::string url;
    bool buildable;  // whether addressError lets it through to the sending step
  };
  for (const Case& c : std::vector<Case>{{"", false},
                                         {"localhost:8081/api/auth", false},
                                         {"http://local host/api", false},
                                         {"http://h:99999/api", false},
                                         {"file:///etc/passwd", true},
                                         {"ftp://127.0.0.1/api", true},
                                         {"gopher://127.0.0.1/api", true}}) {
    // addressError rejects an empty string, a missing scheme, a space in the host and a port above
    // 65535. The file, ftp and gopher addresses pass it, yet sending them still fails, so the
    // scheme is refused at the sending step.
    EXPECT_EQ(!addressError(c.url).has_value(), c.buildable) << c.url;
    auto r = client->send(get(c.url));
    EXPECT_FALSE(r.ok()) << c.url;
    // On failure, the error text must not be empty.
    EXPECT_FALSE(r.ok() ? true : r.error().empty()) << c.url;
  }
  EXPECT_EQ(addressError("https://example.com:8443/prefix/api/info"), std::nullopt);
}

// In libcurl's words on every platform: the text reaches the operator.
TEST(HttpClient, ReportsARefusedConnectionInCurlsWords) {
  int port = 0;
  {
    FakePlatform gone;
    // The server is destroyed when the block ends, leaving a port with nothing listening, so the
    // connection is refused.
    port = gone.port();
  }
  auto r = makeHttpClient(2s)->send(get("http://127.0.0.1:" + std::to_string(port) + "/x"));
  ASSERT_FALSE(r.ok());
  // rfind with a start of 0 is a prefix test: the message must begin with libcurl's text.
  EXPECT_EQ(r.error().rfind("Couldn't connect to server", 0), 0u) << r.error();
}

TEST(HttpClient, FollowsHttpRedirectsOnly) {
  FakePlatform server;
  auto client = makeHttpClient(5s);
  auto redirect = [](int status, std::string to) {
    FakeReply r = FakeReply::html(status, "moved");
    r.location = std::move(to);
    return r;
  };
  server.reply("/target", FakeReply::json(200, "{\"ok\":true}"));
  // An absolute 307, a relative 302, a redirect to a file: address and a redirect to itself.
  server.reply("/keep", redirect(307, server.url() + "/target"));
  server.reply("/found", redirect(302, "/target"));
  server.reply("/file", redirect(302, "file:///etc/passwd"));
  server.reply("/loop", redirect(302, "/loop"));

  // 307 repeats the POST with its body; 302 turns it into a GET, as browsers do.
  auto r = client->send(post(server.url() + "/keep", "B", {{"Content-Type", "text/plain"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "{\"ok\":true}");
  r = client->send(post(server.url() + "/found", "B", {{"Content-Type", "text/plain"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  auto seen = server.requestsTo("/target");
  // /target saw the POST with body B from the 307 and a GET from the 302.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "B");
  EXPECT_EQ(seen[1].method, "GET");

  r = client->send(get(server.url() + "/file"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("not supported"), std::string::npos) << r.error();

  r = client->send(get(server.url() + "/loop"));
  ASSERT_FALSE(r.ok());
  // Eleven requests reached /loop: the first plus ten followed redirects before the client gave
  // up.
  EXPECT_EQ(server.requestsTo("/loop").size(), 11u);
}

// The login token and a POST's body stay with the origin the request was made
// to: a redirect elsewhere is not followed but is itself the answer.
TEST(HttpClient, RedirectsLeaveNothingWithAnotherOrigin) {
  FakePlatform server, elsewhere;
  auto client = makeHttpClient(5s);
  auto redirect = [](int status, std::string to) {
    FakeReply r = FakeReply::html(status, "moved");
    r.location = std::move(to);
    return r;
  };
  const std::string sameHostOtherName = "http://localhost:" + std::to_string(server.port());
  server.reply("/target", FakeReply::json(200, "{\"ok\":true}"));
  server.reply("/same", redirect(302, server.url() + "/target"));
  server.reply("/away", redirect(302, elsewhere.url() + "/api/info"));
  server.reply("/away-post", redirect(307, elsewhere.url() + "/api/auth"));
  server.reply("/other-name", redirect(302, sameHostOtherName + "/target"));

  auto r = client->send(get(server.url() + "/same", {{"Access-Token", "secret"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "{\"ok\":true}");
  ASSERT_EQ(server.requestsTo("/target").size(), 1u);
  // Within one origin, the token is carried on to the redirect target.
  EXPECT_EQ(server.requestsTo("/target")[0].header("Access-Token"), "secret");

  r = client->send(get(server.url() + "/away", {{"Access-Token", "secret"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  // A redirect to another origin is returned as the answer itself, status and body intact.
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->body, "moved");
  r = client->send(post(server.url() + "/away-post", "password", {{"Content-Type", "text/plain"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 307);
  // The other server received neither the GET with its token nor the POST with its body.
  EXPECT_TRUE(elsewhere.requests().empty());

  r = client->send(get(server.url() + "/other-name", {{"Access-Token", "secret"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 302);
  // /target still counts one request, so the localhost redirect was not followed.
  EXPECT_EQ(server.requestsTo("/target").size(), 1u);
}

TEST(HttpClient, OriginIsSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Scheme and host compare case-insensitively, an explicit default port (80, 443) equals none,
  // and path and query are ignored. Port 443 over http is not https.
  for (const Case& c : std::vector<Case>{
           {"http://h.example/api/auth", "http://h.example/v2/api/auth?x=1", true},
           {"http://h.example/x", "HTTP://H.Example:80/y", true},
           {"https://h.example/x", "https://h.example:443/y", true},
           {"https://h.example/x", "http://h.example/x", false},  // a downgrade
           {"http://h.example/x", "https://h.example/x", false},
           {"https://h.example/x", "http://h.example:443/x", false},
           {"http://h.example:8081/x", "http://h.example:8082/x", false},
           {"http://h.example/x", "http://g.example/x", false},
           {"http://127.0.0.1:8081/x", "http://localhost:8081/x", false},
           {"http://h.example/x", "file:///etc/passwd", false},
           {"http://h.example/x", "", false},
       }) {
    EXPECT_EQ(sameOrigin(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

// The limit covers the whole exchange. Without a response it is a failure;
// once the final headers are in, what arrived of the body is the answer.
TEST(HttpClient, TimeLimitCoversTheWholeExchange) {
  FakePlatform server;
  // A 300 ms budget for each whole exchange.
  auto client = makeHttpClient(300ms);
  FakeReply slow = FakeReply::json(200, "{}");
  slow.delay = 3s;
  server.reply("/slow", slow);
  FakeReply cut = FakeReply::json(200, "{\"code\":0,");
  cut.stallAfterBody = true;
  server.reply("/cut", cut);

  auto start = std::chrono::steady_clock::now();
  auto r = client->send(get(server.url() + "/slow"));
  ASSERT_FALSE(r.ok());
  // /slow holds back its reply for 3 s, far beyond the budget, so no response arrives and the call
  // fails.
  EXPECT_EQ(r.error().rfind("Timeout was reached", 0), 0u) << r.error();

  // Redirects spend the same budget: a hop does not start the clock afresh.
  FakeReply hop = FakeReply::html(302, "");
  hop.location = "/slow";
  hop.delay = 200ms;
  server.reply("/hop", hop);
  r = client->send(get(server.url() + "/hop"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Timeout was reached", 0), 0u) << r.error();

  // /cut sends part of its body and then stalls; once the budget runs out, what arrived is
  // returned as a successful answer.
  r = client->send(get(server.url() + "/cut"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "{\"code\":0,");
  // All three calls together stay well under 2 s, so none waited out the 3 s delay.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(HttpClient, KeepsAtMostTheBodyLimit) {
  FakePlatform server;
  // A body 1000 bytes over the limit is cut to exactly kMaxBodyBytes and still counts as ok().
  server.reply("/big", FakeReply::json(200, std::string(kMaxBodyBytes + 1000, 'x')));
  auto r = makeHttpClient(10s)->send(get(server.url() + "/big"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body.size(), kMaxBodyBytes);
}

}  // namespace
}  // namespace cp::net
