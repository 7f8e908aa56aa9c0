// Voids, comps and discounts: one step each inside the order's repricing, so a change that would bring
// the total below what was paid is refused by the orders' check and nothing of it remains.
#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/db/db.h"
#include "internal/inventory/inventory.h"
#include "internal/ops/tx.h"
#include "internal/payments/payments.h"
#include "internal/payments/sql.h"

namespace mirevo::payments {

using orders::LockedOrder;

// Applies a void, a comp or a discount to an order as a callback that repriceWithTx runs with the
// transaction and the locked order. The callback changes the line or order row, then writes the
// audit entry and the order event through the same transaction, so they stand or fall with the
// change. Lines are looked up by item and order id together, which makes another order's line a
// not-found error. Only a void also settles stock and publishes a message.
orders::Order Service::VoidItem(const base::Context& ctx, const base::Actor& actor,
                                const std::string& order_id, const std::string& item_id,
                                const std::string& reason, bool as_waste) {
  return orders_.repriceWithTx(ctx, order_id, [&](db::Tx& tx, const LockedOrder& order) {
    // This read must come before kVoidLine: the stock decision needs the status the line had, and
    // after the update it would look voided already.
    db::Result line = tx.Exec(sql::kLineForVoid, item_id, order.id);
    if (line.Empty()) throw apierr::ErrNotFound("Resource not found");
    std::string before = line[0].Text("status");
    tx.Exec(sql::kVoidLine, item_id, reason);
    // Stock is settled once per line: a cancel or an earlier void already gave it back or booked it.
    bool settled = before == "voided" || before == "cancelled" || line[0].Bool("voided_before");
    // A repeated void still replaces the reason and is recorded again, but moves no stock.
    // voided_before covers void, comp, void, where the status in between is no longer "voided".
    if (line[0].Bool("fired") && !settled) {
      if (as_waste) {
        inventory::LogWasteForItem(tx, actor, item_id, "customer_return", reason);
      } else {
        inventory::ReverseIssue(tx, actor, item_id, "item_voided");
      }
    }
    ops::Publish(tx, "", "order.item_voided", order.id, base::JSONObject({{"item_id", item_id}}));
    audit::Log(tx, actor,
               {"order.item_voided", "order_item", item_id, std::nullopt,
                base::JSONObject({{"reason", reason}, {"as_waste", as_waste}})});
    orders::Service::addEventTx(tx, order.id, "item_voided",
                                base::JSONObject({{"item_id", item_id}, {"reason", reason}}), actor.user_id);
  });
}

orders::Order Service::CompItem(const base::Context& ctx, const base::Actor& actor,
                                const std::string& order_id, const std::string& item_id,
                                const std::string& reason) {
  return orders_.repriceWithTx(ctx, order_id, [&](db::Tx& tx, const LockedOrder& order) {
    // The row the statement returns doubles as the existence check.
    if (tx.Exec(sql::kCompLine, item_id, order.id).Empty()) throw apierr::ErrNotFound("Resource not found");
    audit::Log(tx, actor,
               {"comp.apply", "order_item", item_id, std::nullopt, base::JSONObject({{"reason", reason}})});
    orders::Service::addEventTx(tx, order.id, "item_comped", base::JSONObject({{"item_id", item_id}}),
                                actor.user_id);
  });
}

orders::Order Service::ApplyDiscount(const base::Context& ctx, const base::Actor& actor,
                                     const std::string& order_id, Money amount, const std::string& item_id,
                                     bool pct, const std::string& reason) {
  // p percent of x is x × (p / 100), and p / 100 is p's own digits two places further right.
  auto share = [&](Money of) {
    // With four decimals, 10 percent is 100000 units; read with six decimals the same units are
    // 0.100000, so 8.00 gives 0.80 without a division.
    return pct ? base::Mul<Money::kScale>(of, base::Fixed<Money::kScale + 2>::FromUnits(amount.Units()))
               : amount;
  };
  return orders_.repriceWithTx(ctx, order_id, [&](db::Tx& tx, const LockedOrder& order) {
    if (!item_id.empty()) {
      db::Result line = tx.Exec(sql::kLineValue, item_id, order.id);
      if (line.Empty()) throw apierr::ErrNotFound("Resource not found");
      Money unit = Money::Read(line[0].Text("unit_price"));
      Money value = base::Mul<Money::kScale>(unit, base::Quantity::Read(line[0].Text("quantity")));
      // A percentage is taken of the unit price, while the cap is the value of the whole line: 50
      // off 2 × 10.00 is stored as 20.00.
      tx.Exec(sql::kLineDiscount, item_id, std::min(share(unit), value).Text());
    } else {
      // The total is the one locked before this change, charges included: 10 percent of 23.70 is
      // 2.37.
      tx.Exec(sql::kOrderDiscount, order.id, std::min(share(order.total), order.total).Text());
    }
    // The entry is filed under the order for a line discount too.
    audit::Log(tx, actor,
               {"discount.apply", "order", order.id, std::nullopt,
                base::JSONObject({{"amount", amount}, {"pct", pct}, {"reason", reason}})});
    orders::Service::addEventTx(tx, order.id, "discount_applied",
                                base::JSONObject({{"amount", amount}, {"pct", pct}}), actor.user_id);
  });
}

}  // namespace mirevo::payments
