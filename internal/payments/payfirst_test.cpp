// Paying before the kitchen, over HTTP: an order paid before its lines were sent still goes to the
// kitchen, a paid order stays paid whatever the kitchen does with it, a send with nothing new changes
// nothing, and a reopened order left at what it had paid closes again. Each path is a row of steps; after
// every step the order's status, lines, tickets, stock, paid amount, closed_at and history are checked.
#include <gtest/gtest.h>

#include <functional>

#include "internal/payments/test_support.h"

namespace mirevo::payments {
namespace {

using testing::Answer;
using testing::IsError;

// Fixture whose station, ingredient and product are made once and shared by both tests. The orders
// draw on the same stock, so the checks read what one order has drawn, not what is left.
class PayFirst : public testing::PaymentsSuite {
 protected:
  // Runs once, before the first test of the suite. The order matters: Start comes before the first
  // insert, the station before the product that is given it, and the ingredient, location and
  // product before the rows that hold their ids.
  static void SetUpTestSuite() {
    Start("payments_pay_first");
    grill_ = Station(Unique("Grill"));
    std::string location = Scalar(
        "INSERT INTO inventory_locations (branch_id, name) VALUES ((SELECT id FROM branches LIMIT 1), $1) "
        "RETURNING id::text",
        Unique("Store"));
    beef_ = Scalar(
        "INSERT INTO ingredients (branch_id, name, unit) VALUES ((SELECT id FROM branches LIMIT 1), $1, "
        "'kg') "
        "RETURNING id::text",
        Unique("beef"));
    // The batch and the balance below must agree: 100 on hand in one location. The five paths fire
    // one burger each, 1.25 in all, so they do not run short.
    Exec(
        "INSERT INTO inventory_batches (ingredient_id, location_id, quantity, unit_cost, received_at, "
        "source_type) VALUES ($1, $2, 100, 2, now(), 'purchase_receipt')",
        beef_, location);
    Exec("INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, 100)", beef_,
         location);
    burger_ = Product("10", grill_);
    std::string recipe = Scalar(
        "INSERT INTO recipes (product_id, version, is_current) VALUES ($1, 1, TRUE) RETURNING id::text",
        burger_);
    // With yield_pct 0, one burger fired issues 0.25, which the paths expect as beef 0.2500.
    // Changing this quantity means changing those rows.
    Exec(
        "INSERT INTO recipe_items (recipe_id, ingredient_id, quantity, unit, yield_pct) VALUES ($1, $2, "
        "0.25, "
        "'kg', 0)",
        recipe, beef_);
  }
  static void TearDownTestSuite() { Stop(); }

  // The order as the steps see it: status, its lines' statuses, its tickets' statuses, the beef this
  // order has drawn, paid of total, whether closed_at is set, and its history after creation.
  static std::string State(const std::string& id) {
    // Lines are listed in order of creation, tickets by the text of their status. Issues carry
    // negative quantities, so the sum is negated: a movement of -0.25 reads as 0.2500. Tickets,
    // beef and history have a fallback because one NULL joined with || makes the whole text NULL;
    // the lines have none, so an order read here must have at least one line.
    return Scalar(R"sql(
SELECT o.status
       || ' | lines ' || (SELECT string_agg(i.status, ',' ORDER BY i.created_at, i.line_seq) FROM order_items i
                           WHERE i.order_id = o.id)
       || ' | tickets ' || COALESCE((SELECT string_agg(k.status, ',' ORDER BY k.status) FROM kitchen_tickets k
                                      WHERE k.order_id = o.id), '-')
       || ' | beef ' || COALESCE((SELECT -sum(m.quantity) FROM stock_movements m JOIN order_items i
                                    ON i.id = m.reference_id WHERE i.order_id = o.id AND m.kind = 'issue'), 0)
       || ' | paid ' || o.paid_amount || '/' || o.total
       || ' | ' || CASE WHEN o.closed_at IS NULL THEN 'open' ELSE 'closed' END
       || ' | ' || COALESCE((SELECT string_agg(e.event, ',' ORDER BY e.id) FROM order_events e
                              WHERE e.order_id = o.id AND e.event <> 'created'), '-')
  FROM orders o WHERE o.id = $1
)sql",
                  id);
  }

  // Static because SetUpTestSuite runs without a fixture object, and gtest builds a new object for
  // each test.
  static inline std::string grill_, beef_, burger_;
};

TEST_F(PayFirst, PathsOfAnOrderPaidBeforeItsFoodIsDone) {
  using Act = std::function<Answer(const std::string& order)>;
  // The action is captured by value because the returned Act runs long after this call has ended;
  // pay and ticket keep their arguments the same way.
  auto post = [](const std::string& action) {
    return Act([action](const std::string& id) { return Post("/orders/" + id + action, "{}"); });
  };
  // The key is made inside the inner function, so a new one is used each time a step runs. An
  // empty key is derived from the order, the method and the amount, which would be the same for
  // the two captures of 0 in the last path, and that path expects 200 for the first and 422 for
  // the second.
  auto pay = [](double amount) {
    return Act([amount](const std::string& id) {
      return Pay(id, {{"method", "card"}, {"amount", amount}}, Unique("pay"));
    });
  };
  // Sends the same body whatever the order's state: the paths expect 409 while the order is paid
  // and 200 once it has been reopened.
  auto add = Act([](const std::string& id) {
    return Post("/orders/" + id + "/items", Json{{"items", {Line(burger_)}}});
  });
  // Takes whichever line the query gives first, which is enough because the order has a single
  // line where this is used. Three burgers instead of one would raise the total above the 11.85
  // already paid.
  auto raise = Act([](const std::string& id) {
    std::string line = Scalar("SELECT id::text FROM order_items WHERE order_id = $1 LIMIT 1", id);
    return Put("/orders/" + id + "/items", Json{{"item_id", line}, {"quantity", 3}});
  });
  // Must follow a fire, since an order that was not sent has no ticket to find. The ticket is
  // looked up when the step runs, not when the table of paths is built, and the query counts on
  // the order having one ticket.
  auto ticket = [](const std::string& status) {
    return Act([status](const std::string& id) {
      std::string t = Scalar("SELECT id::text FROM kitchen_tickets WHERE order_id = $1", id);
      return Post("/kitchen/tickets/" + t + "/status", Json{{"status", status}});
    });
  };
  // Some paths fire twice to show that the second send is accepted but does nothing: the beef
  // stays at 0.2500 instead of 0.5000 and no second fired event appears.
  auto hold = post("/hold"), fire = post("/fire"), reopen = post("/reopen"), unhold = post("/unhold");
  // Shared by the refusals to add or raise a line on a paid order; the refused release and the
  // refused overpayment have messages of their own.
  const std::string not_open = "Order is not open";

  // The after text must match State character for character, four decimals included. For a refused
  // step it repeats the text of the row before, which shows that the refusal changed none of it.
  struct Step {
    const char* what;
    Act act;
    long code;
    std::string message;  // the refusal's, for a code that is not 2xx
    std::string after;
  };
  // The steps act on one order in turn, so a row cannot be moved or dropped without changing the
  // texts after it. The dining option decides the total and what a finished ticket does to a paid
  // order: takeaway goes from completed to ready_for_pickup, dine_in stays completed.
  struct Path {
    const char* name;
    std::string dining;
    std::vector<Step> steps;
  };
  // A takeaway of one burger: 10.00, 0.50 packaging, 0.85 tax; at a table: 10.00, 1.00 service, 0.85 tax.
  const std::vector<Path> paths = {
      {"held at the till, paid at the cashier, then sent",
       "takeaway",
       {
           {"held", hold, 200, "",
            "held | lines new | tickets - | beef 0 | paid 0.0000/11.3500 | open | held"},
           {"paid", pay(11.35), 200, "",
            "completed | lines new | tickets - | beef 0 | paid 11.3500/11.3500 | closed | held"},
           {"released", unhold, 409, "Order is not held",
            "completed | lines new | tickets - | beef 0 | paid 11.3500/11.3500 | closed | held"},
           {"sent", fire, 200, "",
            "completed | lines sent | tickets new | beef 0.2500 | paid 11.3500/11.3500 | closed | "
            "held,fired"},
           {"sent again", fire, 200, "",
            "completed | lines sent | tickets new | beef 0.2500 | paid 11.3500/11.3500 | closed | "
            "held,fired"},
           {"cooked: on the pickup board", ticket("completed"), 204, "",
            "ready_for_pickup | lines sent | tickets completed | beef 0.2500 | paid 11.3500/11.3500 | closed "
            "| "
            "held,fired"},
       }},
      {"sent, paid at the table, then the kitchen finishes and a line is added",
       "dine_in",
       {
           {"sent", fire, 200, "",
            "in_kitchen | lines sent | tickets new | beef 0.2500 | paid 0.0000/11.8500 | open | fired"},
           {"paid", pay(11.85), 200, "",
            "completed | lines sent | tickets new | beef 0.2500 | paid 11.8500/11.8500 | closed | fired"},
           {"started", ticket("preparing"), 204, "",
            "completed | lines sent | tickets preparing | beef 0.2500 | paid 11.8500/11.8500 | closed | "
            "fired"},
           {"cooked: still paid", ticket("completed"), 204, "",
            "completed | lines sent | tickets completed | beef 0.2500 | paid 11.8500/11.8500 | closed | "
            "fired"},
           {"a line added", add, 409, not_open,
            "completed | lines sent | tickets completed | beef 0.2500 | paid 11.8500/11.8500 | closed | "
            "fired"},
           {"sent again", fire, 200, "",
            "completed | lines sent | tickets completed | beef 0.2500 | paid 11.8500/11.8500 | closed | "
            "fired"},
           {"reopened", reopen, 200, "",
            "open | lines sent | tickets completed | beef 0.2500 | paid 11.8500/11.8500 | open | "
            "fired,reopened"},
           {"a line added once reopened", add, 200, "",
            "open | lines sent,new | tickets completed | beef 0.2500 | paid 11.8500/23.7000 | open | "
            "fired,reopened,items_added"},
       }},
      {"paid before it was sent, then a line added or changed",
       "dine_in",
       {
           {"paid", pay(11.85), 200, "",
            "completed | lines new | tickets - | beef 0 | paid 11.8500/11.8500 | closed | -"},
           {"a line added", add, 409, not_open,
            "completed | lines new | tickets - | beef 0 | paid 11.8500/11.8500 | closed | -"},
           {"its line raised", raise, 409, not_open,
            "completed | lines new | tickets - | beef 0 | paid 11.8500/11.8500 | closed | -"},
           {"sent", fire, 200, "",
            "completed | lines sent | tickets new | beef 0.2500 | paid 11.8500/11.8500 | closed | fired"},
           {"ready", ticket("ready"), 204, "",
            "completed | lines sent | tickets ready | beef 0.2500 | paid 11.8500/11.8500 | closed | fired"},
           {"a line added while ready", add, 409, not_open,
            "completed | lines sent | tickets ready | beef 0.2500 | paid 11.8500/11.8500 | closed | fired"},
       }},
      {"a send with nothing new once the food is done",
       "dine_in",
       {
           {"sent", fire, 200, "",
            "in_kitchen | lines sent | tickets new | beef 0.2500 | paid 0.0000/11.8500 | open | fired"},
           {"cooked", ticket("completed"), 204, "",
            "ready | lines sent | tickets completed | beef 0.2500 | paid 0.0000/11.8500 | open | fired"},
           {"sent again", fire, 200, "",
            "ready | lines sent | tickets completed | beef 0.2500 | paid 0.0000/11.8500 | open | fired"},
           {"paid", pay(11.85), 200, "",
            "completed | lines sent | tickets completed | beef 0.2500 | paid 11.8500/11.8500 | closed | "
            "fired"},
       }},
      {"reopened and left at what it had paid, then closed",
       "dine_in",
       {
           {"sent", fire, 200, "",
            "in_kitchen | lines sent | tickets new | beef 0.2500 | paid 0.0000/11.8500 | open | fired"},
           {"paid", pay(11.85), 200, "",
            "completed | lines sent | tickets new | beef 0.2500 | paid 11.8500/11.8500 | closed | fired"},
           {"reopened", reopen, 200, "",
            "open | lines sent | tickets new | beef 0.2500 | paid 11.8500/11.8500 | open | fired,reopened"},
           {"a payment of more", pay(5), 409, "Order is already fully paid",
            "open | lines sent | tickets new | beef 0.2500 | paid 11.8500/11.8500 | open | fired,reopened"},
           {"a capture of nothing: closed", pay(0), 200, "",
            "completed | lines sent | tickets new | beef 0.2500 | paid 11.8500/11.8500 | closed | "
            "fired,reopened"},
           {"a capture of nothing again", pay(0), 422, "amount must be positive",
            "completed | lines sent | tickets new | beef 0.2500 | paid 11.8500/11.8500 | closed | "
            "fired,reopened"},
           {"cooked: still paid", ticket("completed"), 204, "",
            "completed | lines sent | tickets completed | beef 0.2500 | paid 11.8500/11.8500 | closed | "
            "fired,reopened"},
           {"reopened again", reopen, 200, "",
            "open | lines sent | tickets completed | beef 0.2500 | paid 11.8500/11.8500 | open | "
            "fired,reopened,reopened"},
       }},
  };
  // Each path gets an order of its own, so one path's payments and tickets do not show in
  // another's state.
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    Json body = {{"dining_option", path.dining}, {"items", {Line(burger_)}}, {"customer_name", "Pay first"}};
    // The takeaway order is created without a table.
    if (path.dining == "dine_in") body["table_id"] = Table();
    std::string id = NewOrder(body)["id"];
    // The checks in this loop are EXPECTs, so a failed step does not end the path. The steps after
    // it then start from an unexpected state and may fail too; the first failure reported for a
    // path is the one to look at.
    for (const Step& s : path.steps) {
      SCOPED_TRACE(s.what);
      Answer a = s.act(id);
      // A success is checked by its status alone. A refusal must also carry its error code and
      // message: 409 goes with invalid_state and anything else with validation, so a row with
      // another kind of refusal, such as a 404, would need its own case here.
      if (s.code < 300) {
        EXPECT_EQ(a.status, s.code) << a.raw;
      } else {
        EXPECT_TRUE(IsError(a, s.code, s.code == 409 ? "invalid_state" : "validation", s.message));
      }
      // Read from the database after refusals as well as successes, so a step that answers
      // correctly but writes something it should not is still caught.
      EXPECT_EQ(State(id), s.after);
    }
  }
}

// The close of a reopened order takes no money and writes what a settling payment writes of the order:
// its paid event and its audit row, no payment.
TEST_F(PayFirst, ACaptureOfNothingClosesAReopenedOrderAndRecordsNoPayment) {
  // This order totals 23.7, so the single payment below settles it in full, and reopening it
  // leaves nothing owed. ASSERT is used for both because the rest of the test means nothing unless
  // the order was paid and reopened.
  std::string id = DineIn();
  ASSERT_EQ(Pay(id, {{"method", "cash"}, {"amount", 23.7}, {"amount_tendered", 23.7}}).status, 200);
  ASSERT_EQ(Post("/orders/" + id + "/reopen", "{}").status, 200);
  std::string table = Scalar("SELECT table_id::text FROM orders WHERE id = $1", id);
  // Asks the API which order the table shows as its current one. An answer without an order object
  // gives "none", and an object without an id gives "?", so the two cannot be confused in a
  // failure.
  auto current = [&] {
    Answer t = Get("/restaurant/tables/" + table);
    EXPECT_EQ(t.status, 200) << t.raw;
    const Json& order = t.body["data"]["current_order"];
    return order.is_object() ? order.value("id", "?") : std::string("none");
  };
  // Reopening has put the order back on its table, which gives the check for "none" after the
  // close something to differ from.
  EXPECT_EQ(current(), id);
  // A tip needs a payment to be kept on.
  EXPECT_TRUE(IsError(Pay(id, {{"method", "cash"}, {"amount", 0}, {"tip", 2}}), 422, "validation",
                      "amount must be positive"));
  // Taken just before the close, so the comparison afterwards shows exactly one added event,
  // order.paid, and none for a payment.
  std::string topics = Topics(id);

  Answer a = Pay(id, {{"method", "cash"}, {"amount", 0}});
  ASSERT_EQ(a.status, 200) << a.raw;
  // The id is empty because no payment was stored. The amount is what this capture took, 0, while
  // total_paid is still the 23.7 from the first payment.
  EXPECT_EQ(a.body["data"]["id"], "");
  EXPECT_EQ(a.body["data"]["amount"], 0);
  EXPECT_EQ(a.body["data"]["total_paid"], 23.7);
  EXPECT_EQ(a.body["data"]["payment_status"], "paid");
  EXPECT_EQ(OrderState(id), "completed 23.7000");
  // Still the one row of the first payment; a stored capture of 0 would show as a second.
  EXPECT_EQ(PaymentRows(id), "cash:23.7000:0.0000:completed");
  EXPECT_EQ(Topics(id), topics + " order.paid{\"total\": 23.7, \"order_id\": \"" + id + "\"}");
  // The payment of 23.7 is a capture on the same order too, so the newest row is taken to get the
  // one written by the close.
  EXPECT_EQ(Scalar("SELECT after::text FROM audit_log WHERE entity_id = $1 AND action = 'payment.capture' "
                   "ORDER BY id DESC LIMIT 1",
                   id),
            "{\"amount\": 0, \"method\": \"cash\"}");
  EXPECT_EQ(current(), "none");

  // A paid table that the kitchen moved back to ready before it kept paid orders as they were: the same
  // capture of nothing puts it back, closed when it was.
  std::string moved = DineIn();
  ASSERT_EQ(Pay(moved, {{"method", "card"}, {"amount", 23.7}}).status, 200);
  // Read before the status is changed by hand, to compare with the value after the second capture.
  std::string closed_at = Scalar("SELECT closed_at::text FROM orders WHERE id = $1", moved);
  // Changes the status alone: the paid amount and closed_at stay as the payment left them, so the
  // order is fully paid and has a closing time but is not completed.
  Exec("UPDATE orders SET status = 'ready' WHERE id = $1", moved);
  ASSERT_EQ(Pay(moved, {{"method", "card"}, {"amount", 0}}).status, 200);
  EXPECT_EQ(OrderState(moved), "completed 23.7000");
  // Equal text means the capture kept the first closing time instead of writing the current one.
  EXPECT_EQ(Scalar("SELECT closed_at::text FROM orders WHERE id = $1", moved), closed_at);

  // Nothing to close on an order that still owes.
  std::string owing = DineIn();
  // Here 0 of 23.7 has been paid, so a capture of 0 is refused like any other amount that is not
  // positive, and the order stays open with nothing paid.
  EXPECT_TRUE(
      IsError(Pay(owing, {{"method", "card"}, {"amount", 0}}), 422, "validation", "amount must be positive"));
  EXPECT_EQ(OrderState(owing), "open 0.0000");
}

}  // namespace
}  // namespace mirevo::payments
