// Purchase returns, and the two views of the supplier ledger: a supplier's statement and the aging of
// open invoices.
#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/ops/tx.h"
#include "internal/purchasing/internal.h"
#include "internal/purchasing/purchasing.h"
#include "internal/purchasing/sql.h"

namespace mirevo::purchasing {

Paged<ReturnRow> Service::ListReturns(const base::Context& ctx, int64_t offset, int64_t limit) {
  Paged<ReturnRow> out;
  out.total = db_.QueryRow(ctx, sql::kCountReturns).Int(0);
  out.rows = db::ScanAll<ReturnRow>(db_.Exec(ctx, sql::kReturnPage, limit, offset));
  return out;
}

void Service::CreateReturn(const base::Context& ctx, const base::Actor& actor, const ReturnInput& in) {
  if (in.lines.empty()) throw apierr::ErrValidation("return needs lines");
  base::SumOfProducts<Quantity::kScale, UnitCost::kScale> sum;
  for (const ReturnLine& l : in.lines) {
    // A negative line would raise the debt that a return lowers.
    if (l.quantity.Sign() < 0 || l.unit_cost.Sign() < 0) {
      throw apierr::ErrValidation("return lines must not be negative");
    }
    sum.Add(l.quantity, l.unit_cost);
  }
  // The supplier credits it in cents; a return worth nothing lowers no debt.
  Money total = Money::From(sum.Value<2>());
  if (total.IsZero()) throw apierr::ErrValidation("return total must be positive");
  std::string author = actor.user_id;

  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    detail::RequireSupplierOf(tx, sql::kInvoiceSupplier, in.invoice_id, in.supplier_id,
                              detail::kOtherSuppliersInvoice);
    std::string id =
        tx.QueryRow(sql::kInsertReturn, in.supplier_id, db::NullIfEmpty(in.invoice_id.value_or("")),
                    total.Text(), in.reason, db::NullIfEmpty(author))
            .Text(0);
    tx.Exec(sql::kInsertLedger, in.supplier_id, "return", (-total).Text(), "purchase_return", id,
            "Purchase return", db::NullIfEmpty(author));
    audit::Log(tx, actor,
               {"purchase_return.create", "purchase_return", id, std::nullopt,
                base::JSONObject({{"total", total}})});
  });
}

StatementReader::StatementReader(Money opening, std::unique_ptr<db::RowsOf<StatementRow>> rows)
    : running_(opening), rows_(std::move(rows)) {}

StatementReader::~StatementReader() = default;

std::optional<StatementRow> StatementReader::Next() {
  std::optional<StatementRow> row = rows_->Next();
  if (row) {
    running_ += row->amount;
    row->running = running_;
  }
  return row;
}

std::unique_ptr<StatementReader> Service::SupplierStatement(const base::Context& ctx,
                                                            const std::string& supplier_id,
                                                            const std::string& from, const std::string& to) {
  if (supplier_id.empty()) throw apierr::ErrValidation("supplier_id is required");
  // A failed read of the opening balance is answered, never taken as 0.
  Money opening = Money::Read(db_.QueryRow(ctx, sql::kOpeningBalance, supplier_id, from).Text(0));
  // Planned for its window: the plan kept for any window guesses a few rows and sorts them all before
  // the first is sent, where a wide window's own plan reads them in ledger order as they go out.
  return std::make_unique<StatementReader>(
      opening, std::make_unique<db::RowsOf<StatementRow>>(std::make_unique<db::Cursor>(
                   db_, ctx, sql::kStatementRows, std::vector<db::Param>{supplier_id, from, to},
                   db::RowsPlan::kForItsValues)));
}

std::vector<AgingRow> Service::Aging(const base::Context& ctx, const std::string& supplier_id) {
  return db::ScanAll<AgingRow>(db_.Exec(ctx, sql::kAging, db::NullIfEmpty(supplier_id)));
}

}  // namespace mirevo::purchasing
