// In-house delivery: assigning a driver to a delivery order and moving the assignment through its
// steps, with the order's status following it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/decimal.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::delivery {

using base::F;

// One assignment with its order and driver, as every endpoint answers it.
struct Task {
  std::string id, order_id, order_no;
  std::optional<std::string> customer_name, address, contact_phone, eta;
  std::string status;
  std::optional<std::string> notes, issue_reason;
  std::string driver_id, driver_name;
  std::string payment_status;  // paid, partially_paid or unpaid, judged by the database
  base::Money amount;          // the order's total
  std::optional<std::string> pickup_time;
  std::string order_status;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Task::id),
                      F("order_id", &Task::order_id),
                      F("order_no", &Task::order_no),
                      F("customer_name", &Task::customer_name),
                      F("address", &Task::address),
                      F("contact_phone", &Task::contact_phone),
                      F("eta", &Task::eta),
                      F("status", &Task::status),
                      F("notes", &Task::notes),
                      F("issue_reason", &Task::issue_reason),
                      F("driver_id", &Task::driver_id),
                      F("driver_name", &Task::driver_name),
                      F("payment_status", &Task::payment_status),
                      F("amount", &Task::amount),
                      F("pickup_time", &Task::pickup_time),
                      F("order_status", &Task::order_status)};
  }
};

struct KPI {
  int64_t active = 0, ready_for_pickup = 0, picked_up = 0, out_for_delivery = 0, delivered = 0, delayed = 0;

  static constexpr auto Fields() {
    return std::tuple{F("active", &KPI::active),       F("ready_for_pickup", &KPI::ready_for_pickup),
                      F("picked_up", &KPI::picked_up), F("out_for_delivery", &KPI::out_for_delivery),
                      F("delivered", &KPI::delivered), F("delayed", &KPI::delayed)};
  }
};

// An assignment as asked for; empty texts are stored as NULL.
struct AssignInput {
  std::string order_id, driver_id, address, phone;
  std::optional<std::string> eta;  // any timestamp text the database reads
  std::string notes;
};

// Whether an assignment may move from one status to the other.
bool TransitionAllowed(const std::string& from, const std::string& to);

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // The first branch's assignments, newest first; an empty filter or "all" filters nothing. Read a
  // batch at a time as the caller takes them: the list has no paging and may be long.
  std::unique_ptr<db::RowsOf<Task>> List(const base::Context& ctx, const std::string& driver_id,
                                         const std::string& status);
  // 404 "Resource not found" when there is no such assignment.
  Task Get(const base::Context& ctx, const std::string& id);
  // Over every branch and every driver.
  KPI Indicators(const base::Context& ctx);
  // Only delivery orders; a ready order takes the driver and any delivery details it lacks.
  Task Assign(const base::Context& ctx, const base::Actor& actor, const AssignInput& in);
  // One step of the assignment; the order's status follows picking up, delivering and cancelling.
  Task Transition(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                  const std::string& status, const std::string& issue_reason);

 private:
  db::DB& db_;
};

}  // namespace mirevo::delivery
