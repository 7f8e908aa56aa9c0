// Goods receipts against a purchase order, booked into stock in the same transaction.
#include <unordered_map>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/db/db.h"
#include "internal/inventory/inventory.h"
#include "internal/ops/ops.h"
#include "internal/ops/tx.h"
#include "internal/purchasing/internal.h"
#include "internal/purchasing/purchasing.h"
#include "internal/purchasing/sql.h"

namespace mirevo::purchasing {

namespace {

// One receipt line as its statement reads it from JSON.
struct ReceiptLine {
  std::string po_item_id, ingredient_id;
  Quantity quantity;
  UnitCost unit_cost;
  std::string batch_no;
  std::optional<std::string> expires_at;
  std::string variance_reason;

  static constexpr auto Fields() {
    return std::tuple{F("po_item_id", &ReceiptLine::po_item_id),
                      F("ingredient_id", &ReceiptLine::ingredient_id),
                      F("quantity", &ReceiptLine::quantity),
                      F("unit_cost", &ReceiptLine::unit_cost),
                      F("batch_no", &ReceiptLine::batch_no),
                      F("expires_at", &ReceiptLine::expires_at),
                      F("variance_reason", &ReceiptLine::variance_reason)};
  }
};

// The receipt's lines, written in batches in the order given. A line is refused (or looked up one by
// one) only after the lines before it are written, so every failure is the one that writing them line
// by line would meet first; and no statement follows a failed one.
class ReceiptWriter {
 public:
  ReceiptWriter(db::Tx& tx, std::string po_id, std::string receipt_id)
      : tx_(tx), po_id_(std::move(po_id)), receipt_id_(std::move(receipt_id)) {
    for (db::Row r : tx_.Exec(sql::kPOItemIngredients, po_id_)) ingredient_of_[r.Text(0)] = r.Text(1);
  }

  void Add(const ReceiveLineIn& in) {
    if (in.quantity.Sign() <= 0) {
      Flush();
      throw apierr::ErrValidation("quantity must be positive");
    }
    std::string item = in.po_item_id;
    auto it = ingredient_of_.find(item);
    std::string ingredient;
    if (it != ingredient_of_.end()) {
      ingredient = it->second;
    } else {
      Flush();
      db::Result r = tx_.Exec(sql::kPOItemOf, in.po_item_id, po_id_);
      if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
      item = r[0].Text(0);
      ingredient = r[0].Text(1);
    }
    pending_.push_back(
        {item, ingredient, in.quantity, in.unit_cost, in.batch_no, in.expires_at, in.variance_reason});
    stock_.push_back({ingredient, in.quantity, in.unit_cost, in.batch_no, in.expires_at});
  }

  void Flush() {
    if (pending_.empty()) return;
    std::vector<std::string> ids, quantities;
    for (const ReceiptLine& l : pending_) {
      ids.push_back(l.po_item_id);
      quantities.push_back(l.quantity.Text());
    }
    // Nothing caps what arrives at what was ordered.
    tx_.Exec(sql::kAddReceived, db::ArrayLiteral(ids), db::ArrayLiteral(quantities));
    tx_.Exec(sql::kInsertReceiptLines, receipt_id_, base::ToJSONText(pending_));
    pending_.clear();
  }

  // What the inventory ledger books, line by line as given.
  const std::vector<inventory::ReceiveLine>& Stock() const { return stock_; }

 private:
  db::Tx& tx_;
  std::string po_id_, receipt_id_;
  std::unordered_map<std::string, std::string> ingredient_of_;
  std::vector<ReceiptLine> pending_;
  std::vector<inventory::ReceiveLine> stock_;
};

}  // namespace

PurchaseOrder Service::ReceivePO(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                                 const ReceiveInput& in, const std::string& idempotency_key) {
  auto receive = [&](db::Tx& tx) {
    db::Result locked = tx.Exec(sql::kLockPO, id);
    if (locked.Empty()) throw apierr::ErrNotFound("Resource not found");
    std::string before = locked[0].Text("status");
    std::string location = locked[0].Text("location_id");
    if (before != "sent" && before != "partially_received") {
      throw apierr::ErrState("PO cannot be received from status " + before);
    }

    std::string number = detail::NextNumber(tx, sql::kNextReceiptNumber, "RCP");
    std::string receipt = tx.QueryRow(sql::kInsertReceipt, id, number, db::NullIfEmpty(in.notes),
                                      db::NullIfEmpty(actor.user_id))
                              .Text(0);
    ReceiptWriter lines(tx, id, receipt);
    for (const ReceiveLineIn& line : in.lines) lines.Add(line);
    lines.Flush();

    // Also after a receipt without lines: it still counts as a delivery.
    std::string after = tx.QueryRow(sql::kSetReceivedStatus, id).Text(0);
    if (!lines.Stock().empty()) inventory::ReceiveStock(tx, actor, location, lines.Stock());
    ops::Publish(tx, "", "purchase.received", id, base::JSONObject({{"po_id", id}, {"status", after}}));
    audit::Log(tx, actor,
               {"purchase.receive", "purchase_order", id, base::JSONObject({{"status", before}}),
                base::JSONObject({{"status", after}})});
    return Json();
  };
  if (idempotency_key.empty()) {
    ops::WithTx(ctx, db_, receive);
  } else {
    // The key stands for this order and these lines: the same key with others is refused.
    ops::RunIdempotent(ctx, db_,
                       {.key = idempotency_key,
                        .endpoint = "purchases.receive",
                        .user_id = actor.user_id,
                        .request_hash = ops::HashOf(id + " " + base::ToJSONText(in))},
                       receive);
  }
  return GetPO(ctx, id);
}

}  // namespace mirevo::purchasing
