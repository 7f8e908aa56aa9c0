// The delivery statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::delivery::sql {

// A task's answer columns; followed by a WHERE clause. Paid means paid to within a tenth of a cent, so
// an order of total 0 is paid.
inline const std::string kSelectTask = R"sql(
SELECT a.id, a.order_id, o.order_no, o.customer_name, a.address, a.contact_phone, a.eta::text AS eta,
       a.status, a.notes, a.issue_reason, a.driver_id, u.display_name AS driver_name,
       CASE WHEN o.paid_amount + 0.001 >= o.total THEN 'paid'
            WHEN o.paid_amount > 0 THEN 'partially_paid'
            ELSE 'unpaid' END AS payment_status,
       o.total::text AS amount, o.pickup_time::text AS pickup_time, o.status AS order_status
  FROM delivery_assignments a
  JOIN orders o ON o.id = a.order_id
  JOIN users u ON u.id = a.driver_id
)sql";
inline const std::string kTaskByID = kSelectTask + " WHERE a.id = $1";

inline const std::string kTaskBranch = db::Sql("a.branch_id = {branch}");

// Assignments made in the same instant keep one order.
inline const std::string kListOrder = " ORDER BY a.created_at DESC, a.id DESC";

inline const std::string kIndicators = R"sql(
SELECT count(*) FILTER (WHERE status = 'assigned') AS active,
       (SELECT count(*) FROM orders WHERE status = 'ready_for_pickup') AS ready_for_pickup,
       count(*) FILTER (WHERE status = 'picked_up') AS picked_up,
       count(*) FILTER (WHERE status = 'out_for_delivery') AS out_for_delivery,
       count(*) FILTER (WHERE status = 'delivered' AND delivered_at > now() - interval '1 day') AS delivered,
       count(*) FILTER (WHERE status IN ('assigned', 'picked_up', 'out_for_delivery') AND eta < now())
         AS delayed
  FROM delivery_assignments
)sql";

inline const std::string kLockOrder =
    "SELECT id::text AS id, dining_option FROM orders WHERE id = $1 FOR UPDATE";

inline const std::string kInsertAssignment = db::Sql(R"sql(
INSERT INTO delivery_assignments (branch_id, order_id, driver_id, status, address, contact_phone, eta, notes,
                                  created_by)
VALUES ({branch}, $1, $2, 'assigned', $3, $4, $5::timestamptz, $6, NULLIF($7, '')::uuid)
RETURNING id
)sql");

// A ready order takes the driver and whatever delivery details it has none of. An order the kitchen
// already made ready for delivery keeps that status and still takes the driver.
inline const std::string kOrderOnAssign = R"sql(
UPDATE orders
   SET status = 'ready_for_delivery', driver_id = a.driver_id,
       delivery_address = COALESCE(orders.delivery_address, a.address),
       delivery_notes = COALESCE(orders.delivery_notes, a.notes),
       delivery_eta = COALESCE(orders.delivery_eta, a.eta)
  FROM delivery_assignments a
 WHERE a.id = $1 AND orders.id = a.order_id AND orders.status IN ('ready', 'ready_for_delivery')
)sql";

inline const std::string kLockAssignment =
    "SELECT status, order_id FROM delivery_assignments WHERE id = $1 FOR UPDATE";

inline const std::string kSetStatus = R"sql(
UPDATE delivery_assignments
   SET status = $2, issue_reason = $3,
       picked_up_at = CASE WHEN $2 = 'picked_up' THEN now() ELSE picked_up_at END,
       delivered_at = CASE WHEN $2 = 'delivered' THEN now() ELSE delivered_at END
 WHERE id = $1
)sql";

// The order's side of a step; only these columns change, and no order history is written.
inline const std::string kOrderPickedUp = R"sql(
UPDATE orders SET status = 'out_for_delivery' WHERE id = $1 AND status IN ('ready_for_delivery', 'ready')
)sql";
inline const std::string kOrderDelivered =
    "UPDATE orders SET status = 'completed', closed_at = now() WHERE id = $1";
inline const std::string kOrderCancelled =
    "UPDATE orders SET status = 'cancelled', cancelled_at = now() WHERE id = $1";

}  // namespace mirevo::delivery::sql
