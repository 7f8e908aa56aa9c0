/*
 * Runs each operation as a fixed SQL statement; which rows a user may see or mark is decided by
 * the WHERE clauses, with the actor's id as a parameter.
 */
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/notifications/notifications.h"
#include "internal/notifications/sql.h"

namespace mirevo::notifications {

Page Service::List(const base::Context& ctx, const base::Actor& actor, int64_t offset, int64_t limit) {
  Page out;
  // The total covers all pages, so it takes a statement without the limit.
  out.total = db_.QueryRow(ctx, sql::kCount, actor.user_id).Int(0);
  out.rows = db::ScanAll<Notification>(db_.Exec(ctx, sql::kList, actor.user_id, limit, offset));
  return out;
}

void Service::MarkRead(const base::Context& ctx, const base::Actor& actor,
                       const std::string& notification_id) {
  db_.Exec(ctx, sql::kMarkRead, notification_id, actor.user_id);
}

void Service::MarkAllRead(const base::Context& ctx, const base::Actor& actor) {
  db_.Exec(ctx, sql::kMarkAllRead, actor.user_id);
}

}  // namespace mirevo::notifications
