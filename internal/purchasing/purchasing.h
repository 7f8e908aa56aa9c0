// Purchasing and supplier accounts: suppliers, purchase orders and the goods received against them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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
// Money entered by a client, rounded half away from zero to cents before anything is checked: what is
// billed, paid, allocated and credited moves in cents, so every balance can be settled in cents.
inline constexpr unsigned kCents = base::kTwoPlaces;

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
    return std::tuple{F("ingredient_id", &POItemIn::ingredient_id),
                      F("quantity", &POItemIn::quantity, base::kNoVanish), F("unit", &POItemIn::unit),
                      F("unit_cost", &POItemIn::unit_cost), F("tax_pct", &POItemIn::tax_pct)};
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
        F("po_item_id", &ReceiveLineIn::po_item_id), F("quantity", &ReceiveLineIn::quantity, base::kNoVanish),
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

// --- supplier invoices ---

// One line of an invoice: taken from a new invoice's body (`id` and `line_total` accepted and not used)
// and answered with every figure as a JSON number.
struct InvoiceLine {
  std::string id;
  std::optional<std::string> ingredient_id;
  std::string description;
  Quantity quantity;
  UnitCost unit_price;
  Money discount;
  TaxPct tax_pct;
  Money line_total;  // quantity × unit price − discount, tax excluded

  static constexpr auto Fields() {
    return std::tuple{F("id", &InvoiceLine::id),
                      F("ingredient_id", &InvoiceLine::ingredient_id),
                      F("description", &InvoiceLine::description),
                      F("quantity", &InvoiceLine::quantity, base::kNumber),
                      F("unit_price", &InvoiceLine::unit_price, base::kNumber),
                      F("discount", &InvoiceLine::discount, base::kNumber | kCents),
                      F("tax_pct", &InvoiceLine::tax_pct, base::kNumber),
                      F("line_total", &InvoiceLine::line_total, base::kNumber)};
  }
};

// An invoice as answered, and the body of a new one. The figures are answered as their columns' text:
// `kind`, `issue_date` and `charges` go to the database as received, so an absent one is refused there.
// The derived and stored-only members may be sent back and are not used.
struct SupplierInvoice {
  std::string id, internal_no;
  std::optional<std::string> supplier_inv_no;
  std::string supplier_id;
  std::optional<std::string> supplier_name, po_id, po_number, receipt_id;
  std::string kind, status, issue_date;
  std::optional<std::string> due_date;
  Money subtotal, tax_total;
  std::string charges;
  Money total, paid_amount;
  base::Fixed<2> remaining;  // total − paid, never below 0
  std::optional<std::string> match_status, notes;
  std::vector<InvoiceLine> lines;  // the view and the writing routes only

  static constexpr auto Fields() {
    return std::tuple{F("id", &SupplierInvoice::id),
                      F("internal_no", &SupplierInvoice::internal_no),
                      F("supplier_inv_no", &SupplierInvoice::supplier_inv_no),
                      F("supplier_id", &SupplierInvoice::supplier_id),
                      F("supplier_name", &SupplierInvoice::supplier_name),
                      F("po_id", &SupplierInvoice::po_id),
                      F("po_number", &SupplierInvoice::po_number),
                      F("receipt_id", &SupplierInvoice::receipt_id),
                      F("kind", &SupplierInvoice::kind),
                      F("status", &SupplierInvoice::status),
                      F("issue_date", &SupplierInvoice::issue_date),
                      F("due_date", &SupplierInvoice::due_date),
                      F("subtotal", &SupplierInvoice::subtotal, base::kSentBack),
                      F("tax_total", &SupplierInvoice::tax_total, base::kSentBack),
                      F("charges", &SupplierInvoice::charges),
                      F("total", &SupplierInvoice::total, base::kSentBack),
                      F("paid_amount", &SupplierInvoice::paid_amount, base::kSentBack),
                      F("remaining", &SupplierInvoice::remaining, base::kNoRow | base::kSentBack),
                      F("match_status", &SupplierInvoice::match_status),
                      F("notes", &SupplierInvoice::notes),
                      F("lines", &SupplierInvoice::lines, base::kOmitEmpty | base::kNoRow)};
  }
};

struct InvoiceFilter {
  std::string status;  // "" or "all": any
  std::string supplier_id;
};

// The body of an amendment. `before` and `after` are objects when given; the stored snapshots are
// built from the invoice when they are not.
struct AmendInput {
  std::string kind, reason;
  Money amount_delta;
  std::optional<std::map<std::string, base::RawJson>> before, after;

  static constexpr auto Fields() {
    return std::tuple{F("kind", &AmendInput::kind), F("reason", &AmendInput::reason),
                      F("amount_delta", &AmendInput::amount_delta, kCents), F("before", &AmendInput::before),
                      F("after", &AmendInput::after)};
  }
};

// --- supplier payments ---

// One allocation as answered; in a payment's body only `invoice_id` and `amount` are used.
struct PaymentAllocation {
  std::string id, payment_id, invoice_id;
  Money amount;

  static constexpr auto Fields() {
    return std::tuple{F("id", &PaymentAllocation::id), F("payment_id", &PaymentAllocation::payment_id),
                      F("invoice_id", &PaymentAllocation::invoice_id),
                      F("amount", &PaymentAllocation::amount, base::kNumber | kCents | base::kNoVanish)};
  }
};

struct SupplierPayment {
  std::string id, supplier_id;
  std::optional<std::string> supplier_name;
  std::string method;
  Money amount, unapplied;
  std::optional<std::string> reference;
  std::string paid_at, status;
  std::vector<PaymentAllocation> allocations;  // the answer of recording only

  static constexpr auto Fields() {
    return std::tuple{F("id", &SupplierPayment::id),
                      F("supplier_id", &SupplierPayment::supplier_id),
                      F("supplier_name", &SupplierPayment::supplier_name),
                      F("method", &SupplierPayment::method),
                      F("amount", &SupplierPayment::amount, base::kNumber),
                      F("unapplied", &SupplierPayment::unapplied, base::kNumber),
                      F("reference", &SupplierPayment::reference),
                      F("paid_at", &SupplierPayment::paid_at),
                      F("status", &SupplierPayment::status),
                      F("allocations", &SupplierPayment::allocations, base::kOmitEmpty | base::kNoRow)};
  }
};

struct PaymentInput {
  std::string supplier_id, method, reference;
  Money amount;
  std::vector<PaymentAllocation> allocations;

  static constexpr auto Fields() {
    return std::tuple{F("supplier_id", &PaymentInput::supplier_id), F("method", &PaymentInput::method),
                      F("reference", &PaymentInput::reference),
                      F("amount", &PaymentInput::amount, kCents | base::kNoVanish),
                      F("allocations", &PaymentInput::allocations)};
  }
};

// --- purchase returns, the statement and aging ---

struct ReturnLine {
  std::string ingredient_id;  // accepted and not used
  Quantity quantity;
  UnitCost unit_cost;

  static constexpr auto Fields() {
    return std::tuple{F("ingredient_id", &ReturnLine::ingredient_id), F("quantity", &ReturnLine::quantity),
                      F("unit_cost", &ReturnLine::unit_cost)};
  }
};

struct ReturnInput {
  std::string supplier_id;
  std::optional<std::string> invoice_id;
  std::string reason;
  std::vector<ReturnLine> lines;

  static constexpr auto Fields() {
    return std::tuple{F("supplier_id", &ReturnInput::supplier_id), F("invoice_id", &ReturnInput::invoice_id),
                      F("reason", &ReturnInput::reason), F("lines", &ReturnInput::lines)};
  }
};

struct ReturnRow {
  std::string id, supplier_id;
  std::optional<std::string> supplier_name, invoice_id;
  std::string status;
  Money total;
  std::string reason, created_at;

  static constexpr auto Fields() {
    return std::tuple{F("id", &ReturnRow::id),
                      F("supplier_id", &ReturnRow::supplier_id),
                      F("supplier_name", &ReturnRow::supplier_name),
                      F("invoice_id", &ReturnRow::invoice_id),
                      F("status", &ReturnRow::status),
                      F("total", &ReturnRow::total),
                      F("reason", &ReturnRow::reason),
                      F("created_at", &ReturnRow::created_at)};
  }
};

struct StatementRow {
  std::string date, kind, reference;
  Money amount;
  Money running;  // the balance after this row
  std::optional<std::string> created_by;

  static constexpr auto Fields() {
    return std::tuple{F("date", &StatementRow::date),
                      F("kind", &StatementRow::kind),
                      F("reference", &StatementRow::reference),
                      F("amount", &StatementRow::amount, base::kNumber),
                      F("running", &StatementRow::running, base::kNumber | base::kNoRow),
                      F("created_by", &StatementRow::created_by)};
  }
};

// A supplier's statement, read a batch of ledger rows at a time as the caller takes them (it has no
// paging): each row with the balance after it, then the closing balance.
class StatementReader {
 public:
  StatementReader(Money opening, std::unique_ptr<db::RowsOf<StatementRow>> rows);
  ~StatementReader();
  // The next row with its running balance; nullopt after the last.
  std::optional<StatementRow> Next();
  // The balance after the rows taken so far: the closing balance once Next gave nullopt.
  const Money& Balance() const { return running_; }

 private:
  Money running_;
  std::unique_ptr<db::RowsOf<StatementRow>> rows_;
};

// One supplier's open invoice amounts by days past their due date.
struct AgingRow {
  std::string supplier_id;
  std::optional<std::string> supplier_name;
  Money current, days_1_30, days_31_60, days_61_90, days_90_plus;
  Money total;  // every counted invoice, those without a due date too

  static constexpr auto Fields() {
    return std::tuple{F("supplier_id", &AgingRow::supplier_id),
                      F("supplier_name", &AgingRow::supplier_name),
                      F("current", &AgingRow::current, base::kNumber),
                      F("days_1_30", &AgingRow::days_1_30, base::kNumber),
                      F("days_31_60", &AgingRow::days_31_60, base::kNumber),
                      F("days_61_90", &AgingRow::days_61_90, base::kNumber),
                      F("days_90_plus", &AgingRow::days_90_plus, base::kNumber),
                      F("total", &AgingRow::total, base::kNumber)};
  }
};

// The area's one service over the shared pool: suppliers, purchase orders and receiving, supplier
// invoices, payments, returns and the supplier ledger's views, each group in its own source.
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
  // One goods receipt, its stock booked in the same transaction; any failure leaves nothing. With an
  // idempotency key the receipt is booked once: the key sent again with the same order and lines books
  // nothing and answers the order as it stands; with others it is refused (422).
  PurchaseOrder ReceivePO(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                          const ReceiveInput& in, const std::string& idempotency_key = "");

  // --- supplier invoices ---
  Paged<SupplierInvoice> ListInvoices(const base::Context& ctx, const InvoiceFilter& f, int64_t offset,
                                      int64_t limit);
  // With its lines in line-id order; 404 when there is none.
  SupplierInvoice GetInvoice(const base::Context& ctx, const std::string& id);
  // A draft with its lines and totals; no audit row. A failed one still uses up its number.
  SupplierInvoice CreateInvoice(const base::Context& ctx, const base::Actor& actor,
                                const SupplierInvoice& in);
  // Draft to posted, with the three-way match when the invoice names an order. A failed match without
  // `override` keeps its result on the invoice and answers 409.
  SupplierInvoice PostInvoice(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                              bool override_match);
  // An amendment, credit note or debit note beside a posted invoice; only a credit note changes the
  // invoice's status and the ledger.
  SupplierInvoice AmendInvoice(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                               const AmendInput& in);

  // --- supplier payments ---
  Paged<SupplierPayment> ListPayments(const base::Context& ctx, const std::string& supplier_id,
                                      int64_t offset, int64_t limit);
  // Idempotent per key (the header's, else one derived from the supplier and the amount): a repeat
  // records nothing and answers the payment as it stands.
  SupplierPayment CreateSupplierPayment(const base::Context& ctx, const base::Actor& actor,
                                        const std::string& header_key, const PaymentInput& in);
  // With its allocations; 404 when there is none.
  SupplierPayment GetPayment(const base::Context& ctx, const std::string& id);

  // --- purchase returns, the statement and aging ---
  Paged<ReturnRow> ListReturns(const base::Context& ctx, int64_t offset, int64_t limit);
  // An approved return whose total lowers what is owed; no stock moves and no invoice changes.
  void CreateReturn(const base::Context& ctx, const base::Actor& actor, const ReturnInput& in);
  // The supplier's ledger rows of the whole days from..to with the running balance from the rows before.
  std::unique_ptr<StatementReader> SupplierStatement(const base::Context& ctx, const std::string& supplier_id,
                                                     const std::string& from, const std::string& to);
  // Open invoice amounts per supplier; `supplier_id` empty for every supplier.
  std::vector<AgingRow> Aging(const base::Context& ctx, const std::string& supplier_id);

 private:
  db::DB& db_;
};

}  // namespace mirevo::purchasing
