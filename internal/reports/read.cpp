/*
 * Passes the SQL texts of the reports on to callers, either as fragments to build into their own
 * statements or run with the window's days bound as $1 and $2 and a limit, where there is one, as
 * $3.
 */
#include "internal/reports/read.h"

#include "internal/db/db.h"
#include "internal/reports/sql.h"

namespace mirevo::reports {

std::string OverSalesOrders(std::string_view statement) {
  return sql::OverSalesOrders(statement);
}

std::string OfSalesOrders(std::string_view column) {
  return sql::OfSalesOrders(column);
}

std::string LaborCostQuery() {
  return sql::LaborCost();
}

db::Row SalesTotals(const base::Context& ctx, db::DB& db, const Period& p) {
  return db.QueryRowCustomPlan(ctx, sql::kSalesTotals, p.from, p.to);
}

db::Result SalesTrend(const base::Context& ctx, db::DB& db, const Period& p) {
  return db.ExecCustomPlan(ctx, sql::kSalesTrend, p.from, p.to);
}

db::Result SalesByChannel(const base::Context& ctx, db::DB& db, const Period& p) {
  return db.ExecCustomPlan(ctx, sql::kSalesByChannel, p.from, p.to);
}

db::Result SalesByCategory(const base::Context& ctx, db::DB& db, const Period& p, int64_t limit) {
  return db.ExecCustomPlan(ctx, sql::kSalesByCategory, p.from, p.to, limit);
}

db::Result ServerRows(const base::Context& ctx, db::DB& db, const Period& p, int64_t limit) {
  return db.ExecCustomPlan(ctx, sql::kServerRows, p.from, p.to, limit);
}

Period WindowOf(const std::string& from, const std::string& to) {
  // Only a window with both ends empty is widened. With from "2024-03-05" and to "", the empty
  // text is passed on as it stands.
  if (from.empty() && to.empty()) return Period{"2000-01-01", "2099-12-31"};
  return Period{from, to};
}

}  // namespace mirevo::reports
