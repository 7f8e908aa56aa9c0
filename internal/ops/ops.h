// The kernel of every writing operation: the transaction wrapper, idempotent operations and the
// transactional outbox.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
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

// The key's completion as a step of the operation's last write (see Combined), for an operation that
// ends in one statement: the key is then stored completed by that statement rather than by one of its
// own. An operation that never calls Step leaves the completion to RunIdempotent.
class KeyCompletion {
 public:
  explicit KeyCompletion(std::string key) : key_(std::move(key)) {}
  // The stored response is `response_json`, merged with the head's columns named in `from_head` (as the
  // members of those names).
  Step Completes(const std::string& response_json, const std::vector<std::string>& from_head = {});
  bool Written() const { return written_; }

 private:
  std::string key_;
  bool written_ = false;
};

// Which operation RunIdempotent runs: the client's key, the endpoint and user it is kept under, and the
// hash of the canonical request (a caller without one stores the empty text's).
struct Idempotency {
  std::string key = "";
  std::string endpoint;
  std::string user_id;
  std::string request_hash = HashOf("");
  // A key that depends on what is stored: this statement answers it (one row, its column `key`) and runs
  // inside the claim's own statement, in place of `key`. The key it gave is written to *claimed.
  std::optional<db::Statement> key_of = std::nullopt;
  std::string* claimed = nullptr;
};

namespace detail {
// The step before the operation: true when the key was completed before (response filled in). The key
// claimed is written to `key` and *op.claimed, also when the claim fails on a concurrent one.
bool ClaimKey(db::Tx& tx, const Idempotency& op, std::string& key, Json& response);
void CompleteKey(db::Tx& tx, const std::string& key, const Json& result);
}  // namespace detail

// Runs fn(tx) -> Json, or fn(tx, completion) -> Json, at most once to completion per key, inside one
// transaction that also records the key in idempotency_keys. An empty key: 422 "Idempotency-Key header is
// required for this operation". A completed key sent with another request's hash is refused (422 "Idempotency
// key reused with a different request").
template <class F>
Outcome RunIdempotent(const base::Context& ctx, db::DB& db, const Idempotency& op, F&& fn) {
  if (op.key.empty() && !op.key_of) {
    throw apierr::ErrValidation("Idempotency-Key header is required for this operation");
  }
  db::Borrowed conn = db.Borrow(ctx);
  conn->BeginTx();
  db::Tx tx(*conn, ctx);
  Outcome out;
  try {
    std::string key;
    if (detail::ClaimKey(tx, op, key, out.result)) {
      out.already_completed = true;
      // Nothing was written: ending the transaction either way changes nothing for the caller.
      db::Rollback(*conn);
      return out;
    }
    if constexpr (std::is_invocable_v<F&, db::Tx&, KeyCompletion&>) {
      KeyCompletion completion(key);
      out.result = fn(tx, completion);
      if (!completion.Written()) detail::CompleteKey(tx, key, out.result);
    } else {
      out.result = fn(tx);
      detail::CompleteKey(tx, key, out.result);
    }
    conn->CommitTx(ctx);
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
