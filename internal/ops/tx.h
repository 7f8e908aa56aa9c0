// The transaction wrapper and the outbox, as every writing operation uses them.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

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

// One outbox row in the caller's transaction; empty branch or aggregate ids are stored as NULL. The
// payload is JSON text (base::JSONObject) or a JSON value.
void Publish(db::Tx& tx, const std::string& branch_id, const std::string& topic,
             const std::string& aggregate_id, const std::string& payload_json);
void Publish(db::Tx& tx, const std::string& branch_id, const std::string& topic,
             const std::string& aggregate_id, const Json& payload);
// The row's statement, for a pipeline of the caller's transaction (db::Tx::Pipeline).
db::Statement PublishStatement(const std::string& branch_id, const std::string& topic,
                               const std::string& aggregate_id, const std::string& payload_json);

}  // namespace mirevo::ops
