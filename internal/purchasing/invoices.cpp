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

// The invoice's distance from the base as a fraction of it.
using Fraction = base::Fixed<6>;
// The tolerance as a fraction, finer than the distance so that a small one set in the document keeps
// its value.
using Tolerance = base::Fixed<9>;

const Tolerance kDefaultTolerance = Tolerance::Read("0.05");

// The figures the match compared, stored with its result as JSON numbers.
struct MatchDetails {
  Fraction diff_pct;
  Money invoice_total, po_total, received_total;
  Tolerance tolerance_pct;

  static constexpr auto Fields() {
    return std::tuple{F("diff_pct", &MatchDetails::diff_pct, base::kNumber),
                      F("invoice_total", &MatchDetails::invoice_total, base::kNumber),
                      F("po_total", &MatchDetails::po_total, base::kNumber),
                      F("received_total", &MatchDetails::received_total, base::kNumber),
                      F("tolerance_pct", &MatchDetails::tolerance_pct, base::kNumber)};
  }
};

struct Match {
  bool matched = true;
  std::string details;  // JSON text
};

// total − paid in cents, never below 0.
void FillRemaining(SupplierInvoice& inv) {
  Money open = inv.total - inv.paid_amount;
  inv.remaining = base::Fixed<2>::From(open.Sign() < 0 ? Money() : open);
}

// The supplier settings' price tolerance when it is a number above 0 that fits, else 5 %.
Tolerance ReadTolerance(db::Tx& tx) {
  double set =
      settings::NumberOr(settings::ReadDocument(tx, "supplier_settings"), "match_tolerance_price_pct", 0);
  // The shortest text of the double is the tolerance as written in the document.
  std::optional<Tolerance> tolerance = Tolerance::Parse(base::FormatFloat(set));
  if (!tolerance || tolerance->Sign() <= 0) return kDefaultTolerance;
  return *tolerance;
}

// The invoice against order `po_id`, decided on the exact figures in the database.
Match ThreeWayMatch(db::Tx& tx, const std::string& invoice_id, const std::string& po_id) {
  Tolerance tolerance = ReadTolerance(tx);
  MatchDetails d;
  Match m;
  db::Result r = tx.Exec(sql::kThreeWayMatch, invoice_id, po_id, tolerance.Text());
  if (!r.Empty()) {
    d = db::ScanRow<MatchDetails>(r[0]);
    m.matched = r[0].Bool("matched");
  }
  d.tolerance_pct = tolerance;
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
