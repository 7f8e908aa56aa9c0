// Rows that no operation creates (locations, ingredients, batches set up from outside, products with
// recipes, orders) for the inventory tests, written straight into the database.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "internal/base/context.h"
#include "internal/db/conn.h"

namespace mirevo::inventory::testing {

// Each helper runs its statements at once on the connection given to the constructor, which is not
// owned and must outlive the fixture. Ids come back as text, so the result of one helper can be
// bound straight into the next: a batch needs an ingredient and a location first, an order item
// needs an order and a product.
class Fixture {
 public:
  explicit Fixture(db::Conn& c) : c_(c) {}

  // Reads the first column of the row as text. An INSERT with RETURNING id::text therefore creates
  // a row and yields its id in one call, and a numeric cast to text in SQL keeps its stored scale,
  // as in "10.0000".
  template <class... A>
  std::string Text(const std::string& sql, const A&... args) {
    return c_.QueryRow(ctx_, sql, args...).Text(0);
  }
  template <class... A>
  int64_t Int(const std::string& sql, const A&... args) {
    return c_.QueryRow(ctx_, sql, args...).Int(0);
  }
  template <class... A>
  db::Result Rows(const std::string& sql, const A&... args) {
    return c_.Exec(ctx_, sql, args...);
  }

  // All prefixes draw on one counter, so two calls may give "loc-1" and then "ing-2".
  std::string Unique(const std::string& prefix) { return prefix + "-" + std::to_string(++counter_); }

  std::string Location(const std::string& name = "") {
    return Text(
        "INSERT INTO inventory_locations (branch_id, name) VALUES ((SELECT id FROM branches LIMIT 1), $1) "
        "RETURNING id::text",
        name.empty() ? Unique("loc") : name);
  }
  std::string Ingredient(const std::string& reorder_point = "0", const std::string& avg_cost = "0",
                         const std::string& name = "") {
    return Text(
        "INSERT INTO ingredients (branch_id, name, unit, reorder_point, avg_cost) "
        "VALUES ((SELECT id FROM branches LIMIT 1), $1, 'kg', $2::numeric, $3::numeric) RETURNING id::text",
        name.empty() ? Unique("ing") : name, reorder_point, avg_cost);
  }
  // A batch as outside tooling or an earlier receipt left it, with its balance. `expires_in_days`
  // counts from today (negative: already expired).
  std::string Batch(const std::string& ingredient, const std::string& location, const std::string& quantity,
                    const std::string& unit_cost = "1", std::optional<int> expires_in_days = std::nullopt,
                    int received_days_ago = 0, bool blocked = false) {
    // CURRENT_DATE plus null is null, so a batch without expires_in_days gets no expiry date.
    std::string id = Text(
        "INSERT INTO inventory_batches (ingredient_id, location_id, quantity, unit_cost, received_at, "
        "expires_at, "
        "is_blocked, source_type) VALUES ($1, $2, $3::numeric, $4::numeric, now() - make_interval(days => "
        "$5::int), "
        "CURRENT_DATE + $6::int, $7, 'purchase_receipt') RETURNING id::text",
        ingredient, location, quantity, unit_cost, received_days_ago, expires_in_days, blocked);
    // The upsert adds instead of replacing, so batches of 10 and 5 at one location leave a balance
    // of 15. Expired and blocked batches count too, which keeps the balance equal to the sum of
    // its batches.
    c_.Exec(
        ctx_,
        "INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, $3::numeric) "
        "ON CONFLICT (ingredient_id, location_id) DO UPDATE SET on_hand = inventory_balances.on_hand + "
        "$3::numeric",
        ingredient, location, quantity);
    return id;
  }
  std::string BatchQty(const std::string& batch) {
    return Text("SELECT quantity::text FROM inventory_batches WHERE id = $1", batch);
  }
  // "none" when the ingredient has no balance row at the location.
  std::string OnHand(const std::string& ingredient, const std::string& location) {
    // Goes through Rows because a missing balance row is an expected answer here, while Text takes
    // a row for granted.
    db::Result r =
        Rows("SELECT on_hand::text FROM inventory_balances WHERE ingredient_id = $1 AND location_id = $2",
             ingredient, location);
    return r.Empty() ? "none" : r[0].Text(0);
  }
  void Settings(bool negative_allowed, const std::string& default_location) {
    // Replaces the whole JSON value, so a key not listed here is gone afterwards. The change stays
    // in the database until the next call, also for later tests on the same database.
    c_.Exec(
        ctx_,
        "UPDATE settings SET value = jsonb_build_object('negative_stock_allowed', $1::boolean, "
        "'count_variance_threshold', 0.05, 'default_location', $2::text) WHERE key = 'inventory_settings'",
        negative_allowed, default_location);
  }

  // A product whose current recipe has the given lines (ingredient, quantity, yield_pct).
  struct RecipeLine {
    std::string ingredient, quantity, yield_pct;
  };
  std::string Product(const std::vector<RecipeLine>& lines) {
    std::string product = Text(
        "INSERT INTO products (branch_id, name, price) VALUES ((SELECT id FROM branches LIMIT 1), $1, 10) "
        "RETURNING id::text",
        Unique("product"));
    // Without lines the product has no recipe at all, rather than an empty one.
    if (lines.empty()) return product;
    std::string recipe =
        Text("INSERT INTO recipes (product_id, version, is_current) VALUES ($1, 2, TRUE) RETURNING id::text",
             product);
    for (const RecipeLine& l : lines) {
      c_.Exec(ctx_,
              "INSERT INTO recipe_items (recipe_id, ingredient_id, quantity, unit, yield_pct) "
              "VALUES ($1, $2, $3::numeric, 'kg', $4::numeric)",
              recipe, l.ingredient, l.quantity, l.yield_pct);
    }
    return product;
  }
  std::string Order() {
    return Text(
        "INSERT INTO orders (branch_id, order_no, dining_option) VALUES ((SELECT id FROM branches LIMIT 1), "
        "$1, 'dine_in') RETURNING id::text",
        Unique("ord"));
  }
  std::string OrderItem(const std::string& order, const std::string& product, const std::string& quantity) {
    return Text(
        "INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, status) "
        "VALUES ($1, $2, 'item', 10, $3::numeric, 'sent') RETURNING id::text",
        order, product, quantity);
  }

 private:
  db::Conn& c_;
  base::Context ctx_;
  // Static, so that fixtures built one after another for tests on a shared database go on counting
  // instead of starting again at 1 and repeating names. Atomic, so that threads can draw names at
  // once.
  static inline std::atomic<int> counter_{0};
};

}  // namespace mirevo::inventory::testing
