// One running server per suite for the report and dashboard tests, and the rows they read, written
// straight into the database: orders, payments, shifts, stock, purchasing and the floor come from other
// areas, so their rows come from SQL here. Times are pinned to midday UTC, away from any day's edge.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/testutil/api.h"
#include "internal/testutil/harness.h"

namespace mirevo::reports::testing {

using testutil::Answer;
using testutil::Parse;

// Parenthesised so that it can stand as one value inside a VALUES list or a SELECT. The id breaks
// a tie between branches created at the same moment, so the helpers that splice it in agree on one
// branch. With no branch in the database it yields NULL.
inline constexpr const char* kBranch = "(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)";

// Amounts and the time are texts that Order casts in SQL. created_at and total have no default,
// and an empty string does not cast to numeric or timestamptz, so a test must fill in both.
struct OrderSpec {
  std::string created_at;  // "2024-03-05 12:00+00"
  std::string total;
  std::string status = "completed";
  std::string dining_option = "dine_in";
  std::string tax_total = "0";
  std::string discount_total = "0";
  // Left out, the order has no server and no customer name: the column holds NULL, which a query
  // treats differently from an empty text.
  db::Param server_id = std::nullopt;
  db::Param customer_name = std::nullopt;
};

// The state is static, so it belongs to the class and not to one test object: rows written by one
// test are still there for the next. Start has to run before any helper that touches the database,
// and Stop after the last one.
class World : public ::testing::Test {
 protected:
  // The order matters: the client is made from the harness, and Scalar reads h_. The two cached
  // ids are emptied because Table and Ticket would otherwise go on using ids from an earlier
  // Start. The counter is left running, so its numbers do not start again.
  static void Start(const std::string& name) {
    h_ = new testutil::Harness(name);
    admin_ = new testutil::Client(h_->Admin());
    // Kept for Payment, which writes it as received_by.
    admin_id_ = Scalar("SELECT id FROM users WHERE username = 'admin'");
    section_.clear();
    station_.clear();
  }
  // The client goes before the harness it was obtained from. Deleting a null pointer does nothing
  // in C++, so a call without a Start before it, or a second call, has no effect.
  static void Stop() {
    delete admin_;
    delete h_;
    admin_ = nullptr;
    h_ = nullptr;
  }

  // The path is given without the /api/v1 prefix. A null `as` means the admin; pass another client
  // to see what a user with other rights gets.
  static Answer Get(const std::string& path, const testutil::Client* as = nullptr) {
    return Parse((as ? as : admin_)->Get("/api/v1" + path));
  }
  // Leaves the body unparsed, which a CSV answer needs since it is not JSON.
  static testutil::HTTPResponse Raw(const std::string& path) { return admin_->Get("/api/v1" + path); }

  // Arguments bind in order to $1, $2 and so on. The insert helpers pair it with RETURNING id,
  // which is how a new row's id reaches the test as text.
  template <class... A>
  static std::string Scalar(const std::string& sql, const A&... args) {
    return testutil::Scalar(h_->DB(), sql, args...);
  }
  template <class... A>
  static void Exec(const std::string& sql, const A&... args) {
    h_->DB().Exec(base::Context(), sql, args...);
  }
  // One sequence serves user names, order numbers, payment keys and purchase order numbers, so a
  // number is handed out once whatever its prefix: a first user gets "user1" and an order after it
  // "T2".
  static std::string Next() { return std::to_string(++counter_); }

  // A user with the display name, holding the seeded role of that name when one is given.
  static std::string User(const std::string& display_name, const std::string& role = "") {
    std::string id =
        Scalar(std::string("INSERT INTO users (branch_id, username, display_name, password_hash) SELECT ") +
                   kBranch + ", $1, $2, 'x' RETURNING id",
               "user" + Next(), display_name);
    if (!role.empty()) {
      // Inserts one row for each role that matches the name. A name that matches none inserts
      // nothing and raises no error, so a misspelt role leaves the user without one.
      Exec("INSERT INTO user_roles (user_id, role_id) SELECT $1, id FROM roles WHERE name = $2", id, role);
    }
    return id;
  }

  static std::string Category(const std::string& name) {
    return Scalar(
        std::string("INSERT INTO categories (branch_id, name) VALUES (") + kBranch + ", $1) RETURNING id",
        name);
  }
  // A null category_id makes a product outside any category. The price is fixed at 1 because Item
  // takes the line's amount from the test and does not look at the product's price; the cost is
  // the figure a test can vary.
  static std::string Product(const std::string& name, const db::Param& category_id,
                             const std::string& cost = "0") {
    return Scalar(std::string("INSERT INTO products (branch_id, category_id, name, price, cost) VALUES (") +
                      kBranch + ", $1, $2, 1, $3::numeric) RETURNING id",
                  category_id, name, cost);
  }

  // The amounts are stored as given and not added up from the lines, so a test that compares order
  // totals with item revenue must choose figures that agree. The bound values follow the
  // placeholders, not the fields of OrderSpec: server and customer are $4 and $5, ahead of the
  // total at $6.
  static std::string Order(const OrderSpec& o) {
    return Scalar(
        std::string("INSERT INTO orders (branch_id, order_no, dining_option, status, server_id, "
                    "customer_name, total, tax_total, discount_total, created_at) VALUES (") +
            kBranch +
            ", $1, $2, $3, $4, $5, $6::numeric, $7::numeric, $8::numeric, $9::timestamptz) RETURNING id",
        "T" + Next(), o.dining_option, o.status, o.server_id, o.customer_name, o.total, o.tax_total,
        o.discount_total, o.created_at);
  }
  // line_total is written as passed and does not follow from quantity times unit_price, which is 0
  // here. The name is stored on the line itself and may differ from the product's. The order's own
  // total is not touched.
  static void Item(const std::string& order_id, const std::string& product_id, const std::string& name,
                   const std::string& quantity, const std::string& line_total,
                   const std::string& status = "served") {
    Exec(
        "INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total, status) "
        "VALUES ($1, $2, $3, 0, $4::numeric, $5::numeric, $6)",
        order_id, product_id, name, quantity, line_total, status);
  }
  // Each call takes a fresh idempotency key, so one order can hold several payments, for example a
  // split between cash and card. The order's status and total stay as Order wrote them.
  static void Payment(const std::string& order_id, const std::string& method, const std::string& amount,
                      const std::string& tip = "0", const std::string& status = "completed") {
    Exec(std::string(
             "INSERT INTO payments (branch_id, order_id, idempotency_key, method, amount, tip, status, "
             "received_by) VALUES (") +
             kBranch + ", $1, $2, $3, $4::numeric, $5::numeric, $6, $7)",
         order_id, "pay" + Next(), method, amount, tip, status, admin_id_);
  }

  // Both values may be null: an employee without a user account, or one without an hourly rate.
  static std::string Employee(const db::Param& user_id, const db::Param& hourly_rate) {
    return Scalar(std::string("INSERT INTO employees (user_id, branch_id, hourly_rate) VALUES ($1, ") +
                      kBranch + ", $2::numeric) RETURNING id",
                  user_id, hourly_rate);
  }
  static void Shift(const std::string& employee_id, const std::string& started_at,
                    const db::Param& ended_at) {
    // The status follows from ended_at, so the two cannot disagree: null gives an open shift,
    // while 12:00 to 20:00 gives a closed one of eight hours. The cast on $3 inside the CASE gives
    // the parameter a type where IS NULL alone would not.
    Exec(std::string("INSERT INTO shifts (branch_id, employee_id, started_at, ended_at, status) VALUES (") +
             kBranch +
             ", $1, $2::timestamptz, $3::timestamptz, CASE WHEN $3::timestamptz IS NULL THEN 'open' ELSE "
             "'closed' END)",
         employee_id, started_at, ended_at);
  }

  static std::string Location(const std::string& name) {
    return Scalar(std::string("INSERT INTO inventory_locations (branch_id, name) VALUES (") + kBranch +
                      ", $1) RETURNING id",
                  name);
  }
  // Stock is not set here: until Balance is called for a location, the ingredient has no balance
  // row, which is a different case from a balance of 0.
  static std::string Ingredient(const std::string& name, const db::Param& category,
                                const std::string& reorder_point = "0", const std::string& unit = "kg") {
    return Scalar(
        std::string("INSERT INTO ingredients (branch_id, name, category, unit, reorder_point) VALUES (") +
            kBranch + ", $1, $2, $3, $4::numeric) RETURNING id",
        name, category, unit, reorder_point);
  }
  // Sets the stock on hand directly. Movement and Waste do not write this table in their
  // statements, so a test states the balance it wants to see.
  static void Balance(const std::string& ingredient_id, const std::string& location_id,
                      const std::string& on_hand) {
    Exec("INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, $3::numeric)",
         ingredient_id, location_id, on_hand);
  }
  // The quantity goes in with the sign the test gives it; nothing is derived from the kind. A null
  // unit_cost records a movement whose cost is not known.
  static void Movement(const std::string& ingredient_id, const std::string& location_id,
                       const std::string& kind, const std::string& quantity, const db::Param& unit_cost,
                       const std::string& created_at) {
    Exec(std::string(
             "INSERT INTO stock_movements (branch_id, ingredient_id, location_id, kind, quantity, unit_cost, "
             "created_at) VALUES (") +
             kBranch + ", $1, $2, $3, $4::numeric, $5::numeric, $6::timestamptz)",
         ingredient_id, location_id, kind, quantity, unit_cost, created_at);
  }
  // Writes the log entry alone, with no stock movement beside it. A test that needs both calls
  // Movement as well.
  static void Waste(const std::string& ingredient_id, const std::string& location_id,
                    const std::string& quantity, const db::Param& unit_cost, const std::string& reason,
                    const std::string& status, const std::string& created_at) {
    Exec(std::string(
             "INSERT INTO waste_logs (branch_id, ingredient_id, location_id, quantity, unit_cost, reason, "
             "status, created_at) VALUES (") +
             kBranch + ", $1, $2, $3::numeric, $4::numeric, $5, $6, $7::timestamptz)",
         ingredient_id, location_id, quantity, unit_cost, reason, status, created_at);
  }

  static std::string Supplier(const std::string& name) {
    return Scalar(
        std::string("INSERT INTO suppliers (branch_id, name) VALUES (") + kBranch + ", $1) RETURNING id",
        name);
  }
  // order_date is a calendar day and created_at a moment, passed separately so that a test can set
  // them apart and see which one a window goes by. The total is given, as no order lines are
  // written.
  static void PurchaseOrder(const std::string& supplier_id, const std::string& location_id,
                            const std::string& status, const std::string& order_date,
                            const std::string& total, const std::string& created_at) {
    Exec(std::string("INSERT INTO purchase_orders (branch_id, po_number, supplier_id, location_id, status, "
                     "order_date, total, created_at) VALUES (") +
             kBranch + ", $1, $2, $3, $4, $5::date, $6::numeric, $7::timestamptz)",
         "PO-" + Next(), supplier_id, location_id, status, order_date, total, created_at);
  }
  // The caller chooses internal_no, so that it can find the invoice again in an answer. Total and
  // paid are independent: 100 with 40 paid leaves 60 open, but no remaining amount is stored.
  static void Invoice(const std::string& supplier_id, const std::string& internal_no,
                      const std::string& status, const std::string& issue_date, const std::string& total,
                      const std::string& paid) {
    Exec(std::string(
             "INSERT INTO supplier_invoices (branch_id, internal_no, supplier_id, status, issue_date, total, "
             "paid_amount) VALUES (") +
             kBranch + ", $1, $2, $3, $4::date, $5::numeric, $6::numeric)",
         internal_no, supplier_id, status, issue_date, total, paid);
  }
  // The amount keeps the sign it is given. Invoice adds no ledger entry of its own, so a test that
  // needs a supplier's balance writes the entries here.
  static void Ledger(const std::string& supplier_id, const std::string& kind, const std::string& amount) {
    Exec(std::string("INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount) VALUES (") +
             kBranch + ", $1, $2, $3::numeric)",
         supplier_id, kind, amount);
  }

  // A table in a section of its own floor.
  static std::string Table(const std::string& name, const std::string& status) {
    // The first call after Start creates the floor and its section and keeps the section's id;
    // later calls add their tables to the same section.
    if (section_.empty()) {
      std::string floor = Scalar(std::string("INSERT INTO floors (branch_id, name) VALUES (") + kBranch +
                                 ", 'Main') RETURNING id");
      section_ = Scalar("INSERT INTO sections (floor_id, name) VALUES ($1, 'Hall') RETURNING id", floor);
    }
    return Scalar("INSERT INTO tables (section_id, name, status) VALUES ($1, $2, $3) RETURNING id", section_,
                  name, status);
  }
  static void Ticket(const std::string& order_id, const std::string& status) {
    // Created on first use and then shared, in the same way as the section in Table, so several
    // tickets do not bring several stations.
    if (station_.empty()) {
      station_ = Scalar(std::string("INSERT INTO kitchen_stations (branch_id, name) VALUES (") + kBranch +
                        ", 'Grill') RETURNING id");
    }
    Exec(std::string("INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status) VALUES (") +
             kBranch + ", $1, $2, $3)",
         order_id, station_, status);
  }
  // Starts `start` from now ("2 hours", "-1 hour"), for an hour.
  static std::string Reservation(const std::string& guest, int party, const std::string& start,
                                 const std::string& status, const db::Param& table_id = std::nullopt) {
    // now() keeps one value throughout a statement, so the end is exactly an hour after the start.
    // At 12:00, "-1 hour" gives 11:00 to 12:00 and "2 hours" gives 14:00 to 15:00.
    return Scalar(
        std::string("INSERT INTO reservations (branch_id, guest_name, party_size, start_at, end_at, status, "
                    "table_id) VALUES (") +
            kBranch +
            ", $1, $2, now() + $3::interval, now() + $3::interval + interval '1 hour', $4, $5) RETURNING id",
        guest, party, start, status, table_id);
  }
  static std::string Approval(const std::string& requested_by, const db::Param& reason,
                              const std::string& payload, const std::string& created_at,
                              const std::string& status = "pending") {
    // The entity id is random and points to no order the test made; what the request is about has
    // to come from the payload, which must be valid JSON for the cast to succeed. The payload is
    // bound first, ahead of the reason and the requester.
    return Scalar(
        std::string("INSERT INTO approval_requests (branch_id, action, entity_type, entity_id, payload, "
                    "reason, requested_by, status, created_at) VALUES (") +
            kBranch +
            ", 'order.void', 'order', gen_random_uuid(), $1::jsonb, $2, $3, $4, $5::timestamptz) "
            "RETURNING id",
        payload, reason, requested_by, status, created_at);
  }

  // The plans of window statements (the window's days bound as $1 and $2, then `more`) over a long
  // history: years of orders with their lines, in a transaction rolled back before this returns, so
  // that the suite's own rows are all the other tests see.
  static std::vector<std::string> PlansOverAHistory(const std::vector<std::string>& statements,
                                                    const std::string& from, const std::string& to,
                                                    const std::vector<db::Param>& more = {}) {
    // One connection is held throughout, because the transaction and its uncommitted rows are
    // visible only in their own session.
    db::Conn& c = h_->DB();
    base::Context ctx;
    c.ExecScript(ctx, "BEGIN");
    // Orders lie an hour apart, 20000 of them, from 1 January 2015 13:00 to 13 April 2017 20:00
    // UTC, with three lines each, 60000 in all. The lines need a product to point to: if the suite
    // has made none, the join is empty and only the orders are inserted.
    c.Exec(
        ctx,
        std::string(R"sql(
WITH o AS (
  INSERT INTO orders (branch_id, order_no, dining_option, status, total, created_at)
  SELECT )sql") +
            kBranch +
            R"sql(, 'H' || n, 'dine_in', 'completed', 10, timestamptz '2015-01-01 12:00+00' + n * interval '1 hour'
    FROM generate_series(1, 20000) n
  RETURNING id
)
INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total)
SELECT o.id, p.id, 'History', 5, 1, 5 FROM o, (SELECT id FROM products LIMIT 1) p, generate_series(1, 3)
)sql");
    // Without fresh statistics the planner would judge the tables by their size before the insert
    // and could choose a plan fit for a handful of rows.
    c.ExecScript(ctx, "ANALYZE orders; ANALYZE order_items");
    std::vector<std::string> plans;
    for (const std::string& sql : statements) {
      // The window takes the first two places, so the first value of `more` is $3 in each
      // statement.
      std::vector<db::Param> params = {from, to};
      params.insert(params.end(), more.begin(), more.end());
      std::string plan;
      // EXPLAIN without ANALYZE plans the statement but does not run it, and gives one row for
      // each line of the plan. COSTS OFF drops the estimates, leaving the nodes and conditions for
      // a test to search.
      for (db::Row row : c.ExecParams(ctx, "EXPLAIN (COSTS OFF) " + sql, params)) plan += row.Text(0) + "\n";
      plans.push_back(plan);
    }
    c.ExecScript(ctx, "ROLLBACK");
    return plans;
  }

  // Owned here as raw pointers: made in Start, deleted in Stop, and null outside that span.
  static inline testutil::Harness* h_ = nullptr;
  static inline testutil::Client* admin_ = nullptr;
  static inline std::string admin_id_;
  // An empty text means not created yet; Table and Ticket test for that.
  static inline std::string section_, station_;
  static inline int counter_ = 0;
};

// A JSON value as written ("0.6", "250", null).
inline std::string Text(const Json& v) {
  // A JSON string keeps its quotes, so a comparison tells the number 125.5 from the decimal text
  // "125.5000".
  return v.dump();
}

}  // namespace mirevo::reports::testing
