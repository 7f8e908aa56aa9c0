// Opening an order and editing its lines, with the pieces every order operation shares: the locked
// order row, repricing in the operation's transaction and the order history.
#include <algorithm>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"
#include "internal/ops/ops.h"
#include "internal/orders/orders.h"
#include "internal/orders/sql.h"

namespace mirevo::orders {

namespace {

bool IsDiningOption(const std::string& option) {
  return option == "dine_in" || option == "takeaway" || option == "delivery";
}

// Lines may be added while the order is still being taken, and while the kitchen works on it (a second
// course), never once it is finished, cancelled or paid for: a paid order the kitchen has moved on since
// is still paid for.
bool AcceptsLines(const LockedOrder& order) {
  static const std::vector<std::string> open = {"open", "held", "new", "in_kitchen", "preparing", "ready"};
  return std::find(open.begin(), open.end(), order.status) != open.end() &&
         !Settled(order.status, order.closed);
}

// A finished order's bill is settled or void: its lines stay as they were, even those never fired.
void RequireUnfinished(const LockedOrder& order) {
  if (Settled(order.status, order.closed) || order.status == "cancelled" || order.status == "refunded") {
    throw apierr::ErrState("Order is not open");
  }
}

// The number's sequence and prefix by dining option; the insert draws the number itself.
std::pair<std::string, std::string> orderNumbering(const std::string& dining_option) {
  if (dining_option == "takeaway") return {"seq_order_takeaway", "TKW-"};
  if (dining_option == "delivery") return {"seq_order_delivery", "DLV-"};
  return {"seq_order_dinein", ""};
}

// What the orders' check allows the paid amount above the total.
const Money kPaidSlack = Money::FromUnits(1);

// A stored line as repricing takes it.
struct StoredLine {
  std::string product_id, name;
  Money unit_price;
  Quantity quantity;
  bool is_comp = false;
  Money discount;

  static constexpr auto Fields() {
    return std::tuple{F("product_id", &StoredLine::product_id), F("name", &StoredLine::name),
                      F("unit_price", &StoredLine::unit_price), F("quantity", &StoredLine::quantity),
                      F("is_comp", &StoredLine::is_comp),       F("discount", &StoredLine::discount)};
  }
};

// The item discount is an amount off each unit (as stored); a line never prices below zero, and a
// comped line prices at zero whatever its discount.
Money PricedUnit(const StoredLine& line) {
  if (line.is_comp) return Money();
  return std::max(Money(), line.unit_price - line.discount);
}

// All lines of a request in one statement.
db::Statement InsertLinesStatement(const std::string& order_id, const std::vector<PricedItem>& lines,
                                   const std::string& actor_id) {
  std::vector<std::string> products, names, prices, quantities, modifiers, notes, stations, totals;
  for (const PricedItem& l : lines) {
    products.push_back(l.product_id);
    names.push_back(l.name);
    prices.push_back(l.unit_price.Text());
    quantities.push_back(l.quantity.Text());
    modifiers.push_back(base::ToJSONText(l.modifiers));
    notes.push_back(l.notes);
    stations.push_back(l.station_id.value_or(""));
    totals.push_back(base::Mul<Money::kScale>(l.unit_price, l.quantity).Text());
  }
  return db::Stmt(sql::kInsertItems, order_id, db::NullIfEmpty(actor_id), db::ArrayLiteral(products),
                  db::ArrayLiteral(names), db::ArrayLiteral(prices), db::ArrayLiteral(quantities),
                  db::ArrayLiteral(modifiers), db::ArrayLiteral(notes), db::ArrayLiteral(stations),
                  db::ArrayLiteral(totals));
}

void InsertLines(db::Tx& tx, const std::string& order_id, const std::vector<PricedItem>& lines,
                 const std::string& actor_id) {
  if (lines.empty()) return;
  db::Statement st = InsertLinesStatement(order_id, lines, actor_id);
  tx.ExecParams(st.sql, st.params);
}

// The line's unit price, once it is known to be an unfired line of this order.
Money UnfiredLine(db::Tx& tx, const std::string& order_id, const std::string& item_id,
                  const char* fired_message) {
  db::Result r = tx.Exec(sql::kLineOfOrder, item_id, order_id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  if (r[0].Bool("fired")) throw apierr::ErrState(fired_message);
  return Money::Read(r[0].Text("unit_price"));
}

}  // namespace

bool Settled(const std::string& status, bool closed) {
  return closed || status == "completed" || status == "paid";
}

db::Statement Service::eventStatement(const std::string& order_id, const std::string& event,
                                      const std::string& payload_json, const std::string& actor_id) {
  return db::Stmt(sql::kInsertEvent, order_id, event, payload_json, db::NullIfEmpty(actor_id));
}

void Service::addEventTx(db::Tx& tx, const std::string& order_id, const std::string& event,
                         const std::string& payload_json, const std::string& actor_id) {
  db::Statement st = eventStatement(order_id, event, payload_json, actor_id);
  tx.ExecParams(st.sql, st.params);
}

LockedOrder Service::lockOrderTx(db::Tx& tx, const std::string& order_id) {
  db::Result r = tx.Exec(sql::kLockOrder, order_id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  return db::ScanRow<LockedOrder>(r[0]);
}

Order Service::Create(const base::Context& ctx, const base::Actor& actor, const CreateOrderInput& in) {
  if (!IsDiningOption(in.dining_option)) {
    throw apierr::ErrValidation("dining_option must be dine_in, takeaway or delivery");
  }
  const std::string table_id = in.table_id.value_or("");
  const std::string customer_id = in.customer_id.value_or("");
  if (in.dining_option == "dine_in" && table_id.empty()) {
    throw apierr::ErrValidation("table_id is required for dine-in orders");
  }

  // Reads, then one statement for every write: it needs no transaction of its own. The connection is
  // let go before the view is read on it.
  std::string id;
  {
    db::Borrowed conn = db_.Borrow(ctx);
    db::Tx reads(*conn, ctx);
    PricingInput pricing = pricingFromDB(reads, in.dining_option, in.items);
    PricingTotals t = Compute(pricing);
    auto [sequence, prefix] = orderNumbering(in.dining_option);

    int64_t guests = std::max<int64_t>(in.guest_count, 1);
    std::string source = in.source.empty() ? "walk_in" : in.source;
    std::string customer_name = in.customer_name.empty() && !table_id.empty() ? "Walk-in" : in.customer_name;

    // The order's id and number come from its insert, the head; the other writes take them from there.
    std::vector<ops::Step> steps;
    if (!pricing.items.empty())
      steps.push_back({InsertLinesStatement("", pricing.items, actor.user_id), {{1, "id"}}});
    if (!table_id.empty()) steps.push_back({db::Stmt(sql::kOccupyTable, table_id)});
    // A visit is counted for a customer named by id only; a name or phone never finds or makes one.
    if (!customer_id.empty()) steps.push_back({db::Stmt(sql::kCountVisit, customer_id)});
    steps.push_back({ops::PublishStatement("", "order.created", "", "{}"),
                     {{3, "id::text"}, {4, ops::MergedWithHead(4, {"order_id=id", "order_no"})}}});
    steps.push_back({audit::Statement(actor, {"order.created", "order", "", std::nullopt,
                                              base::JSONObject({{"total", t.total}})}),
                     {{4, "id::text"}, {6, ops::MergedWithHead(6, {"order_no"})}}});
    steps.push_back({eventStatement("", "created", "{}", actor.user_id),
                     {{1, "id"}, {3, ops::MergedWithHead(3, {"order_no"})}}});
    db::Statement open = ops::Combined(
        db::Stmt(sql::kInsertOrder, prefix, in.dining_option, db::NullIfEmpty(table_id),
                 db::NullIfEmpty(customer_id), db::NullIfEmpty(customer_name),
                 db::NullIfEmpty(in.customer_phone), guests, db::NullIfEmpty(actor.user_id), source,
                 in.pickup_time, db::NullIfEmpty(in.delivery_address), db::NullIfEmpty(in.delivery_notes),
                 in.delivery_eta, db::NullIfEmpty(in.driver_id.value_or("")), t.subtotal.Text(),
                 t.discount.Text(), t.service.Text(), t.tax.Text(), t.packaging.Text(), t.rounding.Text(),
                 t.total.Text(), base::ToJSONText(pricing.tax_rules),
                 base::ToJSONText(pricing.service_charge), db::NullIfEmpty(in.note),
                 db::NullIfEmpty(in.kitchen_note), sequence),
        steps);
    id = conn->ExecParams(ctx, open.sql, open.params)[0].Text("id");
  }
  return Get(ctx, id);
}

Order Service::repriceWithTx(const base::Context& ctx, const std::string& order_id, const RepriceStep& step) {
  std::string id = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    // Held until commit: concurrent changes of one order see each other's lines, and a status checked
    // by the step cannot change underneath it.
    LockedOrder order = lockOrderTx(tx, order_id);
    step(tx, order);

    // Read again after the step, which may have changed the discount.
    db::Row head = tx.QueryRow(sql::kPricingOfOrder, order.id);
    PricingInput in = settingsFromDB(tx, head.Text("dining_option"));
    in.discount_amount = Money::Read(head.Text("discount_total"));
    for (const StoredLine& line : db::ScanAll<StoredLine>(tx.Exec(sql::kPricedLines, order.id))) {
      PricedItem item;
      item.product_id = line.product_id;
      item.name = line.name;
      item.unit_price = PricedUnit(line);
      item.quantity = line.quantity;
      in.items.push_back(std::move(item));
    }
    PricingTotals t = Compute(in);
    // Said here rather than by the table's check, which names no reason.
    if (order.paid_amount > t.total + kPaidSlack) {
      throw apierr::ErrValidation("Order total cannot fall below the amount already paid of " +
                                  order.paid_amount.Text(2));
    }
    // An order discount above the new subtotal is cut down for good.
    tx.Exec(sql::kWriteTotals, order.id, t.subtotal.Text(), t.discount.Text(), t.service.Text(), t.tax.Text(),
            t.packaging.Text(), t.rounding.Text(), t.total.Text());
    return order.id;
  });
  return Get(ctx, id);
}

Order Service::AddItems(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                        const std::vector<ItemDraft>& items) {
  return repriceWithTx(ctx, order_id, [&](db::Tx& tx, const LockedOrder& order) {
    if (!AcceptsLines(order)) throw apierr::ErrState("Order is not open");
    InsertLines(tx, order.id, resolveItems(tx, items), actor.user_id);
    addEventTx(tx, order.id, "items_added", base::JSONObject({{"count", items.size()}}), actor.user_id);
  });
}

Order Service::UpdateItem(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                          Quantity quantity, const std::string& item_id, const std::string& notes) {
  if (quantity.Sign() <= 0) return RemoveItem(ctx, actor, order_id, item_id);
  quantity = quantity.Round(kQuantityPlaces);  // as stored, so the line total agrees with the line
  return repriceWithTx(ctx, order_id, [&](db::Tx& tx, const LockedOrder& order) {
    RequireUnfinished(order);
    Money unit_price = UnfiredLine(tx, order.id, item_id, "Fired items cannot be edited; use void instead");
    Money line_total = base::Mul<Money::kScale>(unit_price, quantity);
    tx.Exec(sql::kUpdateLine, item_id, quantity.Text(), notes, line_total.Text());
    addEventTx(tx, order.id, "item_updated", base::JSONObject({{"item_id", item_id}}), actor.user_id);
  });
}

Order Service::RemoveItem(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                          const std::string& item_id) {
  return repriceWithTx(ctx, order_id, [&](db::Tx& tx, const LockedOrder& order) {
    RequireUnfinished(order);
    UnfiredLine(tx, order.id, item_id, "Fired items cannot be removed; void instead");
    tx.Exec(sql::kDeleteLine, item_id);
    addEventTx(tx, order.id, "item_removed", base::JSONObject({{"item_id", item_id}}), actor.user_id);
  });
}

}  // namespace mirevo::orders
