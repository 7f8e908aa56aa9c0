// The reports' statements; the dashboard reads its sales lists, staff rows and labour cost through the
// same ones (read.h). $1 and $2 are the window's first and last calendar day, read by the database as dates
// in its session's time zone. Sums stay NUMERIC; quotients are rounded half away from zero to four decimals,
// and a value sum that carries more decimals is rounded so once, at the end.
#pragma once

#include <string>
#include <string_view>

namespace mirevo::reports::sql {

// The timestamp lies on the days $1 through $2.
inline std::string InWindow(std::string_view column) {
  std::string c(column);
  return c + " >= $1::date AND " + c + " < $2::date + interval '1 day'";
}

// Sales orders: created in the window, neither cancelled nor refunded; the statement that follows reads
// them as `so`. Built by a function, so that another area's constants may be built on it at start-up.
// A statement that reads `so` twice reads the window from its index twice: stored, its whole rows would
// be copied and spilled to disk first, which costs more than the two reads.
inline std::string OverSalesOrders(std::string_view statement) {
  return "WITH so AS NOT MATERIALIZED (SELECT * FROM orders o WHERE " + InWindow("o.created_at") +
         " AND o.status NOT IN ('cancelled', 'refunded'))\n" + std::string(statement);
}
inline const std::string kSalesOrders = OverSalesOrders("");

// The row belongs to one of the sales orders (`column` is its order id). The window's ids are gathered
// once and each is looked up in the table's index on its order, so that reading the window's lines costs
// what the window holds; a join to `so` is planned as a scan of every line ever sold.
inline std::string OfSalesOrders(std::string_view column) {
  return std::string(column) + " = ANY (ARRAY(SELECT so.id FROM so))";
}

// --- sales ---

inline const std::string kSalesTotals = kSalesOrders + R"sql(
SELECT coalesce(sum(total), 0) AS total_sales, count(*) AS orders,
       coalesce(round(avg(total), 4), 0) AS avg_ticket,
       coalesce(sum(total - tax_total), 0) AS net_sales,
       coalesce(sum(total - tax_total) - sum(discount_total), 0) AS net_profit,
       coalesce(sum(discount_total), 0) AS discount_total
  FROM so
)sql";

inline const std::string kSalesTrend = kSalesOrders + R"sql(
SELECT to_char(created_at::date, 'YYYY-MM-DD') AS date, sum(total) AS sales, count(*) AS orders
  FROM so
 GROUP BY created_at::date
 ORDER BY created_at::date
)sql";

inline const std::string kSalesByChannel = kSalesOrders + R"sql(
SELECT dining_option AS channel, sum(total) AS value, count(*) AS count
  FROM so
 GROUP BY dining_option
 ORDER BY value DESC, channel
)sql";

// $3: how many categories.
inline const std::string kSalesByCategory = kSalesOrders + R"sql(
SELECT coalesce(c.name, 'Other') AS category, sum(oi.line_total) AS value
  FROM order_items oi
  JOIN products p ON p.id = oi.product_id
  LEFT JOIN categories c ON c.id = p.category_id
 WHERE )sql" + OfSalesOrders("oi.order_id") +
                                            R"sql(
 GROUP BY 1
 ORDER BY value DESC, category
 LIMIT $3
)sql";

// Every payment of an order created in the window, whatever the status of either.
inline const std::string kPaymentBreakdown = R"sql(
SELECT p.method, sum(p.amount) AS value, count(*) AS count
  FROM payments p
  JOIN orders o ON o.id = p.order_id
 WHERE )sql" + InWindow("o.created_at") + R"sql(
 GROUP BY p.method
 ORDER BY value DESC, p.method
)sql";

inline const std::string kTopItemsByName = kSalesOrders + R"sql(
SELECT oi.name, sum(oi.quantity) AS quantity, sum(oi.line_total) AS revenue
  FROM order_items oi
 WHERE )sql" + OfSalesOrders("oi.order_id") +
                                           R"sql(
 GROUP BY oi.name
 ORDER BY revenue DESC, oi.name
 LIMIT 10
)sql";

inline const std::string kSalesDaily = kSalesOrders + R"sql(
SELECT to_char(created_at::date, 'YYYY-MM-DD') AS date, sum(total) AS sales, count(*) AS orders,
       round(avg(total), 4) AS avg_ticket, sum(discount_total) AS discount,
       sum(total - tax_total) AS net_sales, sum(total - tax_total) - sum(discount_total) AS net_profit
  FROM so
 GROUP BY created_at::date
 ORDER BY created_at::date
)sql";

// --- purchases ---

// Purchase orders created in the window and not cancelled.
inline const std::string kWindowPOs =
    " FROM purchase_orders po WHERE " + InWindow("po.created_at") + " AND po.status <> 'cancelled'";

inline const std::string kPurchaseTotals =
    "SELECT coalesce(sum(po.total), 0) AS total_purchases, count(*) AS num_pos, "
    "coalesce(round(avg(po.total), 4), 0) AS avg_po_value" +
    kWindowPOs;

// What is owed to suppliers, for all time.
inline const std::string kOutstanding =
    "SELECT coalesce(sum(amount), 0) AS outstanding FROM supplier_ledger_entries";

// Selected by creation time, grouped by the order date.
inline const std::string kPurchaseTrend =
    "SELECT to_char(po.order_date, 'YYYY-MM-DD') AS date, sum(po.total) AS value, count(*) AS count" +
    kWindowPOs + " GROUP BY po.order_date ORDER BY po.order_date";

inline const std::string kBySupplier = R"sql(
SELECT s.name AS supplier, sum(po.total) AS value
  FROM purchase_orders po
  JOIN suppliers s ON s.id = po.supplier_id
 WHERE po.status <> 'cancelled' AND )sql" +
                                       InWindow("po.created_at") + R"sql(
 GROUP BY s.name
 ORDER BY value DESC, s.name
 LIMIT 10
)sql";

inline const std::string kInvoices = R"sql(
SELECT i.internal_no, s.name AS supplier, i.status, i.total, i.paid_amount AS paid,
       i.total - i.paid_amount AS remaining
  FROM supplier_invoices i
  JOIN suppliers s ON s.id = i.supplier_id
 WHERE i.issue_date >= $1::date AND i.issue_date <= $2::date
 ORDER BY i.issue_date DESC, i.internal_no DESC
 LIMIT 100
)sql";

// --- inventory and waste ---

inline const std::string kIssues =
    " FROM stock_movements m WHERE m.kind = 'issue' AND " + InWindow("m.created_at");
inline const std::string kAdjustments =
    " FROM stock_movements m WHERE m.kind IN ('count_adjustment', 'adjustment') AND " +
    InWindow("m.created_at");
inline const std::string kWasteLogs =
    " FROM waste_logs w JOIN ingredients i ON i.id = w.ingredient_id WHERE " + InWindow("w.created_at");

// A row without a unit cost adds nothing to a value.
inline const std::string kTotalUsage =
    "SELECT round(coalesce(sum(-m.quantity * m.unit_cost), 0), 4)" + kIssues;
inline const std::string kWasteValue =
    "SELECT round(coalesce(sum(w.quantity * w.unit_cost), 0), 4)" + kWasteLogs + " AND w.status = 'posted'";
inline const std::string kVariance =
    "SELECT round(coalesce(sum(abs(m.quantity) * m.unit_cost), 0), 4)" + kAdjustments;

inline const std::string kUsageTrend =
    "SELECT to_char(m.created_at::date, 'YYYY-MM-DD') AS date, sum(-m.quantity) AS usage" + kIssues +
    " GROUP BY m.created_at::date ORDER BY m.created_at::date";

inline const std::string kWasteValueColumn = "round(coalesce(sum(w.quantity * w.unit_cost), 0), 4) AS value";

// An ingredient without a category is grouped as "Other", as products are.
inline const std::string kWasteByCategory = "SELECT coalesce(i.category, 'Other') AS category, " +
                                            kWasteValueColumn + kWasteLogs +
                                            " GROUP BY 1 ORDER BY value DESC, 1";
inline const std::string kWasteByReason =
    "SELECT w.reason, " + kWasteValueColumn + kWasteLogs + " GROUP BY w.reason ORDER BY value DESC, w.reason";
inline const std::string kTopWaste = "SELECT i.name AS ingredient, " + kWasteValueColumn + kWasteLogs +
                                     " GROUP BY i.name ORDER BY value DESC, i.name LIMIT 10";

inline const std::string kTopUsage = R"sql(
SELECT i.name AS ingredient, sum(-m.quantity) AS usage
  FROM stock_movements m
  JOIN ingredients i ON i.id = m.ingredient_id
 WHERE m.kind = 'issue' AND )sql" + InWindow("m.created_at") +
                                     R"sql(
 GROUP BY i.name
 ORDER BY usage DESC, i.name
 LIMIT 10
)sql";

// Every ingredient at each of its locations, or once with on hand "0"; a sum over nothing reads "0".
inline const std::string kInventoryRows = R"sql(
WITH mv AS (
  SELECT m.ingredient_id,
         sum(-m.quantity) FILTER (WHERE m.kind = 'issue') AS usage,
         sum(abs(m.quantity)) FILTER (WHERE m.kind <> 'issue') AS variance
    FROM stock_movements m
   WHERE m.kind IN ('issue', 'count_adjustment', 'adjustment') AND )sql" +
                                          InWindow("m.created_at") + R"sql(
   GROUP BY m.ingredient_id
), wl AS (
  SELECT w.ingredient_id, sum(w.quantity) AS waste
    FROM waste_logs w
   WHERE )sql" + InWindow("w.created_at") +
                                          R"sql(
   GROUP BY w.ingredient_id
)
SELECT i.name AS ingredient, coalesce(b.on_hand::text, '0') AS on_hand,
       coalesce(mv.usage, 0)::text AS usage, coalesce(wl.waste, 0)::text AS waste,
       coalesce(mv.variance, 0)::text AS variance
  FROM ingredients i
  LEFT JOIN inventory_balances b ON b.ingredient_id = i.id
  LEFT JOIN inventory_locations l ON l.id = b.location_id
  LEFT JOIN mv ON mv.ingredient_id = i.id
  LEFT JOIN wl ON wl.ingredient_id = i.id
 ORDER BY i.name, l.name
 LIMIT 200
)sql";

// --- employee performance ---

// Orders created in the window and not cancelled (refunded ones count), each once, with the tips of all
// their payments.
inline const std::string kEmployeeTotals = R"sql(
WITH eo AS (SELECT o.id, o.total FROM orders o WHERE )sql" +
                                           InWindow("o.created_at") + R"sql( AND o.status <> 'cancelled')
SELECT coalesce(sum(eo.total), 0) AS sales, count(*) AS orders,
       coalesce((SELECT sum(p.tip) FROM payments p JOIN eo ON eo.id = p.order_id), 0) AS tips
  FROM eo
)sql";

// Closed shifts started in the window, at their employee's hourly rate (a function, as OverSalesOrders).
inline std::string LaborCost() {
  return R"sql(
SELECT coalesce(round(sum(e.hourly_rate * extract(epoch FROM s.ended_at - s.started_at)) / 3600, 4), 0)
  FROM shifts s
  JOIN employees e ON e.id = s.employee_id
 WHERE s.ended_at IS NOT NULL AND )sql" +
         InWindow("s.started_at");
}
inline const std::string kLaborCost = LaborCost();

// Per server, the same orders as the totals; orders without a server are left out. `role` is the
// display name of one of the server's roles, NULL when there is none. $3: how many servers.
inline const std::string kServerRows = R"sql(
SELECT o.server_id AS user_id, u.display_name AS name,
       (SELECT r.display_name FROM user_roles ur JOIN roles r ON r.id = ur.role_id
         WHERE ur.user_id = o.server_id ORDER BY r.name LIMIT 1) AS role,
       count(*) AS orders, sum(o.total) AS sales, coalesce(sum(t.tips), 0) AS tips
  FROM orders o
  JOIN users u ON u.id = o.server_id
  LEFT JOIN LATERAL (SELECT sum(p.tip) AS tips FROM payments p WHERE p.order_id = o.id) t ON TRUE
 WHERE o.status <> 'cancelled' AND )sql" +
                                       InWindow("o.created_at") + R"sql(
 GROUP BY o.server_id, u.display_name
 ORDER BY sales DESC, name
 LIMIT $3
)sql";

}  // namespace mirevo::reports::sql
