// The statements of idempotent operations and of the outbox.
#pragma once

namespace mirevo::ops::sql {

// The key's row, locked, when it is there; otherwise it is inserted as processing in the same statement
// (a key held under another endpoint or user then fails on the primary key, as a second insert would).
// $1 the endpoint, $2 the user, $3 the request's hash; between head and tail the statement that answers
// the key. One row: the key, and the stored row's columns (NULL when there was none).
inline constexpr const char* kClaimKeyHead = "WITH k AS (";
inline constexpr const char* kClaimKeyTail = R"sql(
), found AS (
  SELECT i.status, i.request_hash, i.response::text AS response
    FROM idempotency_keys i JOIN k ON i.key = k.key
   WHERE i.endpoint = $1 AND i.user_id = $2
     FOR UPDATE OF i
), claimed AS (
  INSERT INTO idempotency_keys (key, user_id, endpoint, request_hash, status)
  SELECT k.key, $2, $1, $3, 'processing' FROM k WHERE NOT EXISTS (SELECT 1 FROM found)
  ON CONFLICT (key) DO NOTHING
  RETURNING key
)
SELECT k.key, f.status, f.request_hash, f.response, EXISTS (SELECT 1 FROM claimed) AS claimed
  FROM k LEFT JOIN found f ON true
)sql";

inline constexpr const char* kGivenKey = "SELECT $1::text AS key";

inline constexpr const char* kCompleteKey =
    "UPDATE idempotency_keys SET status = 'completed', response = $2::jsonb WHERE key = $1";

inline constexpr const char* kPublish =
    "INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES ($1, $2, $3, $4::jsonb)";

// Followed by one "($1, $n, $n+1, $n+2::jsonb)" per row, $1 the branch.
inline constexpr const char* kPublishRows =
    "INSERT INTO outbox_events (branch_id, topic, aggregate_id, payload) VALUES ";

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
