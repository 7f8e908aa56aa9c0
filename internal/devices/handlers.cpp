#include "internal/devices/devices.h"

#include "internal/apierr/apierr.h"

namespace mirevo::devices {

namespace {

Json TextOrNull(const db::Row& row, int col) {
  if (row.IsNull(col)) return nullptr;
  return row.Text(col);
}

}  // namespace

Json Service::ListDevices(const base::Context& ctx) {
  db::Result rows =
      db_.Exec(ctx,
               "SELECT d.id, d.name, d.kind, d.address, d.station_id, ks.name, d.status, d.last_seen_at, "
               "jsonb_typeof(d.meta) = 'object', d.meta::text "
               "FROM devices d LEFT JOIN kitchen_stations ks ON ks.id = d.station_id "
               "WHERE d.branch_id = (SELECT id FROM branches LIMIT 1) ORDER BY d.name, d.id");
  Json list = Json::array();
  for (const db::Row& row : rows) {
    Json d = Json::object();
    d["id"] = row.Text(0);
    d["name"] = row.Text(1);
    d["kind"] = row.Text(2);
    d["address"] = TextOrNull(row, 3);
    d["station_id"] = TextOrNull(row, 4);
    d["station_name"] = TextOrNull(row, 5);
    d["status"] = row.Text(6);
    d["last_seen_at"] = TextOrNull(row, 7);
    // Passed through as stored, so its numbers keep their digits.
    d["meta"] = row.Bool(8) ? base::RawJSON(row.Text(9)) : Json(nullptr);
    list.push_back(std::move(d));
  }
  return list;
}

Json Service::ListPrinters(const base::Context& ctx) {
  db::Result rows = db_.Exec(ctx,
                             "SELECT p.id, p.device_id, p.name, p.kind, p.station_id, ks.name, p.is_default, "
                             "p.group_name, d.status "
                             "FROM printers p LEFT JOIN kitchen_stations ks ON ks.id = p.station_id "
                             "LEFT JOIN devices d ON d.id = p.device_id "
                             "WHERE p.branch_id = (SELECT id FROM branches LIMIT 1) ORDER BY p.name, p.id");
  Json list = Json::array();
  for (const db::Row& row : rows) {
    Json p = Json::object();
    p["id"] = row.Text(0);
    p["device_id"] = TextOrNull(row, 1);
    p["name"] = row.Text(2);
    p["kind"] = row.Text(3);
    p["station_id"] = TextOrNull(row, 4);
    p["station_name"] = TextOrNull(row, 5);
    p["is_default"] = row.Bool(6);
    p["group_name"] = TextOrNull(row, 7);
    p["status"] = TextOrNull(row, 8);
    list.push_back(std::move(p));
  }
  return list;
}

KPI Service::Indicators(const base::Context& ctx) {
  db::Row row = db_.QueryRow(ctx,
                             "SELECT (SELECT count(*) FROM devices), "
                             "(SELECT count(*) FROM devices WHERE status = 'online'), "
                             "(SELECT count(*) FROM devices WHERE status <> 'online'), "
                             "(SELECT count(*) FROM printers), (SELECT count(*) FROM cash_drawers)");
  return KPI{row.Int(0), row.Int(1), row.Int(2), row.Int(3), row.Int(4)};
}

Response Service::HandleList(Request& r) {
  Response w;
  // The view always answers: whatever part cannot be read is shown empty.
  Json devices = nullptr, printers = nullptr;
  KPI kpi;
  try {
    devices = ListDevices(r.ctx);
  } catch (...) {
  }
  try {
    printers = ListPrinters(r.ctx);
  } catch (...) {
  }
  try {
    kpi = Indicators(r.ctx);
  } catch (...) {
  }
  Json k = Json::object();
  k["total_devices"] = kpi.total_devices;
  k["online"] = kpi.online;
  k["offline"] = kpi.offline;
  k["printers"] = kpi.printers;
  k["cash_drawers"] = kpi.cash_drawers;
  Json data = Json::object();
  data["devices"] = std::move(devices);
  data["kpis"] = std::move(k);
  data["printers"] = std::move(printers);
  apierr::WriteJSON(w, 200, apierr::Data(std::move(data)));
  return w;
}

}  // namespace mirevo::devices
