#include "internal/db/db.h"
#include "internal/db/optional.h"
#include "internal/db/scan.h"
#include "internal/devices/devices.h"
#include "internal/devices/sql.h"

namespace mirevo::devices {

std::vector<Device> Service::ListDevices(const base::Context& ctx) {
  return db::ScanAll<Device>(db_.Exec(ctx, sql::kDevices));
}

std::vector<Printer> Service::ListPrinters(const base::Context& ctx) {
  return db::ScanAll<Printer>(db_.Exec(ctx, sql::kPrinters));
}

KPI Service::Indicators(const base::Context& ctx) {
  return db::ScanRow<KPI>(db_.QueryRow(ctx, sql::kIndicators));
}

View Service::Get(const base::Context& ctx) {
  View v;
  v.devices = db::Optional("devices", [&] { return ListDevices(ctx); });
  v.printers = db::Optional("printers", [&] { return ListPrinters(ctx); });
  v.kpis = db::Optional("device counts", [&] { return Indicators(ctx); }).value_or(KPI());
  return v;
}

}  // namespace mirevo::devices
