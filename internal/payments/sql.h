// The payments' and corrections' statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::payments::sql {

// --- capture and refund ---

inline const std::string kLockOrder =
    "SELECT total, paid_amount, status FROM orders WHERE id = $1 FOR UPDATE";

inline const std::string kOrderState = "SELECT total, paid_amount FROM orders WHERE id = $1";

// Order $1, key $2, method $3, amount $4, tip $5, change $6, reference $7, split group $8, payer $9,
// user $10.
inline const std::string kInsertPayment = db::Sql(R"sql(
INSERT INTO payments (branch_id, order_id, idempotency_key, method, amount, tip, change_due, status,
                      reference, split_group, payer_label, received_by)
VALUES ({branch}, $1, $2, $3, $4::numeric, $5::numeric, $6::numeric, 'completed', $7, $8::uuid, $9, $10)
RETURNING id::text
)sql");

// A payment that settles the order completes and closes it.
inline const std::string kPayOrder = R"sql(
UPDATE orders
   SET paid_amount = $2::numeric,
       status = CASE WHEN $3 THEN 'completed' ELSE status END,
       closed_at = CASE WHEN $3 THEN now() ELSE closed_at END,
       updated_at = now()
 WHERE id = $1
)sql";

// An order with nothing left to pay (reopened and left at what it had paid), completed by a capture of
// nothing as its last payment left it; one closed before keeps the time it was closed.
inline const std::string kCloseOrder = R"sql(
UPDATE orders SET status = 'completed', closed_at = COALESCE(closed_at, now()), updated_at = now()
 WHERE id = $1
RETURNING id
)sql";

// The payment of this order with what its earlier refunds gave back, and the most the order ever had
// paid: its payments and refunds summed in the order they were taken (a refund first at the same
// instant, which never overstates it). The order's refunds are read once for both.
inline const std::string kRefundablePayment = R"sql(
WITH moves AS (
  SELECT created_at AS at, 1 AS kind, amount, NULL::uuid AS refund_of FROM payments WHERE order_id = $2
  UNION ALL
  SELECT created_at, 0, -amount, payment_id FROM refunds WHERE order_id = $2)
SELECT p.amount, COALESCE((SELECT -sum(m.amount) FROM moves m WHERE m.refund_of = p.id), 0) AS refunded,
       (SELECT COALESCE(max(r.paid), 0)
          FROM (SELECT sum(amount) OVER (ORDER BY at, kind ROWS UNBOUNDED PRECEDING) AS paid FROM moves) r)
         AS peak_paid
  FROM payments p
 WHERE p.id = $1 AND p.order_id = $2
)sql";

inline const std::string kInsertRefund = db::Sql(R"sql(
INSERT INTO refunds (branch_id, payment_id, order_id, amount, reason, status, created_by)
VALUES ({branch}, $1, $2, $3::numeric, $4, 'completed', $5)
)sql");

// $3: a settled bill given back in full becomes refunded.
inline const std::string kRefundOrder = R"sql(
UPDATE orders
   SET paid_amount = $2::numeric,
       status = CASE WHEN $3 THEN 'refunded' ELSE status END,
       updated_at = now()
 WHERE id = $1
)sql";

inline const std::string kSetPaymentStatus = "UPDATE payments SET status = $2 WHERE id = $1";

// --- the ledger ---

inline const std::string kReadDay = "SELECT to_char($1::date, 'YYYY-MM-DD')";

// The day is [$1, $2) as epoch seconds of the server's local midnights.
inline const std::string kLedger = R"sql(
SELECT method, received_by::text AS received_by, count(*) AS count, sum(amount) AS amount
  FROM payments
 WHERE created_at >= to_timestamp($1::bigint) AND created_at < to_timestamp($2::bigint)
 GROUP BY method, received_by
 ORDER BY method
)sql";

// --- corrections ---

// The line's state and whether it was voided once before (its stock already settled then).
inline const std::string kLineForVoid = R"sql(
SELECT status, fired_at IS NOT NULL AS fired,
       EXISTS (SELECT 1 FROM order_events e
                WHERE e.order_id = i.order_id AND e.event = 'item_voided'
                  AND e.payload->>'item_id' = i.id::text) AS voided_before
  FROM order_items i
 WHERE i.id = $1 AND i.order_id = $2
 FOR UPDATE
)sql";

inline const std::string kVoidLine = R"sql(
UPDATE order_items SET status = 'voided', void_reason = NULLIF($2, ''), updated_at = now() WHERE id = $1
)sql";

inline const std::string kCompLine = R"sql(
UPDATE order_items SET is_comp = true, status = 'comped', updated_at = now()
 WHERE id = $1 AND order_id = $2
RETURNING id
)sql";

inline const std::string kLineValue =
    "SELECT unit_price, quantity FROM order_items WHERE id = $1 AND order_id = $2 FOR UPDATE";

inline const std::string kLineDiscount =
    "UPDATE order_items SET discount = $2::numeric, updated_at = now() WHERE id = $1";

inline const std::string kOrderDiscount =
    "UPDATE orders SET discount_total = $2::numeric, updated_at = now() WHERE id = $1";

}  // namespace mirevo::payments::sql
