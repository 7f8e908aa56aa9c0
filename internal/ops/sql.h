// The statements of idempotent operations and of the outbox.
#pragma once

namespace mirevo::ops::sql {

inline constexpr const char* kLockKey = R"sql(
SELECT status, request_hash, response::text AS response
  FROM idempotency_keys
 WHERE key = $1 AND endpoint = $2 AND user_id = $3
   FOR UPDATE
)sql";

inline constexpr const char* kInsertKey = R"sql(
INSERT INTO idempotency_keys (key, user_id, endpoint, request_hash, status)
VALUES ($1, $2, $3, $4, 'processing')
)sql";

inline constexpr const char* kCompleteKey =
    "UPDATE idempotency_keys SET status = 'completed', response = $2::jsonb WHERE key = $1";

inline constexpr const char* kPublish =
    "INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES ($1, $2, $3, $4::jsonb)";

inline constexpr const char* kUnpublished = R"sql(
SELECT id, topic, aggregate_id, payload::text AS payload
  FROM outbox_events
 WHERE published_at IS NULL
 ORDER BY id
 LIMIT $1
)sql";

inline constexpr const char* kMarkPublished = R"sql(
UPDATE outbox_events SET published_at = now(), attempts = attempts + 1
 WHERE id = ANY($1::bigint[]) AND published_at IS NULL
)sql";

}  // namespace mirevo::ops::sql
