// The customer directory: profiles, the searchable list, one customer's orders and the indicators.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/decimal.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::customers {

using base::F;

// A customer as answered.
struct Customer {
  std::string id, name;
  std::optional<std::string> email, phone;
  std::string segment;
  int64_t total_visits = 0;
  base::Money total_spend;
  std::optional<std::string> last_visit_at;
  std::optional<base::RawJson> preferences;  // null when the stored document is not an object
  std::optional<std::string> notes;
  // The database's NUMERIC quotient of spend over visits, exact, or "0" without visits.
  std::string avg_order = "0";

  static constexpr auto Fields() {
    return std::tuple{F("id", &Customer::id),
                      F("name", &Customer::name),
                      F("email", &Customer::email),
                      F("phone", &Customer::phone),
                      F("segment", &Customer::segment),
                      F("total_visits", &Customer::total_visits),
                      F("total_spend", &Customer::total_spend),
                      F("last_visit_at", &Customer::last_visit_at),
                      F("preferences", &Customer::preferences),
                      F("notes", &Customer::notes),
                      F("avg_order", &Customer::avg_order)};
  }
};

// What a save writes. Absent texts are NULL; absent preferences are stored as an empty object.
struct SaveInput {
  std::string name;
  std::optional<std::string> email, phone;
  std::string segment;                     // "" means "new"
  std::optional<std::string> preferences;  // a JSON object's text
  std::optional<std::string> notes;
};

// One order of a customer's history.
struct HistoryRow {
  std::string order_id, order_no, date;
  base::Money total;
  std::string status, dining_option;

  static constexpr auto Fields() {
    return std::tuple{F("order_id", &HistoryRow::order_id), F("order_no", &HistoryRow::order_no),
                      F("date", &HistoryRow::date),         F("total", &HistoryRow::total),
                      F("status", &HistoryRow::status),     F("dining_option", &HistoryRow::dining_option)};
  }
};

struct KPI {
  int64_t total = 0, new_ = 0, returning = 0;
  base::Money avg_spend;

  static constexpr auto Fields() {
    return std::tuple{F("total", &KPI::total), F("new", &KPI::new_), F("returning", &KPI::returning),
                      F("avg_spend", &KPI::avg_spend, base::kNumber)};
  }
};

template <class T>
struct Paged {
  std::vector<T> rows;
  int64_t total = 0;
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // The first branch's customers whose name, phone or e-mail holds the search text (its % and _ stay
  // wildcards), of exactly the segment when one is given; the biggest spenders first.
  Paged<Customer> List(const base::Context& ctx, const std::string& search, const std::string& segment,
                       int64_t offset, int64_t limit);
  // 404 "Resource not found" when there is no such customer.
  Customer Get(const base::Context& ctx, const std::string& id);
  // Creates when the id is empty, else replaces the six saved fields; answers the stored customer.
  Customer Save(const base::Context& ctx, const std::string& id, const SaveInput& in);
  // The customer's orders, newest first; an unknown customer simply has none.
  Paged<HistoryRow> History(const base::Context& ctx, const std::string& customer_id, int64_t offset,
                            int64_t limit);
  // Over every branch.
  KPI Indicators(const base::Context& ctx);

 private:
  db::DB& db_;
};

}  // namespace mirevo::customers
