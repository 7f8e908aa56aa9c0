// Helpers shared by the sources of the inventory area; not part of its public face.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::inventory::detail {

inline constexpr const char* kBranch = "(SELECT id FROM branches LIMIT 1)";
inline constexpr const char* kRetryMessage = "Concurrent update conflict — please retry";

// A NUMERIC text as a double; 0 when it does not read as a finite number.
double ParseNumber(std::string_view text);

// 422 "<name> must be a finite number" for NaN and infinities.
void RequireFinite(double value, const char* name);

// Adds `quantity` (signed) to the balance of the ingredient at the location, creating the row when
// there is none. `touch` also sets updated_at when the row exists.
void AddToBalance(db::Tx& tx, const std::string& ingredient_id, const std::string& location_id,
                  double quantity, bool touch);
void AddToBalance(db::Tx& tx, const std::string& ingredient_id, const std::string& location_id,
                  const std::string& quantity_text, bool touch);

// Gives back the issue rows written for `issue_reference` that no 'return' row reverses yet, newest
// first, writing 'return' rows under `return_type`. With `into_any_batch` the goods go back into their
// batch whatever its state; otherwise only into a batch that is still usable, else to the balance alone.
void ReturnIssued(db::Tx& tx, const std::string& issue_reference, const std::string& return_type,
                  const std::string& reason, const std::string& user_id, bool into_any_batch);

// The signed-in user's id, "" when the request carries none.
std::string UserID(const httpserver::Request& r);

}  // namespace mirevo::inventory::detail
