// Stock changed by hand: receipts, waste, adjustments and counts, and their endpoints.
#include <algorithm>
#include <cmath>

#include "internal/apierr/apierr.h"
#include "internal/inventory/internal.h"
#include "internal/inventory/inventory.h"
#include "internal/ops/ops.h"

namespace mirevo::inventory {

void ReceiveLine::DecodeFields(apierr::Decoder& d) {
  d.Field("ingredient_id", ingredient_id)
      .Field("quantity", quantity)
      .Field("unit_cost", unit_cost)
      .Field("batch_no", batch_no)
      .Field("expires_at", expires_at);
}

void WasteInput::DecodeFields(apierr::Decoder& d) {
  d.Field("ingredient_id", ingredient_id)
      .Field("location_id", location_id)
      .Field("quantity", quantity)
      .Field("reason", reason)
      .Field("stage", stage)
      .Field("note", note);
}

void AdjustmentInput::DecodeFields(apierr::Decoder& d) {
  d.Field("ingredient_id", ingredient_id)
      .Field("location_id", location_id)
      .Field("delta", delta)
      .Field("reason", reason)
      .Field("note", note);
}

void CountLine::DecodeFields(apierr::Decoder& d) {
  d.Field("ingredient_id", ingredient_id).Field("counted_qty", counted_qty).Field("reason", reason);
}

namespace {

constexpr const char* kWasteReasons[] = {
    "spoilage", "prep_loss", "overproduction", "burnt_damaged", "customer_return", "count_variance", "other"};

// The ingredient's average cost as stored; "0" when it cannot be read.
std::string AverageCost(db::Tx& tx, const std::string& ingredient_id) {
  db::Result r = tx.Exec("SELECT avg_cost::text FROM ingredients WHERE id = $1", ingredient_id);
  return r.Empty() ? "0" : r[0].Text(0);
}

// A new batch at the location valued at the average cost, its balance and its movement row.
void BookAtAverage(db::Tx& tx, const std::string& ingredient_id, const std::string& location_id,
                   const std::string& quantity, const char* source_type, const char* kind,
                   const char* reference_type, const db::Param& reason, const std::string& user_id) {
  std::string avg = AverageCost(tx, ingredient_id);
  std::string batch = tx.QueryRow(
                            "INSERT INTO inventory_batches (ingredient_id, location_id, quantity, unit_cost, "
                            "received_at, source_type) VALUES ($1, $2, $3::numeric, $4::numeric, now(), $5) "
                            "RETURNING id::text",
                            ingredient_id, location_id, quantity, avg, source_type)
                          .Text(0);
  detail::AddToBalance(tx, ingredient_id, location_id, quantity, true);
  tx.Exec(
      "INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, "
      "unit_cost, "
      "reference_type, reason, created_by) VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3, $4, "
      "$5::numeric, "
      "$6::numeric, $7, $8, $9)",
      ingredient_id, location_id, batch, kind, quantity, avg, reference_type, reason, nilStr(user_id));
}

// Books one count variance at the counted location.
void adjustForCount(const base::Context& ctx, db::Tx& tx, const std::string& ingredient_id,
                    const std::string& location_id, const std::string& variance, const std::string& user_id) {
  double v = detail::ParseNumber(variance);
  if (v < 0) {
    issueIngredient(ctx, tx, ingredient_id, "", -v, user_id, location_id);
  } else if (v > 0) {
    BookAtAverage(tx, ingredient_id, location_id, variance, "count_adjustment", "count_adjustment",
                  "stock_count", std::string("count variance"), user_id);
  }
}

}  // namespace

void Service::LogWaste(const base::Context& ctx, const std::string& user_id,
                       const std::string& client_address, const std::string& ingredient_id,
                       const std::string& location_id, double quantity, const std::string& reason,
                       const std::string& stage, const std::string& note) {
  detail::RequireFinite(quantity, "quantity");
  if (quantity <= 0) throw apierr::ErrValidation("quantity must be positive");
  if (ingredient_id.empty() || location_id.empty()) {
    throw apierr::ErrValidation("ingredient_id and location_id are required");
  }
  if (std::find(std::begin(kWasteReasons), std::end(kWasteReasons), reason) == std::end(kWasteReasons)) {
    throw apierr::ErrValidation(
        "reason must be one of: spoilage, prep_loss, overproduction, burnt_damaged, customer_return, "
        "count_variance, other");
  }
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    // Waste leaves the place where it is recorded.
    issueIngredient(ctx, tx, ingredient_id, "", quantity, user_id, location_id);
    std::string avg = AverageCost(tx, ingredient_id);
    tx.Exec(
        "INSERT INTO waste_logs (branch_id, ingredient_id, location_id, quantity, unit_cost, reason, stage, "
        "note, "
        "status, created_by) VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3::numeric, $4::numeric, "
        "$5, $6, $7, "
        "'posted', $8)",
        ingredient_id, location_id, quantity, avg, reason, nilStr(stage), nilStr(note), nilStr(user_id));
    tx.Exec(
        "INSERT INTO stock_movements (branch_id, ingredient_id, location_id, kind, quantity, unit_cost, "
        "reference_type, reason, created_by) VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, 'waste', "
        "$3::numeric, $4::numeric, 'waste_log', $5, $6)",
        ingredient_id, location_id, -quantity, avg, reason, nilStr(user_id));
    ops::Audit(ctx, db_, &tx, user_id, "inventory.waste", "ingredient", ingredient_id, client_address,
               std::nullopt, Json{{"quantity", quantity}, {"reason", reason}});
  });
}

void Service::Adjust(const base::Context& ctx, const std::string& user_id, const std::string& client_address,
                     const std::string& ingredient_id, const std::string& location_id, double delta,
                     const std::string& reason, const std::string&) {
  detail::RequireFinite(delta, "delta");
  if (delta == 0) throw apierr::ErrValidation("delta must be non-zero");
  if (ingredient_id.empty() || location_id.empty()) {
    throw apierr::ErrValidation("ingredient_id and location_id are required");
  }
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    if (delta < 0) {
      issueIngredient(ctx, tx, ingredient_id, "", -delta, user_id, location_id);
    } else {
      BookAtAverage(tx, ingredient_id, location_id, *db::ToParam(delta), "adjustment", "adjustment",
                    "inventory_adjust", nilStr(reason), user_id);
    }
    ops::Audit(ctx, db_, &tx, user_id, "inventory.adjust", "ingredient", ingredient_id, client_address,
               std::nullopt, Json{{"delta", delta}, {"reason", reason}});
  });
}

std::string Service::PostCount(const base::Context& ctx, const std::string& user_id,
                               const std::string& client_address, const std::string& location_id,
                               const std::string& note, const std::vector<CountLine>& lines) {
  for (const CountLine& line : lines) detail::RequireFinite(line.counted_qty, "counted_qty");
  return ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    std::string count_id = tx.QueryRow(
                                 "INSERT INTO stock_counts (branch_id, location_id, status, note, "
                                 "created_by, posted_by, posted_at) "
                                 "VALUES ((SELECT id FROM branches LIMIT 1), $1, 'posted', $2, $3, $3, "
                                 "now()) RETURNING id::text",
                                 location_id, nilStr(note), nilStr(user_id))
                               .Text(0);
    for (const CountLine& line : lines) {
      // Batches before the balance, in the order every issue locks them, so a count and a firing that
      // meet on one ingredient queue instead of deadlocking.
      tx.Exec(
          "SELECT id FROM inventory_batches WHERE ingredient_id = $1 AND location_id = $2 AND quantity > 0 "
          "AND NOT is_blocked AND (expires_at IS NULL OR expires_at >= CURRENT_DATE) "
          "ORDER BY expires_at ASC NULLS LAST, received_at ASC, id ASC FOR UPDATE",
          line.ingredient_id, location_id);
      db::Result bal = tx.Exec(
          "SELECT on_hand::text FROM inventory_balances WHERE ingredient_id = $1 AND location_id = $2 FOR "
          "UPDATE",
          line.ingredient_id, location_id);
      std::string expected = bal.Empty() ? "0" : bal[0].Text(0);
      // The variance booked is the one recorded, at the column's scale.
      std::string variance =
          tx.QueryRow(
                "INSERT INTO stock_count_items (count_id, ingredient_id, expected_qty, counted_qty, "
                "variance, reason) "
                "VALUES ($1, $2, $3::numeric, $4::numeric, $4::numeric - $3::numeric, $5) RETURNING "
                "variance::text",
                count_id, line.ingredient_id, expected, line.counted_qty, nilStr(line.reason))
              .Text(0);
      adjustForCount(ctx, tx, line.ingredient_id, location_id, variance, user_id);
    }
    ops::Audit(ctx, db_, &tx, user_id, "inventory.count", "stock_count", count_id, client_address,
               std::nullopt, Json{{"lines", lines.size()}});
    return count_id;
  });
}

namespace {

struct ReceiveBody {
  std::string location_id;
  std::vector<ReceiveLine> lines;
  void DecodeFields(apierr::Decoder& d) { d.Field("location_id", location_id).Field("lines", lines); }
};

struct CountBody {
  std::string location_id, note;
  std::vector<CountLine> lines;
  void DecodeFields(apierr::Decoder& d) {
    d.Field("location_id", location_id).Field("note", note).Field("lines", lines);
  }
};

template <class F>
Response NoContent(F&& fn) {
  Response w;
  try {
    fn();
    w.status = 204;
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

}  // namespace

Response Service::HandleReceive(Request& r) {
  return NoContent([&] {
    ReceiveBody body;
    apierr::JSONBody(r, body);
    std::string user = detail::UserID(r);
    ops::WithTx(r.ctx, db_, [&](db::Tx& tx) {
      ReceiveStock(r.ctx, user, r.remote_addr, body.location_id, body.lines, tx);
    });
  });
}

Response Service::HandleWaste(Request& r) {
  return NoContent([&] {
    WasteInput in;
    apierr::JSONBody(r, in);
    LogWaste(r.ctx, detail::UserID(r), r.remote_addr, in.ingredient_id, in.location_id, in.quantity,
             in.reason, in.stage, in.note);
  });
}

Response Service::HandleAdjust(Request& r) {
  return NoContent([&] {
    AdjustmentInput in;
    apierr::JSONBody(r, in);
    Adjust(r.ctx, detail::UserID(r), r.remote_addr, in.ingredient_id, in.location_id, in.delta, in.reason,
           in.note);
  });
}

Response Service::HandleCount(Request& r) {
  return NoContent([&] {
    CountBody body;
    apierr::JSONBody(r, body);
    PostCount(r.ctx, detail::UserID(r), r.remote_addr, body.location_id, body.note, body.lines);
  });
}

}  // namespace mirevo::inventory
