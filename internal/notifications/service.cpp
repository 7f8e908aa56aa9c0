#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"
#include "internal/notifications/notifications.h"

namespace mirevo::notifications {

namespace {

const std::string kCount = db::Sql(R"sql(
SELECT count(*) FROM notifications
 WHERE branch_id = {branch} AND (user_id IS NULL OR user_id = $1::uuid)
)sql");

const std::string kList = db::Sql(R"sql(
SELECT id, kind, title, body, entity_type, entity_id, read_at, created_at
  FROM notifications
 WHERE branch_id = {branch} AND (user_id IS NULL OR user_id = $1::uuid)
 ORDER BY created_at DESC, id DESC
 LIMIT $2 OFFSET $3
)sql");

// One statement: the row lock it takes re-checks the unread condition, so a first read_at is never moved.
constexpr const char* kMarkRead = R"sql(
UPDATE notifications SET read_at = now()
 WHERE id = $1::uuid AND read_at IS NULL AND (user_id IS NULL OR user_id = $2::uuid)
)sql";

constexpr const char* kMarkAllRead = R"sql(
UPDATE notifications SET read_at = now() WHERE read_at IS NULL AND (user_id IS NULL OR user_id = $1::uuid)
)sql";

}  // namespace

Page Service::List(const base::Context& ctx, const std::string& user_id, int64_t offset, int64_t limit) {
  Page out;
  out.total = db_.QueryRow(ctx, kCount, user_id).Int(0);
  out.rows = db::ScanAll<Notification>(db_.Exec(ctx, kList, user_id, limit, offset));
  return out;
}

void Service::MarkRead(const base::Context& ctx, const std::string& notification_id,
                       const std::string& user_id) {
  db_.Exec(ctx, kMarkRead, notification_id, user_id);
}

void Service::MarkAllRead(const base::Context& ctx, const std::string& user_id) {
  db_.Exec(ctx, kMarkAllRead, user_id);
}

}  // namespace mirevo::notifications
