// The permission checks' statements.
#pragma once

namespace mirevo::rbac::sql {

// The codes of every role the user holds.
inline constexpr const char* kPermissionCodes = R"sql(
SELECT DISTINCT p.code
  FROM user_roles ur
  JOIN role_permissions rp ON rp.role_id = ur.role_id
  JOIN permissions p ON p.id = rp.permission_id
 WHERE ur.user_id = $1
)sql";

}  // namespace mirevo::rbac::sql
