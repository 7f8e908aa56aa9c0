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
inline const std::string kSupplierByID = kSupplierColumns + " FROM suppliers s WHERE s.id = $1";
// A page of suppliers is chosen first (kSupplierRows, filtered and paged), and the derived members are
// computed for its rows only.
inline const std::string kSupplierRows = "SELECT * FROM suppliers s";
inline const std::string kSupplierOrder = "s.name";
inline std::string SupplierPage(const std::string& rows) {
  return kSupplierColumns + " FROM (" + rows + ") s ORDER BY s.name";
}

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
inline const std::string kPOByID = kSelectPO + " WHERE p.id = $1";
// The id breaks ties, so that pages neither repeat nor skip orders created in one instant.
inline const std::string kPOOrder = "p.created_at DESC, p.id DESC";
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

inline const std::string kPOSupplier = "SELECT supplier_id::text FROM purchase_orders WHERE id = $1";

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

// --- supplier invoices ---

inline const std::string kSelectInvoice = R"sql(
SELECT v.id::text AS id, v.internal_no, v.supplier_inv_no, v.supplier_id::text AS supplier_id,
       s.name AS supplier_name, v.po_id::text AS po_id, p.po_number, v.receipt_id::text AS receipt_id, v.kind,
       v.status, v.issue_date::text AS issue_date, v.due_date::text AS due_date, v.subtotal::text AS subtotal,
       v.tax_total::text AS tax_total, v.charges::text AS charges, v.total::text AS total,
       v.paid_amount::text AS paid_amount, v.match_status, v.notes
  FROM supplier_invoices v
  LEFT JOIN suppliers s ON s.id = v.supplier_id
  LEFT JOIN purchase_orders p ON p.id = v.po_id
)sql";
inline const std::string kInvoiceByID = kSelectInvoice + " WHERE v.id = $1";
inline const std::string kCountInvoices = "SELECT count(*) FROM supplier_invoices v";
inline const std::string kInvoiceBranch = db::Sql("v.branch_id = {branch}");

// Lines of invoice $1 by their id, which is not the order of entry.
inline const std::string kInvoiceLines = R"sql(
SELECT id::text AS id, ingredient_id::text AS ingredient_id, description, quantity::text AS quantity,
       unit_price::text AS unit_price, discount::text AS discount, tax_pct::text AS tax_pct,
       line_total::text AS line_total
  FROM supplier_invoice_lines
 WHERE invoice_id = $1
 ORDER BY id
)sql";

inline const std::string kNextInvoiceNumber = "SELECT nextval('seq_invoice')";
// number $1, supplier's number $2, supplier $3, order $4, receipt $5, kind $6, issue date $7, due date $8,
// subtotal $9, tax $10, charges $11 (text, as received), total $12, notes $13, author $14.
inline const std::string kInsertInvoice = db::Sql(R"sql(
INSERT INTO supplier_invoices (branch_id, internal_no, supplier_inv_no, supplier_id, po_id, receipt_id, kind,
                               status, issue_date, due_date, subtotal, tax_total, charges, total, notes,
                               created_by)
VALUES ({branch}, $1, $2, $3, $4, $5, $6, 'draft', $7::date, $8::date, $9::numeric, $10::numeric,
        $11::numeric, $12::numeric, $13, $14)
RETURNING id::text
)sql");
// The lines of invoice $1 from a JSON array.
inline const std::string kInsertInvoiceLines = R"sql(
INSERT INTO supplier_invoice_lines (invoice_id, ingredient_id, description, quantity, unit_price, discount,
                                    tax_pct, line_total)
SELECT $1, x.ingredient_id, x.description, x.quantity, x.unit_price, x.discount, x.tax_pct, x.line_total
  FROM jsonb_to_recordset($2::jsonb) AS x(ingredient_id uuid, description text, quantity numeric,
                                          unit_price numeric, discount numeric, tax_pct numeric,
                                          line_total numeric)
)sql";

inline const std::string kInvoiceSupplier = "SELECT supplier_id::text FROM supplier_invoices WHERE id = $1";

// Taken before the status is read, so that posts, amendments and allocations of one invoice queue.
inline const std::string kLockInvoice = R"sql(
SELECT status, supplier_id::text AS supplier_id, total::text AS total, COALESCE(po_id::text, '') AS po_id
  FROM supplier_invoices WHERE id = $1 FOR UPDATE
)sql";

// The three-way match of invoice $1 against order $2 at tolerance $3 (a fraction), decided in NUMERIC:
// the base is what was received at the order's costs when above 0, else the order's total with tax;
// the invoice matches when its distance from the base is at most tolerance × base.
inline const std::string kThreeWayMatch = R"sql(
SELECT v.total::text AS invoice_total, p.total::text AS po_total, r.received::text AS received_total,
       (CASE WHEN b.base > 0 THEN (v.total - b.base) / b.base ELSE 0 END)::text AS diff_pct,
       (b.base <= 0 OR abs(v.total - b.base) <= $3::numeric * b.base) AS matched
  FROM supplier_invoices v
  JOIN purchase_orders p ON p.id = $2
 CROSS JOIN LATERAL (SELECT COALESCE(sum(i.received_qty * i.unit_cost), 0) AS received
                       FROM purchase_order_items i WHERE i.po_id = p.id) r
 CROSS JOIN LATERAL (SELECT CASE WHEN r.received > 0 THEN r.received ELSE p.total END AS base) b
 WHERE v.id = $1
)sql";
inline const std::string kSetMatch = R"sql(
UPDATE supplier_invoices SET match_status = $2, match_details = $3::jsonb WHERE id = $1
)sql";
inline const std::string kSetPosted = R"sql(
UPDATE supplier_invoices
   SET status = 'posted', posted_by = $2, posted_at = now(), version = version + 1, updated_at = now()
 WHERE id = $1
)sql";

// supplier $1, kind $2, amount $3 (text), reference type $4, reference $5, note $6, author $7.
inline const std::string kInsertLedger = db::Sql(R"sql(
INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount, reference_type, reference_id, note,
                                     created_by)
VALUES ({branch}, $1, $2, $3::numeric, $4, $5, $6, $7)
)sql");

// invoice $1, kind $2, before $3, after $4, delta $5, reason $6, author $7.
inline const std::string kInsertAmendment = R"sql(
INSERT INTO supplier_invoice_amendments (invoice_id, kind, before, after, amount_delta, reason, created_by)
VALUES ($1, $2, $3::jsonb, $4::jsonb, $5::numeric, $6, $7)
)sql";
// What invoice $1 still owes after its payments and its credit notes so far.
inline const std::string kOpenAfterCredits = R"sql(
SELECT (v.total - v.paid_amount
        + COALESCE((SELECT sum(a.amount_delta) FROM supplier_invoice_amendments a
                     WHERE a.invoice_id = v.id AND a.kind = 'credit_note'), 0))::text
  FROM supplier_invoices v
 WHERE v.id = $1
)sql";
inline const std::string kSetCreditAdjusted = R"sql(
UPDATE supplier_invoices SET status = 'credit_adjusted', version = version + 1, updated_at = now() WHERE id = $1
)sql";

// --- supplier payments ---

// The invoices ($1, ids) that a payment allocates to, locked in id order whatever order the request
// names them in, so that two payments over the same invoices never wait on each other in a cycle.
inline const std::string kLockAllocated = R"sql(
SELECT id::text AS id, supplier_id::text AS supplier_id, status, total::text AS total,
       paid_amount::text AS paid_amount
  FROM supplier_invoices
 WHERE id = ANY($1::uuid[])
 ORDER BY id
   FOR UPDATE
)sql";

// supplier $1, key $2, method $3, amount $4, unapplied $5, reference $6, author $7.
inline const std::string kInsertPayment = db::Sql(R"sql(
INSERT INTO supplier_payments (branch_id, supplier_id, idempotency_key, method, amount, unapplied, reference,
                               paid_at, status, created_by)
VALUES ({branch}, $1, $2, $3, $4::numeric, $5::numeric, $6, now(), 'posted', $7)
RETURNING id::text
)sql");
// One allocation of payment $1 to invoice $2 for amount $3 by $4, with what it does to the invoice and
// its ledger row (supplier $5) in one statement.
inline const std::string kAllocate = db::Sql(R"sql(
WITH a AS (
  INSERT INTO supplier_payment_allocations (payment_id, invoice_id, amount, created_by)
  VALUES ($1, $2, $3::numeric, $4)
  RETURNING invoice_id, amount
), paid AS (
  UPDATE supplier_invoices v
     SET paid_amount = v.paid_amount + a.amount,
         status = CASE WHEN v.paid_amount + a.amount + 0.001 >= v.total THEN 'paid' ELSE 'partially_paid' END,
         version = v.version + 1
    FROM a
   WHERE v.id = a.invoice_id AND v.status IN ('posted', 'partially_paid')
)
INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount, reference_type, reference_id, note,
                                     created_by)
SELECT {branch}, $5, 'allocation', -a.amount, 'supplier_invoice', a.invoice_id, 'Payment allocation', $4
  FROM a
)sql");
inline const std::string kPaymentByKey = "SELECT id::text FROM supplier_payments WHERE idempotency_key = $1";

inline const std::string kSelectPayment = R"sql(
SELECT p.id::text AS id, p.supplier_id::text AS supplier_id, s.name AS supplier_name, p.method,
       p.amount::text AS amount, p.unapplied::text AS unapplied, p.reference, p.paid_at::text AS paid_at,
       p.status
  FROM supplier_payments p
  LEFT JOIN suppliers s ON s.id = p.supplier_id
)sql";
inline const std::string kPaymentByID = kSelectPayment + " WHERE p.id = $1";
inline const std::string kCountPayments = "SELECT count(*) FROM supplier_payments p";
inline const std::string kPaymentBranch = db::Sql("p.branch_id = {branch}");
inline const std::string kPaymentAllocations = R"sql(
SELECT id::text AS id, payment_id::text AS payment_id, invoice_id::text AS invoice_id, amount::text AS amount
  FROM supplier_payment_allocations
 WHERE payment_id = $1
 ORDER BY created_at, id
)sql";

// --- purchase returns, the statement and aging ---

// supplier $1, invoice $2, total $3, reason $4, author $5.
inline const std::string kInsertReturn = db::Sql(R"sql(
INSERT INTO purchase_returns (branch_id, supplier_id, invoice_id, status, total, reason, created_by)
VALUES ({branch}, $1, $2, 'approved', $3::numeric, $4, $5)
RETURNING id::text
)sql");
inline const std::string kCountReturns = "SELECT count(*) FROM purchase_returns";
inline const std::string kReturnPage = R"sql(
SELECT r.id::text AS id, r.supplier_id::text AS supplier_id, s.name AS supplier_name,
       r.invoice_id::text AS invoice_id, r.status, r.total::text AS total, r.reason,
       r.created_at::text AS created_at
  FROM purchase_returns r
  LEFT JOIN suppliers s ON s.id = r.supplier_id
 ORDER BY r.created_at DESC, r.id DESC
 LIMIT $1 OFFSET $2
)sql";

// What supplier $1 owed before the start of day $2 (midnight in the session's time zone).
inline const std::string kOpeningBalance = R"sql(
SELECT COALESCE(sum(amount), 0)::text FROM supplier_ledger_entries WHERE supplier_id = $1 AND created_at < $2::date
)sql";
// Supplier $1's rows of the whole days $2 to $3, in ledger order.
inline const std::string kStatementRows = R"sql(
SELECT e.created_at::text AS date, e.kind, COALESCE(e.reference_type, '') AS reference,
       e.amount::text AS amount, u.display_name AS created_by
  FROM supplier_ledger_entries e
  LEFT JOIN users u ON u.id = e.created_by
 WHERE e.supplier_id = $1 AND e.created_at >= $2::date AND e.created_at < $3::date + 1
 ORDER BY e.id
)sql";

// Open amounts of posted, partly paid and overdue invoices by days past due against today; an invoice
// without a due date counts in the total alone. $1 is one supplier, or NULL for all.
inline const std::string kAging = R"sql(
SELECT v.supplier_id::text AS supplier_id, s.name AS supplier_name,
       COALESCE(sum(v.open) FILTER (WHERE v.due_date >= CURRENT_DATE), 0)::text AS current,
       COALESCE(sum(v.open) FILTER (WHERE v.due_date BETWEEN CURRENT_DATE - 30 AND CURRENT_DATE - 1), 0)::text
           AS days_1_30,
       COALESCE(sum(v.open) FILTER (WHERE v.due_date BETWEEN CURRENT_DATE - 60 AND CURRENT_DATE - 31), 0)::text
           AS days_31_60,
       COALESCE(sum(v.open) FILTER (WHERE v.due_date BETWEEN CURRENT_DATE - 90 AND CURRENT_DATE - 61), 0)::text
           AS days_61_90,
       COALESCE(sum(v.open) FILTER (WHERE v.due_date <= CURRENT_DATE - 91), 0)::text AS days_90_plus,
       sum(v.open)::text AS total
  FROM (SELECT supplier_id, due_date, total - paid_amount AS open
          FROM supplier_invoices
         WHERE status IN ('posted', 'partially_paid', 'overdue') AND total > paid_amount
           AND ($1::uuid IS NULL OR supplier_id = $1::uuid)) v
  LEFT JOIN suppliers s ON s.id = v.supplier_id
 GROUP BY v.supplier_id, s.name
 ORDER BY s.name, v.supplier_id
)sql";

}  // namespace mirevo::purchasing::sql
