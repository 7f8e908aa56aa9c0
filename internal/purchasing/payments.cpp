// Supplier payments: recording one idempotently with its allocations to the supplier's open invoices,
// the list, and one payment with its allocations.
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/base/json.h"
#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/ops/ops.h"
#include "internal/purchasing/internal.h"
#include "internal/purchasing/purchasing.h"
#include "internal/purchasing/sql.h"

namespace mirevo::purchasing {

namespace {

constexpr const char* kEndpoint = "supplier_payment.create";
// An allocation may pass what is open, and the allocations the amount, by this much.
const Money kTolerance = Money::Read("0.001");

// Without a header, one payment per user, supplier and whole cents. The key is an identifier, not an
// amount: its cents come from the amount as a double, truncated (0.29 gives 28).
std::string DerivedKey(const std::string& supplier_id, Money amount) {
  double cents = std::strtod(amount.Number().c_str(), nullptr) * 100;
  return "sp-" + supplier_id + "-" + std::to_string(static_cast<int64_t>(std::trunc(cents)));
}

// What a header key stands for: the key sent again with other figures is another payment.
std::string RequestHash(const PaymentInput& in) {
  Json allocations = Json::array();
  for (const PaymentAllocation& a : in.allocations) {
    allocations.push_back({{"invoice_id", a.invoice_id}, {"amount", a.amount.Text()}});
  }
  return ops::HashOf(base::Marshal(Json{{"supplier_id", in.supplier_id},
                                        {"method", in.method},
                                        {"reference", in.reference},
                                        {"amount", in.amount.Text()},
                                        {"allocations", allocations}}));
}

struct OpenInvoice {
  std::string supplier_id;
  Money open;  // 0 unless posted or partially paid
};

// The allocated invoices, locked before anything is checked or written; ids that are no UUIDs never
// reach the statement.
std::unordered_map<std::string, OpenInvoice> LockAllocated(db::Tx& tx,
                                                           const std::vector<PaymentAllocation>& allocs) {
  std::vector<std::string> ids;
  for (const PaymentAllocation& a : allocs) {
    if (auto id = base::CanonicalUUID(a.invoice_id)) ids.push_back(*id);
  }
  std::unordered_map<std::string, OpenInvoice> out;
  if (ids.empty()) return out;
  for (db::Row r : tx.Exec(sql::kLockAllocated, db::ArrayLiteral(ids))) {
    std::string status = r.Text("status");
    Money open;
    if (status == "posted" || status == "partially_paid") {
      open = Money::Read(r.Text("total")) - Money::Read(r.Text("paid_amount"));
    }
    out[r.Text("id")] = {r.Text("supplier_id"), open};
  }
  return out;
}

// Checks the allocations in the order given against the locked invoices; the sum of their amounts.
Money CheckAllocations(const std::unordered_map<std::string, OpenInvoice>& invoices, const PaymentInput& in) {
  std::optional<std::string> supplier = base::CanonicalUUID(in.supplier_id);
  Money sum;
  for (const PaymentAllocation& a : in.allocations) {
    if (a.amount.Sign() <= 0) throw apierr::ErrValidation("allocation amount must be positive");
    const OpenInvoice* inv = nullptr;
    if (auto id = base::CanonicalUUID(a.invoice_id)) {
      auto it = invoices.find(*id);
      if (it != invoices.end()) inv = &it->second;
    }
    Money open = inv ? inv->open : Money();
    if (a.amount > open + kTolerance) {
      throw apierr::ErrValidation("Allocation exceeds remaining balance of invoice");
    }
    // A supplier id that is no UUID is refused by the payment's own insert.
    if (inv && supplier && inv->supplier_id != *supplier) {
      throw apierr::ErrValidation(detail::kOtherSuppliersInvoice);
    }
    sum += a.amount;
  }
  if (sum > in.amount + kTolerance) throw apierr::ErrValidation("Allocations exceed payment amount");
  return sum;
}

}  // namespace

SupplierPayment Service::CreateSupplierPayment(const base::Context& ctx, const base::Actor& actor,
                                               const std::string& header_key, const PaymentInput& in) {
  if (in.amount.Sign() <= 0) throw apierr::ErrValidation("amount must be positive");
  std::string key = header_key.empty() ? DerivedKey(in.supplier_id, in.amount) : header_key;
  // A derived key names the supplier and the cents on purpose: another body under it is a repeat.
  std::string request_hash = header_key.empty() ? ops::HashOf("") : RequestHash(in);
  std::string author = actor.user_id;

  auto record = [&](db::Tx& tx) {
    Money allocated = CheckAllocations(LockAllocated(tx, in.allocations), in);
    // Negative by at most the tolerance when the allocations pass the amount.
    Money unapplied = in.amount - allocated;
    std::string payment =
        tx.QueryRow(sql::kInsertPayment, in.supplier_id, key, in.method, in.amount.Text(), unapplied.Text(),
                    db::NullIfEmpty(in.reference), db::NullIfEmpty(author))
            .Text(0);
    for (const PaymentAllocation& a : in.allocations) {
      tx.Exec(sql::kAllocate, payment, a.invoice_id, a.amount.Text(), db::NullIfEmpty(author),
              in.supplier_id);
    }
    // Each allocation row carries − its amount and this row − the rest: − amount in all.
    tx.Exec(sql::kInsertLedger, in.supplier_id, "payment", (-unapplied).Text(), "supplier_payment", payment,
            "Supplier payment", db::NullIfEmpty(author));
    audit::Log(tx, actor,
               {"supplier_payment.create", "supplier_payment", payment, std::nullopt,
                base::JSONObject({{"amount", in.amount}})});
    return Json{{"id", payment}};
  };
  ops::RunIdempotent(
      ctx, db_, {.key = key, .endpoint = kEndpoint, .user_id = author, .request_hash = request_hash}, record);
  // A repeat answers the payment the key recorded, as it stands now.
  db::Result found = db_.Exec(ctx, sql::kPaymentByKey, key);
  if (found.Empty()) throw apierr::ErrNotFound("Resource not found");
  return GetPayment(ctx, found[0].Text(0));
}

Paged<SupplierPayment> Service::ListPayments(const base::Context& ctx, const std::string& supplier_id,
                                             int64_t offset, int64_t limit) {
  db::Where where;
  where.And(sql::kPaymentBranch);
  if (!supplier_id.empty()) where.And("p.supplier_id = $?", supplier_id);
  Paged<SupplierPayment> out;
  out.total = db_.QueryRowParams(ctx, sql::kCountPayments + where.Sql(), where.Params()).Int(0);
  std::string page = where.Page("p.paid_at DESC, p.id DESC", limit, offset);
  out.rows = db::ScanAll<SupplierPayment>(
      db_.ExecParams(ctx, sql::kSelectPayment + where.Sql() + page, where.Params()));
  return out;
}

SupplierPayment Service::GetPayment(const base::Context& ctx, const std::string& id) {
  db::Result r = db_.Exec(ctx, sql::kPaymentByID, id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  SupplierPayment p = db::ScanRow<SupplierPayment>(r[0]);
  p.allocations = db::ScanAll<PaymentAllocation>(db_.Exec(ctx, sql::kPaymentAllocations, id));
  return p;
}

}  // namespace mirevo::purchasing
