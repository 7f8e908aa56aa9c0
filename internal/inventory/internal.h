// Helpers shared by the sources of the inventory area; not part of its public face.
#pragma once

#include <optional>
#include <string>

#include "internal/base/actor.h"
#include "internal/base/decimal.h"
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

}  // namespace mirevo::inventory::detail
