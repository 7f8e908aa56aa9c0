// The supplier directory, with its figures derived from orders and the ledger on every read.
#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/db/optional.h"
#include "internal/db/scan.h"
#include "internal/purchasing/internal.h"
#include "internal/purchasing/purchasing.h"
#include "internal/purchasing/sql.h"

namespace mirevo::purchasing {

namespace {

// The ten saved columns in statement order. Absent or null texts are NULL, an empty one stays empty.
std::vector<db::Param> SavedColumns(const Supplier& in) {
  return {db::ToParam(in.name),      db::ToParam(in.category), db::ToParam(in.contact_name),
          db::ToParam(in.email),     db::ToParam(in.phone),    db::ToParam(in.address),
          db::ToParam(in.lead_days), db::ToParam(in.rating),   db::ToParam(in.is_active),
          db::ToParam(in.notes)};
}

}  // namespace

void detail::RequireSupplierOf(db::Tx& tx, std::string_view supplier_sql,
                               const std::optional<std::string>& id, const std::string& supplier_id,
                               const char* message) {
  std::optional<std::string> document = id ? base::CanonicalUUID(*id) : std::nullopt;
  std::optional<std::string> supplier = base::CanonicalUUID(supplier_id);
  if (!document || !supplier) return;
  db::Result owner = tx.Exec(supplier_sql, *document);
  if (!owner.Empty() && owner[0].Text(0) != *supplier) throw apierr::ErrValidation(message);
}

Paged<Supplier> Service::ListSuppliers(const base::Context& ctx, const SupplierFilter& f, int64_t offset,
                                       int64_t limit) {
  db::Where where;
  where.And(sql::kSupplierBranch);
  if (!f.q.empty()) {
    // "%" and "_" in the text keep their pattern meaning.
    where.And("(s.name ILIKE '%' || $? || '%' OR s.contact_name ILIKE '%' || $? || '%')", f.q, f.q);
  }
  if (!f.category.empty()) where.And("s.category = $?", f.category);
  if (f.status == "active") where.And("s.is_active");
  if (f.status == "inactive") where.And("NOT s.is_active");

  Paged<Supplier> out;
  out.total = db_.QueryRowParams(ctx, sql::kCountSuppliers + where.Sql(), where.Params()).Int(0);
  // The derived members are computed for the page's rows only.
  std::string rows = sql::kSupplierRows + where.Sql() + where.Page(sql::kSupplierOrder, limit, offset);
  out.rows = db::ScanAll<Supplier>(db_.ExecParams(ctx, sql::SupplierPage(rows), where.Params()));
  return out;
}

Supplier Service::GetSupplier(const base::Context& ctx, const std::string& id) {
  db::Result r = db_.Exec(ctx, sql::kSupplierByID, id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  return db::ScanRow<Supplier>(r[0]);
}

Supplier Service::SaveSupplier(const base::Context& ctx, const base::Actor& actor,
                               const std::optional<std::string>& id, const Supplier& in) {
  if (in.name.empty()) throw apierr::ErrValidation("name is required");
  // NaN would be stored and compare above every rating.
  if (in.rating) base::RequireFiniteText(*in.rating);
  std::vector<db::Param> args = SavedColumns(in);
  std::string saved;
  if (id) {
    args.push_back(*id);
    db_.ExecParams(ctx, sql::kReplaceSupplier, args);
    saved = *id;
  } else {
    saved = db_.QueryRowParams(ctx, sql::kInsertSupplier, args).Text(0);
  }
  // On the pool, without the client's address; the save stands whether or not the row is written.
  base::Actor author{actor.user_id, "", actor.branch_id};
  db::Optional("supplier audit", [&] {
    audit::Log(ctx, db_, author, {"supplier.save", "supplier", saved, std::nullopt, std::nullopt});
    return true;
  });
  return GetSupplier(ctx, saved);
}

}  // namespace mirevo::purchasing
