// Voids, comps and discounts over HTTP: each reprices the order, settles a fired line's stock once, and
// leaves nothing behind when the new total would fall below what was paid.
#include <gtest/gtest.h>

#include "internal/payments/test_support.h"

namespace mirevo::payments {
namespace {

using testing::Answer;
using testing::IsError;

// Sends voids, comps and discounts to a running server, then reads the database to see what each
// left behind. One ingredient with one batch of 100 is stocked once for the whole suite, and Fire
// lowers it, so the stock checks look at a single line's movements and not at the shared balance.
// Fire writes the state of a sent line by SQL instead of calling a route. Stock and Records
// squeeze the outcome into one string, so that a single comparison covers several tables.
class Corrections : public testing::PaymentsSuite {
 protected:
  // Start comes first, since the inserts after it need its database. The ids are static because
  // this runs once, before any test object exists.
  static void SetUpTestSuite() {
    Start("payments_corrections");
    location_ = Scalar(
        "INSERT INTO inventory_locations (branch_id, name) VALUES ((SELECT id FROM branches LIMIT 1), "
        "'Kitchen') RETURNING id::text");
    ingredient_ = Scalar(
        "INSERT INTO ingredients (branch_id, name, unit) VALUES ((SELECT id FROM branches LIMIT 1), 'Flour', "
        "'kg') RETURNING id::text");
    batch_ = Scalar(
        "INSERT INTO inventory_batches (ingredient_id, location_id, quantity, unit_cost, received_at, "
        "source_type) VALUES ($1, $2, 100, 2, now(), 'purchase_receipt') RETURNING id::text",
        ingredient_, location_);
    // The balance repeats the batch's 100; Fire lowers both by the same amount to keep them equal.
    Exec("INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, 100)",
         ingredient_, location_);
  }
  static void TearDownTestSuite() { Stop(); }

  // Among lines of the same created_at the id decides, not line_seq, so with several lines this
  // may differ from items[0] of the order's view.
  static std::string FirstLine(const std::string& order) {
    return Scalar("SELECT id::text FROM order_items WHERE order_id = $1 ORDER BY created_at, id LIMIT 1",
                  order);
  }
  // What firing leaves behind: the line sent, with one issue of 1.5 kg from the batch.
  static void Fire(const std::string& item) {
    // The same two columns that kSendTickets sets on a line.
    Exec("UPDATE order_items SET status = 'sent', fired_at = now() WHERE id = $1", item);
    // An issue is negative and a return positive, so a line whose stock was given back sums to
    // zero.
    Exec(
        "INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, "
        "unit_cost, "
        "reference_type, reference_id, reason) VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3, "
        "'issue', "
        "-1.5, 2, 'order_item', $4, 'consumption')",
        ingredient_, location_, batch_, item);
    Exec("UPDATE inventory_batches SET quantity = quantity - 1.5 WHERE id = $1", batch_);
    Exec("UPDATE inventory_balances SET on_hand = on_hand - 1.5 WHERE ingredient_id = $1", ingredient_);
  }
  // "<kind>:<quantity>" of the line's movements, their sum, and the waste rows its voids booked (their note
  // is the void's reason, which names the line).
  static std::string Stock(const std::string& item) {
    // A line without movements reads " sum 0 waste 0", while one whose movements cancel out reads
    // "sum 0.0000", so the two cases cannot be confused. Waste rows are found by a note that ends
    // in a space and the line's id.
    return Scalar(
        "SELECT COALESCE((SELECT string_agg(kind || ':' || quantity::text, ',' ORDER BY id) FROM "
        "stock_movements "
        "WHERE reference_id = $1), '') || ' sum ' || "
        "COALESCE((SELECT sum(quantity)::text FROM stock_movements WHERE reference_id = $1), '0') || ' waste "
        "' "
        "|| (SELECT count(*)::text FROM waste_logs WHERE note LIKE $2)",
        item, "% " + item);
  }
  // The line's id is appended to the reason because Stock finds the waste rows by it.
  static Answer Void(const std::string& order, const std::string& item, bool as_waste,
                     const std::string& why = "dropped") {
    return Post("/orders/" + order + "/void-item",
                Json{{"item_id", item}, {"reason", why + " " + item}, {"as_waste", as_waste}});
  }
  static Answer Comp(const std::string& order, const std::string& item) {
    return Post("/orders/" + order + "/comp-item", Json{{"order_item_id", item}, {"reason", "birthday"}});
  }
  static Answer Discount(const std::string& order, Json body) {
    return Post("/orders/" + order + "/discount", body);
  }
  // Amounts arrive as text with four decimals. A missing key gives "?", which fails the comparison
  // visibly.
  static std::string Money4(const Answer& a, const char* key) { return a.body["data"].value(key, "?"); }
  // Counts of outbox messages, audit entries and order events, as "1/1/1". The first and last are
  // counted by order, the middle one by line, so they match only while a single line of the order
  // is voided.
  static std::string Records(const std::string& order, const std::string& item) {
    return Scalar(
        "SELECT (SELECT count(*) FROM outbox_events WHERE aggregate_id::text = $1::text "
        "AND topic = 'order.item_voided') || '/' || (SELECT count(*) FROM audit_log WHERE entity_id::text = "
        "$2::text AND action = 'order.item_voided') || '/' || (SELECT count(*) FROM order_events WHERE "
        "order_id::text = $1::text AND event = 'item_voided')",
        order, item);
  }

  static inline std::string location_, ingredient_, batch_;
};

TEST_F(Corrections, VoidOfAnUnfiredLine) {
  std::string order = DineIn();
  std::string item = FirstLine(order);
  Answer a = Void(order, item, false);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["items"][0]["status"], "voided");
  EXPECT_EQ(Money4(a, "subtotal"), "0.0000");
  EXPECT_EQ(Scalar("SELECT void_reason FROM order_items WHERE id = $1", item), "dropped " + item);
  // Nothing was issued for a line that was never fired, so there is nothing to return.
  EXPECT_EQ(Stock(item), " sum 0 waste 0");
  EXPECT_EQ(Records(order, item), "1/1/1");
  EXPECT_EQ(Scalar("SELECT after::text FROM audit_log WHERE entity_id = $1", item),
            "{\"reason\": \"dropped " + item + "\", \"as_waste\": false}");
  // jsonb puts shorter keys first, so "reason" precedes "item_id" although the code writes them
  // the other way round. The other JSON texts compared in these tests follow the same order.
  EXPECT_EQ(
      Scalar("SELECT payload::text FROM order_events WHERE order_id = $1 AND event = 'item_voided'", order),
      "{\"reason\": \"dropped " + item + "\", \"item_id\": \"" + item + "\"}");
}

TEST_F(Corrections, FiredLinesGiveStockBackOrBookItAsWasteOnce) {
  // A fired line without waste: its issue is given back; a second void moves nothing.
  std::string order = DineIn();
  std::string item = FirstLine(order);
  Fire(item);
  ASSERT_EQ(Void(order, item, false).status, 200);
  EXPECT_EQ(Stock(item), "issue:-1.5000,return:1.5000 sum 0.0000 waste 0");
  // This asks for waste after the stock was already returned, so a missing check would show up as
  // a waste row.
  Answer again = Void(order, item, true, "second thoughts");
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(Stock(item), "issue:-1.5000,return:1.5000 sum 0.0000 waste 0");
  EXPECT_EQ(Scalar("SELECT void_reason FROM order_items WHERE id = $1", item), "second thoughts " + item);
  // Both voids are recorded, even though only the first one moved stock.
  EXPECT_EQ(Records(order, item), "2/2/2");

  // As waste: no return, the consumption booked as kitchen waste.
  std::string wasted = DineIn();
  std::string line = FirstLine(wasted);
  Fire(line);
  ASSERT_EQ(Void(wasted, line, true).status, 200);
  // The issue stands unreversed: the goods are gone, and the waste row explains where they went.
  EXPECT_EQ(Stock(line), "issue:-1.5000 sum -1.5000 waste 1");
  EXPECT_EQ(Scalar("SELECT reason || ' ' || stage || ' ' || quantity::text FROM waste_logs WHERE note = $1",
                   "dropped " + line),
            "customer_return kitchen 1.5000");

  // fire, void, comp, void: the line's movements still sum to zero.
  std::string round = DineIn();
  std::string trip = FirstLine(round);
  Fire(trip);
  ASSERT_EQ(Void(round, trip, false).status, 200);
  // The comp replaces the "voided" status, so the next void can tell only from voided_before that
  // the stock is settled.
  ASSERT_EQ(Comp(round, trip).status, 200);
  ASSERT_EQ(Void(round, trip, false).status, 200);
  EXPECT_EQ(Stock(trip), "issue:-1.5000,return:1.5000 sum 0.0000 waste 0");

  // A line the cancellation already gave back: neither returned nor wasted again.
  std::string cancelled = DineIn();
  std::string gone = FirstLine(cancelled);
  Fire(gone);
  // Stands in for the cancellation's own stock return: a movement of 1.5 that points at the issue
  // it reverses.
  Exec(
      "INSERT INTO stock_movements (branch_id, ingredient_id, location_id, batch_id, kind, quantity, "
      "unit_cost, "
      "reference_type, reference_id, reverses_id, reason) SELECT branch_id, ingredient_id, location_id, "
      "batch_id, "
      "'return', 1.5, 2, 'order_item', reference_id, id, 'order_cancelled' FROM stock_movements WHERE "
      "reference_id = $1",
      gone);
  Exec("UPDATE order_items SET status = 'cancelled' WHERE id = $1", gone);
  SetStatus(cancelled, "cancelled");
  // Voids on a cancelled order are accepted; it is the line's "cancelled" status that keeps both
  // of them from touching stock.
  ASSERT_EQ(Void(cancelled, gone, false).status, 200);
  ASSERT_EQ(Void(cancelled, gone, true).status, 200);
  EXPECT_EQ(Stock(gone), "issue:-1.5000,return:1.5000 sum 0.0000 waste 0");
}

TEST_F(Corrections, CompPricesTheLineAtNothing) {
  std::string order = DineIn();
  std::string item = FirstLine(order);
  Answer a = Comp(order, item);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(Money4(a, "subtotal"), "0.0000");
  EXPECT_EQ(a.body["data"]["items"][0]["status"], "comped");
  EXPECT_EQ(a.body["data"]["items"][0]["is_comp"], true);
  EXPECT_EQ(Scalar("SELECT after::text FROM audit_log WHERE action = 'comp.apply' AND entity_id = $1", item),
            "{\"reason\": \"birthday\"}");
  // A comp publishes no message of its own. The creation's message is left out of the count.
  EXPECT_EQ(Scalar("SELECT count(*)::text FROM outbox_events WHERE aggregate_id = $1 AND topic <> "
                   "'order.created'",
                   order),
            "0");

  // The line exists but belongs to another order, and the checks after the refusal show that it
  // was neither changed nor audited.
  std::string stranger = FirstLine(DineIn());
  EXPECT_TRUE(IsError(Comp(order, stranger), 404, "not_found", "Resource not found"));
  EXPECT_EQ(Scalar("SELECT status || ' ' || is_comp::text FROM order_items WHERE id = $1", stranger),
            "new false");
  EXPECT_EQ(Scalar("SELECT count(*)::text FROM audit_log WHERE entity_id = $1", stranger), "0");
  EXPECT_TRUE(IsError(Void(order, "00000000-0000-0000-0000-000000000000", false), 404, "not_found",
                      "Resource not found"));
  // A well-formed id without a line is a 404, while text that is no UUID is a validation error.
  EXPECT_TRUE(IsError(Void(order, "line-1", false), 422, "validation", "Invalid value format"));
}

TEST_F(Corrections, LineAndOrderDiscounts) {
  // 10 % of a line of 3 × 8.00 is 0.80 off each unit.
  std::string eight = Product("8");
  std::string order = NewOrder({{"dining_option", "takeaway"}, {"items", {Line(eight, 3)}}})["id"];
  std::string item = FirstLine(order);
  Answer pct = Discount(order, {{"item_id", item}, {"amount", 10}, {"pct", true}, {"reason", "regular"}});
  ASSERT_EQ(pct.status, 200) << pct.raw;
  EXPECT_EQ(Scalar("SELECT discount::text FROM order_items WHERE id = $1", item), "0.8000");
  // 3 × 8.00 less 3 × 0.80 is 24.00 − 2.40 = 21.60.
  EXPECT_EQ(Money4(pct, "subtotal"), "21.6000");

  // 50 off a line of 2 × 10.00 is capped at the line's value and prices the line at nothing.
  std::string dine = DineIn();
  std::string line = FirstLine(dine);
  // Without "pct" the 50 is an amount, and the reason may be left out.
  Answer capped = Discount(dine, {{"item_id", line}, {"amount", 50}});
  ASSERT_EQ(capped.status, 200) << capped.raw;
  EXPECT_EQ(Scalar("SELECT discount::text FROM order_items WHERE id = $1", line), "20.0000");
  EXPECT_EQ(Money4(capped, "subtotal"), "0.0000");

  // 10 % of the order's 23.70: 2.37 off, the charges recomputed on what is left.
  std::string whole = DineIn();
  Answer off = Discount(whole, {{"discount_type", "percent"}, {"value", 10}, {"reason", "staff"}});
  ASSERT_EQ(off.status, 200) << off.raw;
  // 20.00 less 2.37 leaves 17.63; with 1.76 service charge and 1.50 tax that makes 20.89.
  EXPECT_EQ(Money4(off, "discount_total") + " " + Money4(off, "service_charge") + " " +
                Money4(off, "tax_total") + " " + Money4(off, "total"),
            "2.3700 1.7600 1.5000 20.8900");
  EXPECT_EQ(
      Scalar("SELECT after::text FROM audit_log WHERE action = 'discount.apply' AND entity_id = $1", whole),
      "{\"pct\": true, \"amount\": 10, \"reason\": \"staff\"}");
  EXPECT_EQ(
      Scalar("SELECT payload::text FROM order_events WHERE order_id = $1 AND event = 'discount_applied'",
             whole),
      "{\"pct\": true, \"amount\": 10}");

  // discount_type decides: an amount of 150, cut to the subtotal.
  std::string big = DineIn();
  // If "pct" won over the type, 150 would be refused as more than 100 percent. ApplyDiscount caps
  // the amount at the total of 23.70, and the repricing cuts it further to the subtotal of 20.00.
  Answer amount = Discount(big, {{"discount_type", "amount"}, {"value", 150}, {"pct", true}});
  ASSERT_EQ(amount.status, 200) << amount.raw;
  EXPECT_EQ(Money4(amount, "discount_total"), "20.0000");

  struct Refusal {
    Json body;
    std::string message;
  };
  // In the case with both "value" -1 and "amount" 5, the refusal shows that "value" is the one
  // used. The bodies can share one order because none of them is applied.
  for (const Refusal& r : std::vector<Refusal>{
           {{{"discount_type", "percent"}, {"value", 150}}, "percentage discount cannot exceed 100%"},
           {{{"amount", 101}, {"pct", true}}, "percentage discount cannot exceed 100%"},
           {{{"amount", 0}}, "discount amount must be positive"},
           {{{"discount_type", "amount"}, {"value", -1}, {"amount", 5}}, "discount amount must be positive"},
           {{{"discount_type", "amount"}, {"value", 0.004}}, "Value is not allowed for this field"}}) {
    // Names the body in a failure message, as all cases share the same assertion.
    SCOPED_TRACE(r.body.dump());
    EXPECT_TRUE(IsError(Discount(big, r.body), 422, "validation", r.message));
  }
  // A line of a different order is not found here either.
  EXPECT_TRUE(IsError(Discount(big, {{"item_id", FirstLine(order)}, {"amount", 1}}), 404, "not_found",
                      "Resource not found"));
}

TEST_F(Corrections, APaidOrderKeepsItsTotal) {
  std::string order = DineIn();
  std::string item = FirstLine(order);
  Fire(item);
  // Paid to the full total, so any reduction at all falls below the paid amount.
  Exec("UPDATE orders SET paid_amount = total, status = 'completed' WHERE id = $1", order);
  // The list is built before the loop starts: all four requests have been sent, in this order, by
  // the time the first answer is checked.
  for (Answer a : {Void(order, item, false), Comp(order, item), Discount(order, {{"amount", 1}}),
                   Discount(order, {{"item_id", item}, {"amount", 1}})}) {
    EXPECT_TRUE(
        IsError(a, 422, "validation", "Order total cannot fall below the amount already paid of 23.70"));
  }
  // Each callback had already changed the line or the order when the check refused the new total;
  // the old values show that those writes were rolled back.
  EXPECT_EQ(
      Scalar("SELECT status || ' ' || discount::text || ' ' || is_comp::text FROM order_items WHERE id = $1",
             item),
      "sent 0.0000 false");
  // The void of a fired line also writes a return, which has to vanish with the rest and leave the
  // issue alone.
  EXPECT_EQ(Stock(item), "issue:-1.5000 sum -1.5000 waste 0");
  EXPECT_EQ(Records(order, item), "0/0/0");
  EXPECT_EQ(Scalar("SELECT total::text || ' ' || discount_total::text FROM orders WHERE id = $1", order),
            "23.7000 0.0000");
}

}  // namespace
}  // namespace mirevo::payments
