// An order's life over HTTP: firing to the kitchen (tickets per station, stock consumed, repeats and
// second courses), holding, cancelling with its stock given back, and reopening.
#include <gtest/gtest.h>

#include <thread>

#include "internal/orders/test_support.h"

namespace mirevo::orders {
namespace {

using products::testing::Parse;
using testing::Answer;
using testing::IsError;

// Fixture for the tests below. The stations and the stock location are made once and shared, while
// each test makes its own products and orders. That is why the helpers look things up by order or
// ingredient id and do not count whole tables.
class Lifecycle : public testing::OrdersSuite {
 protected:
  // Start runs first because the stations and the location below are rows written to what it
  // brings up. Location and ingredients both hang on the first branch found, so they belong to the
  // same one.
  static void SetUpTestSuite() {
    Start("orders_lifecycle");
    grill_ = Station(Unique("Grill"));
    bar_ = Station(Unique("Bar"));
    location_ = Scalar(
        "INSERT INTO inventory_locations (branch_id, name) VALUES ((SELECT id FROM branches LIMIT 1), $1) "
        "RETURNING id::text",
        Unique("Store"));
  }
  static void TearDownTestSuite() { Stop(); }

  // An ingredient with one batch of the quantity at the suite's location.
  static std::string Stock(const std::string& quantity) {
    // The same quantity goes into a batch and into the balance, so the two agree before a fire.
    // OnHand reads the balance alone; a test that adds stock later has to raise both rows.
    std::string ing = Scalar(
        "INSERT INTO ingredients (branch_id, name, unit) VALUES ((SELECT id FROM branches LIMIT 1), $1, "
        "'kg') "
        "RETURNING id::text",
        Unique("ing"));
    Exec(
        "INSERT INTO inventory_batches (ingredient_id, location_id, quantity, unit_cost, received_at, "
        "source_type) VALUES ($1, $2, $3::numeric, 2, now(), 'purchase_receipt')",
        ing, location_, quantity);
    Exec("INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, $3::numeric)",
         ing, location_, quantity);
    return ing;
  }
  // The quantity is what one unit of the product uses, in the ingredient's own kg and with a
  // yield_pct of 0. Two burgers at 0.25 therefore take exactly 0.5 from stock.
  static void Recipe(const std::string& product, const std::string& ingredient, const std::string& quantity) {
    std::string recipe = Scalar(
        "INSERT INTO recipes (product_id, version, is_current) VALUES ($1, 1, TRUE) RETURNING id::text",
        product);
    Exec(
        "INSERT INTO recipe_items (recipe_id, ingredient_id, quantity, unit, yield_pct) VALUES ($1, $2, "
        "$3::numeric, 'kg', 0)",
        recipe, ingredient, quantity);
  }
  // The balance comes back as text with four decimals, so expectations are strings such as
  // "9.5000". One ingredient has one balance row here, because Stock writes to a single location.
  static std::string OnHand(const std::string& ingredient) {
    return Scalar("SELECT on_hand::text FROM inventory_balances WHERE ingredient_id = $1", ingredient);
  }
  static std::string Takeaway(std::vector<Json> lines) {
    return NewOrder({{"dining_option", "takeaway"}, {"items", lines}})["id"];
  }
  // Returns the answer whatever its status, so refusals can be checked as well as successes. Only
  // the cancel tests pass a body of their own.
  static Answer Act(const std::string& id, const std::string& action, const std::string& body = "{}") {
    return Post("/orders/" + id + "/" + action, body);
  }
  static std::string Status(const std::string& id) {
    return Scalar("SELECT status FROM orders WHERE id = $1", id);
  }
  // Each ticket as status:lines, sorted.
  static std::string Tickets(const std::string& id) {
    // Two tickets, one with two lines and one with a single line, read "new:1,new:2". The sort is
    // on that text, so the result does not tell which station a ticket belongs to. An order with
    // no tickets gives an empty string.
    return Scalar(
        "SELECT COALESCE(string_agg(t, ',' ORDER BY t), '') FROM (SELECT k.status || ':' || (SELECT count(*) "
        "FROM kitchen_ticket_items i WHERE i.ticket_id = k.id) AS t FROM kitchen_tickets k WHERE order_id = "
        "$1) x",
        id);
  }
  // What an action left behind, in the order it was written: the outbox, the audit log or, for any
  // other word, the order's events. Records of creating the order and adding lines are left out,
  // so an order nobody has acted on gives an empty string. The payloads print as jsonb, shorter
  // keys first, whatever order the code built them in.
  static std::string Written(const std::string& id, const std::string& what) {
    if (what == "outbox") {
      return Scalar(
          "SELECT COALESCE(string_agg(topic || payload::text, ' ' ORDER BY id), '') FROM outbox_events WHERE "
          "aggregate_id = $1 AND topic <> 'order.created'",
          id);
    }
    if (what == "audit") {
      return Scalar(
          "SELECT COALESCE(string_agg(action || before::text || '>' || after::text, ' ' ORDER BY id), '') "
          "FROM "
          "audit_log WHERE entity_id = $1 AND action <> 'order.created'",
          id);
    }
    return Scalar(
        "SELECT COALESCE(string_agg(event || payload::text, ' ' ORDER BY id), '') FROM order_events WHERE "
        "order_id = $1 AND event NOT IN ('created', 'items_added')",
        id);
  }

  // Set once in SetUpTestSuite and only read afterwards. They are static because gtest makes a new
  // fixture object for each test.
  static inline std::string grill_, bar_, location_;
};

// Follows one order through a first fire, a repeat with nothing to send and a second course. Each
// part builds on the state the part before it left, so their order matters.
TEST_F(Lifecycle, FiresOneTicketPerStationAndConsumesStock) {
  std::string beef = Stock("10"), lime = Stock("5");
  std::string burger = Product("12", grill_), fries = Product("4", grill_), soda = Product("3", bar_);
  Recipe(burger, beef, "0.25");
  Recipe(soda, lime, "0.1");
  // Burger and fries share the grill and the soda goes to the bar: three lines, two stations,
  // hence one ticket of two lines and one of a single line. The fries have no recipe, so they are
  // sent without touching stock.
  std::string id = Takeaway(
      {Json{{"product_id", burger}, {"quantity", 2}, {"notes", "no onions"}}, Line(fries), Line(soda, 3)});

  Answer a = Act(id, "fire");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["status"], "in_kitchen");
  EXPECT_EQ(a.body["data"]["tickets"].size(), 2u);
  EXPECT_EQ(Tickets(id), "new:1,new:2");
  // Every line went to its station's ticket with its own texts, all at the fire's one instant.
  EXPECT_EQ(
      Scalar("SELECT count(*) FROM kitchen_ticket_items i JOIN kitchen_tickets k ON k.id = i.ticket_id "
             "JOIN order_items o ON o.id = i.order_item_id WHERE k.order_id = $1 AND k.station_id = "
             "o.station_id AND i.name = o.name AND i.quantity = o.quantity AND i.modifiers = o.modifiers "
             "AND i.notes IS NOT DISTINCT FROM o.notes",
             id),
      "3");
  // Lines, tickets and the order itself are put in one list of times; a single distinct value
  // means that none of them was stamped separately.
  EXPECT_EQ(
      Scalar("SELECT count(DISTINCT t) FROM (SELECT fired_at t FROM order_items WHERE order_id = $1 UNION "
             "ALL SELECT fired_at FROM kitchen_tickets WHERE order_id = $1 UNION ALL SELECT fired_at FROM "
             "orders WHERE id = $1) x",
             id),
      "1");
  EXPECT_EQ(Scalar("SELECT string_agg(DISTINCT status, ',') FROM order_items WHERE order_id = $1", id),
            "sent");
  // Beef: 10 less 2 burgers at 0.25 is 9.5. Lime: 5 less 3 sodas at 0.1 is 4.7.
  EXPECT_EQ(OnHand(beef), "9.5000");
  EXPECT_EQ(OnHand(lime), "4.7000");
  // The count in the payload is of lines, not of units: three lines here, though six items were
  // ordered.
  EXPECT_EQ(Written(id, "outbox"), "order.fired{\"items\": 3, \"order_id\": \"" + id + "\"}");
  EXPECT_EQ(Written(id, "audit"), "order.fired{\"status\": \"open\"}>{\"status\": \"in_kitchen\"}");
  EXPECT_EQ(Written(id, "events"), "fired{\"items\": 3}");

  // A repeat once the first has committed, after the kitchen has moved the order on: nothing is left to
  // send, so nothing changes at all, and the answer is the order as it is.
  Exec("UPDATE orders SET status = 'ready' WHERE id = $1", id);
  const std::string written = Written(id, "outbox") + Written(id, "audit") + Written(id, "events");
  const std::string keys =
      Scalar("SELECT count(*) FROM idempotency_keys WHERE key LIKE 'fire-' || $1 || '%'", id);
  // The order has no unsent lines and already has a fired_at, so Fire throws NothingToSend, which
  // rolls the transaction back, and then answers with Get.
  Answer again = Act(id, "fire");
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["data"]["status"], "ready");
  EXPECT_EQ(Status(id), "ready");
  EXPECT_EQ(Tickets(id), "new:1,new:2");
  EXPECT_EQ(OnHand(beef), "9.5000");
  EXPECT_EQ(Written(id, "outbox") + Written(id, "audit") + Written(id, "events"), written);
  // The repeat's set of unsent lines differs from the first fire's, so it claims a key of its own.
  // The unchanged count shows that this key went away with the rollback.
  EXPECT_EQ(Scalar("SELECT count(*) FROM idempotency_keys WHERE key LIKE 'fire-' || $1 || '%'", id), keys);

  // A second course fires on its own ticket and keeps the first fire's time.
  std::string first = Scalar("SELECT fired_at::text FROM orders WHERE id = $1", id);
  // A status other than in_kitchen, so that the second fire can be seen to set it back. The order
  // is not settled, so Fire does not keep the status it found.
  Exec("UPDATE orders SET status = 'preparing' WHERE id = $1", id);
  ASSERT_EQ(Post("/orders/" + id + "/items", Json{{"items", {Line(burger)}}}).status, 200);
  Answer second = Act(id, "fire");
  ASSERT_EQ(second.status, 200) << second.raw;
  EXPECT_EQ(second.body["data"]["status"], "in_kitchen");
  // The new burger gets a second grill ticket. Had it joined the first one, the result would be
  // "new:1,new:3".
  EXPECT_EQ(Tickets(id), "new:1,new:1,new:2");
  EXPECT_EQ(Scalar("SELECT fired_at::text FROM orders WHERE id = $1", id), first);
  // Only the new burger draws on stock: 9.5 less 0.25. Consuming the first course again would
  // leave 8.75.
  EXPECT_EQ(OnHand(beef), "9.2500");
  EXPECT_EQ(Written(id, "events"), "fired{\"items\": 3} fired{\"items\": 1}");
}

// The key includes the user, so the second user's fire does not match the first one's key. It gets
// as far as reading the lines, finds none unsent and succeeds without adding a ticket or an event.
TEST_F(Lifecycle, AnotherUserFiringAfterTheFirstSendsNothingAndSucceeds) {
  std::string id = Takeaway({Line(Product("5", grill_))});
  ASSERT_EQ(Act(id, "fire").status, 200);
  std::string other = h_->CreateUser(Unique("waiter"), "waiter-password-1", {"admin"});
  Answer a = Parse(h_->SessionFor(other).Post("/api/v1/orders/" + id + "/fire", ""));
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["status"], "in_kitchen");
  EXPECT_EQ(Tickets(id), "new:1");
  EXPECT_EQ(Written(id, "events"), "fired{\"items\": 1}");
}

// Either thread may win, and the loser can take one of two ways: it collides with the winner's key
// and finds that fire completed, or it arrives later and has nothing to send. Both end in a 200
// with the order as it is, so the test does not depend on timing.
TEST_F(Lifecycle, TheSameFireSentTwiceAtOnceMakesOneSetOfTickets) {
  std::string id = Takeaway({Line(Product("5", grill_)), Line(Product("6", bar_))});
  Answer a, b;
  std::thread t1([&] { a = Act(id, "fire"); });
  std::thread t2([&] { b = Act(id, "fire"); });
  // Each thread writes only its own answer, and neither answer is read until both threads have
  // ended.
  t1.join();
  t2.join();
  EXPECT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(b.status, 200) << b.raw;
  EXPECT_EQ(b.body["data"]["status"], "in_kitchen");
  EXPECT_EQ(Tickets(id), "new:1,new:1");
}

// If each fire locked stock in the order of its own lines, one could hold rice and wait for oil
// while another held oil and waited for rice, and the database would abort one of them. Every
// answer being 200 shows that crossed orders do not block each other that way.
TEST_F(Lifecycle, FiresSharingStockInCrossedOrdersAllGoThrough) {
  // Each order sends the same two dishes, one of them first and the other second.
  std::string rice = Stock("1000"), oil = Stock("1000");
  std::string a = Product("5", grill_), b = Product("6", bar_);
  Recipe(a, rice, "0.1");
  Recipe(b, oil, "0.1");
  for (int round = 0; round < 6; ++round) {
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i) {
      std::string id = Takeaway({Line(a), Line(b)});
      // The product given as the second parameter is moved one second later and the other two, so
      // it becomes the first line. Odd orders start with dish a and even ones with dish b.
      Exec(
          "UPDATE order_items SET created_at = created_at + make_interval(secs => CASE WHEN product_id = $2 "
          "THEN 1 "
          "ELSE 2 END) WHERE order_id = $1",
          id, i % 2 ? a : b);
      ids.push_back(id);
    }
    // Sized before the threads start, so each can write its own slot without the vector moving.
    // The index is captured by value because the loop goes on changing it.
    std::vector<Answer> answers(ids.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i)
      threads.emplace_back([&, i] { answers[i] = Act(ids[i], "fire"); });
    for (std::thread& t : threads) t.join();
    for (const Answer& answer : answers) EXPECT_EQ(answer.status, 200) << answer.raw;
  }
  // Six rounds of six orders make 36 dishes of each kind at 0.1, so 3.6 of the 1000 is gone. A
  // lost update between two fires would leave more.
  EXPECT_EQ(OnHand(rice), "996.4000");
  EXPECT_EQ(OnHand(oil), "996.4000");
}

// The lines of one request share their time; they still keep the order they were sent in, on the bill,
// on the kitchen's ticket and in which batch each draws on first. Five runs: a tie left to the lines'
// random ids would put them the other way round in about half of them.
TEST_F(Lifecycle, LinesOfOneRequestKeepTheOrderTheyWereSentIn) {
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    // Stock makes a single batch without an expiry date, so this test writes its own ingredient
    // with two batches.
    std::string herb = Scalar(
        "INSERT INTO ingredients (branch_id, name, unit) VALUES ((SELECT id FROM branches LIMIT 1), $1, "
        "'kg') "
        "RETURNING id::text",
        Unique("herb"));
    // Two units expire tomorrow, the rest next week.
    Exec(
        "INSERT INTO inventory_batches (ingredient_id, location_id, batch_no, quantity, unit_cost, "
        "received_at, "
        "expires_at, source_type) VALUES ($1, $2, 'soon', 2, 1, now(), CURRENT_DATE + 1, "
        "'purchase_receipt'), "
        "($1, $2, 'late', 10, 3, now(), CURRENT_DATE + 7, 'purchase_receipt')",
        herb, location_);
    // The sum of both batches, 2 and 10. The four lines need 5 units in all, so the early batch
    // cannot cover them and the later one has to be drawn on.
    Exec("INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, 12)", herb,
         location_);
    std::string dish = Product("6", grill_);
    Recipe(dish, herb, "1");
    std::string id = Takeaway({Json{{"product_id", dish}, {"quantity", 2}, {"notes", "first"}},
                               Json{{"product_id", dish}, {"quantity", 1}, {"notes", "second"}}});
    // A second request, so the order has to hold between requests as well as within one. These
    // lines name no quantity and count as one each, as the stock movements below show.
    ASSERT_EQ(Post("/orders/" + id + "/items", Json{{"items",
                                                     {Json{{"product_id", dish}, {"notes", "third"}},
                                                      Json{{"product_id", dish}, {"notes", "fourth"}}}}})
                  .status,
              200);
    Answer a = Act(id, "fire");
    ASSERT_EQ(a.status, 200) << a.raw;
    std::string bill;
    for (const Json& line : a.body["data"]["items"]) bill += line["notes"].get<std::string>() + " ";
    EXPECT_EQ(bill, "first second third fourth ");

    std::string ticket;
    // The list is for the whole station, and the grill is shared by the suite and by all five
    // runs, so tickets of other orders are skipped by id.
    Answer tickets = Get("/kitchen/tickets?station_id=" + grill_);
    ASSERT_EQ(tickets.status, 200) << tickets.raw;
    for (const Json& t : tickets.body["data"]) {
      if (t["order_id"] != id) continue;
      for (const Json& line : t["items"]) ticket += line["notes"].get<std::string>() + " ";
    }
    EXPECT_EQ(ticket, "first second third fourth ");

    // The first line takes the two units that expire first; the others draw on the later batch.
    EXPECT_EQ(
        Scalar("SELECT string_agg(i.notes || ':' || b.batch_no || ' ' || (-m.quantity)::text, ', ' "
               "ORDER BY i.notes) FROM stock_movements m JOIN order_items i ON i.id = m.reference_id "
               "JOIN inventory_batches b ON b.id = m.batch_id WHERE i.order_id = $1 AND m.kind = 'issue'",
               id),
        "first:soon 2.0000, fourth:late 1.0000, second:late 1.0000, third:late 1.0000");
  }
}

TEST_F(Lifecycle, FiringTakesOnlyWhatIsLeftToSend) {
  // A held order fires and keeps its held_at; a comped line stays behind.
  std::string id = Takeaway({Line(Product("5", grill_)), Line(Product("6", grill_))});
  // Fire accepts a held order as it stands, with no unhold first. Unhold would clear held_at, but
  // firing leaves it, which is checked below.
  ASSERT_EQ(Act(id, "hold").status, 200);
  // Comps the last line directly in the database, so that one line is no longer unsent when the
  // fire reads them.
  Exec(
      "UPDATE order_items SET status = 'comped', is_comp = TRUE WHERE id = (SELECT id FROM order_items WHERE "
      "order_id = $1 ORDER BY created_at DESC, id DESC LIMIT 1)",
      id);
  Answer a = Act(id, "fire");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(Status(id), "in_kitchen");
  EXPECT_EQ(Scalar("SELECT (held_at IS NOT NULL)::text FROM orders WHERE id = $1", id), "true");
  // One line on the ticket, not two: the comped line was passed over, and it keeps its status
  // below.
  EXPECT_EQ(Tickets(id), "new:1");
  EXPECT_EQ(Scalar("SELECT string_agg(status, ',' ORDER BY status) FROM order_items WHERE order_id = $1", id),
            "comped,sent");
}

// Three ways for a fire to fail, at three different points: before anything is sent, while the
// tickets are written and while stock is consumed. All three have to leave the same clean slate.
TEST_F(Lifecycle, AFailedFireLeavesNothingAndCanBeSentAgain) {
  std::string flour = Stock("1");
  std::string bread = Product("3", grill_);
  Recipe(bread, flour, "0.6");
  std::string loose = Product("2");

  // No lines at all.
  std::string empty = Takeaway({});
  // The order has never been fired, so having no lines is an error here, where a repeat of an
  // earlier fire would get a quiet success.
  EXPECT_TRUE(IsError(Act(empty, "fire"), 422, "validation", "Order has no items to send"));

  // A line without a station, beside one that has stock to consume.
  std::string stationless = Takeaway({Line(bread), Line(loose)});
  // StationArray writes the missing station as NULL and the database refuses it. The bread line
  // beside it is valid, but it shares the transaction and is not sent either.
  EXPECT_TRUE(IsError(Act(stationless, "fire"), 422, "validation", "A required field is missing"));

  // Two loaves need 1.2 of the 1 in stock.
  std::string short_order = Takeaway({Line(bread, 2)});
  EXPECT_TRUE(IsError(Act(short_order, "fire"), 409, "conflict",
                      "Insufficient stock to consume ingredient (short by 0.20)"));

  // The absent keys matter as much as the absent tickets: a key left by a failed fire would make
  // the next attempt with the same lines look like a repeat.
  for (const std::string& id : {empty, stationless, short_order}) {
    EXPECT_EQ(Status(id), "open");
    EXPECT_EQ(Tickets(id), "");
    EXPECT_EQ(Written(id, "outbox") + Written(id, "audit") + Written(id, "events"), "");
    EXPECT_EQ(Scalar("SELECT count(*) FROM order_items WHERE order_id = $1 AND status <> 'new'", id), "0");
    EXPECT_EQ(Scalar("SELECT count(*) FROM idempotency_keys WHERE key LIKE 'fire-' || $1 || '%'", id), "0");
  }
  EXPECT_EQ(OnHand(flour), "1.0000");

  // Once the cause is gone the same fire goes through.
  Exec("UPDATE order_items SET station_id = $2 WHERE order_id = $1", stationless, bar_);
  // With a station set, one loaf goes through and takes 0.6 of the 1 in stock, leaving 0.4.
  EXPECT_EQ(Act(stationless, "fire").status, 200);
  EXPECT_EQ(OnHand(flour), "0.4000");
  // Batch and balance are raised together to keep them equal. 0.4 plus 1 is 1.4, and two loaves at
  // 0.6 leave 0.2.
  Exec("UPDATE inventory_batches SET quantity = quantity + 1 WHERE ingredient_id = $1", flour);
  Exec("UPDATE inventory_balances SET on_hand = on_hand + 1 WHERE ingredient_id = $1", flour);
  EXPECT_EQ(Act(short_order, "fire").status, 200);
  EXPECT_EQ(OnHand(flour), "0.2000");
}

TEST_F(Lifecycle, StatusRulesOfFireHoldUnholdAndReopen) {
  // One row is a starting state, an action and its outcome. The message is read only for refusals
  // and the status after only for successes; a refused order must keep the status it started with.
  struct Case {
    const char* status;
    bool closed;  // closed_at set: settled by its payment
    const char* action;
    long want;
    const char* message;
    const char* after;
  };
  const char* not_fireable = "Only open orders can be fired";
  const char* not_reopenable = "Only completed/paid orders can be reopened";
  // The closed flag decides some rows by itself: ready_for_pickup is refused by fire and reopen
  // without it and accepted by both with it. For cancelled and refunded orders it changes nothing.
  for (const Case& c : std::vector<Case>{
           {"new", false, "fire", 200, "", "in_kitchen"},
           {"ready", false, "fire", 200, "", "in_kitchen"},
           {"ready_for_pickup", false, "fire", 409, not_fireable, ""},
           {"cancelled", false, "fire", 409, not_fireable, ""},
           {"cancelled", true, "fire", 409, not_fireable, ""},
           {"refunded", true, "fire", 409, not_fireable, ""},
           // Paid before it was sent: it goes to the kitchen and stays as its payment left it.
           {"completed", true, "fire", 200, "", "completed"},
           {"ready_for_pickup", true, "fire", 200, "", "ready_for_pickup"},
           {"open", false, "hold", 200, "", "held"},
           {"held", false, "hold", 409, "Order is not open", ""},
           {"in_kitchen", false, "hold", 409, "Order is not open", ""},
           {"held", false, "unhold", 200, "", "open"},
           {"open", false, "unhold", 409, "Order is not held", ""},
           {"completed", true, "unhold", 409, "Order is not held", ""},
           {"completed", true, "reopen", 200, "", "open"},
           {"paid", false, "reopen", 200, "", "open"},
           // Settled, then moved on by the kitchen (a prepaid takeaway made ready): still reopened.
           {"ready_for_pickup", true, "reopen", 200, "", "open"},
           {"ready", true, "reopen", 200, "", "open"},
           {"ready_for_pickup", false, "reopen", 409, not_reopenable, ""},
           {"open", false, "reopen", 409, not_reopenable, ""},
           {"cancelled", true, "reopen", 409, not_reopenable, ""},
       }) {
    SCOPED_TRACE(std::string(c.status) + (c.closed ? " closed " : " ") + c.action);
    std::string id = Takeaway({Line(Product("5", grill_))});
    // The state is forced in the database, so no row depends on the actions that would normally
    // lead to it. The CASE has no ELSE, so an order that is not closed gets a NULL closed_at.
    Exec("UPDATE orders SET status = $2, closed_at = CASE WHEN $3 THEN now() END WHERE id = $1", id,
         std::string(c.status), c.closed);
    Answer a = Act(id, c.action);
    if (c.want == 200) {
      ASSERT_EQ(a.status, 200) << a.raw;
      EXPECT_EQ(a.body["data"]["status"], c.after);
      EXPECT_EQ(Status(id), c.after);
    } else {
      EXPECT_TRUE(IsError(a, c.want, "invalid_state", c.message));
      EXPECT_EQ(Status(id), c.status);
      EXPECT_EQ(Written(id, "audit") + Written(id, "events"), "");
    }
    // A settled order shows the same status on both sides of the audit entry, such as completed to
    // completed, while an unsettled one ends in in_kitchen.
    if (std::string(c.action) == "fire" && c.want == 200) {
      EXPECT_EQ(Tickets(id), "new:1");
      EXPECT_EQ(Written(id, "audit"), "order.fired{\"status\": \"" + std::string(c.status) +
                                          "\"}>{\"status\": \"" + c.after + "\"}");
    }
  }
}

TEST_F(Lifecycle, HoldAndUnholdWriteTheirRecords) {
  std::string id = Takeaway({Line(Product("5", grill_))});
  ASSERT_EQ(Act(id, "hold").status, 200);
  EXPECT_EQ(Scalar("SELECT (held_at IS NOT NULL)::text FROM orders WHERE id = $1", id), "true");
  ASSERT_EQ(Act(id, "unhold").status, 200);
  EXPECT_EQ(Scalar("SELECT (held_at IS NULL)::text FROM orders WHERE id = $1", id), "true");
  // The status stands before the order_id because jsonb puts the shorter key first.
  EXPECT_EQ(Written(id, "outbox"), "order.held{\"status\": \"held\", \"order_id\": \"" + id +
                                       "\"} order.unheld{\"status\": \"open\", \"order_id\": \"" + id +
                                       "\"}");
  EXPECT_EQ(Written(id, "audit"),
            "order.held{\"status\": \"open\"}>{\"status\": \"held\"} order.unheld{\"status\": "
            "\"held\"}>{\"status\": "
            "\"open\"}");
  // The event name is the action without its "order." prefix, and the payload is always empty for
  // these actions.
  EXPECT_EQ(Written(id, "events"), "held{} unheld{}");
}

// Sets up one line of each kind before cancelling: a sent one with stock behind it, a sent one
// without a recipe and one added after the fire. Its two tickets are at different stages.
TEST_F(Lifecycle, CancelGivesBackStockAndLeavesFinishedTicketsMoneyAndTable) {
  std::string cheese = Stock("4");
  std::string pizza = Product("9", grill_), salad = Product("7", bar_), later = Product("2", grill_);
  Recipe(pizza, cheese, "0.5");
  std::string table = Table();
  std::string id = NewOrder(
      {{"dining_option", "dine_in"}, {"table_id", table}, {"items", {Line(pizza, 2), Line(salad)}}})["id"];
  ASSERT_EQ(Act(id, "fire").status, 200);
  ASSERT_EQ(Post("/orders/" + id + "/items", Json{{"items", {Line(later)}}}).status, 200);
  EXPECT_EQ(OnHand(cheese), "3.0000");
  // The bar's ticket is finished and the grill's is still in work, so the cancel has one ticket to
  // leave alone and one to stop.
  Exec("UPDATE kitchen_tickets SET status = 'ready' WHERE order_id = $1 AND station_id = $2", id, bar_);
  Exec("UPDATE kitchen_tickets SET status = 'preparing' WHERE order_id = $1 AND station_id = $2", id, grill_);
  Payment(id, "5");
  // Taken after the payment and just before the cancel, so any later difference in the table or
  // the money comes from the cancel itself.
  std::string table_before = TableStatus(table);
  std::string total = Scalar("SELECT total::text || '/' || paid_amount::text FROM orders WHERE id = $1", id);

  Answer a = Act(id, "cancel", R"({"reason":"Guest left"})");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["status"], "cancelled");
  // The fire took 2 pizzas at 0.5, leaving 3 of 4, and the cancel puts that 1 back.
  EXPECT_EQ(OnHand(cheese), "4.0000");
  // Sorted by station name, the bar's ticket comes first: it stays ready, and the grill's is
  // cancelled.
  EXPECT_EQ(Scalar("SELECT string_agg(k.status, ',' ORDER BY s.name) FROM kitchen_tickets k JOIN "
                   "kitchen_stations s ON s.id = k.station_id WHERE order_id = $1",
                   id),
            "ready,cancelled");
  // The two sent lines are cancelled. The one added later never went to the kitchen and stays new.
  EXPECT_EQ(Scalar("SELECT string_agg(status, ',' ORDER BY status) FROM order_items WHERE order_id = $1", id),
            "cancelled,cancelled,new");
  EXPECT_EQ(Scalar("SELECT cancel_reason FROM orders WHERE id = $1", id), "Guest left");
  EXPECT_EQ(Scalar("SELECT total::text || '/' || paid_amount::text FROM orders WHERE id = $1", id), total);
  EXPECT_EQ(TableStatus(table), table_before);
  // One return, because the pizza is the only sent line that consumed anything. Its two units came
  // from one batch and go back in one movement.
  EXPECT_EQ(
      Scalar("SELECT count(*) FROM stock_movements WHERE kind = 'return' AND reason = 'order_cancelled' "
             "AND reference_id IN (SELECT id FROM order_items WHERE order_id = $1)",
             id),
      "1");

  // Again, with a body that does not decode: it goes ahead with no reason and gives back nothing more.
  std::string first_at = Scalar("SELECT cancelled_at::text FROM orders WHERE id = $1", id);
  // Cancel requires no particular status, so it also runs on an order already cancelled and writes
  // its time, audit entry and event again.
  Answer again = Act(id, "cancel", R"({"reason": 5})");
  ASSERT_EQ(again.status, 200) << again.raw;
  // The brackets tell an empty reason from a missing one: with NULL the whole expression would be
  // NULL, not "[]".
  EXPECT_EQ(Scalar("SELECT '[' || cancel_reason || ']' FROM orders WHERE id = $1", id), "[]");
  EXPECT_NE(Scalar("SELECT cancelled_at::text FROM orders WHERE id = $1", id), first_at);
  EXPECT_EQ(OnHand(cheese), "4.0000");
  EXPECT_EQ(Written(id, "events"), "fired{\"items\": 2} cancelled{} cancelled{}");
  EXPECT_EQ(
      Written(id, "audit"),
      "order.fired{\"status\": \"open\"}>{\"status\": \"in_kitchen\"} order.cancelled{\"status\": "
      "\"in_kitchen\"}>{\"status\": \"cancelled\"} order.cancelled{\"status\": \"cancelled\"}>{\"status\": "
      "\"cancelled\"}");
}

// Starts from refunded, a status fire and reopen both refuse, to show that cancel has no such
// limit. A body that is empty or not JSON counts as having no reason, and unknown fields are
// ignored.
TEST_F(Lifecycle, CancelTakesAnyStatusAndAnyBody) {
  for (const char* body : {"", "{}", "not json", R"({"reason":"Wrong table","extra":1})"}) {
    SCOPED_TRACE(body);
    std::string id = Takeaway({Line(Product("5", grill_))});
    Exec("UPDATE orders SET status = 'refunded' WHERE id = $1", id);
    Answer a = Act(id, "cancel", body);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(Status(id), "cancelled");
    std::string want = std::string(body).find("Wrong") != std::string::npos ? "Wrong table" : "";
    // COALESCE would turn a NULL into the word NULL, so the expected empty string proves that an
    // empty reason was stored.
    EXPECT_EQ(Scalar("SELECT COALESCE(cancel_reason, 'NULL') FROM orders WHERE id = $1", id), want);
  }
}

TEST_F(Lifecycle, ReopenKeepsMoneyAndRecordsWhatWasPaid) {
  std::string id = Takeaway({Line(Product("5", grill_))});
  Payment(id, "3.25");
  // Settles the order by hand with status, closing time and paid amount together, as reopen takes
  // only settled orders and records the amount it finds.
  Exec("UPDATE orders SET status = 'completed', closed_at = now(), paid_amount = 3.25 WHERE id = $1", id);
  Answer a = Act(id, "reopen");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["paid_amount"], "3.2500");
  // The closing time has to go along with the status, since an order that still has one counts as
  // settled even when its status is ready.
  EXPECT_EQ(Scalar("SELECT (closed_at IS NULL)::text FROM orders WHERE id = $1", id), "true");
  EXPECT_EQ(Written(id, "audit"),
            "order.reopen{\"paid\": 3.25, \"status\": \"completed\"}>{\"status\": \"open\"}");
  EXPECT_EQ(Written(id, "events"), "reopened{}");
  // Reopening writes an audit entry and an event but publishes nothing, unlike hold, unhold and
  // cancel.
  EXPECT_EQ(Written(id, "outbox"), "");
}

// The first id is a well-formed uuid that no order has, so the lookup runs and finds nothing. The
// second is not a uuid at all and is refused for its format. All five actions have to answer both
// alike.
TEST_F(Lifecycle, UnknownOrdersAndBadIds) {
  for (const char* action : {"fire", "hold", "unhold", "cancel", "reopen"}) {
    SCOPED_TRACE(action);
    EXPECT_TRUE(
        IsError(Act("00000000-0000-0000-0000-00000000abcd", action), 404, "not_found", "Resource not found"));
    EXPECT_TRUE(IsError(Act("nope", action), 422, "validation", "Invalid value format"));
  }
}

}  // namespace
}  // namespace mirevo::orders
