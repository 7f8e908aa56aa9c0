// Helpers shared by the sources of the inventory area; not part of its public face.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/decimal.h"
#include "internal/base/json_fwd.h"
#include "internal/db/db.h"

namespace mirevo::inventory::detail {

// Adds `quantity` (signed) to the balance of the ingredient at the location, creating the row when
// there is none. `touch` also sets updated_at when the row exists.
void AddToBalance(db::Tx& tx, const std::string& ingredient_id, const std::string& location_id,
                  const std::string& quantity, bool touch);

// One stock movement row.
struct MovementRow {
  std::string ingredient_id, location_id;
  std::optional<std::string> batch_id;
  std::string kind;
  std::string quantity;  // signed decimal text
  std::optional<std::string> unit_cost;
  std::optional<std::string> reference_type, reference_id;
  std::optional<int64_t> reverses_id;
  std::optional<std::string> reason;
};
void WriteMovement(db::Tx& tx, const base::Actor& actor, const MovementRow& m);

// Gives back the issue rows written for `issue_reference` that no 'return' row reverses yet, newest
// first, writing 'return' rows under `return_type`. With `into_any_batch` the goods go back into their
// batch whatever its state; otherwise only into a batch that is still usable, else to the balance alone.
void ReturnIssued(db::Tx& tx, const base::Actor& actor, const std::string& issue_reference,
                  const std::string& return_type, const std::string& reason, bool into_any_batch);

// The ingredient's average cost as stored; "0" when there is no such ingredient.
std::string AverageCost(db::Tx& tx, const std::string& ingredient_id);

// Locks the ingredient rows in id order, so that operations over several ingredients queue behind one
// another instead of deadlocking on each other's rows.
void LockIngredients(db::Tx& tx, std::vector<std::string> ingredient_ids);

// A quantity the stock columns can hold (NUMERIC(14,4)); else NumericError, answered 422
// "Invalid numeric value".
void RequireStockQuantity(base::Quantity q);

// A calendar date written YYYY-MM-DD; else 422 "<member> must be a date (YYYY-MM-DD)". The database
// would also take words such as "infinity" or "tomorrow".
void RequireDate(const std::optional<std::string>& text, const char* member);

// fn(tx) -> Json in one transaction; with a key, through the idempotent-operation wrapper under the
// endpoint's name (a completed key gives back its stored result without running fn, also to a request
// that waited on the same key in progress).
Json Once(const base::Context& ctx, db::DB& db, const base::Actor& actor, const std::string& key,
          const char* endpoint, const std::function<Json(db::Tx&)>& fn);

}  // namespace mirevo::inventory::detail
