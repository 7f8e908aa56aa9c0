// Devices and printers.
#pragma once

#include <cstdint>

#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::devices {

using httpserver::Request;
using httpserver::Response;

struct KPI {
  int64_t total_devices = 0, online = 0, offline = 0, printers = 0, cash_drawers = 0;
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  Response HandleList(Request& r);

  // Each throws on a database failure; the view answers a failed list as null and a failed count as 0.
  // The first branch's devices with their station's name, by name.
  Json ListDevices(const base::Context& ctx);
  // The first branch's printers with their station's name and their device's status, by name.
  Json ListPrinters(const base::Context& ctx);
  // Counted over every branch.
  KPI Indicators(const base::Context& ctx);

 private:
  db::DB& db_;
};

}  // namespace mirevo::devices
