#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "net/http_client.h"
#include "services/user_info.h"

namespace cp {

// Server address (config.json), login token and current user.
class AuthService {
 public:
  static constexpr const char* kDefaultServerURL = "http://localhost:8081";
  static constexpr std::chrono::milliseconds kRequestTimeout{10000};

  // config.json in dataDir; empty when the data directory is unknown.
  static std::string configFilePath(const std::string& dataDir);

  // configPath: config.json, or empty when the data directory is unknown.
  // Talks to the server through libcurl with a 10-second limit per exchange.
  explicit AuthService(std::string configPath);
  AuthService(std::string configPath, std::unique_ptr<net::HttpClient> client);

  Result<std::string> GetServerURL();
  Result<std::string> SetServerURL(const std::string& address);
  Result<UserInfo> Login(const std::string& mail, const std::string& password);
  Result<void> Logout();
  Result<std::optional<UserInfo>> GetCurrentUser();

 private:
  void loadConfig();
  void saveConfig();
  // The lookup on the server that issued the token.
  Result<UserInfo> fetchUserInfo(const std::string& server, const std::string& token);

  std::string baseURL() const;

  const std::string configPath_;
  const std::unique_ptr<net::HttpClient> client_;

  // Calls overlap (an address saved during a login): the fields are read and
  // replaced under this lock, never held across a network exchange.
  mutable std::mutex mutex_;
  std::string baseURL_ = kDefaultServerURL;
  std::string token_;
  // The address the token came from: its lookup and its logout go there,
  // even when the address has been changed since.
  std::string tokenServer_;
  std::optional<UserInfo> user_;

  // Keeps config.json in step with baseURL_ when two saves overlap.
  std::mutex saveMutex_;
};

// The role name shown for a role type; "未知角色" for any value outside the table.
std::string roleNameOf(std::int64_t roleType);

}  // namespace cp
