// Supplier invoices: the list, one invoice with its lines, creating a draft, posting it through the
// three-way match, and the amendments recorded beside a posted invoice.
#include <fmt/format.h>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/ops/tx.h"
#include "internal/purchasing/internal.h"
#include "internal/purchasing/purchasing.h"
#include "internal/purchasing/sql.h"
#include "internal/settings/read.h"

namespace mirevo::purchasing {

namespace {

constexpr double kDefaultTolerance = 0.05;

// The figures the match compared, stored with its result.
struct MatchDetails {
  double diff_pct = 0, invoice_total = 0, po_total = 0, received_total = 0, tolerance_pct = 0;

  static constexpr auto Fields() {
    return std::tuple{
        F("diff_pct", &MatchDetails::diff_pct), F("invoice_total", &MatchDetails::invoice_total),
        F("po_total", &MatchDetails::po_total), F("received_total", &MatchDetails::received_total),
        F("tolerance_pct", &MatchDetails::tolerance_pct)};
  }
};

struct Match {
  bool matched = true;
  std::string details;  // JSON text
};

// A decimal text as a number, 0 when it cannot be read.
Money ParseMoney(const std::string& text) {
  return Money::Parse(text).value_or(Money());
}

// total − paid, never below 0, with two decimals.
std::string Remaining(const std::string& total, const std::string& paid) {
  Money open = ParseMoney(total) - ParseMoney(paid);
  if (open.Sign() < 0) open = Money();
  return open.Text(2);
}

void FillRemaining(SupplierInvoice& inv) {
  inv.remaining = Remaining(inv.total, inv.paid_amount);
}

// The invoice against order `po_id`: the tolerance is the supplier settings' price tolerance when it is
// a number above 0, else 5 %. The decision is taken on the exact figures; the details keep them as
// numbers.
Match ThreeWayMatch(db::Tx& tx, const std::string& invoice_id, const std::string& po_id) {
  double tolerance =
      settings::NumberOr(settings::ReadDocument(tx, "supplier_settings"), "match_tolerance_price_pct", 0);
  if (!(tolerance > 0)) tolerance = kDefaultTolerance;
  MatchDetails d;
  d.tolerance_pct = tolerance;
  Match m;
  // The shortest text of the double is the tolerance as written in the document.
  db::Result r = tx.Exec(sql::kThreeWayMatch, invoice_id, po_id, base::FormatFloat(tolerance));
  if (!r.Empty()) {
    d.invoice_total = r[0].Double("invoice_total");
    d.po_total = r[0].Double("po_total");
    d.received_total = r[0].Double("received_total");
    d.diff_pct = r[0].Double("diff_pct");
    m.matched = r[0].Bool("matched");
  }
  m.details = base::ToJSONText(d);
  return m;
}

}  // namespace

Paged<SupplierInvoice> Service::ListInvoices(const base::Context& ctx, const InvoiceFilter& f, int64_t offset,
                                             int64_t limit) {
  db::Where where;
  where.And(sql::kInvoiceBranch);
  if (!f.status.empty() && f.status != "all") where.And("v.status = $?", f.status);
  if (!f.supplier_id.empty()) where.And("v.supplier_id = $?", f.supplier_id);

  Paged<SupplierInvoice> out;
  out.total = db_.QueryRowParams(ctx, sql::kCountInvoices + where.Sql(), where.Params()).Int(0);
  // Newest issue first; the id breaks ties so that pages neither repeat nor skip invoices.
  std::string page = where.Page("v.issue_date DESC, v.created_at DESC, v.id DESC", limit, offset);
  out.rows = db::ScanAll<SupplierInvoice>(
      db_.ExecParams(ctx, sql::kSelectInvoice + where.Sql() + page, where.Params()));
  for (SupplierInvoice& inv : out.rows) FillRemaining(inv);
  return out;
}

SupplierInvoice Service::GetInvoice(const base::Context& ctx, const std::string& id) {
  db::Result r = db_.Exec(ctx, sql::kInvoiceByID, id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  SupplierInvoice inv = db::ScanRow<SupplierInvoice>(r[0]);
  FillRemaining(inv);
  inv.lines = db::ScanAll<InvoiceLine>(db_.Exec(ctx, sql::kInvoiceLines, id));
  return inv;
}

SupplierInvoice Service::CreateInvoice(const base::Context& ctx, const base::Actor& actor,
                                       const SupplierInvoice& in) {
  if (in.supplier_id.empty()) throw apierr::ErrValidation("supplier is required");
  if (in.lines.empty()) throw apierr::ErrValidation("invoice needs lines");
  // A tax outside 0–100 % or a discount below zero bills more than the goods, or less than their tax.
  for (const InvoiceLine& l : in.lines) {
    if (l.tax_pct.Sign() < 0 || l.tax_pct > TaxPct(100) || l.discount.Sign() < 0) {
      throw apierr::ErrValidation("Value is not allowed for this field");
    }
  }

  std::string id = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    detail::RequireSupplierOf(tx, sql::kPOSupplier, in.po_id, in.supplier_id, detail::kOtherSuppliersOrder);
    std::string number = detail::NextNumber(tx, sql::kNextInvoiceNumber, "INV");
    // NaN would be stored, and poison every sum over the column.
    if (!in.charges.empty()) base::RequireFiniteText(in.charges);
    detail::Totals totals;
    std::vector<InvoiceLine> lines = in.lines;
    for (InvoiceLine& l : lines) l.line_total = totals.Add(l.quantity, l.unit_price, l.tax_pct, l.discount);
    // What the supplier bills is in cents, as everything paid or credited against it is: a total with a
    // fraction of a cent could never be settled. The total adds the two as they are shown.
    Money subtotal = totals.Subtotal(2), tax = totals.Tax(2);
    std::string invoice =
        tx.QueryRow(sql::kInsertInvoice, number, in.supplier_inv_no, in.supplier_id, in.po_id, in.receipt_id,
                    in.kind, in.issue_date, in.due_date, subtotal.Text(), tax.Text(), in.charges,
                    (subtotal + tax).Text(), in.notes, db::NullIfEmpty(actor.user_id))
            .Text(0);
    tx.Exec(sql::kInsertInvoiceLines, invoice, base::ToJSONText(lines));
    return invoice;
  });
  return GetInvoice(ctx, id);
}

SupplierInvoice Service::PostInvoice(const base::Context& ctx, const base::Actor& actor,
                                     const std::string& id, bool override_match) {
  ops::WithTxRefusable(ctx, db_, [&](db::Tx& tx) {
    db::Result locked = tx.Exec(sql::kLockInvoice, id);
    if (locked.Empty()) throw apierr::ErrNotFound("Resource not found");
    std::string status = locked[0].Text("status");
    std::string supplier = locked[0].Text("supplier_id");
    std::string total = locked[0].Text("total");
    std::string po = locked[0].Text("po_id");
    if (status != "draft" && status != "pending_approval") {
      throw apierr::ErrState("Only draft invoices can be posted");
    }
    if (!po.empty()) {
      // Drafts recorded before creation checked this would match another supplier's deliveries.
      detail::RequireSupplierOf(tx, sql::kPOSupplier, po, supplier, detail::kOtherSuppliersOrder);
      Match m = ThreeWayMatch(tx, id, po);
      tx.Exec(sql::kSetMatch, id, m.matched ? "matched" : "price_variance", m.details);
      // The refused post keeps the match result it wrote.
      if (!m.matched && !override_match) {
        throw ops::CommitThenRefuse{
            apierr::ErrConflict("Three-way match failed: price_variance. Use override to force post.")};
      }
    }
    tx.Exec(sql::kSetPosted, id, db::NullIfEmpty(actor.user_id));
    // The stored total as the database reads its own text: exactly what was posted.
    tx.Exec(sql::kInsertLedger, supplier, "invoice_posted", total, "supplier_invoice", id, "Invoice posted",
            db::NullIfEmpty(actor.user_id));
    audit::Log(tx, actor,
               {"invoice.post", "supplier_invoice", id, base::JSONObject({{"status", status}}),
                base::JSONObject({{"status", "posted"}})});
  });
  return GetInvoice(ctx, id);
}

SupplierInvoice Service::AmendInvoice(const base::Context& ctx, const base::Actor& actor,
                                      const std::string& id, const AmendInput& in) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Result locked = tx.Exec(sql::kLockInvoice, id);
    if (locked.Empty()) throw apierr::ErrNotFound("Resource not found");
    std::string status = locked[0].Text("status");
    std::string supplier = locked[0].Text("supplier_id");
    std::string total = locked[0].Text("total");
    if (status == "draft" || status == "cancelled") {
      throw apierr::ErrState("Draft invoices are edited directly; amendments apply to posted invoices");
    }
    // A credit of nothing would still take the invoice out of aging and of payments.
    if (in.kind == "credit_note" && in.amount_delta.IsZero()) {
      throw apierr::ErrValidation("credit note amount_delta must not be 0");
    }
    std::string before =
        in.before ? base::ToJSONText(*in.before) : base::JSONObject({{"status", status}, {"total", total}});
    std::string after;
    if (in.after) {
      after = base::ToJSONText(*in.after);
    } else {
      std::string next_status = in.kind == "credit_note" ? "credit_adjusted"
                                : in.kind == "amendment" ? "amended"
                                                         : status;
      std::string next_total = total;
      std::optional<Money> current = Money::Parse(total);
      if (!in.amount_delta.IsZero() && current) next_total = (*current + in.amount_delta).Text();
      after = base::JSONObject({{"status", next_status}, {"total", next_total}});
    }
    // A credit lowers what the invoice still owes, never below nothing: past that it would turn the
    // supplier's debt into one of ours.
    if (in.kind == "credit_note" && in.amount_delta.Sign() < 0) {
      Money open = Money::Read(tx.QueryRow(sql::kOpenAfterCredits, id).Text(0));
      if ((open + in.amount_delta).Sign() < 0) {
        throw apierr::ErrValidation("Credit note exceeds remaining balance of invoice");
      }
    }
    std::string author = actor.user_id;
    tx.Exec(sql::kInsertAmendment, id, in.kind, before, after, in.amount_delta.Text(), in.reason,
            db::NullIfEmpty(author));
    if (in.kind == "credit_note") {
      tx.Exec(sql::kSetCreditAdjusted, id);
      // The sign is the caller's: a credit that lowers what is owed comes as a negative delta.
      tx.Exec(sql::kInsertLedger, supplier, "credit_note", in.amount_delta.Text(), "supplier_invoice", id,
              "Credit note", db::NullIfEmpty(author));
    }
    audit::Log(tx, actor, {"invoice.amend", "supplier_invoice", id, before, after});
  });
  return GetInvoice(ctx, id);
}

}  // namespace mirevo::purchasing
