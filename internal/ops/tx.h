// The transaction wrapper and the outbox, as every writing operation uses them.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/apierr/error.h"
#include "internal/base/json_fwd.h"
#include "internal/db/db.h"

namespace mirevo::ops {

// Begin, run fn(tx), commit; any exception rolls back and passes through unchanged.
template <class F>
auto WithTx(const base::Context& ctx, db::DB& db, F&& fn) {
  return db.Tx(ctx, std::forward<F>(fn));
}

// A refusal whose writes stand: thrown by a step of WithTxRefusable, it makes the wrapper commit what the
// step wrote so far and then throw `error`. Some refusals record why they refused (an approval marked
// expired, an invoice carrying its failed match) and that record must survive the error answer. Thrown
// anywhere else it is no APIError, so a misplaced one shows as a 500 rather than a silent rollback.
struct CommitThenRefuse {
  apierr::APIError error;
};

// WithTx, except that a step ending in CommitThenRefuse commits before its error is thrown. Any other
// exception rolls back as usual; a failing commit is thrown instead of the refusal.
template <class F>
auto WithTxRefusable(const base::Context& ctx, db::DB& db, F&& fn) -> std::invoke_result_t<F, db::Tx&> {
  using R = std::invoke_result_t<F, db::Tx&>;
  std::optional<apierr::APIError> refusal;
  if constexpr (std::is_void_v<R>) {
    db.Tx(ctx, [&](db::Tx& tx) {
      try {
        fn(tx);
      } catch (CommitThenRefuse& r) {
        refusal.emplace(std::move(r.error));
      }
    });
    if (refusal) throw *refusal;
  } else {
    std::optional<R> out = db.Tx(ctx, [&](db::Tx& tx) -> std::optional<R> {
      try {
        return fn(tx);
      } catch (CommitThenRefuse& r) {
        refusal.emplace(std::move(r.error));
        return std::nullopt;
      }
    });
    if (refusal) throw *refusal;
    return std::move(*out);
  }
}

// A data-modifying statement that runs as a step of Combined. Some of its parameters may be taken from
// the head's returned row: each `$n` named in from_head becomes the given SQL expression over the
// head's columns, which may itself use `$n` for the value sent.
struct Step {
  db::Statement statement;
  std::vector<std::pair<int, std::string>> from_head = {};
};

// The expression for a JSON object parameter `$n` with the head's columns added as members: each
// "member=column", or a column's name alone for a member of the same name.
std::string MergedWithHead(int n, const std::vector<std::string>& columns);

// The head (a statement with RETURNING) and the steps as one statement, each step's parameters
// numbered after those before it: WITH head AS (...), step1 AS (...), ... SELECT * FROM head. Its
// answer is the head's; a failing step fails the whole. The steps run after the head in the order
// given (their locks are taken in that order); they see the head's row but not each other's changes, so
// no two of them may touch the same row. A step runs whether or not the head gave a row: a head that
// may give none is for a caller that checks its answer inside a transaction, which then rolls back.
db::Statement Combined(const db::Statement& head, const std::vector<Step>& steps);

// One outbox row in the caller's transaction; empty branch or aggregate ids are stored as NULL. The
// payload is JSON text (base::JSONObject) or a JSON value.
void Publish(db::Tx& tx, const std::string& branch_id, const std::string& topic,
             const std::string& aggregate_id, const std::string& payload_json);
void Publish(db::Tx& tx, const std::string& branch_id, const std::string& topic,
             const std::string& aggregate_id, const Json& payload);
// The row's statement, for a pipeline of the caller's transaction (db::Tx::Pipeline).
db::Statement PublishStatement(const std::string& branch_id, const std::string& topic,
                               const std::string& aggregate_id, const std::string& payload_json);

struct Outgoing {
  std::string topic, aggregate_id, payload_json;
};
// Several rows in one statement, stored (and so sent) in the order given.
db::Statement PublishStatement(const std::string& branch_id, const std::vector<Outgoing>& events);

}  // namespace mirevo::ops
