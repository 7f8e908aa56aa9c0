#include "internal/audit/audit.h"

#include "internal/apierr/apierr.h"

namespace mirevo::audit {

namespace {

db::Param JSONParam(const std::optional<Json>& v) {
  if (!v) return std::nullopt;
  return base::Marshal(*v);
}

Json OptRaw(const db::Row& r, const char* col) {
  auto v = r.Opt(col);
  return v ? base::RawJSON(*v) : Json(nullptr);
}

}  // namespace

constexpr const char* kInsert =
    "INSERT INTO audit_log (actor_id, action, entity_type, entity_id, before, after, ip) "
    "VALUES ($1, $2, $3, $4, $5::jsonb, $6::jsonb, $7)";

void Log(const base::Context& ctx, db::DB& db, db::Tx* tx, const std::string& actor_id, const std::string& action,
         const std::string& entity_type, const std::string& entity_id, const std::string& ip,
         const std::optional<Json>& before, const std::optional<Json>& after) {
  if (tx) {
    Log(*tx, actor_id, action, entity_type, entity_id, ip, before, after);
    return;
  }
  db::Param b = JSONParam(before), a = JSONParam(after);
  db.Exec(ctx, kInsert, db::NullIfEmpty(actor_id), action, entity_type, db::NullIfEmpty(entity_id), b, a, ip);
}

void Log(db::Tx& tx, const std::string& actor_id, const std::string& action, const std::string& entity_type,
         const std::string& entity_id, const std::string& ip, const std::optional<Json>& before,
         const std::optional<Json>& after) {
  db::Param b = JSONParam(before), a = JSONParam(after);
  tx.Exec(kInsert, db::NullIfEmpty(actor_id), action, entity_type, db::NullIfEmpty(entity_id), b, a, ip);
}

ListResult List(const base::Context& ctx, db::DB& db, const Filter& f, int64_t page, int64_t per_page) {
  std::string where = "TRUE";
  std::vector<db::Param> params;
  auto add = [&](const std::string& value, const std::string& cond) {
    if (value.empty()) return;
    params.push_back(value);
    where += " AND " + cond + std::to_string(params.size());
  };
  add(f.actor_id, "actor_id = $");
  add(f.action, "action = $");
  add(f.entity_type, "entity_type = $");
  add(f.from, "created_at >= $");
  if (!f.from.empty()) where += "::timestamptz";
  if (!f.to.empty()) {
    params.push_back(f.to + " 23:59:59");
    where += " AND created_at <= $" + std::to_string(params.size()) + "::timestamptz";
  }
  ListResult out;
  out.total = db.QueryRowParams(ctx, "SELECT count(*) FROM audit_log WHERE " + where, params).Int(0);

  std::vector<db::Param> page_params = params;
  page_params.push_back(std::to_string(per_page));
  page_params.push_back(std::to_string(per_page * (page - 1)));
  std::string sql =
      "SELECT id, actor_id, action, entity_type, entity_id, before, after, ip, created_at::text AS created_at "
      "FROM audit_log WHERE " +
      where + " ORDER BY id DESC LIMIT $" + std::to_string(params.size() + 1) + " OFFSET $" +
      std::to_string(params.size() + 2);
  for (db::Row r : db.ExecParams(ctx, sql, page_params)) {
    Json e = Json::object();
    e["id"] = r.Int("id");
    e["actor_id"] = base::OrNull(r.Opt("actor_id"));
    e["action"] = r.Text("action");
    e["entity_type"] = r.Text("entity_type");
    e["entity_id"] = base::OrNull(r.Opt("entity_id"));
    e["before"] = OptRaw(r, "before");
    e["after"] = OptRaw(r, "after");
    e["ip"] = base::OrNull(r.Opt("ip"));
    e["created_at"] = r.Text("created_at");
    out.entries.push_back(std::move(e));
  }
  return out;
}

httpserver::Response HandleList(db::DB& db, httpserver::Request& r) {
  httpserver::Response w;
  try {
    apierr::Page page = apierr::PageParams(r);
    apierr::Range range = apierr::DateRange(r);
    Filter f{r.query.Get("actor_id"), r.query.Get("action"), r.query.Get("entity_type"), range.from, range.to};
    ListResult res = List(r.ctx, db, f, page.page, page.per_page);
    apierr::WriteList(w, 200, std::move(res.entries), page.page, page.per_page, res.total);
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

}  // namespace mirevo::audit
