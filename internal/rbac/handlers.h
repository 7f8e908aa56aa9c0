// The permission guards of the route table.
#pragma once

#include <string>
#include <vector>

#include "internal/httpserver/http.h"
#include "internal/rbac/rbac.h"

namespace mirevo::rbac {

// 401 "Not authenticated" without a signed-in user, else 403 "You do not have permission to perform this
// action" unless the user holds the code (or one of the codes).
httpserver::Middleware Require(Service& svc, std::string code);
httpserver::Middleware AnyRequire(Service& svc, std::vector<std::string> codes);

}  // namespace mirevo::rbac
