// The notifications' statements: $1 (or $2) is the user, whose notifications are their own and those
// addressed to nobody in particular.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::notifications::sql {

inline const std::string kCount = db::Sql(R"sql(
SELECT count(*) FROM notifications
 WHERE branch_id = {branch} AND (user_id IS NULL OR user_id = $1::uuid)
)sql");

inline const std::string kList = db::Sql(R"sql(
SELECT id, kind, title, body, entity_type, entity_id, read_at, created_at
  FROM notifications
 WHERE branch_id = {branch} AND (user_id IS NULL OR user_id = $1::uuid)
 ORDER BY created_at DESC, id DESC
 LIMIT $2 OFFSET $3
)sql");

// One statement: the row lock it takes re-checks the unread condition, so a first read_at is never moved.
inline constexpr const char* kMarkRead = R"sql(
UPDATE notifications SET read_at = now()
 WHERE id = $1::uuid AND read_at IS NULL AND (user_id IS NULL OR user_id = $2::uuid)
)sql";

inline constexpr const char* kMarkAllRead = R"sql(
UPDATE notifications SET read_at = now() WHERE read_at IS NULL AND (user_id IS NULL OR user_id = $1::uuid)
)sql";

}  // namespace mirevo::notifications::sql
