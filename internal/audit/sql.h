// The audit trail's statements.
#pragma once

namespace mirevo::audit::sql {

inline constexpr const char* kInsert = R"sql(
INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip)
VALUES ($1, $2, $3, $4, $5::jsonb, $6::jsonb, $7)
)sql";

// Followed by the list's WHERE clause and page.
inline constexpr const char* kSelect = R"sql(
SELECT id, actor_id, action, entity_type, entity_id, before::text AS before, after::text AS after, ip,
       created_at::text AS created_at
  FROM audit_log
)sql";

// Followed by the list's WHERE clause.
inline constexpr const char* kCount = "SELECT count(*) FROM audit_log";

}  // namespace mirevo::audit::sql
