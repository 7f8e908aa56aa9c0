#include "internal/db/db.h"
#include "internal/db/optional.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"
#include "internal/devices/devices.h"

namespace mirevo::devices {

namespace {

// A meta document that is not an object reads as null.
const std::string kDevices = db::Sql(R"sql(
SELECT d.id, d.name, d.kind, d.address, d.station_id, ks.name AS station_name, d.status, d.last_seen_at,
       CASE WHEN jsonb_typeof(d.meta) = 'object' THEN d.meta::text END AS meta
  FROM devices d LEFT JOIN kitchen_stations ks ON ks.id = d.station_id
 WHERE d.branch_id = {branch}
 ORDER BY d.name, d.id
)sql");

const std::string kPrinters = db::Sql(R"sql(
SELECT p.id, p.device_id, p.name, p.kind, p.station_id, ks.name AS station_name, p.is_default, p.group_name,
       d.status
  FROM printers p
  LEFT JOIN kitchen_stations ks ON ks.id = p.station_id
  LEFT JOIN devices d ON d.id = p.device_id
 WHERE p.branch_id = {branch}
 ORDER BY p.name, p.id
)sql");

constexpr const char* kIndicators = R"sql(
SELECT (SELECT count(*) FROM devices) AS total_devices,
       (SELECT count(*) FROM devices WHERE status = 'online') AS online,
       (SELECT count(*) FROM devices WHERE status <> 'online') AS offline,
       (SELECT count(*) FROM printers) AS printers,
       (SELECT count(*) FROM cash_drawers) AS cash_drawers
)sql";

}  // namespace

std::vector<Device> Service::ListDevices(const base::Context& ctx) {
  return db::ScanAll<Device>(db_.Exec(ctx, kDevices));
}

std::vector<Printer> Service::ListPrinters(const base::Context& ctx) {
  return db::ScanAll<Printer>(db_.Exec(ctx, kPrinters));
}

KPI Service::Indicators(const base::Context& ctx) {
  return db::ScanRow<KPI>(db_.QueryRow(ctx, kIndicators));
}

View Service::Get(const base::Context& ctx) {
  View v;
  v.devices = db::Optional("devices", [&] { return ListDevices(ctx); });
  v.printers = db::Optional("printers", [&] { return ListPrinters(ctx); });
  v.kpis = db::Optional("device counts", [&] { return Indicators(ctx); }).value_or(KPI());
  return v;
}

}  // namespace mirevo::devices
