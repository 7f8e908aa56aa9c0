// The purchasing area's statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::purchasing::sql {

// --- suppliers ---

// A supplier's columns with the members derived from its orders and its ledger, over a source `s`
// (a page of suppliers, or one) that the caller appends.
inline const std::string kSupplierColumns = R"sql(
SELECT s.id::text AS id, s.name, s.category, s.contact_name, s.email, s.phone, s.address, s.lead_days,
       s.rating::text AS rating, s.is_active, s.notes,
       COALESCE((SELECT sum(e.amount) FROM supplier_ledger_entries e WHERE e.supplier_id = s.id)::text,
                '0') AS outstanding,
       COALESCE((SELECT sum(i.line_total)
                   FROM purchase_orders o JOIN purchase_order_items i ON i.po_id = o.id
                  WHERE o.supplier_id = s.id AND o.status IN ('partially_received', 'fully_received'))::text,
                '0') AS total_purchases,
       (SELECT to_char(max(o.order_date), 'YYYY-MM-DD') FROM purchase_orders o
         WHERE o.supplier_id = s.id) AS last_purchase_at,
       (SELECT count(*) FROM purchase_orders o
         WHERE o.supplier_id = s.id AND o.status IN ('draft', 'sent', 'partially_received')) AS open_pos
)sql";

inline const std::string kCountSuppliers = "SELECT count(*) FROM suppliers s";
inline const std::string kSupplierBranch = db::Sql("s.branch_id = {branch}");

// name $1, category $2, contact $3, e-mail $4, phone $5, address $6, lead days $7, rating $8 (text, which
// the column reads to one decimal), active $9, notes $10.
inline const std::string kInsertSupplier = db::Sql(R"sql(
INSERT INTO suppliers (branch_id, name, category, contact_name, email, phone, address, lead_days, rating,
                       is_active, notes)
VALUES ({branch}, $1, $2, $3, $4, $5, $6, $7, $8::numeric, $9, $10)
RETURNING id::text
)sql");
// The same ten columns of supplier $11.
inline const std::string kReplaceSupplier = R"sql(
UPDATE suppliers
   SET name = $1, category = $2, contact_name = $3, email = $4, phone = $5, address = $6, lead_days = $7,
       rating = $8::numeric, is_active = $9, notes = $10, updated_at = now()
 WHERE id = $11
)sql";

// --- purchase orders ---

inline const std::string kSelectPO = R"sql(
SELECT p.id::text AS id, p.po_number, p.supplier_id::text AS supplier_id, s.name AS supplier_name,
       p.location_id::text AS location_id, l.name AS location_name, p.status,
       to_char(p.order_date, 'YYYY-MM-DD') AS order_date, to_char(p.expected_date, 'YYYY-MM-DD') AS expected_date,
       p.payment_terms, p.notes, p.subtotal::text AS subtotal, p.tax_total::text AS tax_total,
       p.total::text AS total
  FROM purchase_orders p
  LEFT JOIN suppliers s ON s.id = p.supplier_id
  LEFT JOIN inventory_locations l ON l.id = p.location_id
)sql";
inline const std::string kCountPOs = "SELECT count(*) FROM purchase_orders p";
inline const std::string kPOBranch = db::Sql("p.branch_id = {branch}");

// Lines of order $1 by their id, which is not the order of entry.
inline const std::string kPOItems = R"sql(
SELECT i.id::text AS id, i.ingredient_id::text AS ingredient_id, g.name AS ingredient_name,
       i.quantity::text AS quantity, i.unit, i.unit_cost::text AS unit_cost, i.tax_pct::text AS tax_pct,
       i.received_qty::text AS received_qty, i.line_total::text AS line_total
  FROM purchase_order_items i
  LEFT JOIN ingredients g ON g.id = i.ingredient_id
 WHERE i.po_id = $1
 ORDER BY i.id
)sql";

inline const std::string kNextPONumber = "SELECT nextval('seq_po')";
// number $1, supplier $2, location $3, order date $4, expected date $5, terms $6, notes $7, author $8.
inline const std::string kInsertPO = db::Sql(R"sql(
INSERT INTO purchase_orders (branch_id, po_number, supplier_id, location_id, status, order_date,
                             expected_date, payment_terms, notes, created_by)
VALUES ({branch}, $1, $2, $3, 'draft', $4::date, $5::date, $6, $7, $8)
RETURNING id::text
)sql");
// order $1, ingredient $2, quantity $3, unit $4, cost $5, tax % $6, line total $7.
inline const std::string kInsertPOItem = R"sql(
INSERT INTO purchase_order_items (po_id, ingredient_id, quantity, unit, unit_cost, tax_pct, line_total)
VALUES ($1, $2, $3::numeric, $4, $5::numeric, $6::numeric, $7::numeric)
)sql";
inline const std::string kSetPOTotals = R"sql(
UPDATE purchase_orders SET subtotal = $2::numeric, tax_total = $3::numeric, total = $4::numeric WHERE id = $1
)sql";

inline const std::string kSendPO = R"sql(
UPDATE purchase_orders SET status = 'sent', version = version + 1, updated_at = now()
 WHERE id = $1 AND status = 'draft'
)sql";

// --- receiving ---

// Taken before anything else, so that receipts of one order run one after the other.
inline const std::string kLockPO = R"sql(
SELECT status, location_id::text AS location_id FROM purchase_orders WHERE id = $1 FOR UPDATE
)sql";
inline const std::string kPOItemIngredients =
    "SELECT id::text, ingredient_id::text FROM purchase_order_items WHERE po_id = $1";
// Line $1 of order $2, for an id written otherwise than the database writes it (or not an id at all).
inline const std::string kPOItemOf =
    "SELECT id::text, ingredient_id::text FROM purchase_order_items WHERE id = $1 AND po_id = $2";

inline const std::string kNextReceiptNumber = "SELECT nextval('seq_receipt')";
// order $1, number $2, notes $3, author $4.
inline const std::string kInsertReceipt = db::Sql(R"sql(
INSERT INTO purchase_receipts (branch_id, po_id, receipt_no, notes, created_by)
VALUES ({branch}, $1, $2, $3, $4)
RETURNING id::text
)sql");

// Adds the quantities ($2) to the order lines ($1); a line named twice gets both.
inline const std::string kAddReceived = R"sql(
UPDATE purchase_order_items i
   SET received_qty = i.received_qty + x.quantity
  FROM (SELECT u.id, sum(u.quantity) AS quantity
          FROM unnest($1::uuid[], $2::numeric[]) AS u(id, quantity)
         GROUP BY u.id) x
 WHERE i.id = x.id
)sql";
// The lines of receipt $1 from a JSON array; an expiry of "" is refused by the date type.
inline const std::string kInsertReceiptLines = R"sql(
INSERT INTO purchase_receipt_items (receipt_id, po_item_id, ingredient_id, quantity, unit_cost, batch_no,
                                    expires_at, variance, variance_reason)
SELECT $1, x.po_item_id, x.ingredient_id, x.quantity, x.unit_cost, NULLIF(x.batch_no, ''), x.expires_at, 0,
       NULLIF(x.variance_reason, '')
  FROM jsonb_to_recordset($2::jsonb) AS x(po_item_id uuid, ingredient_id uuid, quantity numeric,
                                          unit_cost numeric, batch_no text, expires_at date,
                                          variance_reason text)
)sql";

inline const std::string kSetReceivedStatus = R"sql(
UPDATE purchase_orders p
   SET status = CASE WHEN EXISTS (SELECT 1 FROM purchase_order_items i
                                   WHERE i.po_id = p.id AND i.received_qty < i.quantity)
                     THEN 'partially_received' ELSE 'fully_received' END,
       version = version + 1, updated_at = now()
 WHERE p.id = $1
RETURNING status
)sql";

}  // namespace mirevo::purchasing::sql
