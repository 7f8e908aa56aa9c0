// The stock ledger: the first-expiry-first-out issue, the average cost, receipts and the consumption
// of order items. Everything here runs on a transaction that its caller owns.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "internal/apierr/apierr.h"
#include "internal/audit/audit.h"
#include "internal/inventory/internal.h"
#include "internal/inventory/inventory.h"
#include "internal/settings/read.h"

namespace mirevo::inventory {

namespace detail {

double ParseNumber(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return 0;
  return v;
}

void RequireFinite(double value, const char* name) {
  if (!std::isfinite(value)) throw apierr::ErrValidation(std::string(name) + " must be a finite number");
}

void AddToBalance(db::Tx& tx, const std::string& ingredient_id, const std::string& location_id,
                  const std::string& quantity_text, bool touch) {
  tx.Exec(touch ? "INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, "
                  "$3::numeric) "
                  "ON CONFLICT (ingredient_id, location_id) DO UPDATE "
                  "SET on_hand = inventory_balances.on_hand + $3::numeric, updated_at = now()"
                : "INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, "
                  "$3::numeric) "
                  "ON CONFLICT (ingredient_id, location_id) DO UPDATE "
                  "SET on_hand = inventory_balances.on_hand + $3::numeric",
          ingredient_id, location_id, quantity_text);
}

void AddToBalance(db::Tx& tx, const std::string& ingredient_id, const std::string& location_id,
                  double quantity, bool touch) {
  AddToBalance(tx, ingredient_id, location_id, *db::ToParam(quantity), touch);
}

void ReturnIssued(db::Tx& tx, const std::string& issue_reference, const std::string& return_type,
                  const std::string& reason, const std::string& user_id, bool into_any_batch) {
  // Locking the issue rows first makes a second reversal of the same rows wait for the first, and the
  // next statement, which starts after the wait, then sees the first one's returns.
  tx.Exec(
      "SELECT id FROM stock_movements WHERE kind = 'issue' AND reference_type = 'order_item' "
      "AND reference_id = $1 ORDER BY id DESC FOR UPDATE",
      issue_reference);
  db::Result rows = tx.Exec(
      "SELECT m.id, m.ingredient_id::text AS ingredient_id, m.location_id::text AS location_id, "
      "m.batch_id::text AS batch_id, (-m.quantity)::text AS quantity, m.unit_cost::text AS unit_cost "
      "FROM stock_movements m "
      "WHERE m.kind = 'issue' AND m.reference_type = 'order_item' AND m.reference_id = $1 "
      "AND NOT EXISTS (SELECT 1 FROM stock_movements r WHERE r.reference_type = $2 AND r.reference_id = $1 "
      "AND r.kind = 'return' AND r.reverses_id = m.id) "
      "ORDER BY m.id DESC",
      issue_reference, return_type);
  for (db::Row row : rows) {
    std::optional<std::string> batch = row.Opt("batch_id");
    std::string quantity = row.Text("quantity");
    bool into_batch = false;
    if (batch) {
      db::Result b = tx.Exec(
          "SELECT (NOT is_blocked AND (expires_at IS NULL OR expires_at >= CURRENT_DATE)) AS usable "
          "FROM inventory_batches WHERE id = $1 FOR UPDATE",
          *batch);
      into_batch = !b.Empty() && (into_any_batch || b[0].Bool("usable"));
    }
    if (into_batch) {
      tx.Exec("UPDATE inventory_batches SET quantity = quantity + $2::numeric WHERE id = $1", *batch,
              quantity);
    }
    AddToBalance(tx, row.Text("ingredient_id"), row.Text("location_id"), quantity, false);
    tx.Exec(
        "INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, "
        "unit_cost, "
        "reference_type, reference_id, reverses_id, reason, created_by) "
        "VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3, 'return', $4::numeric, $5::numeric, $6, $7, "
        "$8, $9, $10)",
        row.Text("ingredient_id"), row.Text("location_id"), into_batch ? batch : std::nullopt, quantity,
        row.Opt("unit_cost"), return_type, issue_reference, row.Int("id"), db::NullIfEmpty(reason),
        db::NullIfEmpty(user_id));
  }
}

std::string UserID(const httpserver::Request& r) {
  const apierr::UserInfo* u = apierr::CurrentUser(r.ctx);
  return u ? u->id : "";
}

}  // namespace detail

db::Param nilStr(std::string_view text) {
  return db::NullIfEmpty(text);
}

std::string defaultLocationOf(const base::Context&, db::Tx& tx, const std::string& ingredient_id) {
  db::Result r = tx.Exec("SELECT location_id::text FROM inventory_balances WHERE ingredient_id = $1 LIMIT 1",
                         ingredient_id);
  if (!r.Empty()) return r[0].Text(0);
  r = tx.Exec("SELECT id::text FROM inventory_locations LIMIT 1");
  if (!r.Empty()) return r[0].Text(0);
  return "";
}

namespace {

struct Candidate {
  std::string id, location_id;
  double quantity;
  std::string unit_cost;
};

void WriteIssueRow(db::Tx& tx, const std::string& ingredient_id, const std::string& location_id,
                   const db::Param& batch_id, double amount, const db::Param& unit_cost,
                   const std::string& reference_id, const char* reason, const std::string& user_id) {
  tx.Exec(
      "INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, "
      "unit_cost, "
      "reference_type, reference_id, reason, created_by) "
      "VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3, 'issue', $4::numeric, $5::numeric, "
      "'order_item', $6, "
      "$7, $8)",
      ingredient_id, location_id, batch_id, -amount, unit_cost, nilStr(reference_id), reason,
      nilStr(user_id));
}

}  // namespace

void issueIngredient(const base::Context& ctx, db::Tx& tx, const std::string& ingredient_id,
                     const std::string& reference_id, double quantity, const std::string& user_id,
                     const std::string& only_location) {
  detail::RequireFinite(quantity, "quantity");
  if (quantity <= 0) return;

  // Read as text and parsed here: a document of any shape leaves the transaction intact.
  std::optional<Json> doc = settings::ReadDocument(tx, "inventory_settings");
  std::string default_location = settings::StringOr(doc, "default_location", "");

  // The candidates are locked in first-expiry order, so two issues of one ingredient queue on the same
  // first row; a waiting issue sees the quantities its predecessor left (rows emptied meanwhile drop out).
  std::string sql =
      "SELECT id::text AS id, location_id::text AS location_id, quantity::text AS quantity, "
      "unit_cost::text AS unit_cost FROM inventory_batches "
      "WHERE ingredient_id = $1 AND quantity > 0 AND NOT is_blocked "
      "AND (expires_at IS NULL OR expires_at >= CURRENT_DATE)";
  std::vector<db::Param> params{ingredient_id};
  if (!only_location.empty()) {
    sql += " AND location_id = $2";
    params.push_back(only_location);
  }
  sql += " ORDER BY expires_at ASC NULLS LAST, received_at ASC, id ASC FOR UPDATE";
  std::vector<Candidate> candidates;
  for (db::Row r : tx.ExecParams(sql, params)) {
    candidates.push_back(
        {r.Text("id"), r.Text("location_id"), detail::ParseNumber(r.Text("quantity")), r.Text("unit_cost")});
  }
  if (!default_location.empty() && only_location.empty()) {
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const Candidate& c) { return c.location_id == default_location; });
  }

  double remainder = quantity;
  for (const Candidate& c : candidates) {
    // Below half a unit of the stored scale nothing is left to take (0.1 * 3 leaves 5.5e-17).
    if (remainder < 0.00005) break;
    double take = std::min(c.quantity, remainder);
    if (take <= 0) continue;
    db::Result upd = tx.Exec(
        "UPDATE inventory_batches SET quantity = quantity - $2::numeric WHERE id = $1 AND quantity >= "
        "$2::numeric",
        c.id, take);
    if (upd.Affected() != 1) throw apierr::ErrConflict(detail::kRetryMessage);
    // The balance follows the batch even where an earlier override left it short.
    detail::AddToBalance(tx, ingredient_id, c.location_id, -take, true);
    WriteIssueRow(tx, ingredient_id, c.location_id, c.id, take, c.unit_cost, reference_id, "consumption",
                  user_id);
    remainder -= take;
  }

  if (remainder > 0.0001) {
    if (!settings::BoolCastOr(doc, "negative_stock_allowed", false)) {
      throw apierr::ErrConflict(
          fmt::format("Insufficient stock to consume ingredient (short by {:.2f})", remainder));
    }
    std::string location = !only_location.empty()      ? only_location
                           : !default_location.empty() ? default_location
                                                       : defaultLocationOf(ctx, tx, ingredient_id);
    // An empty location fails here (invalid uuid), which the caller answers 422.
    WriteIssueRow(tx, ingredient_id, location, std::nullopt, remainder, std::nullopt, reference_id,
                  "negative_override", user_id);
    detail::AddToBalance(tx, ingredient_id, location, -remainder, false);
  }
}

void updateWeightedAverage(const base::Context&, db::Tx& tx, const std::string& ingredient_id,
                           double quantity, double unit_cost) {
  // NO KEY UPDATE: it serialises receipts of the ingredient without blocking the many inserts whose
  // foreign keys point at this row.
  db::Row ing =
      tx.QueryRow("SELECT avg_cost::text FROM ingredients WHERE id = $1 FOR NO KEY UPDATE", ingredient_id);
  double avg = detail::ParseNumber(ing.Text(0));
  double on_hand = detail::ParseNumber(
      tx.QueryRow("SELECT COALESCE(sum(on_hand), 0)::text FROM inventory_balances WHERE ingredient_id = $1",
                  ingredient_id)
          .Text(0));
  double total = quantity + on_hand;
  if (total <= 0) return;
  double next = (on_hand * avg + unit_cost * quantity) / total;
  tx.Exec("UPDATE ingredients SET avg_cost = $2::numeric, updated_at = now() WHERE id = $1", ingredient_id,
          fmt::format("{:.6f}", next));
}

void ReceiveStock(const base::Context& ctx, const std::string& user_id, const std::string& client_address,
                  const std::string& location_id, const std::vector<ReceiveLine>& lines, db::Tx& tx) {
  for (const ReceiveLine& line : lines) {
    detail::RequireFinite(line.quantity, "quantity");
    if (line.quantity <= 0) throw apierr::ErrValidation("quantity must be positive");
    detail::RequireFinite(line.unit_cost, "unit_cost");
    std::string batch =
        tx.QueryRow(
              "INSERT INTO inventory_batches (ingredient_id, location_id, batch_no, quantity, unit_cost, "
              "received_at, "
              "expires_at, source_type) VALUES ($1, $2, $3, $4::numeric, $5::numeric, now(), $6::date, "
              "'purchase_receipt') RETURNING id::text",
              line.ingredient_id, location_id, nilStr(line.batch_no), line.quantity, line.unit_cost,
              nilStr(line.expires_at.value_or("")))
            .Text(0);
    // The average weighs the stock as it stood before this line reaches the balance.
    updateWeightedAverage(ctx, tx, line.ingredient_id, line.quantity, line.unit_cost);
    detail::AddToBalance(tx, line.ingredient_id, location_id, line.quantity, true);
    tx.Exec(
        "INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, "
        "unit_cost, "
        "reference_type, reason, created_by) VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3, "
        "'receipt', "
        "$4::numeric, $5::numeric, 'inventory_receive', 'received stock', $6)",
        line.ingredient_id, location_id, batch, line.quantity, line.unit_cost, nilStr(user_id));
  }
  audit::Log(tx, user_id, "inventory.receive", "inventory", "", client_address, std::nullopt,
                  Json{{"lines", lines.size()}});
}

void IssueForItems(const base::Context& ctx, db::Tx& tx, const std::string&,
                   const std::vector<ConsumptionLine>& lines, const std::string& user_id) {
  for (const ConsumptionLine& line : lines) {
    detail::RequireFinite(line.Quantity, "quantity");
    db::Result recipe = tx.Exec(
        "SELECT ri.ingredient_id::text AS ingredient_id, ri.quantity::text AS quantity, ri.unit, "
        "ri.yield_pct::text AS yield_pct FROM recipe_items ri JOIN recipes r ON r.id = ri.recipe_id "
        "WHERE r.product_id = $1 AND r.is_current",
        line.ProductID);
    if (recipe.Empty()) continue;
    bool consumed = tx.QueryRow(
                          "SELECT EXISTS (SELECT 1 FROM stock_movements WHERE kind = 'issue' "
                          "AND reference_type = 'order_item' AND reference_id = $1)",
                          line.OrderItemID)
                        .Bool(0);
    if (consumed) continue;
    for (db::Row r : recipe) {
      double qty = detail::ParseNumber(r.Text("quantity"));
      double yield = detail::ParseNumber(r.Text("yield_pct"));
      double need = yield > 0 ? qty * 100 / yield : qty;  // no unit conversion: recipe units are the stock's
      if (need == 0) continue;
      issueIngredient(ctx, tx, r.Text("ingredient_id"), line.OrderItemID, need * line.Quantity, user_id);
    }
  }
}

void ReverseIssue(const base::Context&, db::Tx& tx, const std::string& order_item_id,
                  const std::string& user_id, const std::string& reason) {
  detail::ReturnIssued(tx, order_item_id, "order_item", reason, user_id, false);
}

void LogWasteForItem(const base::Context&, db::Tx& tx, const std::string& order_item_id,
                     const std::string& user_id, const std::string& reason, const std::string& note) {
  // A row that rounded to nothing consumed nothing and has no waste to record.
  db::Result rows = tx.Exec(
      "SELECT ingredient_id::text AS ingredient_id, location_id::text AS location_id, "
      "(-quantity)::text AS quantity, unit_cost::text AS unit_cost FROM stock_movements "
      "WHERE kind = 'issue' AND reference_type = 'order_item' AND reference_id = $1 AND quantity < 0",
      order_item_id);
  for (db::Row r : rows) {
    tx.Exec(
        "INSERT INTO waste_logs (branch_id, ingredient_id, location_id, quantity, unit_cost, reason, stage, "
        "note, "
        "status, created_by) VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3::numeric, $4::numeric, "
        "$5, "
        "'kitchen', $6, 'posted', $7)",
        r.Text("ingredient_id"), r.Text("location_id"), r.Text("quantity"), r.Opt("unit_cost"), reason,
        nilStr(note), nilStr(user_id));
  }
}

}  // namespace mirevo::inventory
