#include "internal/audit/audit.h"

#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"

namespace mirevo::audit {

namespace {

constexpr const char* kInsert = R"sql(
INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip)
VALUES ($1, $2, $3, $4, $5::jsonb, $6::jsonb, $7)
)sql";

constexpr const char* kSelect = R"sql(
SELECT id, actor_id, action, entity_type, entity_id, before::text AS before, after::text AS after, ip,
       created_at::text AS created_at
  FROM audit_log
)sql";

}  // namespace

void Log(db::Tx& tx, const base::Actor& actor, const Entry& e) {
  tx.Exec(kInsert, db::NullIfEmpty(actor.user_id), e.action, e.entity_type, db::NullIfEmpty(e.entity_id),
          e.before, e.after, actor.address);
}

db::Statement Statement(const base::Actor& actor, const Entry& e) {
  return db::Stmt(kInsert, db::NullIfEmpty(actor.user_id), e.action, e.entity_type,
                  db::NullIfEmpty(e.entity_id), e.before, e.after, actor.address);
}

void Log(const base::Context& ctx, db::DB& db, const base::Actor& actor, const Entry& e) {
  db.Exec(ctx, kInsert, db::NullIfEmpty(actor.user_id), e.action, e.entity_type, db::NullIfEmpty(e.entity_id),
          e.before, e.after, actor.address);
}

ListResult List(const base::Context& ctx, db::DB& db, const Filter& f, int64_t offset, int64_t limit) {
  db::Where where;
  if (!f.actor_id.empty()) where.And("actor_id = $?", f.actor_id);
  if (!f.action.empty()) where.And("action = $?", f.action);
  if (!f.entity_type.empty()) where.And("entity_type = $?", f.entity_type);
  if (!f.from.empty()) where.And("created_at >= $?::timestamptz", f.from);
  if (!f.to.empty()) where.And("created_at <= $?::timestamptz", f.to + " 23:59:59");
  ListResult out;
  out.total = db.QueryRowParams(ctx, "SELECT count(*) FROM audit_log" + where.Sql(), where.Params()).Int(0);
  std::string page = where.Page("id DESC", limit, offset);
  out.entries = db::ScanAll<Record>(db.ExecParams(ctx, kSelect + where.Sql() + page, where.Params()));
  return out;
}

}  // namespace mirevo::audit
