// The dashboard's statements. The window's lists and the staff rows are the reports' own (read.h);
// these are the figures of the present moment and the lists only the dashboards show.
#pragma once

#include <string>

#include "internal/reports/read.h"

namespace mirevo::dashboard::sql {

using reports::OfSalesOrders;
using reports::OverSalesOrders;

// The sales orders' item cost: quantity times the product's present cost.
inline const std::string kItemCost = R"sql(
SELECT coalesce(sum(oi.quantity * p.cost), 0)
  FROM order_items oi JOIN products p ON p.id = oi.product_id
 WHERE )sql" + OfSalesOrders("oi.order_id") +
                                     "\n";

// The window's sales figures and item cost (read once, for the net profit and the food cost
// percentage), then the present state: occupied tables, takeaway and delivery orders of any date that
// are neither cancelled nor completed, open shifts and the kitchen's open tickets.
inline const std::string kFigures = OverSalesOrders(R"sql(
SELECT t.total_sales, t.orders, t.avg_order_value, round(t.total_sales - c.item_cost, 4) AS net_profit,
       c.item_cost,
       (SELECT count(*) FROM tables WHERE status = 'occupied') AS open_tables,
       (SELECT count(*) FROM orders
         WHERE dining_option = 'takeaway' AND status NOT IN ('cancelled', 'completed')) AS takeaway_orders,
       (SELECT count(*) FROM orders
         WHERE dining_option = 'delivery' AND status NOT IN ('cancelled', 'completed')) AS delivery_orders,
       (SELECT count(*) FROM shifts WHERE status = 'open') AS staff_on_shift,
       (SELECT count(*) FROM kitchen_tickets WHERE status IN ('new', 'preparing')) AS kitchen_load
  FROM (SELECT coalesce(sum(total), 0) AS total_sales, count(*) AS orders,
               coalesce(round(avg(total), 4), 0) AS avg_order_value
          FROM so) t,
       ()sql" + kItemCost + R"sql() c (item_cost)
)sql");

// The window's labour cost.
inline const std::string kLaborCost = reports::LaborCostQuery();

inline const std::string kTopSelling = OverSalesOrders(R"sql(
SELECT oi.product_id, oi.name, sum(oi.quantity) AS quantity, sum(oi.line_total) AS revenue
  FROM order_items oi
 WHERE )sql" + OfSalesOrders("oi.order_id") + R"sql(
 GROUP BY oi.product_id, oi.name
 ORDER BY revenue DESC, oi.name
 LIMIT $3
)sql");

inline const std::string kLowStock = R"sql(
SELECT i.id AS ingredient_id, i.name, b.on_hand, i.reorder_point, i.unit
  FROM inventory_balances b
  JOIN ingredients i ON i.id = b.ingredient_id
 WHERE b.on_hand <= i.reorder_point
 ORDER BY b.on_hand, i.name
 LIMIT 8
)sql";

inline const std::string kUpcomingReservations = R"sql(
SELECT r.id, r.guest_name, r.party_size, r.start_at::text AS start_at, t.name AS table_name, r.status
  FROM reservations r
  LEFT JOIN tables t ON t.id = r.table_id
 WHERE r.start_at >= now() AND r.status IN ('pending', 'confirmed')
 ORDER BY r.start_at, r.id
 LIMIT 8
)sql";

inline const std::string kRecentOrders = R"sql(
SELECT o.id AS order_id, o.order_no, o.created_at::text AS created_at, o.dining_option, o.customer_name,
       u.display_name AS server_name, o.total, o.status
  FROM orders o
  LEFT JOIN users u ON u.id = o.server_id
 ORDER BY o.created_at DESC, o.id
 LIMIT $1
)sql";

inline const std::string kPendingApprovals = R"sql(
SELECT a.id, a.action, a.entity_type, a.entity_id, a.payload::text AS payload, coalesce(a.reason, '') AS reason,
       u.display_name AS requested_by_name, a.created_at::text AS created_at
  FROM approval_requests a
  JOIN users u ON u.id = a.requested_by
 WHERE a.status = 'pending'
 ORDER BY a.created_at DESC, a.id
 LIMIT 30
)sql";

}  // namespace mirevo::dashboard::sql
