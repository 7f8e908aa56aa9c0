/*
 * Writes audit rows and lists them back. Both Log overloads send the same statement, built in one
 * place, and differ only in whether it joins the caller's transaction or runs on the pool. The
 * list turns its filter into one WHERE clause, shared by the count and the page.
 */
#include "internal/audit/audit.h"

#include "internal/audit/sql.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"

namespace mirevo::audit {

db::Statement Statement(const base::Actor& actor, const Entry& e) {
  return db::Stmt(sql::kInsert, db::NullIfEmpty(actor.user_id), e.action, e.entity_type,
                  db::NullIfEmpty(e.entity_id), e.before, e.after, actor.address);
}

void Log(db::Tx& tx, const base::Actor& actor, const Entry& e) {
  db::Statement st = Statement(actor, e);
  tx.ExecParams(st.sql, st.params);
}

void Log(const base::Context& ctx, db::DB& db, const base::Actor& actor, const Entry& e) {
  db::Statement st = Statement(actor, e);
  db.ExecParams(ctx, st.sql, st.params);
}

ListResult Service::List(const base::Context& ctx, const Filter& f, int64_t offset, int64_t limit) {
  db::Where where;
  // An empty filter field adds no condition, so an empty filter lists everything.
  if (!f.actor_id.empty()) where.And("actor_id = $?", f.actor_id);
  if (!f.action.empty()) where.And("action = $?", f.action);
  if (!f.entity_type.empty()) where.And("entity_type = $?", f.entity_type);
  if (!f.from.empty()) where.And("created_at >= $?::timestamptz", f.from);
  // Stretches a bare date to its last whole second: "2024-05-01" becomes "2024-05-01 23:59:59".
  if (!f.to.empty()) where.And("created_at <= $?::timestamptz", f.to + " 23:59:59");
  ListResult out;
  out.total = db_.QueryRowParams(ctx, sql::kCount + where.Sql(), where.Params()).Int(0);
  // Ordered by id, so newest means last inserted, whatever created_at says.
  std::string page = where.Page("id DESC", limit, offset);
  out.entries = db::ScanAll<Record>(db_.ExecParams(ctx, sql::kSelect + where.Sql() + page, where.Params()));
  return out;
}

}  // namespace mirevo::audit
