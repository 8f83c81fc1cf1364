// Login, user lookup and logout against the fake event platform, through the
// platform's real client (libcurl, WinHTTP).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "fake_platform.h"
#include "services/auth_service.h"

namespace cp {
namespace {

using namespace std::chrono_literals;
using test::envelope;
using test::FakePlatform;
using test::FakeReply;

class AuthLogin : public ::testing::Test {
 protected:
  // No settings file: the address comes from SetServerURL alone.
  std::unique_ptr<AuthService> service(std::chrono::milliseconds timeout = AuthService::kRequestTimeout) {
    auto auth = std::make_unique<AuthService>("", net::makeHttpClient(timeout));
    (void)auth->SetServerURL(server.url());
    return auth;
  }

  void login(const std::string& body, int status = 200) { server.reply("/api/auth", FakeReply::json(status, body)); }
  void info(const std::string& body, int status = 200) { server.reply("/api/info", FakeReply::json(status, body)); }
  static std::string userResult(const std::string& userJson) { return envelope(0, "", userJson); }

  size_t sent(const std::string& path) const { return server.requestsTo(path).size(); }

  FakePlatform server;
};

TEST_F(AuthLogin, SendsTheLoginBodyAndLooksTheUserUp) {
  auto auth = service();
  auto user = auth->Login(" judge@example.com ", " ");
  ASSERT_TRUE(user.ok()) << user.error();

  auto logins = server.requestsTo("/api/auth");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].method, "POST");
  EXPECT_EQ(logins[0].header("Content-Type"), "application/json");
  // Compact, four members in this order, e-mail and password exactly as given.
  EXPECT_EQ(logins[0].body,
            R"({"loginType":"mail","mail":" judge@example.com ","password":" ","platform":"web_admin"})");
  EXPECT_EQ(logins[0].header("Access-Token"), std::nullopt);

  auto lookups = server.requestsTo("/api/info");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].method, "GET");
  EXPECT_EQ(lookups[0].header("Access-Token"), "token-1");

  EXPECT_EQ(user->id, 42);
  EXPECT_EQ(user->mail, "judge@example.com");
  EXPECT_EQ(user->name, "李四");
  EXPECT_EQ(user->schoolId, 7);
  EXPECT_EQ(user->schoolName, "第一中学");
  EXPECT_EQ(user->mobile, "13800000000");
  EXPECT_EQ(user->roleType, 2);
  EXPECT_EQ(user->roleId, "r-2");
  EXPECT_EQ(user->roleName, "裁判长");  // the server's "?" is replaced
  EXPECT_EQ(user->token, "token-1");    // and so is its "from-server"

  auto current = auth->GetCurrentUser();
  ASSERT_TRUE(current->has_value());
  EXPECT_EQ((*current)->token, "token-1");
}

TEST_F(AuthLogin, KeepsAPathPrefixOfTheAddress) {
  server.reply("/platform/api/auth", FakeReply::json(200, envelope(0, "", R"({"token":"p"})")));
  server.reply("/platform/api/info", FakeReply::json(200, userResult("{}")));
  auto auth = service();
  (void)auth->SetServerURL(server.url() + "/platform/");
  ASSERT_TRUE(auth->Login("a@b.c", "pw").ok());
  EXPECT_EQ(sent("/platform/api/auth"), 1u);
  EXPECT_EQ(sent("/platform/api/info"), 1u);
}

TEST_F(AuthLogin, MissingMailOrPasswordSendsNothing) {
  auto auth = service();
  for (auto [mail, password] :
       std::vector<std::pair<std::string, std::string>>{{"", "pw"}, {"  \u3000\u00a0", "pw"}, {"a@b.c", ""}}) {
    auto r = auth->Login(mail, password);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "请输入邮箱和密码");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AuthLogin, TheEnvelopeDecidesNotTheStatus) {
  login(envelope(0, "", R"({"token":"t500"})"), 500);
  info(userResult(R"({"name":"王五"})"), 404);
  auto r = service()->Login("a@b.c", "pw");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->token, "t500");
  EXPECT_EQ(r->name, "王五");
}

TEST_F(AuthLogin, LoginFailuresBeforeTheLookup) {
  struct Case {
    FakeReply reply;
    std::string message;
  };
  auto html = FakeReply::html(404, "<!DOCTYPE html><html><body>404 Not Found</body></html>");
  for (const Case& c : std::vector<Case>{
           {FakeReply::json(200, envelope(1001, "  邮箱或密码错误\u3000")), "邮箱或密码错误"},
           {FakeReply::json(200, envelope(-1, "")), "登录失败"},
           {FakeReply::json(200, envelope(7, " \\t\\u3000 ")), "登录失败"},
           {FakeReply::json(200, envelope(7, "a\tb")), "服务器响应格式错误"},  // a raw tab is no JSON
           {FakeReply::json(200, R"({"code":1})"), "登录失败"},
           {html, "服务器响应格式错误"},
           {FakeReply::json(502, ""), "服务器响应格式错误"},
           {FakeReply::json(200, R"({"code":"0"})"), "服务器响应格式错误"},
           {FakeReply::json(200, R"({"code":0.5})"), "服务器响应格式错误"},
           {FakeReply::json(200, "\xEF\xBB\xBF" + envelope(0, "", R"({"token":"t"})")), "服务器响应格式错误"},
           {FakeReply::json(200, envelope(0, "", R"({"token":"t"})") + "{}"), "服务器响应格式错误"},
           {FakeReply::json(200, envelope(0, "")), "登录响应缺少 token"},
           {FakeReply::json(200, envelope(0, "", "null")), "登录响应缺少 token"},
           {FakeReply::json(200, envelope(0, "", R"({"token":""})")), "登录响应缺少 token"},
           {FakeReply::json(200, envelope(0, "", R"({"token":5})")), "登录响应缺少 token"},
           {FakeReply::json(200, envelope(0, "", R"("token")")), "登录响应缺少 token"},
           {FakeReply::json(200, envelope(0, "", R"({"accessToken":"t"})")), "登录响应缺少 token"},
       }) {
    server.reply("/api/auth", c.reply);
    auto r = service()->Login("a@b.c", "pw");
    ASSERT_FALSE(r.ok()) << c.reply.body;
    EXPECT_EQ(r.error(), c.message) << c.reply.body;
  }
  EXPECT_EQ(sent("/api/info"), 0u);
}

TEST_F(AuthLogin, LookupFailures) {
  struct Case {
    FakeReply reply;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {FakeReply::html(500, "<html>Internal Server Error</html>"), "用户信息响应格式错误"},
           {FakeReply::json(200, envelope(401, " 登录已过期 ")), "登录已过期"},
           {FakeReply::json(200, envelope(401, "")), "获取用户信息失败"},
           {FakeReply::json(200, envelope(0, "")), "用户信息解析失败"},  // no result at all
           {FakeReply::json(200, userResult(R"({"roleId":12})")), "用户信息解析失败"},
           {FakeReply::json(200, userResult(R"({"mobile":13800000000})")), "用户信息解析失败"},
           {FakeReply::json(200, userResult(R"({"roleType":"2"})")), "用户信息解析失败"},
           {FakeReply::json(200, userResult(R"({"id":1.5})")), "用户信息解析失败"},
           {FakeReply::json(200, userResult(R"({"name":true})")), "用户信息解析失败"},
           {FakeReply::json(200, userResult("[]")), "用户信息解析失败"},
       }) {
    server.reply("/api/info", c.reply);
    auto r = service()->Login("a@b.c", "pw");
    ASSERT_FALSE(r.ok()) << c.reply.body;
    EXPECT_EQ(r.error(), c.message) << c.reply.body;
  }
}

TEST_F(AuthLogin, RoleNamesComeFromTheTable) {
  struct Case {
    std::string result;
    std::string roleName;
  };
  for (const Case& c : std::vector<Case>{
           {"null", "管理员"},
           {"{}", "管理员"},
           {R"({"roleType":1,"roleName":"something else"})", "总裁判长"},
           {R"({"roleType":12})", "学员"},
           {R"({"roleType":13})", "未知角色"},
           {R"({"roleType":-1})", "未知角色"},
           {R"({"role_type":5})", "管理员"},  // an underscore fills nothing
           {R"({"ROLETYPE":10})", "运动员"},
       }) {
    info(userResult(c.result));
    auto r = service()->Login("a@b.c", "pw");
    ASSERT_TRUE(r.ok()) << c.result << ": " << r.error();
    EXPECT_EQ(r->roleName, c.roleName) << c.result;
    EXPECT_EQ(r->token, "token-1");
  }
  EXPECT_EQ(roleNameOf(0), "管理员");
  EXPECT_EQ(roleNameOf(INT64_MIN), "未知角色");
  EXPECT_EQ(roleNameOf(INT64_MAX), "未知角色");
}

TEST_F(AuthLogin, ANullResultIsAnEmptyUserAndKeysMatchRegardlessOfCase) {
  login(envelope(0, "", R"({"Token":"capital"})"));
  info(userResult("null"));
  auto r = service()->Login("a@b.c", "pw");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->token, "capital");
  EXPECT_EQ(r->id, 0);
  EXPECT_EQ(r->mail, "");
  EXPECT_EQ(r->name, "");
  EXPECT_EQ(r->roleName, "管理员");
  EXPECT_EQ(server.requestsTo("/api/info").at(0).header("Access-Token"), "capital");
}

TEST_F(AuthLogin, ConnectionFailuresNameTheAddress) {
  int closedPort = 0;
  {
    FakePlatform gone;
    closedPort = gone.port();
  }
  auto auth = service();
  std::string refused = "http://127.0.0.1:" + std::to_string(closedPort);
  for (const std::string& address : {refused, std::string("ftp://127.0.0.1:21"), std::string("file:///etc/passwd"),
                                     std::string("localhost:8081"), std::string("http://bad host")}) {
    (void)auth->SetServerURL(address);
    auto r = auth->Login("a@b.c", "pw");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "无法连接服务器（" + address + "），请检查服务地址");
  }
}

TEST_F(AuthLogin, AnEmptyAddressFromTheFileFailsWithEmptyBrackets) {
  std::string dir = ::testing::TempDir() + "auth-empty-address";
  std::filesystem::create_directories(dir);
  std::string path = AuthService::configFilePath(dir);
  { std::ofstream(path) << R"({"serverUrl":"//"})"; }
  AuthService auth(path, net::makeHttpClient(2s));
  EXPECT_EQ(*auth.GetServerURL(), "");
  auto r = auth.Login("a@b.c", "pw");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法连接服务器（），请检查服务地址");
  std::filesystem::remove_all(dir);
}

TEST_F(AuthLogin, RedirectsAreFollowedOverHttpOnly) {
  FakeReply toLogin = FakeReply::html(307, "");
  toLogin.location = "/v2/api/auth";
  server.reply("/api/auth", toLogin);
  server.reply("/v2/api/auth", FakeReply::json(200, envelope(0, "", R"({"token":"moved"})")));
  auto auth = service();
  auto r = auth->Login("a@b.c", "pw");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->token, "moved");
  EXPECT_EQ(server.requestsTo("/v2/api/auth").at(0).body,
            R"({"loginType":"mail","mail":"a@b.c","password":"pw","platform":"web_admin"})");

  // A lookup sent on to another server stops there: the token stays home and
  // the redirect itself is no envelope.
  FakePlatform elsewhere;
  server.reply("/api/auth", FakeReply::json(200, envelope(0, "", R"({"token":"secret"})")));
  FakeReply away = FakeReply::html(302, "<p>moved</p>");
  away.location = elsewhere.url() + "/api/info";
  server.reply("/api/info", away);
  r = auth->Login("a@b.c", "pw");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "用户信息响应格式错误");
  EXPECT_TRUE(elsewhere.requests().empty());

  FakeReply toFile = FakeReply::html(302, "");
  toFile.location = "file:///etc/passwd";
  server.reply("/api/auth", toFile);
  r = auth->Login("a@b.c", "pw");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法连接服务器（" + server.url() + "），请检查服务地址");
}

// The real limit is 10 s; the same client with a short one shows what the
// operator gets when it runs out.
TEST_F(AuthLogin, SlowServers) {
  FakeReply slow = FakeReply::json(200, envelope(0, "", R"({"token":"late"})"));
  slow.delay = 2s;
  server.reply("/api/auth", slow);
  auto r = service(200ms)->Login("a@b.c", "pw");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法连接服务器（" + server.url() + "），请检查服务地址");

  login(envelope(0, "", R"({"token":"t"})"));
  // A limit the login itself keeps even on a slow machine (or under Wine).
  FakeReply slowInfo = FakeReply::json(200, userResult("{}"));
  slowInfo.delay = 4s;
  server.reply("/api/info", slowInfo);
  r = service(1500ms)->Login("a@b.c", "pw");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("获取用户信息失败：Timeout was reached", 0), 0u) << r.error();

  // Headers in time, body cut short by the limit: what arrived is decoded.
  FakeReply cut = FakeReply::json(200, R"({"code":0,"result":)");
  cut.stallAfterBody = true;
  server.reply("/api/auth", cut);
  r = service(200ms)->Login("a@b.c", "pw");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "服务器响应格式错误");
}

TEST_F(AuthLogin, HalfLoggedInKeepsTheTokenForLogout) {
  auto auth = service();
  info(userResult(R"({"roleId":3})"));
  ASSERT_FALSE(auth->Login("a@b.c", "pw").ok());
  EXPECT_FALSE(auth->GetCurrentUser()->has_value());

  ASSERT_TRUE(auth->Logout().ok());
  auto logouts = server.requestsTo("/api/auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].method, "POST");
  EXPECT_EQ(logouts[0].header("Access-Token"), "token-1");
  EXPECT_EQ(logouts[0].body, "");

  // Nothing held any more: a second logout sends nothing and still succeeds.
  ASSERT_TRUE(auth->Logout().ok());
  EXPECT_EQ(sent("/api/auth/logout"), 1u);
}

TEST_F(AuthLogin, StateAcrossLogins) {
  auto auth = service();
  ASSERT_TRUE(auth->Login("a@b.c", "pw").ok());
  ASSERT_EQ((*auth->GetCurrentUser())->name, "李四");

  // A failure before the token leaves everything as it was.
  login(envelope(1, "busy"));
  ASSERT_FALSE(auth->Login("a@b.c", "pw").ok());
  ASSERT_EQ((*auth->GetCurrentUser())->token, "token-1");

  // A new token whose lookup fails: the token is replaced, the user stays.
  login(envelope(0, "", R"({"token":"token-2"})"));
  info(envelope(1, "no"));
  ASSERT_FALSE(auth->Login("a@b.c", "pw").ok());
  ASSERT_TRUE(auth->GetCurrentUser()->has_value());
  EXPECT_EQ((*auth->GetCurrentUser())->token, "token-1");

  // Changing the address keeps the login; the logout goes to the server that
  // issued the token.
  FakePlatform other;
  (void)auth->SetServerURL(other.url() + "/");
  ASSERT_TRUE(auth->Logout().ok());
  EXPECT_TRUE(other.requestsTo("/api/auth/logout").empty());
  auto logouts = server.requestsTo("/api/auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].header("Access-Token"), "token-2");
  EXPECT_FALSE(auth->GetCurrentUser()->has_value());
  server.reply("/api/auth/logout", FakeReply::json(200, envelope(0, "")));

  // The server's answer to a logout doesn't matter, nor does its absence.
  (void)auth->SetServerURL(server.url());
  ASSERT_FALSE(auth->Login("a@b.c", "pw").ok());  // the lookup is still refused: half logged in
  server.reply("/api/auth/logout", FakeReply::html(500, "<html>down</html>"));
  EXPECT_TRUE(auth->Logout().ok());
  EXPECT_EQ(sent("/api/auth/logout"), 2u);
}

// A token is the server's text; one with a line break would add headers of its
// own to the lookup. It never reaches a request.
TEST_F(AuthLogin, ATokenWithControlCharactersIsNeverSent) {
  login(envelope(0, "", R"({"token":"abc\r\nX-Admin: yes"})"));
  auto auth = service();
  auto r = auth->Login("a@b.c", "pw");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("获取用户信息失败：", 0), 0u) << r.error();
  EXPECT_GT(r.error().size(), std::string("获取用户信息失败：").size());
  EXPECT_EQ(sent("/api/info"), 0u);

  EXPECT_TRUE(auth->Logout().ok());
  EXPECT_EQ(sent("/api/auth/logout"), 0u);
}

// The address dialog can be saved while a login waits for the server: the
// save must not wait for the login, and the login keeps its address.
TEST_F(AuthLogin, SavingTheAddressDuringALoginDoesNotWaitForIt) {
  FakeReply slow = FakeReply::json(200, envelope(1, "还是旧地址"));
  slow.delay = 1500ms;
  server.reply("/api/auth", slow);
  auto auth = service();

  auto pending = std::async(std::launch::async, [&] { return auth->Login("a@b.c", "pw"); });
  while (server.requestsTo("/api/auth").empty()) std::this_thread::sleep_for(5ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(*auth->SetServerURL("http://elsewhere:1/"), "http://elsewhere:1");
  EXPECT_EQ(*auth->GetServerURL(), "http://elsewhere:1");
  (void)auth->GetCurrentUser();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(pending.get().error(), "还是旧地址");
}

// A login talks to one server throughout: when the address changes while the
// login waits for its token, the token still goes only to the server that
// issued it, in the lookup and in the logout; later logins use the new address.
TEST_F(AuthLogin, ALoginUsesOneServerThroughout) {
  FakePlatform other;
  other.reply("/api/auth", FakeReply::json(200, envelope(0, "", R"({"token":"from-other"})")));
  auto auth = service();
  std::promise<void> asked;
  server.handle("/api/auth", [&](const test::SeenRequest&) {
    asked.set_value();
    FakeReply r = FakeReply::json(200, envelope(0, "", R"({"token":"token-1"})"));
    r.delay = 300ms;
    return r;
  });
  auto pending = std::async(std::launch::async, [&] { return auth->Login("a@b.c", "pw"); });
  asked.get_future().wait();
  (void)auth->SetServerURL(other.url());
  auto user = pending.get();
  ASSERT_TRUE(user.ok()) << user.error();
  EXPECT_EQ(user->token, "token-1");
  ASSERT_TRUE(auth->Logout().ok());

  struct Sent {
    const FakePlatform& to;
    const char* path;
    size_t count;
  } sentTo[] = {
      {server, "/api/auth", 1}, {server, "/api/info", 1}, {server, "/api/auth/logout", 1},
      {other, "/api/auth", 0},  {other, "/api/info", 0},  {other, "/api/auth/logout", 0},
  };
  for (const auto& s : sentTo) {
    EXPECT_EQ(s.to.requestsTo(s.path).size(), s.count) << (&s.to == &server ? "first " : "second ") << s.path;
  }
  for (const auto& r : server.requestsTo("/api/info")) EXPECT_EQ(r.header("Access-Token"), "token-1");

  // The next login is the new address's.
  ASSERT_TRUE(auth->Login("a@b.c", "pw").ok());
  ASSERT_TRUE(auth->Logout().ok());
  EXPECT_EQ(other.requestsTo("/api/info").size(), 1u);
  EXPECT_EQ(other.requestsTo("/api/auth/logout").size(), 1u);
  EXPECT_EQ(other.requestsTo("/api/auth/logout")[0].header("Access-Token"), "from-other");
}

}  // namespace
}  // namespace cp
