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
  // Rounded to `places` (at most the column's four).
  Money Subtotal(int places = Money::kScale) const;
  Money Tax(int places = Money::kScale) const;
  Money Total() const;

 private:
  base::decimal::int128 subtotal_ = 0;  // Σ quantity × cost − discount, scale 10
  base::decimal::int128 tax_ = 0;       // Σ tax % × quantity × cost, scale 13 (÷ 100 is scale 15)
};

inline constexpr const char* kOtherSuppliersInvoice = "Invoice belongs to another supplier";
inline constexpr const char* kOtherSuppliersOrder = "Purchase order belongs to another supplier";

// Refuses with 422 `message` the document `id` (an order or an invoice, whose supplier `supplier_sql`
// reads) when it belongs to a supplier other than `supplier_id`. An id that is no UUID or names no row
// is left to the statement that stores it, which refuses it as it always did.
void RequireSupplierOf(db::Tx& tx, std::string_view supplier_sql, const std::optional<std::string>& id,
                       const std::string& supplier_id, const char* message);

}  // namespace mirevo::purchasing::detail
