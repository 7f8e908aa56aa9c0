// The customer directory. Every operation is one statement, or a few, on the pool: no transaction,
// no audit row and no event.
#include "internal/apierr/error.h"
#include "internal/customers/customers.h"
#include "internal/customers/sql.h"
#include "internal/db/db.h"
#include "internal/db/optional.h"
#include "internal/db/scan.h"

namespace mirevo::customers {

Paged<Customer> Service::List(const base::Context& ctx, const std::string& search, const std::string& segment,
                              int64_t offset, int64_t limit) {
  db::Where where;
  where.And(sql::kCustomerBranch);
  if (!search.empty()) {
    // Bound, not escaped: "%" and "_" in the text keep their pattern meaning.
    std::string pattern = "%" + search + "%";
    where.And("(c.name ILIKE $? OR c.phone ILIKE $? OR c.email ILIKE $?)", pattern, pattern, pattern);
  }
  if (!segment.empty()) where.And("c.segment = $?", segment);

  Paged<Customer> out;
  std::vector<db::Param> filter = where.Params();
  std::string page = where.Page(sql::kListOrder, limit, offset);
  out.rows =
      db::ScanAll<Customer>(db_.ExecParams(ctx, sql::kSelectCustomer + where.Sql() + page, where.Params()));
  // A search scans the whole directory: a short page that is not past the end gives the count itself,
  // so a narrow search (part of a phone number) scans once.
  auto shown = static_cast<int64_t>(out.rows.size());
  if (shown < limit && (shown > 0 || offset == 0)) {
    out.total = offset + shown;
  } else {
    out.total = db_.QueryRowParams(ctx, sql::kCountCustomers + where.Sql(), filter).Int(0);
  }
  return out;
}

Customer Service::Get(const base::Context& ctx, const std::string& id) {
  db::Result rows = db_.Exec(ctx, sql::kCustomerByID, id);
  if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
  return db::ScanRow<Customer>(rows[0]);
}

Customer Service::Save(const base::Context& ctx, const std::string& id, const SaveInput& in) {
  if (in.name.empty()) throw apierr::ErrValidation("name is required");
  std::string segment = in.segment.empty() ? std::string("new") : in.segment;
  std::string preferences = in.preferences.value_or("{}");
  std::string saved = id;
  if (id.empty()) {
    saved =
        db_.QueryRow(ctx, sql::kInsertCustomer, in.name, in.email, in.phone, segment, preferences, in.notes)
            .Text(0);
  } else {
    // An id that names no customer changes nothing, and the read below answers 404.
    db_.Exec(ctx, sql::kUpdateCustomer, id, in.name, in.email, in.phone, segment, preferences, in.notes);
  }
  return Get(ctx, saved);
}

Paged<HistoryRow> Service::History(const base::Context& ctx, const std::string& customer_id, int64_t offset,
                                   int64_t limit) {
  Paged<HistoryRow> out;
  // The page still answers when its count cannot be had.
  out.total = db::Optional("customer history count", [&] {
                return db_.QueryRow(ctx, sql::kCountHistory, customer_id).Int(0);
              }).value_or(0);
  out.rows = db::ScanAll<HistoryRow>(db_.Exec(ctx, sql::kHistory, customer_id, limit, offset));
  return out;
}

KPI Service::Indicators(const base::Context& ctx) {
  return db::ScanRow<KPI>(db_.QueryRow(ctx, sql::kIndicators));
}

}  // namespace mirevo::customers
