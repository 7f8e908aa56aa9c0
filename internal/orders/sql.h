// The orders' statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::orders::sql {

// --- pricing ---

inline const std::string kProductsForLines =
    "SELECT id, name, price, station_id FROM products WHERE id = ANY($1::uuid[])";

// Each product's groups in the link's order, then by name, so that the same group's message always wins.
inline const std::string kGroupsForProducts = R"sql(
SELECT l.product_id, g.id, g.name, g.required, g.min_select, g.max_select
  FROM product_modifier_groups l JOIN modifier_groups g ON g.id = l.group_id
 WHERE l.product_id = ANY($1::uuid[])
 ORDER BY l.product_id, l.sort_order, g.name, g.id
)sql";

inline const std::string kOptionsByID = R"sql(
SELECT id, group_id, name, price_delta, out_of_stock FROM modifier_options WHERE id = ANY($1::uuid[])
)sql";

// --- opening an order ---

// $1 the number's prefix, $26 its sequence.
inline const std::string kInsertOrder = db::Sql(R"sql(
INSERT INTO orders (branch_id, order_no, dining_option, status, table_id, customer_id, customer_name,
                    customer_phone, guest_count, server_id, source, pickup_time, delivery_address,
                    delivery_notes, delivery_eta, driver_id, subtotal, discount_total, service_charge,
                    tax_total, packaging_fee, rounding, total, paid_amount, tax_snapshot, service_snapshot,
                    note, kitchen_note)
VALUES ({branch}, $1 || nextval($26::regclass), $2, 'open', $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18,
        $19, $20, $21, 0, $22::jsonb, $23::jsonb, $24, $25)
RETURNING id, order_no
)sql");

// All lines of one request in one statement, in request order: each draws its line_seq as it is
// inserted, after the sort, which keeps them in that order among lines of the same time.
inline const std::string kInsertItems = R"sql(
INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, modifiers, notes, status,
                         station_id, line_total, created_by)
SELECT $1, l.product_id, l.name, l.unit_price, l.quantity, l.modifiers, NULLIF(l.notes, ''), 'new',
       NULLIF(l.station_id, '')::uuid, l.line_total, $2
  FROM unnest($3::uuid[], $4::text[], $5::numeric[], $6::numeric[], $7::jsonb[], $8::text[], $9::text[],
              $10::numeric[]) WITH ORDINALITY
       AS l(product_id, name, unit_price, quantity, modifiers, notes, station_id, line_total, n)
 ORDER BY l.n
)sql";

// Only a free table is taken; any other status stays as it is.
inline const std::string kOccupyTable = R"sql(
UPDATE tables SET status = 'occupied', version = version + 1, updated_at = now()
 WHERE id = $1 AND status = 'available'
)sql";

inline const std::string kCountVisit =
    "UPDATE customers SET total_visits = total_visits + 1, last_visit_at = now() WHERE id = $1";

inline const std::string kInsertEvent = R"sql(
INSERT INTO order_events (order_id, event, payload, actor_id) VALUES ($1, $2, $3::jsonb, $4)
)sql";

// --- repricing ---

inline const std::string kLockOrder = R"sql(
SELECT id, order_no, dining_option, status, table_id, discount_total, total, paid_amount,
       closed_at IS NOT NULL AS closed
  FROM orders WHERE id = $1 FOR UPDATE
)sql";

inline const std::string kPricingOfOrder =
    "SELECT dining_option, COALESCE(discount_total, 0) AS discount_total FROM orders WHERE id = $1";

inline const std::string kPricedLines = R"sql(
SELECT product_id, name, unit_price, quantity, is_comp, discount
  FROM order_items
 WHERE order_id = $1 AND status NOT IN ('voided', 'cancelled')
 ORDER BY created_at, line_seq, id
)sql";

inline const std::string kWriteTotals = R"sql(
UPDATE orders
   SET subtotal = $2, discount_total = $3, service_charge = $4, tax_total = $5, packaging_fee = $6,
       rounding = $7, total = $8, updated_at = now()
 WHERE id = $1
)sql";

// --- line edits ---

inline const std::string kLineOfOrder = R"sql(
SELECT fired_at IS NOT NULL AS fired, unit_price FROM order_items WHERE id = $1 AND order_id = $2
)sql";

inline const std::string kUpdateLine = R"sql(
UPDATE order_items SET quantity = $2, notes = NULLIF($3, ''), line_total = $4, updated_at = now()
 WHERE id = $1
)sql";

inline const std::string kDeleteLine = "DELETE FROM order_items WHERE id = $1";

// --- the lifecycle ---

// The lines a fire sends in the order they were added; voided, cancelled and comped lines never go.
inline const std::string kUnsentLines = R"sql(
SELECT id, product_id, name, quantity, modifiers::text AS modifiers, notes, station_id
  FROM order_items
 WHERE order_id = $1 AND fired_at IS NULL AND status IN ('new', 'sent')
 ORDER BY created_at, line_seq, id
)sql";

// The fire's key: "fire-<order>-<user>-" and the first 16 hexadecimal digits of the SHA-256 of the
// unsent lines' ids, sorted, each followed by a comma.
inline const std::string kFireKey = R"sql(
SELECT 'fire-' || $1::text || '-' || $2::text || '-' ||
       left(encode(sha256(convert_to(COALESCE(string_agg(id::text || ',', '' ORDER BY id::text COLLATE "C"), ''),
                                     'UTF8')), 'hex'), 16) AS key
  FROM order_items
 WHERE order_id = $1::uuid AND fired_at IS NULL AND status IN ('new', 'sent')
)sql";

inline const std::string kCompletedFire = R"sql(
SELECT 1 FROM idempotency_keys WHERE key = $1 AND endpoint = 'orders.fire' AND user_id = $2 AND status = 'completed'
)sql";

inline const std::string kLockForFire =
    "SELECT status, fired_at, closed_at IS NOT NULL AS closed FROM orders WHERE id = $1 FOR UPDATE";

// A ticket for each station of $2 with its lines ($3, each of the station in $4 at the same place)
// copied from the order lines in the given order; the lines become 'sent'. A station of NULL fails on
// the NOT NULL column: "A required field is missing".
inline const std::string kSendTickets = db::Sql(R"sql(
WITH ticket AS (
  INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, priority, fired_at, created_at)
  SELECT {branch}, $1, s.station, 'new', 'normal', now(), now()
    FROM unnest($2::uuid[]) WITH ORDINALITY AS s(station, n)
   ORDER BY s.n
  RETURNING id, station_id
), sent AS (
  INSERT INTO kitchen_ticket_items (ticket_id, order_item_id, name, quantity, modifiers, notes)
  SELECT ticket.id, i.id, i.name, i.quantity, i.modifiers, i.notes
    FROM unnest($3::uuid[], $4::uuid[]) WITH ORDINALITY AS l(id, station, n)
    JOIN ticket ON ticket.station_id = l.station
    JOIN order_items i ON i.id = l.id
   ORDER BY l.n
  RETURNING order_item_id
)
UPDATE order_items SET status = 'sent', fired_at = now(), updated_at = now()
 WHERE id IN (SELECT order_item_id FROM sent)
)sql");

// $2: the status the order takes, in_kitchen or, for one settled by its payment, the one it has.
inline const std::string kMarkFired = R"sql(
UPDATE orders SET status = $2, fired_at = COALESCE(fired_at, now()), updated_at = now()
 WHERE id = $1
RETURNING id
)sql";

inline const std::string kLockStatus = "SELECT status FROM orders WHERE id = $1 FOR UPDATE";

inline const std::string kSetStatus = R"sql(
UPDATE orders SET status = $2, updated_at = now(),
       held_at = CASE $2 WHEN 'held' THEN now() WHEN 'open' THEN NULL ELSE held_at END
 WHERE id = $1
)sql";

inline const std::string kCancelOrder = R"sql(
UPDATE orders SET status = 'cancelled', cancelled_at = now(), cancel_reason = $2, updated_at = now()
 WHERE id = $1
)sql";

inline const std::string kSentLines = R"sql(
SELECT id FROM order_items
 WHERE order_id = $1 AND fired_at IS NOT NULL AND status = 'sent'
 ORDER BY created_at, line_seq, id
)sql";

inline const std::string kCancelSentLines = R"sql(
UPDATE order_items SET status = 'cancelled', updated_at = now() WHERE order_id = $1 AND status = 'sent'
)sql";

// Ready and completed tickets stay: the food exists.
inline const std::string kCancelOpenTickets = R"sql(
UPDATE kitchen_tickets SET status = 'cancelled', updated_at = now()
 WHERE order_id = $1 AND status IN ('new', 'preparing')
)sql";

inline const std::string kLockForReopen =
    "SELECT status, paid_amount, closed_at IS NOT NULL AS closed FROM orders WHERE id = $1 FOR UPDATE";

inline const std::string kReopenOrder =
    "UPDATE orders SET status = 'open', closed_at = NULL, updated_at = now() WHERE id = $1";

// --- the list and the view ---

// The order's own columns with the names of its table, server and driver. Followed by a WHERE clause.
inline const std::string kSelectOrder = R"sql(
SELECT o.id, o.order_no, o.dining_option, o.status, o.table_id, t.name AS table_name, o.customer_id,
       o.customer_name, o.customer_phone, o.guest_count, o.server_id, s.display_name AS server_name,
       o.source, o.pickup_time, o.delivery_address, o.delivery_notes, o.delivery_eta, o.driver_id,
       d.display_name AS driver_name, o.currency_code AS currency, o.subtotal, o.discount_total,
       o.service_charge, o.tax_total, o.packaging_fee, o.rounding, o.total, o.paid_amount, o.note,
       o.kitchen_note, o.opened_at, o.fired_at, o.completed_at
  FROM orders o
  LEFT JOIN tables t ON t.id = o.table_id
  LEFT JOIN users s ON s.id = o.server_id
  LEFT JOIN users d ON d.id = o.driver_id
)sql";

inline const std::string kCountOrders = "SELECT COUNT(*) FROM orders o";
// `q` anywhere in the order number or the customer's name, case-insensitively, both $? the same
// pattern; each side is served by its trigram index (idx_orders_no_trgm, idx_orders_customer_trgm),
// whose expressions these are.
inline const std::string kSearch = "(o.order_no ILIKE $? OR COALESCE(o.customer_name, '') ILIKE $?)";
inline const std::string kOrderBranch = db::Sql("o.branch_id = {branch}");
inline const std::string kNewestFirstOrder = "o.created_at DESC, o.id DESC";
inline const std::string kNewestFirst = " ORDER BY " + kNewestFirstOrder;

// The view of order $1 in one read: the order, its lines, payments, tickets and events as one row each,
// `part` 0 to 4 in that order and `n` the row's place in its own list. Every part's columns are in every
// row, NULL where the part has none of that name; the ids are texts, as events count theirs.
inline const std::string kOrderView = R"sql(
SELECT * FROM (
  SELECT 0 AS part, 1::bigint AS n, o.id::text AS id, o.order_no, o.dining_option, o.status, o.table_id,
         t.name AS table_name, o.customer_id, o.customer_name, o.customer_phone, o.guest_count, o.server_id,
         s.display_name AS server_name, o.source, o.pickup_time, o.delivery_address, o.delivery_notes,
         o.delivery_eta, o.driver_id, d.display_name AS driver_name, o.currency_code AS currency, o.subtotal,
         o.discount_total, o.service_charge, o.tax_total, o.packaging_fee, o.rounding, o.total,
         o.paid_amount, o.note, o.kitchen_note, o.opened_at, o.fired_at, o.completed_at,
         NULL::uuid AS product_id, NULL::text AS name, NULL::numeric AS unit_price, NULL::numeric AS quantity,
         NULL::text AS modifiers, NULL::text AS notes, NULL::uuid AS station_id, NULL::boolean AS is_comp,
         NULL::numeric AS discount, NULL::numeric AS line_total, NULL::text AS method,
         NULL::numeric AS amount, NULL::numeric AS tip, NULL::numeric AS change_due,
         NULL::uuid AS received_by, NULL::timestamptz AS created_at, NULL::text AS station_name,
         NULL::text AS event, NULL::text AS payload, NULL::text AS actor_name
    FROM orders o
    LEFT JOIN tables t ON t.id = o.table_id
    LEFT JOIN users s ON s.id = o.server_id
    LEFT JOIN users d ON d.id = o.driver_id
   WHERE o.id = $1
  UNION ALL
  SELECT 1, row_number() OVER (ORDER BY i.created_at, i.line_seq, i.id), i.id::text, NULL, NULL, i.status, NULL, NULL,
         NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
         NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, i.fired_at, NULL,
         i.product_id, i.name, i.unit_price, i.quantity, i.modifiers::text, i.notes, i.station_id, i.is_comp,
         i.discount, i.line_total, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL
    FROM order_items i
   WHERE i.order_id = $1
  UNION ALL
  SELECT 2, row_number() OVER (ORDER BY p.created_at, p.id), p.id::text, NULL, NULL, p.status, NULL, NULL,
         NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
         NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
         NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, p.method, p.amount, p.tip, p.change_due,
         p.received_by, p.created_at, NULL, NULL, NULL, NULL
    FROM payments p
   WHERE p.order_id = $1
  UNION ALL
  SELECT 3, row_number() OVER (ORDER BY k.fired_at, k.id), k.id::text, NULL, NULL, k.status, NULL, NULL,
         NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
         NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, k.fired_at, NULL,
         NULL, NULL, NULL, NULL, NULL, NULL, k.station_id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
         NULL, ks.name, NULL, NULL, NULL
    FROM kitchen_tickets k
    LEFT JOIN kitchen_stations ks ON ks.id = k.station_id
   WHERE k.order_id = $1
  UNION ALL
  SELECT 4, row_number() OVER (ORDER BY e.id), e.id::text, NULL, NULL, NULL, NULL, NULL,
         NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
         NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
         NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
         e.created_at, NULL, e.event, e.payload::text, u.display_name
    FROM order_events e
    LEFT JOIN users u ON u.id = e.actor_id
   WHERE e.order_id = $1
) v
ORDER BY part, n
)sql";

}  // namespace mirevo::orders::sql
