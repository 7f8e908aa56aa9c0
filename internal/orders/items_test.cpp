// Editing an order's lines over HTTP: adding, changing and removing, each repricing the whole order
// under the settings in force, with its history entry and nothing else.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "internal/orders/test_support.h"
#include "internal/testutil/locks.h"

namespace mirevo::orders {
namespace {

using testing::Answer;
using testing::IsError;

// Tests share the suite's server and one product, but each builds its own orders, so edits in one
// test do not shift the totals expected in another.
class OrderLines : public testing::OrdersSuite {
 protected:
  static void SetUpTestSuite() {
    // Has to come before the product is made, since that needs the running suite. The product
    // costs 10, which keeps the sums below easy to follow.
    Start("orders_lines");
    ten_ = Product("10");
  }
  static void TearDownTestSuite() { Stop(); }

  // A takeaway order with the lines (no service charge, 0.50 packaging, 8.5 % tax).
  static std::string Takeaway(std::vector<Json> lines) {
    return NewOrder({{"dining_option", "takeaway"}, {"items", lines}})["id"];
  }
  static Answer Add(const std::string& id, std::vector<Json> lines) {
    // Returns the answer unchecked, so the same helper serves accepted and refused additions; an
    // empty vector is a valid call and is used to force a repricing.
    return Post("/orders/" + id + "/items", Json{{"items", lines}});
  }
  static Answer Change(const std::string& id, Json body) { return Put("/orders/" + id + "/items", body); }
  static std::string LineOf(const std::string& order) {
    // Lines written in one transaction can share a created_at, so the id breaks the tie and
    // repeated calls pick the same line.
    return Scalar("SELECT id::text FROM order_items WHERE order_id = $1 ORDER BY created_at, id LIMIT 1",
                  order);
  }
  static std::string Events(const std::string& order) {
    // Joins name and payload of each entry in the order written, so one string comparison covers
    // which entries exist, their contents and their sequence.
    return Scalar(
        "SELECT string_agg(event || payload::text, ' ' ORDER BY id) FROM order_events WHERE order_id = $1",
        order);
  }
  static std::string Totals(const Answer& a) {
    // Gives subtotal, discount, tax and total in that order. A missing key shows as "?" and fails
    // the comparison with a readable text.
    const Json& d = a.body["data"];
    return d.value("subtotal", "?") + " " + d.value("discount_total", "?") + " " + d.value("tax_total", "?") +
           " " + d.value("total", "?");
  }

  static inline std::string ten_;
};

TEST_F(OrderLines, AddsWhileTheOrderIsOpenOrWithTheKitchen) {
  struct Case {
    const char* status;
    bool accepted;
    bool closed = false;  // settled by its payment, then moved on by the kitchen
  };
  // The statuses "ready" and "in_kitchen" appear twice: open they accept lines, closed they do
  // not, so the status alone does not decide.
  for (const Case& c : std::vector<Case>{{"open", true},
                                         {"held", true},
                                         {"new", true},
                                         {"in_kitchen", true},
                                         {"preparing", true},
                                         {"ready", true},
                                         {"ready", false, true},
                                         {"in_kitchen", false, true},
                                         {"ready_for_pickup", false},
                                         {"out_for_delivery", false},
                                         {"completed", false},
                                         {"paid", false},
                                         {"cancelled", false},
                                         {"refunded", false}}) {
    SCOPED_TRACE(std::string(c.status) + (c.closed ? " closed" : ""));
    std::string id = Takeaway({Line(ten_)});
    // Sets the state directly, without passing through the transitions that lead to it. The CASE
    // has no ELSE, so closed_at becomes NULL unless the case asks for a closed order.
    Exec("UPDATE orders SET status = $2, closed_at = CASE WHEN $3 THEN now() END WHERE id = $1", id,
         std::string(c.status), c.closed);
    Answer a = Add(id, {Line(ten_, 2)});
    if (c.accepted) {
      ASSERT_EQ(a.status, 200) << a.raw;
      EXPECT_EQ(a.body["data"]["items"].size(), 2u);
      // One unit plus two at 10 is 30; 8.5 % tax is 2.55 and packaging 0.50, together 33.05.
      EXPECT_EQ(Totals(a), "30.0000 0.0000 2.5500 33.0500");
      EXPECT_EQ(a.body["data"]["status"], c.status);
      // The added line starts as "new" even when the order is already in the kitchen. Both values
      // are equal, so the aggregate needs no ordering.
      EXPECT_EQ(Scalar("SELECT string_agg(status, ',') FROM order_items WHERE order_id = $1", id), "new,new");
      // The count is of lines, not units: one line of quantity 2 gives 1. Comparing the full text
      // also proves there is no third entry.
      EXPECT_EQ(Events(id), "created{\"order_no\": \"" + a.body["data"]["order_no"].get<std::string>() +
                                "\"} items_added{\"count\": 1}");
    } else {
      EXPECT_TRUE(IsError(a, 409, "invalid_state", "Order is not open"));
      EXPECT_EQ(Scalar("SELECT count(*) FROM order_items WHERE order_id = $1", id), "1");
    }
  }
}

TEST_F(OrderLines, AddingRefusalsChangeNothing) {
  std::string id = Takeaway({Line(ten_)});
  // Packs the total, the number of lines and the number of history entries into one string, so a
  // single comparison after the refusals catches a change to any of them.
  std::string before = Scalar(
      "SELECT total::text || (SELECT count(*) FROM order_items WHERE order_id = $1) || "
      "(SELECT count(*) FROM order_events WHERE order_id = $1) FROM orders WHERE id = $1",
      id);
  // The first line is valid and only the second is unknown, so this also shows that a list is
  // taken whole or not at all.
  EXPECT_TRUE(IsError(Add(id, {Line(ten_), Line("6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab")}), 422, "validation",
                      "Unknown product"));
  EXPECT_EQ(Add(id, {{{"product_id", ten_}, {"size", "L"}}}).status, 400);
  // The role may edit orders but lacks "price.override", so the 403 below comes from the price on
  // the line and not from the endpoint itself.
  h_->CreateRole("line_editor", {"orders.edit", "orders.view"});
  testutil::Client editor = h_->SessionFor(h_->CreateUser("editor", "editor-pass-1", {"line_editor"}));
  Json priced = {{"items", {{{"product_id", ten_}, {"price_override", 2}}}}};
  EXPECT_TRUE(IsError(products::testing::Parse(editor.Post("/api/v1/orders/" + id + "/items", priced.dump())),
                      403, "forbidden", "You do not have permission to perform this action"));
  EXPECT_EQ(Scalar("SELECT total::text || (SELECT count(*) FROM order_items WHERE order_id = $1) || "
                   "(SELECT count(*) FROM order_events WHERE order_id = $1) FROM orders WHERE id = $1",
                   id),
            before);

  // A well-formed id that matches no order is 404, while the next one, which is not a UUID, is
  // refused for its format with 422.
  EXPECT_TRUE(IsError(Add("6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab", {Line(ten_)}), 404, "not_found",
                      "Resource not found"));
  EXPECT_TRUE(IsError(Add("1100", {Line(ten_)}), 422, "validation", "Invalid value format"));

  // An empty list inserts nothing and still writes its entry and reprices.
  Exec("UPDATE orders SET total = 0 WHERE id = $1", id);
  // The stored total was set to 0 just before, so getting 10 + 0.85 + 0.50 = 11.35 back proves it
  // was worked out anew.
  Answer empty = Add(id, {});
  ASSERT_EQ(empty.status, 200) << empty.raw;
  EXPECT_EQ(empty.body["data"]["total"], "11.3500");
  EXPECT_EQ(Scalar("SELECT payload::text FROM order_events WHERE order_id = $1 ORDER BY id DESC LIMIT 1", id),
            "{\"count\": 0}");
  // Line edits write history only.
  EXPECT_EQ(Scalar("SELECT count(*) FROM outbox_events WHERE aggregate_id = $1", id), "1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM audit_log WHERE entity_id = $1", id), "1");
}

TEST_F(OrderLines, ChangesAndRemovesUnfiredLines) {
  std::string id = Takeaway({{{"product_id", ten_}, {"quantity", 1}, {"notes", "extra hot"}}});
  std::string line = LineOf(id);

  Answer three = Change(id, {{"item_id", line}, {"quantity", 3}, {"notes", "mild"}});
  ASSERT_EQ(three.status, 200) << three.raw;
  EXPECT_EQ(three.body["data"]["items"][0]["quantity"], 3);
  // The line total follows the new quantity: 3 × 10 = 30.
  EXPECT_EQ(three.body["data"]["items"][0]["line_total"], "30.0000");
  EXPECT_EQ(three.body["data"]["items"][0]["notes"], "mild");
  EXPECT_EQ(Totals(three), "30.0000 0.0000 2.5500 33.0500");

  // Without notes the notes are cleared; a half quantity stays a half.
  Answer half = Change(id, {{"item_id", line}, {"quantity", 2.5}});
  EXPECT_EQ(half.body["data"]["items"][0]["quantity"], 2.5);
  EXPECT_TRUE(half.body["data"]["items"][0]["notes"].is_null());
  // Tax on 25 is 2.125, rounded up to 2.13 in whole cents; with packaging the total is 27.63.
  EXPECT_EQ(Totals(half), "25.0000 0.0000 2.1300 27.6300");

  // More than two decimals: rounded to the two its column keeps, and priced from what is kept.
  Answer fine = Change(id, {{"item_id", line}, {"quantity", 1.255}});
  // 1.255 becomes 1.26, so the line costs 12.60. Pricing from the quantity as sent would give
  // 12.55.
  EXPECT_EQ(fine.body["data"]["items"][0]["quantity"], 1.26);
  EXPECT_EQ(fine.body["data"]["items"][0]["line_total"], "12.6000");
  EXPECT_EQ(fine.body["data"]["subtotal"], "12.6000");
  // So also a new line of weighed goods, and an unrelated change later leaves its bill as it was.
  std::string weighed = Takeaway({Line(Product("3.33"), 0.333)});
  // The empty addition stands for the unrelated change: it reprices the order without touching the
  // line.
  Answer kept = Add(weighed, {});
  EXPECT_EQ(kept.body["data"]["items"][0]["quantity"], 0.33);
  EXPECT_EQ(kept.body["data"]["items"][0]["line_total"], "1.0989");
  // 0.33 × 3.33 = 1.0989 keeps four decimals on the line, while the order's subtotal is rounded to
  // cents, 1.10.
  EXPECT_EQ(Scalar("SELECT subtotal::text || ' ' || quantity::text || ' ' || line_total::text FROM orders o "
                   "JOIN order_items i ON i.order_id = o.id WHERE o.id = $1",
                   weighed),
            "1.1000 0.33 1.0989");

  // The line exists but belongs to the first order, so it must not be reachable through this one,
  // whether to change it or, with the quantity absent, to remove it.
  std::string other = Takeaway({Line(ten_)});
  EXPECT_TRUE(
      IsError(Change(other, {{"item_id", line}, {"quantity", 1}}), 404, "not_found", "Resource not found"));
  EXPECT_TRUE(IsError(Change(other, {{"item_id", line}}), 404, "not_found", "Resource not found"));
  EXPECT_TRUE(IsError(Change(id, {{"item_id", "first"}, {"quantity", 1}}), 422, "validation",
                      "Invalid value format"));

  Answer gone = Change(id, {{"item_id", line}, {"quantity", 0}});
  ASSERT_EQ(gone.status, 200) << gone.raw;
  // With no lines left the reply drops the "items" key instead of sending an empty array, so a
  // reader must not count on it.
  EXPECT_FALSE(gone.body["data"].contains("items"));
  // The packaging fee stays on an order without lines, hence a total of 0.50.
  EXPECT_EQ(Totals(gone), "0.0000 0.0000 0.0000 0.5000");

  // Without a quantity the line goes as well.
  std::string second = LineOf(other);
  Answer absent = Change(other, {{"item_id", second}, {"notes", "x"}});
  EXPECT_FALSE(absent.body["data"].contains("items"));

  std::string seq = Events(id);
  EXPECT_NE(seq.find("item_updated{\"item_id\": \"" + line + "\"}"), std::string::npos) << seq;
  EXPECT_NE(seq.find("item_removed{\"item_id\": \"" + line + "\"}"), std::string::npos) << seq;
  // Three updates succeeded on this order: to 3, 2.5 and 1.255. The removal has its own event, and
  // the refused change to "first" left no entry.
  EXPECT_EQ(
      Scalar(
          "SELECT count(*) FROM order_events WHERE order_id = $1 AND event = 'item_updated' AND actor_id = "
          "(SELECT id FROM users WHERE username = 'admin')",
          id),
      "3");
}

TEST_F(OrderLines, FiredLinesAreVoidedNotEdited) {
  std::string id = Takeaway({Line(ten_)});
  std::string line = LineOf(id);
  // Fires the line by hand, setting both its time and its status, and then moves the order along
  // to match.
  Exec("UPDATE order_items SET fired_at = now(), status = 'sent' WHERE id = $1", line);
  Exec("UPDATE orders SET status = 'in_kitchen' WHERE id = $1", id);
  // Both refusals are 409, but the wording depends on the quantity: above zero it is an edit, at
  // zero a removal.
  EXPECT_TRUE(IsError(Change(id, {{"item_id", line}, {"quantity", 2}}), 409, "invalid_state",
                      "Fired items cannot be edited; use void instead"));
  EXPECT_TRUE(IsError(Change(id, {{"item_id", line}, {"quantity", 0}}), 409, "invalid_state",
                      "Fired items cannot be removed; void instead"));
  EXPECT_EQ(Scalar("SELECT quantity::text FROM order_items WHERE id = $1", line), "1.00");
  // A second course on the fired order starts new, and the fired line is counted as before.
  Answer more = Add(id, {Line(ten_)});
  // Fired and new line count alike: 20 + 1.70 tax + 0.50 packaging = 22.20.
  EXPECT_EQ(Totals(more), "20.0000 0.0000 1.7000 22.2000");
}

TEST_F(OrderLines, RepricesTheWholeOrderUnderTheCurrentSettings) {
  std::string id = Takeaway({Line(ten_), Line(ten_)});
  // The settings change after the order exists, so the edit has to read them again. The guards
  // need names to last through it; an unnamed temporary would be gone at the end of its own
  // statement.
  SettingGuard taxes("taxes", R"([{"id":"t","rate":10,"type":"exclusive","applies_to":["takeaway"]}])");
  SettingGuard fee("dining_options", R"({"packaging_fee":1.25})");
  Answer a = Change(id, {{"item_id", LineOf(id)}, {"quantity", 2}});
  // Only one line changes, yet 10 + 20 = 30 is taxed at 10 % and charged 1.25, giving 34.25. The
  // earlier settings would have given 33.05.
  EXPECT_EQ(Totals(a), "30.0000 0.0000 3.0000 34.2500");
}

TEST_F(OrderLines, AnOrderDiscountAboveTheSubtotalIsCutForGood) {
  std::string id = Takeaway({Line(ten_), Line(ten_)});
  // Written straight to the row: 15 fits the present subtotal of 20 but not the 10 that is left
  // after the removal.
  Exec("UPDATE orders SET discount_total = 15 WHERE id = $1", id);
  Answer cut = Change(id, {{"item_id", LineOf(id)}, {"quantity", 0}});
  // The discount is cut from 15 to 10, so nothing remains to be taxed and only packaging is due.
  EXPECT_EQ(Totals(cut), "10.0000 10.0000 0.0000 0.5000");
  Answer back = Add(id, {Line(ten_)});
  // The cut value was stored, so the discount does not return to 15 when the subtotal is 20 again.
  // Tax falls on the remaining 10: 10 + 0.85 + 0.50 = 11.35.
  EXPECT_EQ(Totals(back), "20.0000 10.0000 0.8500 11.3500");
}

TEST_F(OrderLines, ItemDiscountsCompsAndVoidsInTheTotals) {
  std::string id = Takeaway({});
  // Inserts past the service to reach states the endpoints here do not produce directly. The line
  // total is unit price times quantity with no discount, so the subtotal below cannot be a plain
  // sum of line totals.
  auto line = [&](const char* quantity, const char* status, bool comp, const char* discount) {
    Exec(
        "INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, status, is_comp, "
        "discount, "
        "line_total) VALUES ($1, $2, 'Dish', 10, $3::numeric, $4, $5, $6::numeric, 10 * $3::numeric)",
        id, ten_, std::string(quantity), std::string(status), comp, std::string(discount));
  };
  line("2", "new", false, "50");    // an amount off each unit above the price: the line is free, not −20
  line("1", "comped", true, "3");   // comped: nothing, whatever its discount
  line("3", "new", false, "2.5");   // 7.50 a unit
  line("1", "voided", false, "0");  // left out
  line("1", "cancelled", false, "0");
  Answer a = Add(id, {});
  // Only the third line brings money: 3 × 7.50 = 22.50. Tax of 1.9125 rounds to 1.91, and
  // packaging makes it 24.91.
  EXPECT_EQ(Totals(a), "22.5000 0.0000 1.9100 24.9100");
  // Every line shows, with its status; line totals stay as written.
  ASSERT_EQ(a.body["data"]["items"].size(), 5u);
  // A multiset compares without relying on the order of the lines and still notices that "new"
  // occurs twice.
  std::multiset<std::string> statuses;
  for (const Json& item : a.body["data"]["items"]) statuses.insert(item["status"].get<std::string>());
  EXPECT_EQ(statuses, (std::multiset<std::string>{"cancelled", "comped", "new", "new", "voided"}));
}

TEST_F(OrderLines, ATotalBelowThePaidAmountIsRefused) {
  std::string id = Takeaway({Line(ten_), Line(ten_)});
  // The order stands at 22.20, so 20 paid is covered now but not after either change below.
  Exec("UPDATE orders SET paid_amount = 20 WHERE id = $1", id);
  std::string line = LineOf(id);
  // One line left would cost 10 + 0.85 + 0.50 = 11.35. Halving it instead, as next, brings the
  // subtotal to 15 and the total to about 16.78, still under 20.
  EXPECT_TRUE(IsError(Change(id, {{"item_id", line}, {"quantity", 0}}), 422, "validation",
                      "Order total cannot fall below the amount already paid of 20.00"));
  EXPECT_TRUE(IsError(Change(id, {{"item_id", line}, {"quantity", 0.5}}), 422, "validation",
                      "Order total cannot fall below the amount already paid of 20.00"));
  // The new total is known only once the edit is worked out, so these checks make sure that
  // nothing of it stays: both lines, the single creation entry and the old total.
  EXPECT_EQ(Scalar("SELECT count(*) FROM order_items WHERE order_id = $1", id), "2");
  EXPECT_EQ(Scalar("SELECT count(*) FROM order_events WHERE order_id = $1", id), "1");
  EXPECT_EQ(Scalar("SELECT total::text FROM orders WHERE id = $1", id), "22.2000");
}

// More concurrent edits of one order than the pool has connections: each sees the others' lines, and
// none waits on a connection that its own request holds.
TEST_F(OrderLines, ConcurrentEditsOfOneOrderKeepEveryLine) {
  std::string id = Takeaway({});
  constexpr int kEdits = 32;
  // Sized up front with one slot per thread, so the threads write to separate elements and need no
  // lock.
  std::vector<long> statuses(kEdits);
  std::vector<std::thread> threads;
  for (int i = 0; i < kEdits; ++i) {
    // The index is captured by value; by reference, a thread could read it after the loop has
    // moved on.
    threads.emplace_back([&, i] {
      statuses[i] =
          admin_->Post("/api/v1/orders/" + id + "/items", Json{{"items", {Line(ten_)}}}.dump()).status;
    });
  }
  // Joining before the statuses are read makes each write visible and keeps the captured locals
  // alive while threads use them.
  for (std::thread& t : threads) t.join();
  for (long s : statuses) EXPECT_EQ(s, 200);
  EXPECT_EQ(Scalar("SELECT count(*) FROM order_items WHERE order_id = $1", id), std::to_string(kEdits));
  // 32 × 10 = 320, tax 27.20 and packaging 0.50 make 347.70. An edit that priced from an outdated
  // set of lines and wrote last would leave less.
  EXPECT_EQ(Scalar("SELECT subtotal::text || ' ' || total::text FROM orders WHERE id = $1", id),
            "320.0000 347.7000");
}

// An order fired while lines are being added: the lines go in before the fire or are refused after it.
TEST_F(OrderLines, StatusIsCheckedUnderTheLock) {
  std::string id = Takeaway({Line(ten_)});
  db::Conn& c = h_->DB();
  base::Context ctx;
  c.ExecScript(ctx, "BEGIN");
  // The open transaction keeps this row locked until the commit below, which holds the request at
  // a known point.
  c.Exec(ctx, "SELECT id FROM orders WHERE id = $1 FOR UPDATE", id);
  long status = 0;
  std::thread adder([&] {
    status = admin_->Post("/api/v1/orders/" + id + "/items", Json{{"items", {Line(ten_)}}}.dump()).status;
  });
  // Until the request waits for the order's row.
  EXPECT_TRUE(testutil::WaitForALockWaiter(h_->DatabaseURL()));
  c.Exec(ctx, "UPDATE orders SET status = 'completed' WHERE id = $1", id);
  c.ExecScript(ctx, "COMMIT");
  adder.join();
  // The order still accepted lines when the request was sent. The 409 shows that the status is
  // read after the lock is obtained, not before.
  EXPECT_EQ(status, 409);
  EXPECT_EQ(Scalar("SELECT count(*) FROM order_items WHERE order_id = $1", id), "1");
}

}  // namespace
}  // namespace mirevo::orders
