// Transfers between locations: draft, in transit, completed or cancelled.
#include <fmt/format.h>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/base/json.h"
#include "internal/db/scan.h"
#include "internal/inventory/internal.h"
#include "internal/inventory/inventory.h"
#include "internal/inventory/sql.h"
#include "internal/ops/tx.h"

namespace mirevo::inventory {

namespace {

// The quantity stays as the text the database returned and goes back into SQL unchanged; it is
// read as a Quantity only where a number is needed.
struct Line {
  std::string ingredient_id, quantity;
};

// Gives an empty list for an unknown id, so callers lock the header first and let that report a
// missing transfer.
std::vector<Line> Lines(db::Tx& tx, const std::string& id) {
  std::vector<Line> out;
  for (db::Row r : tx.Exec(sql::kTransferItems, id)) out.push_back({r.Text(0), r.Text(1)});
  return out;
}

// The header's status and locations, locked; 404 when there is no such transfer.
db::Row LockTransfer(db::Tx& tx, const std::string& id) {
  // The lock lasts until the transaction ends. Of two requests for the same transfer the second
  // waits here and then sees the status the first one left, which is what makes the status checks
  // in send, receive and cancel hold.
  db::Result r = tx.Exec(sql::kLockTransfer, id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  return r[0];
}

// Undoes what SendTransfer added with kRaiseInTransit: same lines, same quantities, and at the
// source, because that is where goods on the way are counted. Receiving and cancelling must each
// call it exactly once for a sent transfer.
void ReleaseInTransit(db::Tx& tx, const std::string& source, const std::vector<Line>& lines) {
  for (const Line& l : lines) tx.Exec(sql::kReleaseInTransit, l.ingredient_id, source, l.quantity);
}

std::string StatusChange(const std::string& id, const char* status) {
  return base::JSONObject({{"transfer_id", id}, {"status", status}});
}

}  // namespace

// Empty filter fields add no condition. The rows get no items here; GetTransfer is what loads
// those.
TransferList Service::ListTransfers(const base::Context& ctx, const TransferFilter& f, int64_t offset,
                                    int64_t limit) {
  db::Where where;
  where.And(sql::kTransferBranch);
  if (!f.status.empty()) where.And("t.status = $?", f.status);
  if (!f.from.empty()) where.And("t.from_location = $?", f.from);
  if (!f.to.empty()) where.And("t.to_location = $?", f.to);
  // Matches any part of the number regardless of case, so "trf-00" finds TRF-0012.
  if (!f.q.empty()) where.And("t.transfer_no ILIKE '%' || $? || '%'", f.q);
  TransferList out;
  // Uses the same conditions but runs without the page part, so the total covers all matches and
  // not just the rows returned.
  out.total = db_.QueryRowParams(ctx, sql::kCountTransfers + where.Sql(), where.Params()).Int(0);
  std::string page = where.Page("t.created_at DESC", limit, offset);
  out.rows =
      db::ScanAll<Transfer>(db_.ExecParams(ctx, sql::kSelectTransfer + where.Sql() + page, where.Params()));
  return out;
}

// The methods that change a transfer end with this call after their transaction has committed, so
// the answer shows what was stored.
Transfer Service::GetTransfer(const base::Context& ctx, const std::string& id) {
  db::Result r = db_.Exec(ctx, sql::kTransferByID, id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  Transfer t = db::ScanRow<Transfer>(r[0]);
  t.items = db::ScanAll<TransferItem>(db_.Exec(ctx, sql::kTransferItems, id));
  return t;
}

// Only records what is to be moved; stock is first touched by SendTransfer.
Transfer Service::CreateTransfer(const base::Context& ctx, const base::Actor& actor, const TransferInput& in,
                                 const std::string& idempotency_key) {
  if (in.from_location == in.to_location) throw apierr::ErrValidation("source and destination must differ");
  if (in.items.empty()) throw apierr::ErrValidation("transfer needs at least one item");
  for (const TransferItem& item : in.items) detail::RequireStockQuantity(item.quantity);
  detail::RequireDate(in.expected_date, "expected_date");
  Json id = detail::Once(ctx, db_, actor, idempotency_key, "inventory.transfer.create", [&](db::Tx& tx) {
    int64_t seq = tx.QueryRow(sql::kNextTransferNumber).Int(0);
    // The number is padded to at least four digits and grows beyond that: 7 gives TRF-0007 and
    // 12345 gives TRF-12345.
    std::string new_id = tx.QueryRow(sql::kInsertTransfer, fmt::format("TRF-{:04d}", seq), in.from_location,
                                     in.to_location, db::NullIfEmpty(in.expected_date.value_or("")),
                                     db::NullIfEmpty(in.notes), db::NullIfEmpty(actor.user_id))
                             .Text(0);
    for (const TransferItem& item : in.items) {
      // The header is already inserted at this point, but the throw rolls it back along with any
      // earlier items.
      if (item.quantity.Sign() <= 0) throw apierr::ErrValidation("quantity must be positive");
      tx.Exec(sql::kInsertTransferItem, new_id, item.ingredient_id, item.quantity.Text());
    }
    audit::Log(tx, actor,
               {"inventory.transfer.create", "stock_transfer", new_id, std::nullopt,
                base::JSONObject({{"from", in.from_location}, {"to", in.to_location}})});
    return Json(new_id);
  });
  // A repeat answers with the transfer the first request made, as it stands now.
  return GetTransfer(ctx, id.is_string() ? id.get<std::string>() : "");
}

// Takes no idempotency key: a repeated send finds the transfer in transit and is refused, so the
// goods cannot leave twice.
Transfer Service::SendTransfer(const base::Context& ctx, const base::Actor& actor, const std::string& id) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Row head = LockTransfer(tx, id);
    std::string status = head.Text("status");
    if (status != "draft" && status != "pending")
      throw apierr::ErrState("Transfer cannot be sent from " + status);
    std::string source = head.Text("from_location");
    std::vector<Line> lines = Lines(tx, id);
    std::vector<std::string> ingredients;
    for (const Line& l : lines) ingredients.push_back(l.ingredient_id);
    // Locks every ingredient before the first issue. If a later line is short of stock, its error
    // undoes the lines before it, so a transfer is sent whole or not at all.
    detail::LockIngredients(tx, ingredients);
    for (const Line& l : lines) {
      // The goods leave the source itself; their batches (dates, costs) are recreated on receipt.
      issueIngredient(tx, actor, {l.ingredient_id, id, Quantity::Read(l.quantity), source});
      // Counted at the source, since the goods have left its batches but have not arrived anywhere
      // yet.
      tx.Exec(sql::kRaiseInTransit, l.ingredient_id, source, l.quantity);
      // One row for the whole line, without batch or cost, beside the issue rows that name the
      // batches. The transfer's id is the reference here, as it is in the issue call above.
      detail::WriteMovement(
          tx, actor,
          {l.ingredient_id, source, std::nullopt, "transfer_out", (-Quantity::Read(l.quantity)).Text(),
           std::nullopt, std::string("stock_transfer"), id, std::nullopt, std::string("transfer sent")});
    }
    tx.Exec(sql::kMarkTransferSent, id);
    ops::Publish(tx, "", "transfer.status_changed", id, StatusChange(id, "in_transit"));
    // Both draft and pending can be sent, so the audit row keeps the status the transfer had
    // before.
    audit::Log(tx, actor,
               {"inventory.transfer.send", "stock_transfer", id, base::JSONObject({{"status", status}}),
                base::JSONObject({{"status", "in_transit"}})});
  });
  return GetTransfer(ctx, id);
}

Transfer Service::ReceiveTransfer(const base::Context& ctx, const base::Actor& actor, const std::string& id) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Row head = LockTransfer(tx, id);
    // Also stops a second receipt, which would otherwise create the destination batches again.
    if (head.Text("status") != "in_transit")
      throw apierr::ErrState("Only in-transit transfers can be received");
    std::string source = head.Text("from_location"), dest = head.Text("to_location");
    // Released by the lines as ordered, while the batches below follow the pieces actually issued.
    // A line of 5 taken from batches of 3 and 2 releases 5 once and creates two batches.
    ReleaseInTransit(tx, source, Lines(tx, id));

    // One destination batch per piece the send issued, keeping that batch's number, expiry and cost.
    for (db::Row p : tx.Exec(sql::kSentPieces, id)) {
      std::string ingredient = p.Text("ingredient_id"), quantity = p.Text("quantity"),
                  cost = p.Text("unit_cost");
      // Batch number and expiry are passed on as optional values, so a piece that had neither
      // arrives without them.
      std::string batch = tx.QueryRow(sql::kInsertBatch, ingredient, dest, p.Opt("batch_no"), quantity, cost,
                                      p.Opt("expires_at"), "transfer")
                              .Text(0);
      // Raised piece by piece, so the destination's balance grows by exactly what its new batches
      // hold.
      detail::AddToBalance(tx, ingredient, dest, quantity, true);
      detail::WriteMovement(
          tx, actor,
          {ingredient, dest, batch, "transfer_in", quantity, cost, std::string("stock_transfer"), id,
           std::nullopt, std::string("transfer received")});
    }
    tx.Exec(sql::kMarkTransferReceived, id, db::NullIfEmpty(actor.user_id));
    ops::Publish(tx, "", "transfer.status_changed", id, StatusChange(id, "completed"));
    audit::Log(tx, actor,
               {"inventory.transfer.receive", "stock_transfer", id, std::nullopt,
                base::JSONObject({{"status", "completed"}})});
  });
  return GetTransfer(ctx, id);
}

// What happens depends on how far the transfer got: a completed one is refused, one in transit
// gives its goods back first, and one not yet sent is only marked, as no stock has moved.
Transfer Service::CancelTransfer(const base::Context& ctx, const base::Actor& actor, const std::string& id) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Row head = LockTransfer(tx, id);
    std::string status = head.Text("status");
    if (status == "completed") throw apierr::ErrState("Completed transfers cannot be cancelled");
    if (status == "in_transit") {
      // The goods go back into the batches they left, whatever has become of those since.
      detail::ReturnIssued(tx, actor, id, "stock_transfer", "transfer cancelled", true);
      // The second half of undoing the send: ReturnIssued reverses the issue and this reverses the
      // in-transit quantity. Without it the source would go on showing goods on the way.
      ReleaseInTransit(tx, head.Text("from_location"), Lines(tx, id));
    }
    tx.Exec(sql::kMarkTransferCancelled, id);
    audit::Log(tx, actor,
               {"inventory.transfer.cancel", "stock_transfer", id, std::nullopt,
                base::JSONObject({{"status", "cancelled"}})});
  });
  return GetTransfer(ctx, id);
}

}  // namespace mirevo::inventory
