// The floor's HTTP tests share one server per suite, a signed-in administrator and rows that no route
// creates (floors, sections, fixtures, orders), written straight into the database. The reservation
// tests build their floors with it too.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/testutil/harness.h"

namespace mirevo::restaurant::testing {

// An answer with its body parsed (null when it is not JSON).
struct Reply {
  long status = 0;
  Json body;
  std::string text;

  // Throws when the answer has no data: a test fails rather than reading past it.
  const Json& Data() const { return body.at("data"); }
  std::string Code() const { return Error().value("code", ""); }
  std::string Message() const { return Error().value("message", ""); }
  Json Error() const {
    return body.is_object() && body.contains("error") && body["error"].is_object() ? body["error"]
                                                                                   : Json::object();
  }
};

inline Reply Read(const testutil::HTTPResponse& r) {
  return Reply{r.status, Json::parse(r.body, nullptr, false), r.body};
}

// status, code and message of an error envelope, as one text to compare.
inline std::string Refusal(const Reply& r) {
  return std::to_string(r.status) + " " + r.Code() + " " + r.Message();
}

class FloorSuite : public ::testing::Test {
 protected:
  static void Start(const std::string& name) {
    h_ = new testutil::Harness(name);
    admin_ = std::make_unique<testutil::Client>(h_->Admin());
  }
  static void Stop() {
    admin_.reset();
    delete h_;
    h_ = nullptr;
  }

  static Reply GET(const std::string& path) { return Read(admin_->Get("/api/v1" + path)); }
  static Reply POST(const std::string& path, const std::string& body) {
    return Read(admin_->Post("/api/v1" + path, body));
  }
  static Reply POST(const std::string& path, const Json& body) { return POST(path, body.dump()); }
  static Reply PUT(const std::string& path, const Json& body) {
    return Read(admin_->Put("/api/v1" + path, body.dump()));
  }

  // One value of a query ("" for NULL).
  template <class... A>
  static std::string Value(const std::string& sql, const A&... args) {
    return h_->DB().QueryRow(base::Context(), sql, args...).Text(0);
  }
  template <class... A>
  static int64_t Count(const std::string& sql, const A&... args) {
    return h_->DB().QueryRow(base::Context(), sql, args...).Int(0);
  }
  template <class... A>
  static db::Result Rows(const std::string& sql, const A&... args) {
    return h_->DB().Exec(base::Context(), sql, args...);
  }

  static std::string Unique(const std::string& prefix) { return prefix + " " + std::to_string(++counter_); }

  static std::string NewFloor(const std::string& name, int sort_order = 0) {
    return Value(
        "INSERT INTO floors (branch_id, name, sort_order) "
        "VALUES ((SELECT id FROM branches LIMIT 1), $1, $2) RETURNING id",
        name, sort_order);
  }
  static std::string NewSection(const std::string& floor, const std::string& name, int sort_order = 0) {
    return Value("INSERT INTO sections (floor_id, name, sort_order) VALUES ($1, $2, $3) RETURNING id", floor,
                 name, sort_order);
  }
  // A table as outside tooling leaves it.
  static std::string NewTable(const std::string& section, const std::string& name, int capacity = 4,
                              const std::string& status = "available") {
    return Value(
        "INSERT INTO tables (section_id, name, capacity, status) VALUES ($1, $2, $3, $4) RETURNING id",
        section, name, capacity, status);
  }
  static std::string NewFixture(const std::string& section, const std::string& kind,
                                const std::string& label = "") {
    return Value(
        "INSERT INTO layout_fixtures (section_id, kind, label) VALUES ($1, $2, NULLIF($3, '')) RETURNING id",
        section, kind, label);
  }
  // An order on the table, created `minutes_ago`, closed when asked.
  static std::string NewOrder(const std::string& table, const std::string& status = "open",
                              int minutes_ago = 0, bool closed = false, const std::string& total = "0") {
    return Value(
        "INSERT INTO orders (branch_id, order_no, dining_option, status, table_id, total, guest_count, "
        "server_id, created_at, closed_at) "
        "SELECT b.id, $1, 'dine_in', $2, $3, $4::numeric, 3, (SELECT id FROM users WHERE username = "
        "'admin'), "
        "now() - make_interval(mins => $5), CASE WHEN $6 THEN now() END FROM branches b LIMIT 1 RETURNING id",
        Unique("T-order"), status, table, total, minutes_ago, closed);
  }
  static std::string Status(const std::string& table) {
    return Value("SELECT status FROM tables WHERE id = $1", table);
  }
  static int64_t Version(const std::string& table) {
    return Count("SELECT version FROM tables WHERE id = $1", table);
  }
  static int64_t Events(const std::string& topic, const std::string& aggregate) {
    return Count("SELECT count(*) FROM outbox_events WHERE topic = $1 AND aggregate_id = $2", topic,
                 aggregate);
  }

  static inline testutil::Harness* h_ = nullptr;
  static inline std::unique_ptr<testutil::Client> admin_;
  static inline std::atomic<int> counter_{0};
};

// A stored JSONB document (which keeps its members in its own order) against the expected members.
inline nlohmann::json Stored(const std::string& text) {
  return nlohmann::json::parse(text);
}
inline nlohmann::json Members(const Json& want) {
  return nlohmann::json::parse(want.dump());
}

inline std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

}  // namespace mirevo::restaurant::testing
