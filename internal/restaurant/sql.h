// The floor plan's statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::restaurant::sql {

// A table with its section's and floor's names. Followed by a WHERE clause.
inline const std::string kSelectTable = R"sql(
SELECT t.id, t.section_id, s.name AS section_name, f.name AS floor_name, t.name, t.capacity, t.shape,
       t.status, t.pos_x, t.pos_y, t.width, t.height, t.rotation, t.allow_add_items, t.allow_split_bill,
       t.allow_hold, t.allow_transfer, t.color, t.version
  FROM tables t
  JOIN sections s ON s.id = t.section_id
  JOIN floors f ON f.id = s.floor_id
)sql";
inline const std::string kTableByID = kSelectTable + " WHERE t.id = $1";
inline const std::string kTableOrder = " ORDER BY t.name";

// The newest order still open on each of the tables. A cancelled or refunded order never holds its
// table: cancelling sets no closed_at, and such an order would hide the table's next one.
inline const std::string kOpenOrders = R"sql(
SELECT DISTINCT ON (o.table_id)
       o.table_id::text AS table_id, o.id::text AS id, o.order_no, o.status AS order_status,
       o.total::text AS total, o.guest_count, u.display_name AS server_name, o.opened_at::text AS opened_at
  FROM orders o
  LEFT JOIN users u ON u.id = o.server_id
 WHERE o.table_id = ANY($1::uuid[]) AND o.closed_at IS NULL AND o.status NOT IN ('cancelled', 'refunded')
 ORDER BY o.table_id, o.created_at DESC
)sql";

inline const std::string kInsertTable = R"sql(
INSERT INTO tables (section_id, name, capacity, shape, pos_x, pos_y)
VALUES ($1, $2, $3, $4, $5, $6)
RETURNING id
)sql";

inline const std::string kLockTable =
    "SELECT id::text AS id, status, version FROM tables WHERE id = $1 FOR UPDATE";

inline const std::string kSetStatus = R"sql(
UPDATE tables SET status = $2, version = version + 1, updated_at = now()
 WHERE id = $1 AND version = $3
)sql";

inline const std::string kListFloors = "SELECT id, name, sort_order FROM floors ORDER BY sort_order";

// Every section, in its floor's order.
inline const std::string kListSections = R"sql(
SELECT s.id, s.floor_id, s.name, s.sort_order
  FROM sections s
 ORDER BY s.sort_order
)sql";

inline const std::string kListFixtures = R"sql(
SELECT id, section_id, kind, label, pos_x, pos_y, width, height, rotation
  FROM layout_fixtures
 WHERE section_id = $1
 ORDER BY kind
)sql";

inline const std::string kSaveTable = R"sql(
UPDATE tables
   SET pos_x = $2, pos_y = $3, width = $4, height = $5, rotation = $6, shape = $7, capacity = $8,
       updated_at = now()
 WHERE id = $1
)sql";

inline const std::string kSaveFixture = R"sql(
UPDATE layout_fixtures SET pos_x = $2, pos_y = $3, width = $4, height = $5, rotation = $6
 WHERE id = $1
)sql";

}  // namespace mirevo::restaurant::sql
