// Orders: pricing, opening an order, editing its lines, the order list and the order view. The pieces
// that every later order operation builds on (the locked order, repricing, the history, the view read
// inside a transaction) are public here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/decimal.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::orders {

using base::F;
using base::Money;
using base::Quantity;

// A percentage from the settings (8.5 is 8.5 %).
using Rate = base::Fixed<6>;

// --- Pricing ---

// One chosen option as stored on an order line (the `modifiers` array of order_items and tickets).
struct PricedModifier {
  std::string group;
  std::string option;
  Money price_delta;

  static constexpr auto Fields() {
    return std::tuple{F("group", &PricedModifier::group), F("option", &PricedModifier::option),
                      F("price_delta", &PricedModifier::price_delta, base::kNumber)};
  }
};

// One resolved line.
struct PricedItem {
  std::string product_id;
  std::string name;
  Money unit_price;  // the product's price or the override, plus the chosen options' deltas
  Quantity quantity;
  std::vector<PricedModifier> modifiers;
  std::string notes;
  std::optional<std::string> station_id;
};

// One element of the `taxes` setting.
struct TaxRule {
  std::string id;
  std::string name;
  Rate rate;
  std::string type;  // "inclusive", or anything else for an exclusive rule
  std::vector<std::string> applies_to;

  static constexpr auto Fields() {
    return std::tuple{F("id", &TaxRule::id), F("name", &TaxRule::name),
                      F("rate", &TaxRule::rate, base::kNumber), F("type", &TaxRule::type),
                      F("applies_to", &TaxRule::applies_to)};
  }
};

// The `service_charge` setting.
struct ServiceChargeRule {
  bool enabled = false;
  std::string name;
  Rate rate;
  std::optional<Money> amount;  // a fixed amount replaces the percentage
  std::vector<std::string> applies_to;
  bool taxable = false;

  static constexpr auto Fields() {
    return std::tuple{F("enabled", &ServiceChargeRule::enabled),
                      F("name", &ServiceChargeRule::name),
                      F("rate", &ServiceChargeRule::rate, base::kNumber),
                      F("amount", &ServiceChargeRule::amount, base::kNumber),
                      F("applies_to", &ServiceChargeRule::applies_to),
                      F("taxable", &ServiceChargeRule::taxable)};
  }
};

struct PricingInput {
  std::string dining_option;
  std::vector<PricedItem> items;
  Money discount_amount;  // the order's discount_total; 0 for a new order
  std::vector<TaxRule> tax_rules;
  ServiceChargeRule service_charge;
  Money packaging_fee;
  int32_t rounding_places = 2;
};

struct PricingTotals {
  Money subtotal, discount, service, tax, packaging, rounding, total;
};

// Rounds half away from zero to a whole number, and to `places` decimals (at most four; none below 1).
Money mathRound(Money x);
Money rnd(Money x, int places);

// The totals of the lines under the settings. Exact; a figure beyond NUMERIC(18,4) throws
// base::NumericError (422 "Invalid numeric value").
PricingTotals Compute(const PricingInput& in);

// A product's modifier group as a line is checked against it.
struct modGroup {
  std::string id;
  std::string name;
  bool required = false;
  int64_t min_select = 0;
  int64_t max_select = 0;

  static constexpr auto Fields() {
    return std::tuple{F("id", &modGroup::id), F("name", &modGroup::name), F("required", &modGroup::required),
                      F("min_select", &modGroup::min_select), F("max_select", &modGroup::max_select)};
  }
};

// --- Requests ---

struct ModifierChoice {
  std::string group_id;
  std::string option_id;

  static constexpr auto Fields() {
    return std::tuple{F("group_id", &ModifierChoice::group_id), F("option_id", &ModifierChoice::option_id)};
  }
};

// A line's quantity as its column keeps it: two places, so that the line is priced from what is stored.
inline constexpr int kQuantityPlaces = 2;
inline constexpr unsigned kLineQuantity = base::kTwoPlaces | base::kNoVanish;

// A requested line.
struct ItemDraft {
  std::string product_id;
  Quantity quantity;  // 0, negative or missing counts as 1
  std::vector<ModifierChoice> modifiers;
  std::string notes;
  std::optional<Money> price_override;

  static constexpr auto Fields() {
    return std::tuple{F("product_id", &ItemDraft::product_id),
                      F("quantity", &ItemDraft::quantity, kLineQuantity),
                      F("modifiers", &ItemDraft::modifiers), F("notes", &ItemDraft::notes),
                      F("price_override", &ItemDraft::price_override)};
  }
};

struct CreateOrderInput {
  std::string dining_option;
  std::optional<std::string> table_id, customer_id;
  std::string customer_name, customer_phone;
  int64_t guest_count = 0;
  std::string source;
  std::optional<std::string> pickup_time;
  std::string delivery_address, delivery_notes;
  std::optional<std::string> delivery_eta, driver_id;
  std::vector<ItemDraft> items;
  std::string note, kitchen_note;

  static constexpr auto Fields() {
    return std::tuple{F("dining_option", &CreateOrderInput::dining_option),
                      F("table_id", &CreateOrderInput::table_id),
                      F("customer_id", &CreateOrderInput::customer_id),
                      F("customer_name", &CreateOrderInput::customer_name),
                      F("customer_phone", &CreateOrderInput::customer_phone),
                      F("guest_count", &CreateOrderInput::guest_count),
                      F("source", &CreateOrderInput::source),
                      F("pickup_time", &CreateOrderInput::pickup_time),
                      F("delivery_address", &CreateOrderInput::delivery_address),
                      F("delivery_notes", &CreateOrderInput::delivery_notes),
                      F("delivery_eta", &CreateOrderInput::delivery_eta),
                      F("driver_id", &CreateOrderInput::driver_id),
                      F("items", &CreateOrderInput::items),
                      F("note", &CreateOrderInput::note),
                      F("kitchen_note", &CreateOrderInput::kitchen_note)};
  }
};

// --- The view ---

struct OrderItem {
  std::string id, product_id, name;
  Money unit_price;
  Quantity quantity;
  base::RawJson modifiers;
  std::optional<std::string> notes;
  std::string status;
  std::optional<std::string> station_id;
  bool is_comp = false;
  Money discount, line_total;
  std::optional<std::string> fired_at;

  static constexpr auto Fields() {
    return std::tuple{F("id", &OrderItem::id),
                      F("product_id", &OrderItem::product_id),
                      F("name", &OrderItem::name),
                      F("unit_price", &OrderItem::unit_price),
                      F("quantity", &OrderItem::quantity, base::kNumber),
                      F("modifiers", &OrderItem::modifiers),
                      F("notes", &OrderItem::notes),
                      F("status", &OrderItem::status),
                      F("station_id", &OrderItem::station_id),
                      F("is_comp", &OrderItem::is_comp),
                      F("discount", &OrderItem::discount),
                      F("line_total", &OrderItem::line_total),
                      F("fired_at", &OrderItem::fired_at)};
  }
};

struct Payment {
  std::string id, method;
  Money amount, tip, change_due;
  std::string status;
  std::optional<std::string> received_by;
  std::string created_at;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Payment::id),
                      F("method", &Payment::method),
                      F("amount", &Payment::amount),
                      F("tip", &Payment::tip),
                      F("change_due", &Payment::change_due),
                      F("status", &Payment::status),
                      F("received_by", &Payment::received_by),
                      F("created_at", &Payment::created_at)};
  }
};

struct Ticket {
  std::string id, station_id;
  std::optional<std::string> station_name;
  std::string status, fired_at;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Ticket::id), F("station_id", &Ticket::station_id),
                      F("station_name", &Ticket::station_name), F("status", &Ticket::status),
                      F("fired_at", &Ticket::fired_at)};
  }
};

struct OrderEvent {
  int64_t id = 0;
  std::string event;
  base::RawJson payload;
  std::optional<std::string> actor_name;
  std::string created_at;

  static constexpr auto Fields() {
    return std::tuple{F("id", &OrderEvent::id), F("event", &OrderEvent::event),
                      F("payload", &OrderEvent::payload), F("actor_name", &OrderEvent::actor_name),
                      F("created_at", &OrderEvent::created_at)};
  }
};

// The order as answered; the four lists only in the view of one order, each left out when empty.
struct Order {
  std::string id, order_no, dining_option, status, payment_status;
  std::optional<std::string> table_id, table_name, customer_id, customer_name, customer_phone;
  std::optional<int64_t> guest_count;
  std::optional<std::string> server_id, server_name;
  std::string source;
  std::optional<std::string> pickup_time, delivery_address, delivery_notes, delivery_eta, driver_id,
      driver_name;
  std::string currency;
  Money subtotal, discount_total, service_charge, tax_total, packaging_fee, rounding, total, paid_amount;
  std::optional<std::string> note, kitchen_note;
  std::string opened_at;
  std::optional<std::string> fired_at, completed_at;
  std::vector<OrderItem> items;
  std::vector<Payment> payments;
  std::vector<Ticket> tickets;
  std::vector<OrderEvent> events;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Order::id),
                      F("order_no", &Order::order_no),
                      F("dining_option", &Order::dining_option),
                      F("status", &Order::status),
                      F("payment_status", &Order::payment_status, base::kNoRow),
                      F("table_id", &Order::table_id),
                      F("table_name", &Order::table_name),
                      F("customer_id", &Order::customer_id),
                      F("customer_name", &Order::customer_name),
                      F("customer_phone", &Order::customer_phone),
                      F("guest_count", &Order::guest_count),
                      F("server_id", &Order::server_id),
                      F("server_name", &Order::server_name),
                      F("source", &Order::source),
                      F("pickup_time", &Order::pickup_time),
                      F("delivery_address", &Order::delivery_address),
                      F("delivery_notes", &Order::delivery_notes),
                      F("delivery_eta", &Order::delivery_eta),
                      F("driver_id", &Order::driver_id),
                      F("driver_name", &Order::driver_name),
                      F("currency", &Order::currency),
                      F("subtotal", &Order::subtotal),
                      F("discount_total", &Order::discount_total),
                      F("service_charge", &Order::service_charge),
                      F("tax_total", &Order::tax_total),
                      F("packaging_fee", &Order::packaging_fee),
                      F("rounding", &Order::rounding),
                      F("total", &Order::total),
                      F("paid_amount", &Order::paid_amount),
                      F("note", &Order::note),
                      F("kitchen_note", &Order::kitchen_note),
                      F("opened_at", &Order::opened_at),
                      F("fired_at", &Order::fired_at),
                      F("completed_at", &Order::completed_at),
                      F("items", &Order::items, base::kOmitEmpty),
                      F("payments", &Order::payments, base::kOmitEmpty),
                      F("tickets", &Order::tickets, base::kOmitEmpty),
                      F("events", &Order::events, base::kOmitEmpty)};
  }
};

// "cancelled", "unpaid", "paid" or "partially_paid".
std::string paymentStatus(const Order& o);

struct ListFilter {
  std::string status;         // "" or "all" filters nothing
  std::string dining_option;  // "" or "all" filters nothing
  std::string q;              // order number or customer name, any case
  std::string server_id;
};

struct OrderPage {
  std::vector<Order> orders;
  int64_t total = 0;
};

// An order settled by its payment (or delivered): closed_at is set, whatever status the kitchen has
// given it since, until it is reopened. Its bill stands as paid: no line is added or changed.
bool Settled(const std::string& status, bool closed);

// The order row as an operation holds it locked.
struct LockedOrder {
  std::string id, order_no, dining_option, status;
  std::optional<std::string> table_id;
  Money discount_total, total, paid_amount;
  bool closed = false;  // closed_at is set

  static constexpr auto Fields() {
    return std::tuple{F("id", &LockedOrder::id),
                      F("order_no", &LockedOrder::order_no),
                      F("dining_option", &LockedOrder::dining_option),
                      F("status", &LockedOrder::status),
                      F("table_id", &LockedOrder::table_id),
                      F("discount_total", &LockedOrder::discount_total),
                      F("total", &LockedOrder::total),
                      F("paid_amount", &LockedOrder::paid_amount),
                      F("closed", &LockedOrder::closed)};
  }
};

// A change run inside repriceWithTx, on the order held locked.
using RepriceStep = std::function<void(db::Tx& tx, const LockedOrder& order)>;

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // Opens an order (201 answer). 422 for a bad dining option, a dine-in order without a table, a line
  // that does not resolve; the database's 422 for ids and times it cannot take.
  Order Create(const base::Context& ctx, const base::Actor& actor, const CreateOrderInput& in);
  // Lines on an order that is open, held, new or with the kitchen and not settled; 409 "Order is not
  // open" otherwise.
  Order AddItems(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                 const std::vector<ItemDraft>& items);
  // A quantity of 0 or less removes the line. Fired lines, and any line of a settled, cancelled or
  // refunded order: 409.
  Order UpdateItem(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                   Quantity quantity, const std::string& item_id, const std::string& notes);
  Order RemoveItem(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                   const std::string& item_id);

  OrderPage List(const base::Context& ctx, const ListFilter& filter, int64_t offset, int64_t limit);
  // Every matching order, newest first, as the CSV file's text.
  std::string ExportCSV(const base::Context& ctx, const ListFilter& filter);
  // 404 "Resource not found"; an id that is not a UUID is the database's 422.
  Order Get(const base::Context& ctx, const std::string& id);

  // --- The lifecycle ---

  // Sends the unsent lines to the kitchen (one ticket per station) and consumes their stock, also of an
  // order settled before it was sent, which keeps its status. A fire with nothing to send (a repeat, a
  // second press) changes nothing and answers the order as it is; lines added since fire on their own.
  Order Fire(const base::Context& ctx, const base::Actor& actor, const std::string& order_id);
  Order Hold(const base::Context& ctx, const base::Actor& actor, const std::string& order_id);
  Order Unhold(const base::Context& ctx, const base::Actor& actor, const std::string& order_id);
  // Any status, again and again; gives back the stock of sent lines and cancels the open tickets.
  Order Cancel(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
               const std::string& reason);
  // A completed or paid order, or one settled whatever status the kitchen gave it since.
  Order Reopen(const base::Context& ctx, const base::Actor& actor, const std::string& order_id);

  // --- Building blocks of every order operation ---

  // The order's row, locked FOR UPDATE; 404 "Resource not found" when there is none.
  static LockedOrder lockOrderTx(db::Tx& tx, const std::string& order_id);
  // Locks the order, runs the step, recomputes every money column from the current lines and the
  // current settings, commits, and answers the view.
  Order repriceWithTx(const base::Context& ctx, const std::string& order_id, const RepriceStep& step);
  // Appends one history entry; `payload_json` is a JSON object's text ("{}" for none).
  static void addEventTx(db::Tx& tx, const std::string& order_id, const std::string& event,
                         const std::string& payload_json, const std::string& actor_id);

  // Pricing's readers, all on the caller's transaction.
  static PricingInput settingsFromDB(db::Tx& tx, const std::string& dining_option);
  static std::vector<PricedItem> resolveItems(db::Tx& tx, const std::vector<ItemDraft>& drafts);
  // Both of the above in one round trip.
  static PricingInput pricingFromDB(db::Tx& tx, const std::string& dining_option,
                                    const std::vector<ItemDraft>& drafts);
  // The lines priced from what the reads of their products and options answered (none: no line named a
  // product).
  static std::vector<PricedItem> pricedItems(const std::vector<ItemDraft>& drafts,
                                             const std::vector<db::Result>& found);
  static db::Statement eventStatement(const std::string& order_id, const std::string& event,
                                      const std::string& payload_json, const std::string& actor_id);

 private:
  // The shared body of Hold, Unhold and Cancel; an empty `required` accepts any status.
  Order setState(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                 const std::string& target, const std::string& required, const std::string& action,
                 const std::string& reason);

  db::DB& db_;
};

}  // namespace mirevo::orders
