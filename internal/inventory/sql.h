// The stock ledger's statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::inventory::sql {

// --- balances and movements ---

// Adds $3 (signed) to the balance of ingredient $1 at location $2, creating the row when there is none.
// The stored answer of a key this user completed for this endpoint; no row while it is not.
inline const std::string kCompletedKey = R"sql(
SELECT response::text FROM idempotency_keys
 WHERE key = $1 AND endpoint = $2 AND user_id = $3 AND status = 'completed'
)sql";

inline const std::string kAddToBalance = R"sql(
INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, $3::numeric)
ON CONFLICT (ingredient_id, location_id) DO UPDATE SET on_hand = inventory_balances.on_hand + $3::numeric
)sql";
// The same, also touching updated_at of an existing row.
inline const std::string kAddToBalanceTouch = R"sql(
INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, $3::numeric)
ON CONFLICT (ingredient_id, location_id) DO UPDATE
   SET on_hand = inventory_balances.on_hand + $3::numeric, updated_at = now()
)sql";

// One movement row: ingredient $1, location $2, batch $3, kind $4, quantity $5, unit cost $6,
// reference type $7 and id $8, the row it reverses $9, reason $10, author $11.
inline const std::string kInsertMovement = db::Sql(R"sql(
INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, unit_cost,
                             reference_type, reference_id, reverses_id, reason, created_by)
VALUES ({branch}, $1, $2, $3, $4, $5::numeric, $6::numeric, $7, $8, $9, $10, $11)
)sql");

// A new batch: ingredient $1, location $2, number $3, quantity $4, cost $5, expiry $6, source $7.
inline const std::string kInsertBatch = R"sql(
INSERT INTO inventory_batches (ingredient_id, location_id, batch_no, quantity, unit_cost, received_at,
                               expires_at, source_type)
VALUES ($1, $2, $3, $4::numeric, $5::numeric, now(), $6::date, $7)
RETURNING id::text
)sql";

inline const std::string kLockIngredients = R"sql(
SELECT id FROM ingredients WHERE id = ANY($1::uuid[]) ORDER BY id FOR NO KEY UPDATE
)sql";

// --- issuing ---

// Locking the issue rows first makes a second reversal of the same rows wait for the first, and the
// next statement, which starts after the wait, then sees the first one's returns.
inline const std::string kLockIssueRows = R"sql(
SELECT id FROM stock_movements
 WHERE kind = 'issue' AND reference_type = 'order_item' AND reference_id = $1
 ORDER BY id DESC
   FOR UPDATE
)sql";

// Issue rows of reference $1 that no 'return' row of type $2 reverses yet, newest first.
inline const std::string kUnreturnedIssues = R"sql(
SELECT m.id, m.ingredient_id::text AS ingredient_id, m.location_id::text AS location_id,
       m.batch_id::text AS batch_id, (-m.quantity)::text AS quantity, m.unit_cost::text AS unit_cost
  FROM stock_movements m
 WHERE m.kind = 'issue' AND m.reference_type = 'order_item' AND m.reference_id = $1
   AND NOT EXISTS (SELECT 1 FROM stock_movements r
                    WHERE r.reference_type = $2 AND r.reference_id = $1 AND r.kind = 'return'
                      AND r.reverses_id = m.id)
 ORDER BY m.id DESC
)sql";

inline const std::string kLockBatchUsable = R"sql(
SELECT (NOT is_blocked AND (expires_at IS NULL OR expires_at >= CURRENT_DATE)) AS usable
  FROM inventory_batches
 WHERE id = $1
   FOR UPDATE
)sql";

inline const std::string kAddToBatch =
    "UPDATE inventory_batches SET quantity = quantity + $2::numeric WHERE id = $1";

inline const std::string kSomeBalanceLocation =
    "SELECT location_id::text FROM inventory_balances WHERE ingredient_id = $1 LIMIT 1";
inline const std::string kSomeLocation = "SELECT id::text FROM inventory_locations LIMIT 1";

// Usable batches of ingredient $1, locked in first-expiry order, so two issues of one ingredient queue
// on the same first row; a waiting issue sees the quantities its predecessor left. Optionally at
// location $2 only (kUsableBatchesAt).
inline const std::string kUsableBatches = R"sql(
SELECT id::text AS id, location_id::text AS location_id, quantity::text AS quantity,
       unit_cost::text AS unit_cost
  FROM inventory_batches
 WHERE ingredient_id = $1 AND quantity > 0 AND NOT is_blocked
   AND (expires_at IS NULL OR expires_at >= CURRENT_DATE)
 ORDER BY expires_at ASC NULLS LAST, received_at ASC, id ASC
   FOR UPDATE
)sql";
inline const std::string kUsableBatchesAt = R"sql(
SELECT id::text AS id, location_id::text AS location_id, quantity::text AS quantity,
       unit_cost::text AS unit_cost
  FROM inventory_batches
 WHERE ingredient_id = $1 AND quantity > 0 AND NOT is_blocked
   AND (expires_at IS NULL OR expires_at >= CURRENT_DATE) AND location_id = $2
 ORDER BY expires_at ASC NULLS LAST, received_at ASC, id ASC
   FOR UPDATE
)sql";

inline const std::string kTakeFromBatch = R"sql(
UPDATE inventory_batches SET quantity = quantity - $2::numeric WHERE id = $1 AND quantity >= $2::numeric
)sql";

inline const std::string kSetAverageCost =
    "UPDATE ingredients SET avg_cost = $2::numeric, updated_at = now() WHERE id = $1";
inline const std::string kAverageCost = "SELECT avg_cost::text FROM ingredients WHERE id = $1";

// Where a receipt's ingredients stand: the average and the stock on hand over all locations.
inline const std::string kReceiptStanding = R"sql(
SELECT i.id::text AS id, i.avg_cost::text AS avg_cost,
       COALESCE((SELECT sum(b.on_hand) FROM inventory_balances b WHERE b.ingredient_id = i.id), 0)::text AS on_hand
  FROM ingredients i
 WHERE i.id = ANY($1::uuid[])
)sql";

// A received line's batch and its 'receipt' movement: ingredient $1, location $2, number $3, quantity $4,
// cost $5, expiry $6, author $7.
inline const std::string kReceiptBatchAndMovement = db::Sql(R"sql(
WITH batch AS (
  INSERT INTO inventory_batches (ingredient_id, location_id, batch_no, quantity, unit_cost, received_at,
                                 expires_at, source_type)
  VALUES ($1, $2, $3, $4::numeric, $5::numeric, now(), $6::date, 'purchase_receipt')
  RETURNING id
)
INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, unit_cost,
                             reference_type, reference_id, reverses_id, reason, created_by)
SELECT {branch}, $1, $2, batch.id, 'receipt', $4::numeric, $5::numeric, 'inventory_receive', NULL, NULL,
       'received stock', $7
  FROM batch
)sql");

// Every batch the lines' recipes may draw on, locked in one fixed order before any is lowered: the stock
// is then taken line by line, and two fires whose lines come in different orders would otherwise each
// hold a batch the other waits for.
inline const std::string kLockStockForProducts = R"sql(
SELECT b.id FROM inventory_batches b
 WHERE b.ingredient_id IN (SELECT ri.ingredient_id FROM recipe_items ri JOIN recipes r ON r.id = ri.recipe_id
                            WHERE r.product_id = ANY($1::uuid[]) AND r.is_current)
 ORDER BY b.id
   FOR UPDATE OF b
)sql";

// The current recipes of every product of a fire, in one read.
inline const std::string kCurrentRecipeLines = R"sql(
SELECT r.product_id::text AS product_id, ri.ingredient_id::text AS ingredient_id,
       ri.quantity::text AS quantity, ri.unit, ri.yield_pct::text AS yield_pct
  FROM recipe_items ri JOIN recipes r ON r.id = ri.recipe_id
 WHERE r.product_id = ANY($1::uuid[]) AND r.is_current
)sql";

inline const std::string kItemConsumed = R"sql(
SELECT EXISTS (SELECT 1 FROM stock_movements
                WHERE kind = 'issue' AND reference_type = 'order_item' AND reference_id = $1)
)sql";

// What an order item consumed and still holds; a row that rounded to nothing consumed nothing, and one
// already given back is no waste.
inline const std::string kItemIssues = R"sql(
SELECT ingredient_id::text AS ingredient_id, location_id::text AS location_id, (-quantity)::text AS quantity,
       unit_cost::text AS unit_cost
  FROM stock_movements m
 WHERE kind = 'issue' AND reference_type = 'order_item' AND reference_id = $1 AND quantity < 0
   AND NOT EXISTS (SELECT 1 FROM stock_movements r WHERE r.kind = 'return' AND r.reverses_id = m.id)
)sql";

// A waste log: ingredient $1, location $2, quantity $3, cost $4, reason $5, stage $6, note $7, author $8.
inline const std::string kInsertWasteLog = db::Sql(R"sql(
INSERT INTO waste_logs (branch_id, ingredient_id, location_id, quantity, unit_cost, reason, stage, note,
                        status, created_by)
VALUES ({branch}, $1, $2, $3::numeric, $4::numeric, $5, $6, $7, 'posted', $8)
)sql");

// --- counts ---

inline const std::string kInsertCount = db::Sql(R"sql(
INSERT INTO stock_counts (branch_id, location_id, status, note, created_by, posted_by, posted_at)
VALUES ({branch}, $1, 'posted', $2, $3, $3, now())
RETURNING id::text
)sql");

// Batches before the balance, in the order every issue locks them, so a count and a firing that meet on
// one ingredient queue instead of deadlocking.
inline const std::string kLockBatchesAt = R"sql(
SELECT id FROM inventory_batches
 WHERE ingredient_id = $1 AND location_id = $2 AND quantity > 0 AND NOT is_blocked
   AND (expires_at IS NULL OR expires_at >= CURRENT_DATE)
 ORDER BY expires_at ASC NULLS LAST, received_at ASC, id ASC
   FOR UPDATE
)sql";
inline const std::string kLockBalance = R"sql(
SELECT on_hand::text FROM inventory_balances WHERE ingredient_id = $1 AND location_id = $2 FOR UPDATE
)sql";
// The variance booked is the one recorded, at the column's scale.
inline const std::string kInsertCountItem = R"sql(
INSERT INTO stock_count_items (count_id, ingredient_id, expected_qty, counted_qty, variance, reason)
VALUES ($1, $2, $3::numeric, $4::numeric, $4::numeric - $3::numeric, $5)
RETURNING variance::text
)sql";

// --- transfers ---

inline const std::string kSelectTransfer = R"sql(
SELECT t.id::text AS id, t.transfer_no, t.from_location::text AS from_location,
       t.to_location::text AS to_location, lf.name AS from_location_name, lt.name AS to_location_name,
       t.status, t.transfer_date::text AS transfer_date, t.expected_date::text AS expected_date, t.notes,
       COALESCE((SELECT sum(ti.quantity * i.avg_cost) FROM stock_transfer_items ti
                   JOIN ingredients i ON i.id = ti.ingredient_id
                  WHERE ti.transfer_id = t.id), 0)::text AS value
  FROM stock_transfers t
  LEFT JOIN inventory_locations lf ON lf.id = t.from_location
  LEFT JOIN inventory_locations lt ON lt.id = t.to_location
)sql";
inline const std::string kTransferByID = kSelectTransfer + " WHERE t.id = $1";
inline const std::string kTransferBranch = db::Sql("t.branch_id = {branch}");
inline const std::string kCountTransfers = "SELECT count(*) FROM stock_transfers t";

inline const std::string kTransferItems = R"sql(
SELECT ingredient_id::text AS ingredient_id, quantity::text AS quantity
  FROM stock_transfer_items
 WHERE transfer_id = $1
)sql";

inline const std::string kLockTransfer = R"sql(
SELECT status, from_location::text AS from_location, to_location::text AS to_location
  FROM stock_transfers
 WHERE id = $1
   FOR UPDATE
)sql";

inline const std::string kNextTransferNumber = "SELECT nextval('seq_transfer')";
inline const std::string kInsertTransfer = db::Sql(R"sql(
INSERT INTO stock_transfers (branch_id, transfer_no, from_location, to_location, status, transfer_date,
                             expected_date, notes, created_by)
VALUES ({branch}, $1, $2, $3, 'draft', CURRENT_DATE, $4::date, $5, $6)
RETURNING id::text
)sql");
inline const std::string kInsertTransferItem =
    "INSERT INTO stock_transfer_items (transfer_id, ingredient_id, quantity) VALUES ($1, $2, $3::numeric)";

inline const std::string kRaiseInTransit = R"sql(
UPDATE inventory_balances SET in_transit = in_transit + $3::numeric WHERE ingredient_id = $1 AND location_id = $2
)sql";
// A transfer sent while its source held no balance row raised nothing there, so this lowers at most
// what is there rather than failing for good.
inline const std::string kReleaseInTransit = R"sql(
UPDATE inventory_balances SET in_transit = GREATEST(in_transit - $3::numeric, 0)
 WHERE ingredient_id = $1 AND location_id = $2
)sql";

inline const std::string kMarkTransferSent = R"sql(
UPDATE stock_transfers SET status = 'in_transit', sent_at = now(), updated_at = now(), version = version + 1
 WHERE id = $1
)sql";
inline const std::string kMarkTransferReceived = R"sql(
UPDATE stock_transfers
   SET status = 'completed', received_by = $2, received_at = now(), updated_at = now(), version = version + 1
 WHERE id = $1
)sql";
inline const std::string kMarkTransferCancelled = R"sql(
UPDATE stock_transfers SET status = 'cancelled', updated_at = now(), version = version + 1 WHERE id = $1
)sql";

// The pieces a send issued, each with its batch's number, expiry and cost; a piece booked without a
// batch arrives at the current average cost.
inline const std::string kSentPieces = R"sql(
SELECT m.ingredient_id::text AS ingredient_id, (-m.quantity)::text AS quantity, b.batch_no,
       b.expires_at::text AS expires_at, COALESCE(m.unit_cost, i.avg_cost)::text AS unit_cost
  FROM stock_movements m
  JOIN ingredients i ON i.id = m.ingredient_id
  LEFT JOIN inventory_batches b ON b.id = m.batch_id
 WHERE m.kind = 'issue' AND m.reference_type = 'order_item' AND m.reference_id = $1 AND m.quantity < 0
 ORDER BY m.id
)sql";

// --- views ---

inline const std::string kOverviewFrom = R"sql(
  FROM ingredients i
  LEFT JOIN inventory_balances b ON b.ingredient_id = i.id
  LEFT JOIN inventory_locations l ON l.id = b.location_id
  LEFT JOIN suppliers s ON s.id = i.supplier_id
)sql";
inline const std::string kCountOverview = "SELECT count(DISTINCT i.id)" + kOverviewFrom;
inline const std::string kOverviewColumns = R"sql(
SELECT i.id::text AS id, i.name, i.sku, i.category, i.unit, i.reorder_point::text AS reorder_point,
       i.avg_cost::text AS avg_cost, i.supplier_id::text AS supplier_id, s.name AS supplier_name, i.image_url,
       b.location_id::text AS location_id, l.name AS location_name,
       COALESCE(b.on_hand::text, '0') AS on_hand, COALESCE(b.reserved::text, '0') AS reserved,
       COALESCE(b.in_transit::text, '0') AS in_transit,
       (SELECT max(pr.received_at) FROM purchase_receipts pr
          JOIN purchase_receipt_items pri ON pri.receipt_id = pr.id
         WHERE pri.ingredient_id = i.id)::text AS last_received_at,
       (SELECT min(x.expires_at) FROM inventory_batches x
         WHERE x.ingredient_id = i.id AND x.quantity > 0)::text AS expiry
)sql";
// Name first; the ingredient and the location make the order total, so that pages neither repeat
// nor skip the rows of one name (an ingredient held at several locations).
inline const std::string kOverviewOrder = "i.name, i.id, b.location_id";
inline const std::string kIngredientBranch = db::Sql("i.branch_id = {branch}");
inline const std::string kExpiringSomewhere = R"sql(EXISTS (
SELECT 1 FROM inventory_batches x
 WHERE x.ingredient_id = i.id AND x.quantity > 0 AND x.expires_at >= CURRENT_DATE
   AND x.expires_at <= CURRENT_DATE + 7))sql";

// The tiles; the stock's value to four decimals.
inline const std::string kKPI = R"sql(
SELECT (SELECT count(*) FROM ingredients) AS total_ingredients,
       (SELECT count(*) FROM inventory_balances b JOIN ingredients i ON i.id = b.ingredient_id
         WHERE b.on_hand > 0 AND b.on_hand <= i.reorder_point) AS low_stock,
       (SELECT count(DISTINCT ingredient_id) FROM inventory_batches
         WHERE quantity > 0 AND expires_at >= CURRENT_DATE AND expires_at <= CURRENT_DATE + 7) AS expiring_soon,
       (SELECT count(*) FROM purchase_orders
         WHERE status IN ('sent', 'partially_received') AND expected_date >= CURRENT_DATE) AS pending_receipts,
       (SELECT round(COALESCE(sum(b.on_hand * i.avg_cost), 0), 4)::text FROM inventory_balances b
          JOIN ingredients i ON i.id = b.ingredient_id) AS inventory_value
)sql";

inline const std::string kLocations = R"sql(
SELECT l.id::text AS id, l.name, l.kind,
       (SELECT count(DISTINCT b.ingredient_id) FROM inventory_balances b WHERE b.location_id = l.id) AS items,
       (SELECT count(DISTINCT b.ingredient_id) FROM inventory_balances b JOIN ingredients i ON i.id = b.ingredient_id
         WHERE b.location_id = l.id AND b.on_hand > 0 AND b.on_hand <= i.reorder_point) AS low,
       (SELECT count(DISTINCT x.ingredient_id) FROM inventory_batches x
         WHERE x.location_id = l.id AND x.quantity > 0 AND x.expires_at >= CURRENT_DATE
           AND x.expires_at <= CURRENT_DATE + 7) AS expiring
  FROM inventory_locations l
 ORDER BY l.name
)sql";

inline const std::string kIngredientHead = R"sql(
SELECT i.id::text AS id, i.name, i.sku, i.category, i.unit, i.reorder_point::text AS reorder_point,
       i.avg_cost::text AS avg_cost, s.name AS supplier_name,
       COALESCE((SELECT sum(on_hand) FROM inventory_balances WHERE ingredient_id = i.id)::text, '0') AS on_hand,
       COALESCE((SELECT sum(reserved) FROM inventory_balances WHERE ingredient_id = i.id)::text, '0') AS reserved
  FROM ingredients i LEFT JOIN suppliers s ON s.id = i.supplier_id
 WHERE i.id = $1
)sql";

inline const std::string kIngredientBatches = R"sql(
SELECT x.id::text AS id, x.batch_no, l.name AS location_name, x.quantity::text AS quantity,
       x.unit_cost::text AS unit_cost, x.received_at::text AS received_at, x.expires_at::text AS expires_at,
       x.is_blocked
  FROM inventory_batches x LEFT JOIN inventory_locations l ON l.id = x.location_id
 WHERE x.ingredient_id = $1 AND x.quantity > 0
 ORDER BY x.expires_at ASC NULLS LAST
)sql";

inline const std::string kIngredientRecipes = R"sql(
SELECT DISTINCT p.name
  FROM recipe_items ri JOIN recipes r ON r.id = ri.recipe_id JOIN products p ON p.id = r.product_id
 WHERE ri.ingredient_id = $1
)sql";

inline const std::string kMovementBranch = db::Sql("m.branch_id = {branch}");
inline const std::string kSelectMovements = R"sql(
SELECT m.id, m.ingredient_id::text AS ingredient_id, i.name AS ingredient_name, l.name AS location_name,
       m.kind, m.quantity::text AS quantity, m.unit_cost::text AS unit_cost, m.reference_type, m.reason,
       m.note, u.display_name AS created_by, m.created_at::text AS created_at
  FROM stock_movements m
  LEFT JOIN ingredients i ON i.id = m.ingredient_id
  LEFT JOIN inventory_locations l ON l.id = m.location_id
  LEFT JOIN users u ON u.id = m.created_by
)sql";

inline const std::string kCountWaste =
    db::Sql("SELECT count(*) FROM waste_logs w WHERE w.branch_id = {branch}");
inline const std::string kSelectWaste = db::Sql(R"sql(
SELECT w.id::text AS id, i.name AS ingredient_name, l.name AS location_name, w.quantity::text AS quantity,
       w.unit_cost::text AS unit_cost, w.reason, w.stage, w.note, w.status, w.created_at::text AS created_at
  FROM waste_logs w
  LEFT JOIN ingredients i ON i.id = w.ingredient_id
  LEFT JOIN inventory_locations l ON l.id = w.location_id
 WHERE w.branch_id = {branch}
 ORDER BY w.created_at DESC
 LIMIT $1 OFFSET $2
)sql");

}  // namespace mirevo::inventory::sql
