// Devices and printers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::devices {

using base::F;

struct KPI {
  int64_t total_devices = 0, online = 0, offline = 0, printers = 0, cash_drawers = 0;

  static constexpr auto Fields() {
    return std::tuple{F("total_devices", &KPI::total_devices), F("online", &KPI::online),
                      F("offline", &KPI::offline), F("printers", &KPI::printers),
                      F("cash_drawers", &KPI::cash_drawers)};
  }
};

struct Device {
  std::string id, name, kind;
  std::optional<std::string> address, station_id, station_name;
  std::string status;
  std::optional<std::string> last_seen_at;
  std::optional<base::RawJson> meta;  // passed through as stored, so its numbers keep their digits

  static constexpr auto Fields() {
    return std::tuple{F("id", &Device::id),
                      F("name", &Device::name),
                      F("kind", &Device::kind),
                      F("address", &Device::address),
                      F("station_id", &Device::station_id),
                      F("station_name", &Device::station_name),
                      F("status", &Device::status),
                      F("last_seen_at", &Device::last_seen_at),
                      F("meta", &Device::meta)};
  }
};

struct Printer {
  std::string id;
  std::optional<std::string> device_id;
  std::string name, kind;
  std::optional<std::string> station_id, station_name;
  bool is_default = false;
  std::optional<std::string> group_name, status;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Printer::id),
                      F("device_id", &Printer::device_id),
                      F("name", &Printer::name),
                      F("kind", &Printer::kind),
                      F("station_id", &Printer::station_id),
                      F("station_name", &Printer::station_name),
                      F("is_default", &Printer::is_default),
                      F("group_name", &Printer::group_name),
                      F("status", &Printer::status)};
  }
};

// The view always answers: a list that cannot be read is null, counts that cannot be read are 0.
struct View {
  std::optional<std::vector<Device>> devices;
  KPI kpis;
  std::optional<std::vector<Printer>> printers;

  static constexpr auto Fields() {
    return std::tuple{F("devices", &View::devices), F("kpis", &View::kpis), F("printers", &View::printers)};
  }
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  View Get(const base::Context& ctx);
  // The first branch's devices with their station's name, by name.
  std::vector<Device> ListDevices(const base::Context& ctx);
  // The first branch's printers with their station's name and their device's status, by name.
  std::vector<Printer> ListPrinters(const base::Context& ctx);
  // Counted over every branch.
  KPI Indicators(const base::Context& ctx);

 private:
  db::DB& db_;
};

}  // namespace mirevo::devices
