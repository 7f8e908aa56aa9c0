// What other areas read of the reports: the one definition of a window's sales orders and labour cost,
// and the window's sales lists as the reports compute them. A window is a Period; in a statement, $1
// and $2 are its first and last calendar day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/db/conn.h"
#include "internal/db/fwd.h"
#include "internal/reports/reports.h"

namespace mirevo::reports {

// The statement over the window's sales orders, which it reads as the table `so` (created in the window,
// neither cancelled nor refunded). Safe to call while constants are built at start-up.
std::string OverSalesOrders(std::string_view statement);
// The condition that a row's `column` names one of the sales orders, read so that its cost follows the
// window's orders and not the whole history.
std::string OfSalesOrders(std::string_view column);
// The window's labour cost: a statement of one NUMERIC, to be used as a scalar subquery.
std::string LaborCostQuery();

// The lists, one statement each on the pool, with their columns:
// total_sales, orders, avg_ticket, net_sales, net_profit, discount_total (one row).
db::Row SalesTotals(const base::Context& ctx, db::DB& db, const Period& p);
// date (YYYY-MM-DD), sales, orders: one row a day with sales, in date order.
db::Result SalesTrend(const base::Context& ctx, db::DB& db, const Period& p);
// channel, value, count: one row a dining option, the largest value first.
db::Result SalesByChannel(const base::Context& ctx, db::DB& db, const Period& p);
// category, value: the `limit` categories of the largest value.
db::Result SalesByCategory(const base::Context& ctx, db::DB& db, const Period& p, int64_t limit);
// user_id, name, role, orders, sales, tips: the `limit` servers of the largest sales.
db::Result ServerRows(const base::Context& ctx, db::DB& db, const Period& p, int64_t limit);

// The window of a request's `from` and `to` as the shared date-range reading gives them (both empty when
// neither was given): then 2000-01-01 through 2099-12-31. Nothing is checked here: the database reads
// the dates.
Period WindowOf(const std::string& from, const std::string& to);

}  // namespace mirevo::reports
