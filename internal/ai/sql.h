// The AI area's statements. The window of the insights is $1 (from) to $2 (to) as dates, from the
// midnight that begins `from` to the midnight that ends `to`, in the session's time zone. Money stays
// NUMERIC and one-decimal texts are rounded half away from zero by round().
#pragma once

#include "internal/db/sql.h"

namespace mirevo::ai::sql {

inline constexpr const char* kCurrentSales = R"sql(
SELECT COALESCE(sum(total), 0)::text
  FROM orders
 WHERE status NOT IN ('cancelled', 'refunded')
   AND created_at >= $1::date AND created_at < $2::date + 1
)sql";

// The period of n = to - from days before `from`, and the growth of the current sales ($3) over it:
// its absolute value with one decimal, and whether it is not negative.
inline constexpr const char* kPreviousSales = R"sql(
WITH prev AS (
  SELECT COALESCE(sum(total), 0) AS s
    FROM orders
   WHERE status NOT IN ('cancelled', 'refunded')
     AND created_at < $1::date AND created_at >= $1::date - ($2::date - $1::date)
), g AS (
  SELECT CASE WHEN s > 0 THEN ($3::numeric - s) / s * 100 ELSE 0 END AS growth FROM prev
)
SELECT round(abs(growth), 1)::text, growth >= 0 FROM g
)sql";

inline constexpr const char* kTrending = R"sql(
SELECT oi.name, sum(oi.quantity)::text
  FROM order_items oi JOIN orders o ON o.id = oi.order_id
 WHERE o.status NOT IN ('cancelled', 'refunded')
   AND o.created_at >= $1::date AND o.created_at < $2::date + 1
 GROUP BY oi.name
 ORDER BY sum(oi.quantity) DESC
 LIMIT 1
)sql";

inline constexpr const char* kLowStock = R"sql(
SELECT i.name, b.on_hand::text
  FROM inventory_balances b JOIN ingredients i ON i.id = b.ingredient_id
 WHERE b.on_hand <= i.reorder_point
 ORDER BY b.on_hand
 LIMIT 1
)sql";

inline constexpr const char* kPeakHour = R"sql(
SELECT to_char(created_at, 'HH24') || ':00'
  FROM orders
 WHERE status <> 'cancelled'
 GROUP BY 1
 ORDER BY count(*) DESC
 LIMIT 1
)sql";

inline constexpr const char* kFoodCost = R"sql(
WITH t AS (
  SELECT COALESCE(sum(oi.quantity * p.cost), 0) AS cost, COALESCE(sum(oi.line_total), 0) AS sales
    FROM order_items oi JOIN orders o ON o.id = oi.order_id JOIN products p ON p.id = oi.product_id
   WHERE o.status <> 'cancelled'
     AND o.created_at >= $1::date AND o.created_at < $2::date + 1
), pct AS (
  SELECT CASE WHEN sales = 0 THEN 0 ELSE cost / sales * 100 END AS v FROM t
)
SELECT round(v, 1)::text, v > 35 FROM pct
)sql";

inline constexpr const char* kDeliveryMinutes = R"sql(
WITH m AS (
  SELECT COALESCE(avg(EXTRACT(EPOCH FROM (delivered_at - picked_up_at)) / 60), 0) AS v
    FROM delivery_assignments
   WHERE delivered_at IS NOT NULL AND delivered_at >= $1::date AND picked_up_at IS NOT NULL
)
SELECT v::float8, v > 45 FROM m
)sql";

inline constexpr const char* kSlowest = R"sql(
SELECT oi.name
  FROM order_items oi JOIN orders o ON o.id = oi.order_id
 WHERE o.created_at >= $1::date AND o.created_at < $2::date + 1
 GROUP BY oi.name
 ORDER BY sum(oi.quantity)
 LIMIT 1
)sql";

inline constexpr const char* kInsertJob = R"sql(
INSERT INTO ai_jobs (branch_id, feature, provider, model, status, error, latency_ms, usage, created_by, finished_at)
VALUES ({branch}, $1, $2, 'mock-local', $3, $4, $5, '{}', $6, now())
)sql";

}  // namespace mirevo::ai::sql
