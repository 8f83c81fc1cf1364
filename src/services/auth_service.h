#pragma once
#include <optional>
#include <string>

#include "core/result.h"
#include "services/user_info.h"

namespace cp {

// Server address (config.json), login token and current user.
class AuthService {
 public:
  // configPath: config.json, or empty when the data directory is unknown.
  explicit AuthService(std::string configPath);

  Result<std::string> GetServerURL();
  Result<std::string> SetServerURL(const std::string& address);
  Result<UserInfo> Login(const std::string& mail, const std::string& password);
  Result<void> Logout();
  Result<std::optional<UserInfo>> GetCurrentUser();

 private:
  std::string configPath_;
};

}  // namespace cp
