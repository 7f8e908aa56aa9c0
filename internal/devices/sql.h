// The devices' statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::devices::sql {

// A meta document that is not an object reads as null.
inline const std::string kDevices = db::Sql(R"sql(
SELECT d.id, d.name, d.kind, d.address, d.station_id, ks.name AS station_name, d.status, d.last_seen_at,
       CASE WHEN jsonb_typeof(d.meta) = 'object' THEN d.meta::text END AS meta
  FROM devices d LEFT JOIN kitchen_stations ks ON ks.id = d.station_id
 WHERE d.branch_id = {branch}
 ORDER BY d.name, d.id
)sql");

inline const std::string kPrinters = db::Sql(R"sql(
SELECT p.id, p.device_id, p.name, p.kind, p.station_id, ks.name AS station_name, p.is_default, p.group_name,
       d.status
  FROM printers p
  LEFT JOIN kitchen_stations ks ON ks.id = p.station_id
  LEFT JOIN devices d ON d.id = p.device_id
 WHERE p.branch_id = {branch}
 ORDER BY p.name, p.id
)sql");

inline constexpr const char* kIndicators = R"sql(
SELECT (SELECT count(*) FROM devices) AS total_devices,
       (SELECT count(*) FROM devices WHERE status = 'online') AS online,
       (SELECT count(*) FROM devices WHERE status <> 'online') AS offline,
       (SELECT count(*) FROM printers) AS printers,
       (SELECT count(*) FROM cash_drawers) AS cash_drawers
)sql";

}  // namespace mirevo::devices::sql
