// The kernel of every writing operation: the transaction wrapper, idempotent operations and the
// transactional outbox.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/apierr/error.h"
#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/ops/tx.h"

namespace mirevo::ops {

// What RunIdempotent gives back: the operation's result, or on a repeat of a completed key the stored
// response with already_completed set (the operation did not run; answer from the current state).
struct Outcome {
  Json result;
  bool already_completed = false;
};

inline constexpr const char* kAlreadyCompletedText = "idempotency key already completed";

// Lower-case hexadecimal SHA-256 of the text's bytes.
std::string HashOf(std::string_view text);

namespace detail {
// Steps before the operation: true when the key was completed before (response filled in).
bool ClaimKey(db::Tx& tx, const std::string& key, const std::string& endpoint, const std::string& user_id,
              const std::string& request_hash, Json& response);
void CompleteKey(db::Tx& tx, const std::string& key, const Json& result);
}  // namespace detail

// Which operation RunIdempotent runs: the client's key, the endpoint and user it is kept under, and the
// hash of the canonical request (a caller without one stores the empty text's).
struct Idempotency {
  std::string key;
  std::string endpoint;
  std::string user_id;
  std::string request_hash = HashOf("");
};

// Runs fn(tx) -> Json at most once to completion per key, inside one transaction that also records the
// key in idempotency_keys. An empty key: 422 "Idempotency-Key header is required for this operation".
// A completed key sent with another request's hash is refused (422 "Idempotency key reused with a
// different request").
template <class F>
Outcome RunIdempotent(const base::Context& ctx, db::DB& db, const Idempotency& op, F&& fn) {
  if (op.key.empty()) throw apierr::ErrValidation("Idempotency-Key header is required for this operation");
  db::Borrowed conn = db.Borrow(ctx);
  conn->ExecScript(ctx, "BEGIN");
  db::Tx tx(*conn, ctx);
  Outcome out;
  try {
    if (detail::ClaimKey(tx, op.key, op.endpoint, op.user_id, op.request_hash, out.result)) {
      out.already_completed = true;
      // Nothing was written: ending the transaction either way changes nothing for the caller.
      db::Rollback(*conn);
      return out;
    }
    out.result = fn(tx);
    detail::CompleteKey(tx, op.key, out.result);
    conn->ExecScript(ctx, "COMMIT");
    return out;
  } catch (...) {
    db::Rollback(*conn);
    throw;
  }
}

struct Event {
  int64_t id = 0;
  std::string topic;
  std::optional<std::string> aggregate_id;
  std::string payload;  // the stored JSON text, not decoded
};

// Unpublished rows, oldest first, on the pool without locking.
std::vector<Event> UnpublishedEvents(const base::Context& ctx, db::DB& db, int64_t limit);
// Marks the ids in one statement: all of them, or none when it fails.
void MarkPublished(const base::Context& ctx, db::DB& db, const std::vector<int64_t>& ids);

}  // namespace mirevo::ops
