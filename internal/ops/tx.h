// The transaction wrapper and the outbox, as every writing operation uses them.
#pragma once

#include <string>
#include <utility>

#include "internal/base/json_fwd.h"
#include "internal/db/db.h"

namespace mirevo::ops {

// Begin, run fn(tx), commit; any exception rolls back and passes through unchanged.
template <class F>
auto WithTx(const base::Context& ctx, db::DB& db, F&& fn) {
  return db.Tx(ctx, std::forward<F>(fn));
}

// One outbox row in the caller's transaction; empty branch or aggregate ids are stored as NULL. The
// payload is JSON text (base::JSONObject) or a JSON value.
void Publish(db::Tx& tx, const std::string& branch_id, const std::string& topic,
             const std::string& aggregate_id, const std::string& payload_json);
void Publish(db::Tx& tx, const std::string& branch_id, const std::string& topic,
             const std::string& aggregate_id, const Json& payload);

}  // namespace mirevo::ops
