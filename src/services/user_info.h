/*
 * A signed-in user's account details as plain fields, with a list that pairs each field with the
 * JSON key it is read from and written to; each key is spelled exactly as its member.
 */
#pragma once
#include <cstdint>
#include <string>
#include <tuple>

#include "core/json.h"

namespace cp {

struct UserInfo {
  std::int64_t id = 0;
  std::string mail;
  std::string name;
  std::int64_t schoolId = 0;
  std::string schoolName;
  std::string mobile;
  std::int64_t roleType = 0;
  std::string roleId;
  std::string roleName;  // always set from roleType by the service
  std::string token;     // always set to the login token by the service
};

// Selected by its json::Tag<UserInfo> parameter, so the field list sits beside the struct instead
// of inside it.
constexpr auto jsonFields(json::Tag<UserInfo>) {
  using U = UserInfo;
  return std::tuple{json::field("id", &U::id),
                    json::field("mail", &U::mail),
                    json::field("name", &U::name),
                    json::field("schoolId", &U::schoolId),
                    json::field("schoolName", &U::schoolName),
                    json::field("mobile", &U::mobile),
                    json::field("roleType", &U::roleType),
                    json::field("roleId", &U::roleId),
                    json::field("roleName", &U::roleName),
                    json::field("token", &U::token)};
}

}  // namespace cp
