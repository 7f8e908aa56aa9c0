#include "internal/notifications/notifications.h"

#include "internal/apierr/apierr.h"

namespace mirevo::notifications {

namespace {

constexpr const char* kVisible =
    " FROM notifications WHERE branch_id = (SELECT id FROM branches LIMIT 1) "
    "AND (user_id IS NULL OR user_id = $1::uuid)";

Json TextOrNull(const db::Row& row, int col) {
  if (row.IsNull(col)) return nullptr;
  return row.Text(col);
}

const apierr::UserInfo& UserOf(const Request& r) {
  const apierr::UserInfo* u = apierr::CurrentUser(r.ctx);
  if (!u) throw apierr::ErrUnauthorized("Not authenticated");
  return *u;
}

}  // namespace

Page Service::List(const base::Context& ctx, const std::string& user_id, int64_t page, int64_t per_page) {
  Page out;
  out.total = db_.QueryRow(ctx, std::string("SELECT count(*)") + kVisible, user_id).Int(0);
  db::Result rows =
      db_.Exec(ctx,
               std::string("SELECT id, kind, title, body, entity_type, entity_id, read_at, created_at") +
                   kVisible + " ORDER BY created_at DESC, id DESC LIMIT $2 OFFSET $3",
               user_id, per_page, (page - 1) * per_page);
  for (const db::Row& row : rows) {
    Json n = Json::object();
    n["id"] = row.Text(0);
    n["kind"] = row.Text(1);
    n["title"] = row.Text(2);
    n["body"] = TextOrNull(row, 3);
    n["entity_type"] = TextOrNull(row, 4);
    n["entity_id"] = TextOrNull(row, 5);
    n["read_at"] = TextOrNull(row, 6);
    n["created_at"] = row.Text(7);
    out.rows.push_back(std::move(n));
  }
  return out;
}

void Service::MarkRead(const base::Context& ctx, const std::string& notification_id,
                       const std::string& user_id) {
  // One statement: the row lock it takes re-checks the unread condition, so a first read_at is never moved.
  db_.Exec(ctx,
           "UPDATE notifications SET read_at = now() WHERE id = $1::uuid AND read_at IS NULL "
           "AND (user_id IS NULL OR user_id = $2::uuid)",
           notification_id, user_id);
}

void Service::MarkAllRead(const base::Context& ctx, const std::string& user_id) {
  db_.Exec(ctx,
           "UPDATE notifications SET read_at = now() WHERE read_at IS NULL "
           "AND (user_id IS NULL OR user_id = $1::uuid)",
           user_id);
}

Response Service::HandleList(Request& r) {
  Response w;
  try {
    const apierr::UserInfo& u = UserOf(r);
    apierr::Page p = apierr::PageParams(r);
    Page result = List(r.ctx, u.id, p.page, p.per_page);
    apierr::WriteList(w, 200, std::move(result.rows), p.page, p.per_page, result.total);
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleRead(Request& r) {
  Response w;
  try {
    MarkRead(r.ctx, r.Param("id"), UserOf(r).id);
    w.status = 204;
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleReadAll(Request& r) {
  Response w;
  try {
    MarkAllRead(r.ctx, UserOf(r).id);
    w.status = 204;
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

}  // namespace mirevo::notifications
