// The kitchen's statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::kitchen::sql {

// Followed by a WHERE clause.
inline const std::string kSelectTickets = R"sql(
SELECT k.id, k.order_id, o.order_no, k.station_id, s.name AS station_name, k.status, k.priority, k.allergy,
       k.fired_at, k.started_at, k.ready_at, o.dining_option, t.name AS table_name, o.customer_name,
       o.guest_count, round(extract(epoch FROM now() - k.fired_at))::bigint AS elapsed_sec
  FROM kitchen_tickets k
  JOIN orders o ON o.id = k.order_id
  LEFT JOIN kitchen_stations s ON s.id = k.station_id
  LEFT JOIN tables t ON t.id = o.table_id
)sql";

// Completed tickets show for a day: the screens poll every few seconds and need the current service,
// not every ticket ever made. Each half of the OR is one partial index (idx_tickets_open and
// idx_tickets_completed), so the read does not grow with the history.
inline const std::string kListedTickets = db::Sql(
    "k.branch_id = {branch} AND (k.status IN ('new', 'preparing', 'ready') OR (k.status = 'completed' AND "
    "k.fired_at > now() - interval '24 hours'))");

inline const std::string kOldestFirst = " ORDER BY k.fired_at, k.id";

// The lines of every listed ticket in one read, each ticket's in the order they were added to the order.
inline const std::string kItemsOfTickets = R"sql(
SELECT k.ticket_id, k.id, k.name, k.quantity, k.modifiers::text AS modifiers, k.notes
  FROM kitchen_ticket_items k
  JOIN order_items i ON i.id = k.order_item_id
 WHERE k.ticket_id = ANY($1::uuid[])
 ORDER BY k.ticket_id, i.created_at, i.line_seq, i.id
)sql";

inline const std::string kLockTicket =
    "SELECT status, order_id FROM kitchen_tickets WHERE id = $1 FOR UPDATE";

inline const std::string kMoveTicket = R"sql(
UPDATE kitchen_tickets
   SET status = $2, updated_at = now(),
       started_at = CASE WHEN $2 = 'preparing' THEN now() ELSE started_at END,
       ready_at = CASE WHEN $2 = 'ready' THEN now() ELSE ready_at END
 WHERE id = $1
)sql";

// The order follow-ups change the status and stamp the change, and never revive a cancelled or refunded
// order. The stamp is what the pickup board windows on: an order fired yesterday shows once it is ready.
inline const std::string kOrderPreparing = R"sql(
UPDATE orders SET status = 'preparing', updated_at = now() WHERE id = $1 AND status IN ('in_kitchen', 'new', 'open')
)sql";

inline const std::string kOrderReady = R"sql(
UPDATE orders SET status = 'ready', updated_at = now() WHERE id = $1 AND status IN ('in_kitchen', 'preparing')
)sql";

// `settled`: closed by its payment (or delivered), whatever its status.
inline const std::string kLockOrder = R"sql(
SELECT dining_option, status, closed_at IS NOT NULL OR status IN ('completed', 'paid') AS settled
  FROM orders WHERE id = $1 FOR UPDATE
)sql";

inline const std::string kOpenTicketsOfOrder = R"sql(
SELECT count(*) FROM kitchen_tickets WHERE order_id = $1 AND status NOT IN ('completed', 'cancelled')
)sql";

inline const std::string kOrderStatus = "UPDATE orders SET status = $2, updated_at = now() WHERE id = $1";

inline const std::string kStations = R"sql(
SELECT s.id, s.name,
       count(k.id) FILTER (WHERE k.status = 'new') AS "new",
       count(k.id) FILTER (WHERE k.status = 'preparing') AS preparing,
       count(k.id) FILTER (WHERE k.status = 'ready') AS ready,
       count(k.id) FILTER (WHERE k.status = 'completed') AS completed
  FROM kitchen_stations s
  LEFT JOIN kitchen_tickets k ON k.station_id = s.id AND k.created_at > now() - interval '12 hours'
 GROUP BY s.id, s.name, s.sort_order
 ORDER BY s.sort_order, s.name, s.id
)sql";

// A prepaid takeaway order stays ready_for_pickup for good, so the board shows the orders changed in
// the last day: by their last change, not their creation, so that one taken yesterday for today shows,
// and the kitchen's moves count as changes, so that one fired yesterday shows once it is ready.
inline const std::string kPickupBoard = R"sql(
SELECT o.id AS order_id, o.order_no, o.customer_name, o.status, o.pickup_time::text AS pickup_time,
       o.delivery_eta::text AS delivery_eta, u.display_name AS driver_name, o.total::text AS total
  FROM orders o
  LEFT JOIN users u ON u.id = o.driver_id
 WHERE o.dining_option IN ('takeaway', 'delivery')
   AND o.status IN ('ready_for_pickup', 'ready_for_delivery', 'out_for_delivery', 'preparing', 'ready')
   AND o.updated_at > now() - interval '24 hours'
 ORDER BY o.created_at, o.id
)sql";

}  // namespace mirevo::kitchen::sql
