/*
 * Keeps the server address, the login token and the signed-in user, and talks to the server
 * through the HTTP client it is given. The constructor reads config.json once, and SetServerURL
 * replaces the address and writes it back. Login posts the credentials to the current address and
 * then looks up the user on that same address with the returned token; only after that lookup
 * succeeds is the user recorded. Logout posts to the address that issued the token and clears all
 * three fields. A reply's result is decoded only when the reply's code is zero.
 */
#include "services/auth_service.h"

#include <array>
#include <filesystem>
#include <tuple>

#include "core/json.h"
#include "core/storage.h"
#include "core/text.h"

namespace cp {
namespace {

struct AppConfig {
  std::string serverUrl;
};
constexpr auto jsonFields(json::Tag<AppConfig>) { return std::tuple{json::field("serverUrl", &AppConfig::serverUrl)}; }

// The server expects exactly these four members, in this order.
struct LoginBody {
  std::string loginType;
  std::string mail;
  std::string password;
  std::string platform;
};
constexpr auto jsonFields(json::Tag<LoginBody>) {
  using B = LoginBody;
  return std::tuple{json::field("loginType", &B::loginType), json::field("mail", &B::mail),
                    json::field("password", &B::password), json::field("platform", &B::platform)};
}

struct LoginResult {
  std::string token;
};
constexpr auto jsonFields(json::Tag<LoginResult>) { return std::tuple{json::field("token", &LoginResult::token)}; }

// The outer record of every reply: code zero means success, message carries the server's text
// otherwise, and result stays raw JSON text so each caller decodes it into its own type.
struct ApiResponse {
  std::int64_t code = 0;
  std::string message;
  json::Raw result;
  std::string type;
};
constexpr auto jsonFields(json::Tag<ApiResponse>) {
  using A = ApiResponse;
  return std::tuple{json::field("code", &A::code), json::field("message", &A::message),
                    json::field("result", &A::result), json::field("type", &A::type)};
}

// The decode error is dropped; each caller turns the empty result into its own message for the
// operator.
std::optional<ApiResponse> decodeEnvelope(std::string_view body) {
  Result<ApiResponse> envelope = json::decode<ApiResponse>(body);
  if (!envelope) return std::nullopt;
  return std::move(*envelope);
}

// A null `result` and an absent one differ: null decodes as an empty record,
// absence is empty input and fails.
template <class T>
std::optional<T> decodeResult(const json::Raw& result) {
  if (result.json.empty()) return std::nullopt;
  Result<T> decoded = json::decode<T>(result.json);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Indexes a fixed table of 13 names by role type: 0 gives "管理员" and 12 gives "学员", while -1 or 13
// fall outside the table and give "未知角色".
std::string roleNameOf(std::int64_t roleType) {
  static constexpr std::array<const char*, 13> kNames = {"管理员",   "总裁判长", "裁判长",   "裁判员", "审核员",
                                                         "报名人员", "普通用户", "随队裁判", "领队",   "教练",
                                                         "运动员",   "替补",     "学员"};
  if (roleType < 0 || roleType >= static_cast<std::int64_t>(kNames.size())) return "未知角色";
  return kNames[static_cast<size_t>(roleType)];
}

// An empty result turns off both loading and saving, since each returns at once on an empty path.
std::string AuthService::configFilePath(const std::string& dataDir) {
  if (dataDir.empty()) return {};
  return (std::filesystem::path(dataDir) / "config.json").string();
}

AuthService::AuthService(std::string configPath)
    : AuthService(std::move(configPath), net::makeCurlClient(kRequestTimeout)) {}

// Loading runs in the constructor, so a stored address replaces the default before any request can
// be made.
AuthService::AuthService(std::string configPath, std::unique_ptr<net::HttpClient> client)
    : configPath_(std::move(configPath)), client_(std::move(client)) {
  loadConfig();
}

std::string AuthService::baseURL() const {
  std::lock_guard lock(mutex_);
  return baseURL_;
}

// A missing, unreadable or damaged file leaves the default address; the file
// itself is left alone until the next save.
void AuthService::loadConfig() {
  if (configPath_.empty()) return;
  Result<std::string> content = storage::readFile(configPath_);
  if (!content) return;
  Result<AppConfig> config = json::decode<AppConfig>(*content);
  if (!config) return;
  std::string address = text::trim(config->serverUrl);
  if (address.empty()) return;
  // Not checked for emptiness again: a stored "///" leaves no address at all.
  std::lock_guard lock(mutex_);
  baseURL_ = withoutTrailingSlashes(std::move(address));
}

// Failures are silent: the new address then holds for this run only.
void AuthService::saveConfig() {
  // The parent directory is created first. The address written is read under the lock, so it is
  // the one in effect at the moment of saving.
  if (configPath_.empty()) return;
  std::filesystem::path parent = std::filesystem::path(configPath_).parent_path();
  if (!parent.empty() && !storage::makeDirectories(parent.string())) return;
  (void)storage::writeFileAtomically(configPath_, json::encode(AppConfig{baseURL()}, json::Layout::Indented));
}

Result<std::string> AuthService::GetServerURL() { return baseURL(); }

Result<std::string> AuthService::SetServerURL(const std::string& address) {
  std::string cleaned = withoutTrailingSlashes(text::trim(address));
  if (cleaned.empty()) cleaned = kDefaultServerURL;
  std::lock_guard saving(saveMutex_);
  {
    std::lock_guard lock(mutex_);
    baseURL_ = cleaned;
  }
  saveConfig();
  return cleaned;
}

Result<UserInfo> AuthService::Login(const std::string& mail, const std::string& password) {
  // The password is only tested for length: a password of spaces is a password.
  if (text::trim(mail).empty() || password.empty()) return fail("请输入邮箱和密码");

  net::Request request;
  request.method = net::Method::Post;
  // The address is read once, so the login request, the user lookup and tokenServer_ all use it
  // even if SetServerURL runs in the meantime.
  std::string base = baseURL();
  request.url = base + "/api/auth";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = json::encode(LoginBody{"mail", mail, password, "web_admin"});

  // The status code is never looked at: the envelope decides.
  Result<net::Response> response = client_->send(request);
  if (!response) return fail("无法连接服务器（" + base + "），请检查服务地址");

  std::optional<ApiResponse> envelope = decodeEnvelope(response->body);
  if (!envelope) return fail("服务器响应格式错误");
  // A nonzero code shows the server's own message, trimmed; an empty message gives the generic
  // login failure.
  if (envelope->code != 0) {
    std::string message = text::trim(envelope->message);
    return fail(message.empty() ? "登录失败" : message);
  }
  std::optional<LoginResult> login = decodeResult<LoginResult>(envelope->result);
  // An empty token counts as a missing one.
  if (!login || login->token.empty()) return fail("登录响应缺少 token");

  // Held before the lookup: if the lookup fails, Logout still tells the server.
  {
    std::lock_guard lock(mutex_);
    token_ = login->token;
    tokenServer_ = base;
  }
  Result<UserInfo> info = fetchUserInfo(base, login->token);
  if (!info) return fail(info.error());
  // The token travels inside the user record and stays in user_.
  info->token = login->token;
  std::lock_guard lock(mutex_);
  user_ = *info;
  return *info;
}

Result<UserInfo> AuthService::fetchUserInfo(const std::string& server, const std::string& token) {
  net::Request request;
  request.url = server + "/api/info";
  request.headers = {{"Access-Token", token}};
  // An address that net::addressError rejects fails here with that function's text, before any
  // request is sent.
  if (auto err = net::addressError(request.url)) return fail(*err);
  Result<net::Response> response = client_->send(request);
  if (!response) return fail("获取用户信息失败：" + response.error());

  std::optional<ApiResponse> envelope = decodeEnvelope(response->body);
  if (!envelope) return fail("用户信息响应格式错误");
  if (envelope->code != 0) {
    std::string message = text::trim(envelope->message);
    return fail(message.empty() ? "获取用户信息失败" : message);
  }
  std::optional<UserInfo> user = decodeResult<UserInfo>(envelope->result);
  if (!user) return fail("用户信息解析失败");
  // roleName is derived from roleType through the local table, not taken from the server's record.
  user->roleName = roleNameOf(user->roleType);
  return std::move(*user);
}

Result<void> AuthService::Logout() {
  net::Request request;
  request.method = net::Method::Post;
  request.discardBody = true;
  {
    std::lock_guard lock(mutex_);
    // The address and the token are read together under one lock so that they match. With no
    // token, meaning no login has happened, the request below is never sent.
    request.url = tokenServer_ + "/api/auth/logout";
    request.headers = {{"Access-Token", token_}};
  }
  // Best effort: the local state is cleared whatever the server says.
  if (!request.headers.front().value.empty() && !net::addressError(request.url)) {
    (void)client_->send(request);
  }
  std::lock_guard lock(mutex_);
  token_.clear();
  tokenServer_.clear();
  user_.reset();
  return {};
}

// Returns a copy taken under the lock; it is empty before any login and after Logout.
Result<std::optional<UserInfo>> AuthService::GetCurrentUser() {
  std::lock_guard lock(mutex_);
  return user_;
}

}  // namespace cp
