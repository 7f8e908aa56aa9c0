// Helpers shared by the sources of the purchasing area; not part of its public face.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/decimal.h"
#include "internal/db/db.h"
#include "internal/purchasing/purchasing.h"

namespace mirevo::purchasing::detail {

// Today on the server's local clock, "YYYY-MM-DD".
std::string LocalToday();

// A document number: the prefix, the local calendar year and the next value that `next_value_sql`
// draws from its sequence, with at least four digits ("PO-2025-0100"). The sequence is not
// transactional, so a number drawn by a transaction that fails is never handed out again.
std::string NextNumber(db::Tx& tx, std::string_view next_value_sql, std::string_view prefix);

// A document's totals from its lines: each line's quantity × cost is kept exact, and the subtotal, the
// tax and the total are each rounded once, from the exact sums, to the money column's scale.
class Totals {
 public:
  // The line's total (quantity × cost − discount, before tax) rounded to the column's scale;
  // NumericError when it does not fit one.
  Money Add(Quantity quantity, UnitCost unit_cost, TaxPct tax_pct, Money discount = Money());
  Money Subtotal() const;
  Money Tax() const;
  Money Total() const;

 private:
  base::decimal::int128 subtotal_ = 0;  // Σ quantity × cost − discount, scale 10
  base::decimal::int128 tax_ = 0;       // Σ tax % × quantity × cost, scale 13 (÷ 100 is scale 15)
};

}  // namespace mirevo::purchasing::detail
