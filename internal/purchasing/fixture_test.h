// Rows for the purchasing tests written straight into the database: locations and ingredients (which
// no operation creates) from the stock ledger's fixture, and suppliers, orders and ledger rows in the
// states a test needs without walking them through the routes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/inventory/fixture_test.h"

namespace mirevo::purchasing::testing {

class Fixture : public inventory::testing::Fixture {
 public:
  using inventory::testing::Fixture::Fixture;

  std::string Supplier(const std::string& name = "") {
    return Text(
        "INSERT INTO suppliers (branch_id, name) VALUES ((SELECT id FROM branches LIMIT 1), $1) RETURNING "
        "id::text",
        name.empty() ? Unique("supplier") : name);
  }

  struct Line {
    std::string ingredient, quantity, unit_cost, line_total, received_qty = "0";
  };
  // An order in any status, dated `order_date`, with its lines.
  std::string Order(const std::string& supplier, const std::string& location, const std::string& status,
                    const std::string& order_date, const std::vector<Line>& lines) {
    std::string po = Text(
        "INSERT INTO purchase_orders (branch_id, po_number, supplier_id, location_id, status, order_date) "
        "VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3, $4, $5::date) RETURNING id::text",
        Unique("FIX-PO"), supplier, location, status, order_date);
    for (const Line& l : lines) {
      Rows(
          "INSERT INTO purchase_order_items (po_id, ingredient_id, quantity, unit, unit_cost, line_total, "
          "received_qty) VALUES ($1, $2, $3::numeric, 'kg', $4::numeric, $5::numeric, $6::numeric)",
          po, l.ingredient, l.quantity, l.unit_cost, l.line_total, l.received_qty);
    }
    return po;
  }

  // A ledger row, created now or at `created_at` (a timestamp in the session's time zone).
  void Ledger(const std::string& supplier, const std::string& kind, const std::string& amount,
              const std::optional<std::string>& created_at = std::nullopt) {
    Rows(
        "INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount, created_at) "
        "VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3::numeric, COALESCE($4::timestamptz, now()))",
        supplier, kind, amount, created_at);
  }

  // An invoice in any status with its figures, due `due_in_days` from today (none when absent).
  std::string Invoice(const std::string& supplier, const std::string& status, const std::string& total,
                      const std::string& paid = "0", std::optional<int> due_in_days = std::nullopt) {
    return Text(
        "INSERT INTO supplier_invoices (branch_id, internal_no, supplier_id, status, subtotal, total, "
        "paid_amount, due_date) VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3, $4::numeric, "
        "$4::numeric, $5::numeric, CURRENT_DATE + $6::int) RETURNING id::text",
        Unique("FIX-INV"), supplier, status, total, paid, due_in_days);
  }

  // What the supplier owes: the sum of its ledger rows.
  std::string Balance(const std::string& supplier) {
    return Text("SELECT COALESCE(sum(amount), 0)::text FROM supplier_ledger_entries WHERE supplier_id = $1",
                supplier);
  }
};

}  // namespace mirevo::purchasing::testing
