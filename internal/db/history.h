// Exact counts of long histories (the orders, the stock movements) that cost what a day holds: the rows
// created before the history's mark are kept counted by the database, by the columns a list filters on.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/base/context.h"
#include "internal/db/db.h"
#include "internal/db/sql.h"

namespace mirevo::db {

struct History {
  std::string_view table;   // also its mark's name in history_marks
  std::string_view counts;  // the kept counts, with the table's names for the columns they are kept by
  std::string_view alias;   // the one the filter's clauses use
};

inline constexpr History kOrderHistory{"orders", "order_counts", "o"};
inline constexpr History kMovementHistory{"stock_movements", "movement_counts", "m"};

// The number of the history's rows that `where` selects. Its clauses may name only the columns the
// counts are kept by. A mark that has fallen behind is moved on first.
int64_t CountHistory(const base::Context& ctx, DB& db, const History& h, const Where& where);

}  // namespace mirevo::db
