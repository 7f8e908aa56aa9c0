// The approval requests' statements.
#pragma once

#include <string>

namespace mirevo::approvals::sql {

inline const std::string kCountPending = "SELECT count(*) FROM approval_requests WHERE status = 'pending'";

// Times as RFC 3339 (the JSON rendering: a "T", fractional seconds only when present, the offset).
inline const std::string kListPending = R"sql(
SELECT id, action, entity_type, entity_id, payload::text AS payload, reason, requested_by, status,
       decided_by, to_json(expires_at) #>> '{}' AS expires_at, to_json(created_at) #>> '{}' AS created_at
  FROM approval_requests
 WHERE status = 'pending'
 ORDER BY created_at DESC, id DESC
 LIMIT $1 OFFSET $2
)sql";

// $2 is this process's current time: expiry follows the server's clock, not the database's.
inline const std::string kLockRequest = R"sql(
SELECT requested_by::text AS requested_by, status,
       (expires_at IS NOT NULL AND $2::timestamptz > expires_at) AS expired
  FROM approval_requests
 WHERE id = $1
   FOR UPDATE
)sql";

inline const std::string kMarkExpired = "UPDATE approval_requests SET status = 'expired' WHERE id = $1";

inline const std::string kDecide = R"sql(
UPDATE approval_requests SET status = $2, decided_by = $3, decided_at = now() WHERE id = $1
)sql";

}  // namespace mirevo::approvals::sql
