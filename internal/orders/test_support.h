// Shared pieces of the orders' HTTP tests: the catalogue's suite with the rows no order route creates
// (tables, customers, stations, products with modifier groups, payments, tickets) written by SQL.
#pragma once

#include <atomic>
#include <string>

#include "internal/products/test_support.h"

namespace mirevo::orders::testing {

using products::testing::Answer;
using products::testing::IsError;
using products::testing::Keys;

// Puts rows into the database that order tests need, and opens the orders themselves through POST
// /orders. The catalogue helpers return the new row's id as text, so calls chain: a station's id
// goes into a product, a product's into a group or an order line, a group's into an option. Rows
// bound to a branch take the one LIMIT 1 yields without an ORDER BY, so the helpers surely agree
// with each other only while there is a single branch. One counter behind the generated names
// keeps them apart across tests.
class OrdersSuite : public products::testing::ServerSuite {
 protected:
  // The counter is shared by all prefixes: a first call to Table names its floor "floor-1" and its
  // table "T-2".
  static std::string Unique(const std::string& prefix) { return prefix + "-" + std::to_string(++counter_); }

  // Each call builds its own floor and section. Only an 'available' table is taken by
  // kOccupyTable; pass another status to test that it stays.
  static std::string Table(const std::string& status = "available") {
    std::string section = Scalar(
        "WITH f AS (INSERT INTO floors (branch_id, name) VALUES ((SELECT id FROM branches LIMIT 1), $1) "
        "RETURNING id) INSERT INTO sections (floor_id, name) SELECT id, 'Main' FROM f RETURNING id::text",
        Unique("floor"));
    return Scalar("INSERT INTO tables (section_id, name, status) VALUES ($1, $2, $3) RETURNING id::text",
                  section, Unique("T"), status);
  }
  // Reads like "occupied/2". The version shows an update even where the status ends up the same.
  static std::string TableStatus(const std::string& id) {
    return Scalar("SELECT status || '/' || version FROM tables WHERE id = $1", id);
  }
  static std::string Customer(const std::string& name) {
    return Scalar(
        "INSERT INTO customers (branch_id, name) VALUES ((SELECT id FROM branches LIMIT 1), $1) RETURNING "
        "id::text",
        name);
  }
  static std::string Station(const std::string& name) {
    return Scalar(
        "INSERT INTO kitchen_stations (branch_id, name) VALUES ((SELECT id FROM branches LIMIT 1), $1) "
        "RETURNING id::text",
        name);
  }
  // The price travels as text and is cast by the database, so no binary floating point touches it.
  // An empty station is stored as NULL.
  static std::string Product(const std::string& price, const std::string& station = "") {
    return Scalar(
        "INSERT INTO products (branch_id, name, price, station_id) VALUES ((SELECT id FROM branches LIMIT "
        "1), "
        "$1, $2::numeric, NULLIF($3, '')::uuid) RETURNING id::text",
        Unique("Dish"), price, station);
  }
  // A group linked to the product at the link's sort order.
  static std::string Group(const std::string& product, const std::string& name, bool required, int min,
                           int max, int link_order = 0) {
    std::string g = Scalar(
        "INSERT INTO modifier_groups (branch_id, name, required, min_select, max_select) "
        "VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3, $4) RETURNING id::text",
        name, required, min, max);
    // An empty product leaves the group unlinked, for options that belong to no group of the
    // ordered product.
    if (!product.empty()) {
      Exec("INSERT INTO product_modifier_groups (product_id, group_id, sort_order) VALUES ($1, $2, $3)",
           product, g, link_order);
    }
    return g;
  }
  static std::string Option(const std::string& group, const std::string& name, const std::string& delta,
                            bool out_of_stock = false) {
    return Scalar(
        "INSERT INTO modifier_options (group_id, name, price_delta, out_of_stock) VALUES ($1, $2, "
        "$3::numeric, $4) "
        "RETURNING id::text",
        group, name, delta, out_of_stock);
  }
  // The branch is copied from the order, so an order id without a row inserts nothing. The
  // statement leaves orders.paid_amount alone, which is what paymentStatus reads; a test of that
  // status must set it too.
  static void Payment(const std::string& order, const std::string& amount, const std::string& tip = "0",
                      const std::string& change = "0") {
    Exec(
        "INSERT INTO payments (branch_id, order_id, idempotency_key, method, amount, tip, change_due, "
        "received_by) "
        "SELECT branch_id, id, gen_random_uuid()::text, 'cash', $2::numeric, $3::numeric, $4::numeric, "
        "(SELECT id FROM users WHERE username = 'admin') FROM orders WHERE id = $1",
        order, amount, tip, change);
  }

  // Replaces a settings document for the life of the guard, and puts the stored one back after.
  class SettingGuard {
   public:
    SettingGuard(std::string key, const std::string& json) : key_(std::move(key)) {
      saved_ = Scalar("SELECT COALESCE((SELECT value::text FROM settings WHERE key = $1), '')", key_);
      if (json.empty()) {
        // An empty document stands for a missing setting.
        Exec("DELETE FROM settings WHERE key = $1", key_);
      } else {
        Exec(
            "INSERT INTO settings (branch_id, key, value) VALUES ((SELECT id FROM branches LIMIT 1), $1, "
            "$2::jsonb) "
            "ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value",
            key_, json);
      }
    }
    // The row is deleted first, so the plain insert finds no conflict, and a key that had no row
    // before is left without one.
    ~SettingGuard() {
      Exec("DELETE FROM settings WHERE key = $1", key_);
      if (!saved_.empty()) {
        Exec(
            "INSERT INTO settings (branch_id, key, value) VALUES ((SELECT id FROM branches LIMIT 1), $1, "
            "$2::jsonb)",
            key_, saved_);
      }
    }
    // A copy would restore the setting a second time, at its own end of life.
    SettingGuard(const SettingGuard&) = delete;
    SettingGuard& operator=(const SettingGuard&) = delete;

   private:
    std::string key_, saved_;
  };

  static Json Line(const std::string& product, double quantity = 1) {
    return Json{{"product_id", product}, {"quantity", quantity}};
  }
  // A takeaway order needs no table; returns the view.
  static Json NewOrder(Json body) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    Answer a = Post("/orders", body);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["data"];
  }
  static std::string Count(const std::string& sql) { return Scalar(sql); }

  static inline std::atomic<int> counter_{0};
};

}  // namespace mirevo::orders::testing
