#include "services/auth_service.h"

namespace cp {

AuthService::AuthService(std::string configPath) : configPath_(std::move(configPath)) {}

Result<std::string> AuthService::GetServerURL() { return fail("not built yet"); }
Result<std::string> AuthService::SetServerURL(const std::string&) { return fail("not built yet"); }
Result<UserInfo> AuthService::Login(const std::string&, const std::string&) { return fail("not built yet"); }
Result<void> AuthService::Logout() { return {}; }
Result<std::optional<UserInfo>> AuthService::GetCurrentUser() { return std::optional<UserInfo>{}; }

}  // namespace cp
