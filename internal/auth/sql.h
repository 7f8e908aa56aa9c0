// Sign-in's statements.
#pragma once

namespace mirevo::auth::sql {

inline constexpr const char* kUserByUsername =
    "SELECT id, username, display_name, branch_id, password_hash, is_active FROM users WHERE username=$1";

inline constexpr const char* kPermissionsOfUser = R"sql(
SELECT DISTINCT p.code
  FROM user_roles ur
  JOIN role_permissions rp ON rp.role_id = ur.role_id
  JOIN permissions p ON p.id = rp.permission_id
 WHERE ur.user_id = $1
)sql";

inline constexpr const char* kRolesOfUser = R"sql(
SELECT r.name FROM user_roles ur JOIN roles r ON r.id = ur.role_id WHERE ur.user_id = $1 ORDER BY r.name
)sql";

// $5: the lifetime as an interval text ("12h0m0s").
inline constexpr const char* kCreateSession = R"sql(
INSERT INTO sessions (user_id, token_hash, ip, user_agent, expires_at)
VALUES ($1, $2, $3, $4, now() + $5::interval)
)sql";

// The live session of an active user.
inline constexpr const char* kFindSession = R"sql(
SELECT s.id AS session_id, extract(epoch FROM s.expires_at)::float8 AS expires_at
  FROM sessions s JOIN users u ON u.id = s.user_id
 WHERE s.token_hash = $1 AND s.revoked_at IS NULL AND s.expires_at > now() AND u.is_active
)sql";

// kFindSession with its user, and the same lists as kRolesOfUser and kPermissionsOfUser in the same order.
inline constexpr const char* kFindCaller = R"sql(
SELECT s.id AS session_id, extract(epoch FROM s.expires_at)::float8 AS expires_at, u.id, u.username,
       u.display_name, u.branch_id,
       array_to_json(ARRAY(SELECT r.name FROM user_roles ur JOIN roles r ON r.id = ur.role_id
                            WHERE ur.user_id = s.user_id ORDER BY r.name))::text AS roles,
       array_to_json(ARRAY(SELECT DISTINCT p.code FROM user_roles ur
                             JOIN role_permissions rp ON rp.role_id = ur.role_id
                             JOIN permissions p ON p.id = rp.permission_id WHERE ur.user_id = s.user_id))::text
           AS permissions
  FROM sessions s JOIN users u ON u.id = s.user_id
 WHERE s.token_hash = $1 AND s.revoked_at IS NULL AND s.expires_at > now() AND u.is_active
)sql";

inline constexpr const char* kSlideSession =
    "UPDATE sessions SET expires_at = now() + $1::interval WHERE id = $2 AND revoked_at IS NULL";

inline constexpr const char* kRevokeSession = "UPDATE sessions SET revoked_at = now() WHERE id = $1";

inline constexpr const char* kTouchLogin = "UPDATE users SET last_login_at = now() WHERE id = $1";

// A changed password locks out whoever held the old one: no session of the user outlives it.
inline constexpr const char* kUpdatePassword = R"sql(
WITH changed AS (UPDATE users SET password_hash = $1, must_change_password = FALSE, updated_at = now()
                  WHERE id = $2 RETURNING id)
UPDATE sessions SET revoked_at = now() WHERE user_id IN (SELECT id FROM changed) AND revoked_at IS NULL
)sql";

inline constexpr const char* kPasswordHash = "SELECT password_hash FROM users WHERE id = $1";

}  // namespace mirevo::auth::sql
