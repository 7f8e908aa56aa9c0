// The staff area's statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::employees::sql {

// --- staff list ---

inline const std::string kStaffBranch = db::Sql("e.branch_id = {branch}");
// The pattern is bound twice, once for each side; a missing user counts as an empty name.
inline const std::string kStaffSearch = "(COALESCE(u.display_name, '') ILIKE $? OR e.job_title ILIKE $?)";
inline const std::string kStaffDepartment = "e.job_title = $?";

inline const std::string kCountStaff =
    "SELECT count(*) FROM employees e LEFT JOIN users u ON u.id = e.user_id";

// Followed by the filter, then the order and the page.
inline const std::string kSelectStaff = R"sql(
SELECT e.id, e.user_id, u.display_name AS name, u.username, u.email, u.phone, e.job_title,
       e.hourly_rate::text AS hourly_rate, to_char(e.hired_at, 'YYYY-MM-DD') AS hired_at, e.status,
       COALESCE((SELECT json_agg(r.display_name) FROM user_roles ur JOIN roles r ON r.id = ur.role_id
                  WHERE ur.user_id = e.user_id), '[]')::text AS role_names,
       EXISTS (SELECT 1 FROM shifts s WHERE s.employee_id = e.id AND s.status = 'open') AS on_shift
  FROM employees e
  LEFT JOIN users u ON u.id = e.user_id
)sql";
// Staff without a user sort after every named one; the id keeps pages stable among equal names.
inline const std::string kStaffOrder = "u.display_name ASC NULLS LAST, e.id";

// --- shifts ---

inline const std::string kCountShifts = db::Sql("SELECT count(*) FROM shifts WHERE branch_id = {branch}");

inline const std::string kShiftColumns = R"sql(
SELECT s.id, s.employee_id, u.display_name AS employee_name, s.started_at::text AS started_at,
       s.ended_at::text AS ended_at, s.opening_float::text AS opening_float,
       s.closing_cash::text AS closing_cash, s.status
  FROM shifts s
  LEFT JOIN employees e ON e.id = s.employee_id
  LEFT JOIN users u ON u.id = e.user_id
)sql";

inline const std::string kListShifts = db::Sql(kShiftColumns + R"sql(
 WHERE s.branch_id = {branch}
 ORDER BY s.started_at DESC, s.id DESC
 LIMIT $1 OFFSET $2
)sql");

inline const std::string kGetShift = kShiftColumns + " WHERE s.id = $1";

inline const std::string kClockIn = db::Sql(R"sql(
INSERT INTO shifts (branch_id, employee_id, opening_float, status)
VALUES ({branch}, $1, $2::numeric, 'open')
RETURNING id
)sql");

// The condition on the status makes a second clock-out change nothing: the first end time and closing
// cash stay.
inline const std::string kClockOut = R"sql(
UPDATE shifts SET ended_at = now(), closing_cash = $2::numeric, status = 'closed'
 WHERE id = $1 AND status = 'open'
)sql";

// --- staff tiles ---

// Over every branch, without a date window, in one pass over the open shifts (idx_shifts_open). A start at
// exactly 09:30:00 in the session's time zone is not late. The labour cost stays NUMERIC throughout and is
// rounded once, half away from zero; a missing rate adds nothing.
inline const std::string kTiles = R"sql(
SELECT (SELECT count(*) FROM employees WHERE status = 'active') AS total_staff,
       count(*) AS on_shift_now,
       count(*) FILTER (WHERE s.started_at::time > time '09:30:00') AS late_checkins,
       COALESCE(ROUND(SUM(e.hourly_rate * EXTRACT(EPOCH FROM now() - s.started_at)) / 3600, 4), 0)::text
         AS labor_cost
  FROM shifts s
  LEFT JOIN employees e ON e.id = s.employee_id
 WHERE s.status = 'open'
)sql";

// --- roles and grants ---

inline const std::string kRoleColumns = R"sql(
SELECT r.id, r.name, r.display_name, r.is_system, count(rp.permission_id) AS perm_count
  FROM roles r
  LEFT JOIN role_permissions rp ON rp.role_id = r.id
)sql";

inline const std::string kListRoles = kRoleColumns + " GROUP BY r.id ORDER BY r.name";
inline const std::string kGetRole = kRoleColumns + " WHERE r.id = $1 GROUP BY r.id";

inline const std::string kListPermissions =
    "SELECT id, code, module, action, description FROM permissions ORDER BY module, action, code";

inline const std::string kRoleCodes = R"sql(
SELECT p.code FROM role_permissions rp JOIN permissions p ON p.id = rp.permission_id
 WHERE rp.role_id = $1
 ORDER BY p.code
)sql";

inline const std::string kInsertRole =
    "INSERT INTO roles (name, display_name, is_system) VALUES ($1, $2, FALSE) RETURNING id";

// Grant saves queue on this lock, so each one's check below sees what the one before it committed.
inline const std::string kLockManageRoles = "SELECT id FROM permissions WHERE code = $1 FOR NO KEY UPDATE";

inline const std::string kDeleteGrants = "DELETE FROM role_permissions WHERE role_id = $1";

// Unknown codes match nothing and are skipped; a repeated code is inserted once.
inline const std::string kInsertGrants = R"sql(
INSERT INTO role_permissions (role_id, permission_id)
SELECT $1, p.id FROM permissions p WHERE p.code = ANY($2::text[])
ON CONFLICT (role_id, permission_id) DO NOTHING
)sql";

inline const std::string kSomeoneHolds = R"sql(
SELECT EXISTS (
  SELECT 1 FROM users u
    JOIN user_roles ur ON ur.user_id = u.id
    JOIN role_permissions rp ON rp.role_id = ur.role_id
    JOIN permissions p ON p.id = rp.permission_id
   WHERE p.code = $1 AND u.is_active)
)sql";

}  // namespace mirevo::employees::sql
