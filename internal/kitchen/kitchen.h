// The kitchen: the tickets of fired orders with their lines, their forward-only moves (which move the
// order along), the load of each station and the pickup board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/decimal.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::kitchen {

using base::F;

struct TicketItem {
  std::string ticket_id;  // groups the lines of all listed tickets read at once
  std::string id, name;
  base::Quantity quantity;
  std::string modifiers;  // the stored JSON array's text, answered as Base64
  std::optional<std::string> notes;

  static constexpr auto Fields() {
    return std::tuple{F("ticket_id", &TicketItem::ticket_id, base::kNoEncode),
                      F("id", &TicketItem::id),
                      F("name", &TicketItem::name),
                      F("quantity", &TicketItem::quantity, base::kNumber),
                      F("modifiers", &TicketItem::modifiers),
                      F("notes", &TicketItem::notes)};
  }
};

struct Ticket {
  std::string id, order_id, order_no;
  std::optional<std::string> station_id, station_name;
  std::string status, priority;
  std::optional<std::string> allergy;
  std::string fired_at;
  std::optional<std::string> started_at, ready_at;
  std::string dining_option;
  std::optional<std::string> table_name, customer_name;
  std::optional<int64_t> guest_count;
  std::vector<TicketItem> items;
  int64_t elapsed_sec = 0;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Ticket::id),
                      F("order_id", &Ticket::order_id),
                      F("order_no", &Ticket::order_no),
                      F("station_id", &Ticket::station_id),
                      F("station_name", &Ticket::station_name),
                      F("status", &Ticket::status),
                      F("priority", &Ticket::priority),
                      F("allergy", &Ticket::allergy),
                      F("fired_at", &Ticket::fired_at),
                      F("started_at", &Ticket::started_at),
                      F("ready_at", &Ticket::ready_at),
                      F("dining_option", &Ticket::dining_option),
                      F("table_name", &Ticket::table_name),
                      F("customer_name", &Ticket::customer_name),
                      F("guest_count", &Ticket::guest_count),
                      F("items", &Ticket::items, base::kNoRow),
                      F("elapsed_sec", &Ticket::elapsed_sec)};
  }
};

struct StationStat {
  std::string id, name;
  int64_t new_ = 0, preparing = 0, ready = 0, completed = 0;

  static constexpr auto Fields() {
    return std::tuple{F("id", &StationStat::id),       F("name", &StationStat::name),
                      F("new", &StationStat::new_),    F("preparing", &StationStat::preparing),
                      F("ready", &StationStat::ready), F("completed", &StationStat::completed)};
  }
};

struct PickupRow {
  std::string order_id, order_no;
  std::optional<std::string> customer_name;
  std::string status;
  std::optional<std::string> pickup_time, delivery_eta, driver_name;
  base::Money total;

  static constexpr auto Fields() {
    return std::tuple{
        F("order_id", &PickupRow::order_id),           F("order_no", &PickupRow::order_no),
        F("customer_name", &PickupRow::customer_name), F("status", &PickupRow::status),
        F("pickup_time", &PickupRow::pickup_time),     F("delivery_eta", &PickupRow::delivery_eta),
        F("driver_name", &PickupRow::driver_name),     F("total", &PickupRow::total)};
  }
};

// "" or "all" filters nothing.
struct TicketFilter {
  std::string station_id, status, dining_option, priority;
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // Open tickets and those completed within the last day, oldest fired first, with their lines.
  std::vector<Ticket> List(const base::Context& ctx, const TicketFilter& filter);
  // Forward only (the same status again stamps again); moves the order along in the same transaction.
  void UpdateStatus(const base::Context& ctx, const base::Actor& actor, const std::string& ticket_id,
                    const std::string& target);
  // Every station with its tickets of the last 12 hours by status, in sort order.
  std::vector<StationStat> Stations(const base::Context& ctx);
  // Takeaway and delivery orders of the last day that the kitchen or the driver still has.
  std::vector<PickupRow> PickupBoard(const base::Context& ctx);

 private:
  db::DB& db_;
};

// The Base64 text of the bytes (standard alphabet, padded).
std::string Base64(std::string_view bytes);

}  // namespace mirevo::kitchen
