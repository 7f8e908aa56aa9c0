// Purchase orders: the list, one order with its lines, creating a draft and sending it.
#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/ops/tx.h"
#include "internal/purchasing/internal.h"
#include "internal/purchasing/purchasing.h"
#include "internal/purchasing/sql.h"

namespace mirevo::purchasing {

// Reads and writes purchase orders through SQL constants. Each single-order answer, also after a
// create or a send, comes from GetPO, so callers see what the database holds rather than what they
// sent. Creating runs in one transaction that takes a number, inserts the header, then the lines,
// then the totals and an audit entry; the re-read follows once it has ended. The list gathers its
// filters in one where clause that the count and the page query share.
Paged<PurchaseOrder> Service::ListPOs(const base::Context& ctx, const POFilter& f, int64_t offset,
                                      int64_t limit) {
  db::Where where;
  where.And(sql::kPOBranch);
  if (!f.status.empty() && f.status != "all") where.And("p.status = $?", f.status);
  if (!f.supplier_id.empty()) where.And("p.supplier_id = $?", f.supplier_id);
  // "%" and "_" in the text keep their pattern meaning.
  if (!f.q.empty()) where.And("p.po_number ILIKE '%' || $? || '%'", f.q);

  Paged<PurchaseOrder> out;
  // Counted without the paging clause, so the total covers all matches even when the page itself
  // is empty.
  out.total = db_.QueryRowParams(ctx, sql::kCountPOs + where.Sql(), where.Params()).Int(0);
  std::string page = where.Page(sql::kPOOrder, limit, offset);
  out.rows =
      db::ScanAll<PurchaseOrder>(db_.ExecParams(ctx, sql::kSelectPO + where.Sql() + page, where.Params()));
  return out;
}

PurchaseOrder Service::GetPO(const base::Context& ctx, const std::string& id) {
  db::Result r = db_.Exec(ctx, sql::kPOByID, id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  PurchaseOrder po = db::ScanRow<PurchaseOrder>(r[0]);
  po.items = db::ScanAll<POItem>(db_.Exec(ctx, sql::kPOItems, id));
  return po;
}

PurchaseOrder Service::CreatePO(const base::Context& ctx, const base::Actor& actor, const POInput& in) {
  // These checks run before the transaction, so a refusal here uses up no number.
  if (in.supplier_id.empty() || in.location_id.empty()) {
    throw apierr::ErrValidation("supplier and location are required");
  }
  if (in.items.empty()) throw apierr::ErrValidation("PO needs at least one item");
  std::string order_date = in.order_date.empty() ? detail::LocalToday() : in.order_date;

  std::string id = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    // Taken before the lines are checked: a bad line rolls back the rows but not the number, which
    // leaves a gap.
    std::string number = detail::NextNumber(tx, sql::kNextPONumber, "PO");
    // The header goes in first because the lines need its id; its totals are set after the loop.
    std::string po_id = tx.QueryRow(sql::kInsertPO, number, in.supplier_id, in.location_id, order_date,
                                    in.expected_date, db::NullIfEmpty(in.payment_terms),
                                    db::NullIfEmpty(in.notes), db::NullIfEmpty(actor.user_id))
                            .Text(0);
    detail::Totals totals;
    for (const POItemIn& item : in.items) {
      if (item.quantity.Sign() <= 0) throw apierr::ErrValidation("quantity must be positive");
      if (item.unit_cost.Sign() < 0) throw apierr::ErrValidation("unit_cost must not be negative");
      if (item.tax_pct.Sign() < 0) throw apierr::ErrValidation("tax_pct must not be negative");
      if (item.ingredient_id.empty()) throw apierr::ErrValidation("each PO line needs an ingredient");
      // The line total is rounded for its own column, while Totals keeps the exact sum. Three
      // lines of 1 × 0.00005 store 0.0001 each, yet the subtotal is 0.0002.
      Money line_total = totals.Add(item.quantity, item.unit_cost, item.tax_pct);
      tx.Exec(sql::kInsertPOItem, po_id, item.ingredient_id, item.quantity.Text(), item.unit,
              item.unit_cost.Text(), item.tax_pct.Text(), line_total.Text());
    }
    tx.Exec(sql::kSetPOTotals, po_id, totals.Subtotal().Text(), totals.Tax().Text(), totals.Total().Text());
    audit::Log(tx, base::Actor{actor.user_id, "", actor.branch_id},
               {"purchase_order.create", "purchase_order", po_id, std::nullopt,
                base::JSONObject({{"po_number", number}})});
    return po_id;
  });
  return GetPO(ctx, id);
}

PurchaseOrder Service::SendPO(const base::Context& ctx, const std::string& id) {
  // Whether a row changed is not examined: an order in another status answers as it stands.
  db_.Exec(ctx, sql::kSendPO, id);
  return GetPO(ctx, id);
}

}  // namespace mirevo::purchasing
