// Purchasing and supplier accounts: suppliers, purchase orders and the goods received against them.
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

namespace mirevo::purchasing {

using base::F;
using base::Money;
using base::Quantity;
using base::UnitCost;
// Tax percentages: NUMERIC(6,3), 15 means 15 %.
using TaxPct = base::Fixed<3>;

// --- suppliers ---

// A supplier as answered, and the body of both saving routes. The last four members are derived on
// every read; a body may carry them (and `id`), and they are not used.
struct Supplier {
  std::string id;
  std::string name;
  std::optional<std::string> category, contact_name, email, phone, address;
  int64_t lead_days = 0;
  std::optional<std::string> rating;  // decimal text both ways: "4" is stored and read back as "4.0"
  bool is_active = false;
  std::optional<std::string> notes;
  std::string outstanding = "0";      // the ledger's sum as the database renders it
  std::string total_purchases = "0";  // ordered value of received orders, before tax
  std::optional<std::string> last_purchase_at;
  int64_t open_pos = 0;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Supplier::id),
                      F("name", &Supplier::name),
                      F("category", &Supplier::category),
                      F("contact_name", &Supplier::contact_name),
                      F("email", &Supplier::email),
                      F("phone", &Supplier::phone),
                      F("address", &Supplier::address),
                      F("lead_days", &Supplier::lead_days),
                      F("rating", &Supplier::rating),
                      F("is_active", &Supplier::is_active),
                      F("notes", &Supplier::notes),
                      F("outstanding", &Supplier::outstanding),
                      F("total_purchases", &Supplier::total_purchases),
                      F("last_purchase_at", &Supplier::last_purchase_at),
                      F("open_pos", &Supplier::open_pos)};
  }
};

struct SupplierFilter {
  std::string q;         // in the name or the contact name
  std::string category;  // equal, when given
  std::string status;    // "active", "inactive"; anything else keeps all
};

template <class T>
struct Paged {
  std::vector<T> rows;
  int64_t total = 0;
};

// --- purchase orders and receiving ---

struct POItem {
  std::string id, ingredient_id;
  std::optional<std::string> ingredient_name;
  Quantity quantity;
  std::string unit;
  UnitCost unit_cost;
  TaxPct tax_pct;
  Quantity received_qty;
  Money line_total;

  static constexpr auto Fields() {
    return std::tuple{F("id", &POItem::id),
                      F("ingredient_id", &POItem::ingredient_id),
                      F("ingredient_name", &POItem::ingredient_name),
                      F("quantity", &POItem::quantity, base::kNumber),
                      F("unit", &POItem::unit),
                      F("unit_cost", &POItem::unit_cost, base::kNumber),
                      F("tax_pct", &POItem::tax_pct, base::kNumber),
                      F("received_qty", &POItem::received_qty, base::kNumber),
                      F("line_total", &POItem::line_total, base::kNumber)};
  }
};

// An order as answered; the list leaves `items` out.
struct PurchaseOrder {
  std::string id, po_number, supplier_id;
  std::optional<std::string> supplier_name;
  std::string location_id;
  std::optional<std::string> location_name;
  std::string status, order_date;
  std::optional<std::string> expected_date, payment_terms, notes;
  Money subtotal, tax_total, total;
  std::vector<POItem> items;

  static constexpr auto Fields() {
    return std::tuple{F("id", &PurchaseOrder::id),
                      F("po_number", &PurchaseOrder::po_number),
                      F("supplier_id", &PurchaseOrder::supplier_id),
                      F("supplier_name", &PurchaseOrder::supplier_name),
                      F("location_id", &PurchaseOrder::location_id),
                      F("location_name", &PurchaseOrder::location_name),
                      F("status", &PurchaseOrder::status),
                      F("order_date", &PurchaseOrder::order_date),
                      F("expected_date", &PurchaseOrder::expected_date),
                      F("payment_terms", &PurchaseOrder::payment_terms),
                      F("notes", &PurchaseOrder::notes),
                      F("subtotal", &PurchaseOrder::subtotal),
                      F("tax_total", &PurchaseOrder::tax_total),
                      F("total", &PurchaseOrder::total),
                      F("items", &PurchaseOrder::items, base::kOmitEmpty | base::kNoRow)};
  }
};

struct POItemIn {
  std::string ingredient_id;
  Quantity quantity;
  std::string unit;
  UnitCost unit_cost;
  TaxPct tax_pct;

  static constexpr auto Fields() {
    return std::tuple{F("ingredient_id", &POItemIn::ingredient_id), F("quantity", &POItemIn::quantity),
                      F("unit", &POItemIn::unit), F("unit_cost", &POItemIn::unit_cost),
                      F("tax_pct", &POItemIn::tax_pct)};
  }
};

// The body of a new order; absent members count as empty text, 0 or absent.
struct POInput {
  std::string supplier_id, location_id, order_date;
  std::optional<std::string> expected_date;
  std::string payment_terms, notes;
  std::vector<POItemIn> items;

  static constexpr auto Fields() {
    return std::tuple{F("supplier_id", &POInput::supplier_id),
                      F("location_id", &POInput::location_id),
                      F("order_date", &POInput::order_date),
                      F("expected_date", &POInput::expected_date),
                      F("payment_terms", &POInput::payment_terms),
                      F("notes", &POInput::notes),
                      F("items", &POInput::items)};
  }
};

struct ReceiveLineIn {
  std::string po_item_id;
  Quantity quantity;
  UnitCost unit_cost;  // 0 when absent: the order line's cost is not used
  std::string batch_no;
  std::optional<std::string> expires_at;
  std::string variance_reason;

  static constexpr auto Fields() {
    return std::tuple{
        F("po_item_id", &ReceiveLineIn::po_item_id), F("quantity", &ReceiveLineIn::quantity),
        F("unit_cost", &ReceiveLineIn::unit_cost),   F("batch_no", &ReceiveLineIn::batch_no),
        F("expires_at", &ReceiveLineIn::expires_at), F("variance_reason", &ReceiveLineIn::variance_reason)};
  }
};

struct ReceiveInput {
  std::vector<ReceiveLineIn> lines;
  std::string notes;

  static constexpr auto Fields() {
    return std::tuple{F("lines", &ReceiveInput::lines), F("notes", &ReceiveInput::notes)};
  }
};

struct POFilter {
  std::string status;  // "" or "all": any
  std::string supplier_id;
  std::string q;  // in the order number
};

// The area's one service over the shared pool. Suppliers and purchase orders are here; supplier
// invoices, payments, returns and the supplier ledger's views join it as further groups of methods
// (their sources beside these, sharing the numbering and totals of internal.h).
class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // --- suppliers ---
  Paged<Supplier> ListSuppliers(const base::Context& ctx, const SupplierFilter& f, int64_t offset,
                                int64_t limit);
  // 404 "Resource not found" when there is none.
  Supplier GetSupplier(const base::Context& ctx, const std::string& id);
  // Creates a supplier when `id` is absent, else replaces the ten columns of that one (members left out
  // clear theirs). The audit row goes straight to the pool; its failure is ignored.
  Supplier SaveSupplier(const base::Context& ctx, const base::Actor& actor,
                        const std::optional<std::string>& id, const Supplier& in);

  // --- purchase orders ---
  Paged<PurchaseOrder> ListPOs(const base::Context& ctx, const POFilter& f, int64_t offset, int64_t limit);
  // With its items in line-id order; 404 when there is none.
  PurchaseOrder GetPO(const base::Context& ctx, const std::string& id);
  // A draft with its lines and totals, in one transaction; a failed one still uses up its number.
  PurchaseOrder CreatePO(const base::Context& ctx, const base::Actor& actor, const POInput& in);
  // Draft to sent in one conditional statement; any other status comes back unchanged.
  PurchaseOrder SendPO(const base::Context& ctx, const std::string& id);
  // One goods receipt, its stock booked in the same transaction; any failure leaves nothing.
  PurchaseOrder ReceivePO(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                          const ReceiveInput& in);

 private:
  db::DB& db_;
};

}  // namespace mirevo::purchasing
