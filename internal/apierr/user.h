// The signed-in user of a request, carried in its context with the actor built from it.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/context.h"
#include "internal/base/record.h"

namespace mirevo::apierr {

struct UserInfo {
  std::string id;
  std::string username;
  std::string display_name;
  std::vector<std::string> roles;
  std::vector<std::string> permissions;
  std::string branch_id;

  static constexpr auto Fields() {
    return std::tuple{base::F("id", &UserInfo::id),
                      base::F("username", &UserInfo::username),
                      base::F("display_name", &UserInfo::display_name),
                      base::F("roles", &UserInfo::roles),
                      base::F("permissions", &UserInfo::permissions),
                      base::F("branch_id", &UserInfo::branch_id)};
  }
};

// The user and the actor of the request, stored once when the session is checked.
base::Context WithUser(const base::Context& ctx, UserInfo user, std::string client_address = "");
// nullptr when the context carries no user.
const UserInfo* CurrentUser(const base::Context& ctx);

}  // namespace mirevo::apierr
