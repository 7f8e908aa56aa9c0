// Goods receipts through the real server: the flow to fully received, the stock it books, what a
// refused receipt leaves (nothing), cost-0 receipts and two receipts at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "internal/base/json.h"
#include "internal/purchasing/fixture_test.h"
#include "internal/testutil/api.h"
#include "internal/testutil/harness.h"

namespace mirevo::purchasing {
namespace {

using testing::Fixture;

// Drives goods receipts over HTTP against a server that the whole suite shares, then reads the
// database directly to see what was written. A test makes its own location and ingredients through
// f_, gets a sent order from Sent() and posts receipts to it with Receive(). Footprint() condenses
// what one receipt touches into a line of text, so that "nothing changed" is a string comparison.
// The database outlives the single test, so expectations are tied to a test's own order or
// ingredient, or to a count taken beforehand.
class ReceivingTest : public ::testing::Test {
 protected:
  // The harness comes first, because the client is built from its admin.
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("purchasing_receiving");
    admin_ = new testutil::Client(h_->Admin());
  }
  static void TearDownTestSuite() {
    // The client goes before the harness whose server it talks to.
    delete admin_;
    delete h_;
  }

  struct Order {
    std::string id;
    std::vector<std::string> items;  // the order's line ids, in the order the lines were given
  };
  // A sent order of the given lines (ingredient, quantity, unit cost) at the location.
  Order Sent(const std::string& location, const std::vector<std::tuple<std::string, double, double>>& lines) {
    Json items = Json::array();
    for (const auto& [ing, qty, cost] : lines) {
      // Quantity and cost go out as JSON numbers, and the unit is kg for each line.
      items.push_back({{"ingredient_id", ing}, {"quantity", qty}, {"unit", "kg"}, {"unit_cost", cost}});
    }
    testutil::HTTPResponse r = admin_->Post(
        "/api/v1/purchases",
        Json{{"supplier_id", f_.Supplier()}, {"location_id", location}, {"items", items}}.dump());
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which a function returning
    // Order cannot do.
    EXPECT_EQ(r.status, 201) << r.body;
    Order o{Json::parse(r.body)["data"]["id"], {}};
    for (const auto& line : lines) {
      // The line id is looked up by ingredient, so the lines of one order must name different
      // ingredients; with a repeated one the lookup could not tell the lines apart.
      o.items.push_back(
          f_.Text("SELECT id::text FROM purchase_order_items WHERE po_id = $1 AND ingredient_id = $2", o.id,
                  std::get<0>(line)));
    }
    // Receipts are taken from "sent" or "partially_received", so the order has to be sent first.
    // It then stands at version 2, which the footprints below count on.
    EXPECT_EQ(admin_->Post("/api/v1/purchases/" + o.id + "/send", "").status, 200);
    return o;
  }
  testutil::HTTPResponse Receive(const std::string& po, const Json& body) {
    return admin_->Post("/api/v1/purchases/" + po + "/receive", body.dump());
  }
  // No unit_cost is given, and such a line is booked at cost 0, not at the ordered cost.
  static Json Line(const std::string& item, double quantity) {
    return {{"po_item_id", item}, {"quantity", quantity}};
  }
  // Every row a receipt writes, for one order and one ingredient.
  std::string Footprint(const std::string& po, const std::string& ing) {
    // The fields in order: receipts, receipt lines, batches, stock movements, quantity on hand,
    // received quantity per order line, status with version, events, audit rows. The three stock
    // fields go by ingredient and not by order, so they tell about one order only while no other
    // order has received that ingredient. concat_ws leaves out a NULL, so for an unknown order the
    // received quantities and the status would drop out and not show as blanks.
    return f_.Text(
        "SELECT concat_ws(' ', (SELECT count(*) FROM purchase_receipts WHERE po_id = $1), "
        "(SELECT count(*) FROM purchase_receipt_items ri JOIN purchase_receipts r ON r.id = ri.receipt_id "
        " WHERE r.po_id = $1), "
        "(SELECT count(*) FROM inventory_batches WHERE ingredient_id = $2), "
        "(SELECT count(*) FROM stock_movements WHERE ingredient_id = $2), "
        "(SELECT COALESCE(sum(on_hand), 0) FROM inventory_balances WHERE ingredient_id = $2), "
        "(SELECT string_agg(received_qty::text, ',' ORDER BY id) FROM purchase_order_items WHERE po_id = "
        "$1), "
        "(SELECT status || ' v' || version FROM purchase_orders WHERE id = $1), "
        "(SELECT count(*) FROM outbox_events WHERE aggregate_id::text = $1::text), "
        "(SELECT count(*) FROM audit_log WHERE entity_id::text = $1::text AND action = 'purchase.receive'))",
        po, ing);
  }

  static testutil::Harness* h_;
  static testutil::Client* admin_;
  // Built anew for each test object from h_, which works because gtest runs SetUpTestSuite before
  // it constructs the first one.
  Fixture f_{h_->DB()};
};
testutil::Harness* ReceivingTest::h_ = nullptr;
testutil::Client* ReceivingTest::admin_ = nullptr;

TEST_F(ReceivingTest, PartThenTheRestBooksStockAndCompletesTheOrder) {
  std::string loc = f_.Location(), a = f_.Ingredient(), b = f_.Ingredient();
  Order po = Sent(loc, {{a, 10, 2.5}, {b, 5, 1}});
  // Taken as a baseline, since other tests of the suite book stock into the same database.
  int64_t stock_audits = f_.Int("SELECT count(*) FROM audit_log WHERE action = 'inventory.receive'");

  // Part of one line, with its batch details; the cost is the one given, not the ordered one.
  testutil::HTTPResponse r = Receive(po.id, {{"notes", "first van"},
                                             {"lines", Json::array({{{"po_item_id", po.items[0]},
                                                                     {"quantity", 4},
                                                                     {"unit_cost", 2.75},
                                                                     {"batch_no", "B-17"},
                                                                     {"expires_at", "2031-01-31"},
                                                                     {"variance_reason", "short"}}})}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json got = Json::parse(r.body)["data"];
  EXPECT_EQ(got["status"], "partially_received");
  for (const Json& item : got["items"]) {
    // The answer prints a bare number, 4, where the column read as text gives 4.0000.
    EXPECT_EQ(item["received_qty"].dump(), item["id"] == po.items[0] ? "4" : "0");
  }
  db::Row receipt = f_.Rows(
      "SELECT r.receipt_no, r.notes, ri.quantity::text, ri.unit_cost::text, ri.batch_no, "
      "ri.expires_at::text, "
      "ri.variance::text, ri.variance_reason, ri.ingredient_id::text FROM purchase_receipts r "
      "JOIN purchase_receipt_items ri ON ri.receipt_id = r.id WHERE r.po_id = $1",
      po.id)[0];
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // running number open.
  EXPECT_EQ(receipt.Text(0).rfind("RCP-", 0), 0u);
  EXPECT_EQ(receipt.Text(1), "first van");
  EXPECT_EQ(receipt.Text(2), "4.0000");
  EXPECT_EQ(receipt.Text(3), "2.750000");
  EXPECT_EQ(receipt.Text(4), "B-17");
  EXPECT_EQ(receipt.Text(5), "2031-01-31");
  EXPECT_EQ(receipt.Text(6), "0.0000");
  EXPECT_EQ(receipt.Text(7), "short");
  EXPECT_EQ(receipt.Text(8), a);
  // The ingredient is new, so the batch of this receipt is its only one, and it must carry the
  // batch number, cost and expiry given on the line.
  db::Row batch = f_.Rows(
      "SELECT batch_no, quantity::text, unit_cost::text, expires_at::text, source_type, location_id::text "
      "FROM inventory_batches WHERE ingredient_id = $1",
      a)[0];
  EXPECT_EQ(batch.Text(0), "B-17");
  EXPECT_EQ(batch.Text(1), "4.0000");
  EXPECT_EQ(batch.Text(2), "2.750000");
  EXPECT_EQ(batch.Text(3), "2031-01-31");
  EXPECT_EQ(batch.Text(4), "purchase_receipt");
  EXPECT_EQ(batch.Text(5), loc);
  EXPECT_EQ(f_.OnHand(a, loc), "4.0000");
  // Nothing was in stock before, so the average is the cost of this receipt: 4 x 2.75 / 4 = 2.75,
  // not the ordered 2.5.
  EXPECT_EQ(f_.Text("SELECT avg_cost::text FROM ingredients WHERE id = $1", a), "2.750000");
  // Compared as text, so the order of the members and the spacing count as well.
  EXPECT_EQ(f_.Text("SELECT payload::text FROM outbox_events WHERE aggregate_id = $1 AND topic = "
                    "'purchase.received'",
                    po.id),
            R"({"po_id": ")" + po.id + R"(", "status": "partially_received"})");
  db::Row audit = f_.Rows(
      "SELECT before::text, after::text, ip FROM audit_log WHERE action = 'purchase.receive' AND entity_id = "
      "$1",
      po.id)[0];
  // The audit row holds the status read before the receipt and the one set after it.
  EXPECT_EQ(audit.Text(0), R"({"status": "sent"})");
  EXPECT_EQ(audit.Text(1), R"({"status": "partially_received"})");
  EXPECT_EQ(audit.Text(2), "127.0.0.1");

  // The rest, and more than ordered of the first line: nothing caps it. A line named twice adds twice.
  r = Receive(po.id,
              {{"lines", Json::array({Line(po.items[0], 5), Line(po.items[1], 5), Line(po.items[0], 3)})}});
  ASSERT_EQ(r.status, 200) << r.body;
  got = Json::parse(r.body)["data"];
  EXPECT_EQ(got["status"], "fully_received");
  for (const Json& item : got["items"]) {
    // First line: 4 from the first receipt, then 5 + 3, makes 12 against 10 ordered. Second line:
    // 5 of 5.
    EXPECT_EQ(item["received_qty"].dump(), item["id"] == po.items[0] ? "12" : "5");
  }
  EXPECT_EQ(f_.OnHand(a, loc), "12.0000");
  EXPECT_EQ(f_.OnHand(b, loc), "5.0000");
  // One batch from the first receipt and two from the second: a line named twice is not merged
  // into one batch.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM inventory_batches WHERE ingredient_id = $1", a), 3);
  // Two receipts with four lines between them add two rows, so stock is audited per receipt and
  // not per line.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM audit_log WHERE action = 'inventory.receive'"), stock_audits + 2);

  // The line itself is valid; the status is checked before a line is looked at, and a fully
  // received order takes no more.
  r = Receive(po.id, {{"lines", Json::array({Line(po.items[1], 1)})}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Json::parse(r.body)["error"]["code"], "invalid_state");
  EXPECT_EQ(testutil::Parse(r).Message(), "PO cannot be received from status fully_received");
}

TEST_F(ReceivingTest, AnEmptyReceiptCountsAsADeliveryAndBooksNoStock) {
  std::string loc = f_.Location(), a = f_.Ingredient();
  Order po = Sent(loc, {{a, 3, 1}});
  testutil::HTTPResponse r = Receive(po.id, {{"lines", Json::array()}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Json::parse(r.body)["data"]["status"], "partially_received");
  // One receipt without lines, no batch, movement or stock, and nothing received, yet the version
  // goes from 2 to 3 and one event and one audit row are written.
  EXPECT_EQ(Footprint(po.id, a), "1 0 0 0 0 0.0000 partially_received v3 1 1");
}

TEST_F(ReceivingTest, ARefusedReceiptLeavesNothing) {
  std::string loc = f_.Location(), a = f_.Ingredient();
  Order po = Sent(loc, {{a, 10, 2}});
  // Its line id exists but belongs to another order, which must be answered like an id that does
  // not exist.
  Order other = Sent(loc, {{f_.Ingredient(), 1, 1}});
  std::string before = Footprint(po.id, a);
  // Fixed as a literal too, so that a footprint that reads nothing cannot pass by matching itself.
  ASSERT_EQ(before, "0 0 0 0 0 0.0000 sent v2 0 0");
  const std::string good = po.items[0];
  struct Case {
    std::string name;
    Json lines;
    long status;
    // Left empty where only the status is checked.
    std::string message;
  };
  // Several cases put a good line first. With quantities 4 and 0, Add() flushes the 4 to the
  // database before it throws on the 0, so an unchanged footprint shows that the transaction was
  // rolled back. The same flush decides which fault is answered: a bad expiry ahead of a foreign
  // line fails when it is written, before the foreign line is looked up, hence 422 and not 404.
  std::vector<Case> cases{
      {"a line of another order after a good one", Json::array({Line(good, 4), Line(other.items[0], 1)}), 404,
       "Resource not found"},
      {"an unknown line", Json::array({Line("00000000-0000-0000-0000-00000000f00d", 1)}), 404,
       "Resource not found"},
      {"a line id that is no id", Json::array({Line(good, 1), Line("line-1", 1)}), 422,
       "Invalid value format"},
      {"a quantity of 0", Json::array({Line(good, 4), Line(good, 0)}), 422, "quantity must be positive"},
      {"a negative quantity", Json::array({Line(good, -1)}), 422, "quantity must be positive"},
      {"an empty expiry", Json::array({{{"po_item_id", good}, {"quantity", 1}, {"expires_at", ""}}}), 422,
       "Invalid numeric value"},
      {"a date that is none",
       Json::array({{{"po_item_id", good}, {"quantity", 1}, {"expires_at", "2031-02-30"}}}), 422,
       "Invalid numeric value"},
      {"a quantity beyond the column", Json::array({Line(good, 1e11)}), 422, "Invalid numeric value"},
      {"a cost beyond the column",
       Json::array({{{"po_item_id", good}, {"quantity", 1}, {"unit_cost", 1e13}}}), 422,
       "Invalid numeric value"},
      // The first fault in line order is the one answered, as line by line.
      {"a bad expiry before a foreign line",
       Json::array({{{"po_item_id", good}, {"quantity", 1}, {"expires_at", ""}}, Line(other.items[0], 1)}),
       422, "Invalid numeric value"},
      {"a foreign line before a bad quantity", Json::array({Line(other.items[0], 1), Line(good, 0)}), 404,
       "Resource not found"},
      {"an unknown member", Json::array({{{"po_item_id", good}, {"quantity", 1}, {"lot", "x"}}}), 400, ""},
  };
  for (const Case& c : cases) {
    testutil::HTTPResponse r = Receive(po.id, {{"lines", c.lines}});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (!c.message.empty()) {
      EXPECT_EQ(testutil::Parse(r).Message(), c.message) << c.name;
    }
    // Checked after each case, so that a leftover is blamed on the case that made it and the next
    // one starts from the same state.
    EXPECT_EQ(Footprint(po.id, a), before) << c.name;
  }
  // The other order is untouched too.
  EXPECT_EQ(f_.Text("SELECT received_qty::text FROM purchase_order_items WHERE id = $1", other.items[0]),
            "0.0000");

  // The order itself: unknown, not an id, or in a state that takes no receipt.
  testutil::HTTPResponse r = Receive("00000000-0000-0000-0000-00000000f00d", {{"lines", Json::array()}});
  EXPECT_EQ(r.status, 404);
  // Text that is no id is a format fault, 422, where a well-formed but unknown id gives 404.
  EXPECT_EQ(Receive("PO-1", {{"lines", Json::array()}}).status, 422);
  // Made through the fixture, because Sent() would move the order past draft.
  std::string draft = f_.Order(f_.Supplier(), loc, "draft", "2024-01-01", {{a, "1", "1", "1"}});
  r = Receive(draft, {{"lines", Json::array()}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(testutil::Parse(r).Message(), "PO cannot be received from status draft");
  EXPECT_EQ(f_.Int("SELECT count(*) FROM purchase_receipts WHERE po_id = $1", draft), 0);

  // The good line alone still goes through afterwards.
  ASSERT_EQ(Receive(po.id, {{"lines", Json::array({Line(good, 4)})}}).status, 200);
  // Exactly the 4 of this last receipt: the 4s from the refused ones have left no trace.
  EXPECT_EQ(f_.OnHand(a, loc), "4.0000");
}

TEST_F(ReceivingTest, ACostlessReceiptPullsTheAverageDown) {
  std::string loc = f_.Location(), a = f_.Ingredient("0", "10");
  // Stock of 10 at cost 10, worth 100, for the receipt to be averaged with.
  f_.Batch(a, loc, "10", "10");
  Order po = Sent(loc, {{a, 10, 10}});
  ASSERT_EQ(Receive(po.id, {{"lines", Json::array({Line(po.items[0], 10)})}}).status, 200);
  // (10 x 10 + 10 x 0) / 20 = 5.
  EXPECT_EQ(f_.Text("SELECT avg_cost::text FROM ingredients WHERE id = $1", a), "5.000000");
  // The order says 10, but the receipt line keeps the 0 it was received at.
  EXPECT_EQ(f_.Text("SELECT unit_cost::text FROM purchase_receipt_items WHERE po_item_id = $1", po.items[0]),
            "0.000000");
}

TEST_F(ReceivingTest, TwoReceiptsThatEachCompleteTheOrderBookItOnce) {
  std::string loc = f_.Location(), a = f_.Ingredient(), b = f_.Ingredient();
  // Repeated to give the two requests more chances to overlap. Location and ingredients stay the
  // same over the rounds, so the stock adds up.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Order po = Sent(loc, {{a, 2, 1}, {b, 3, 1}});
    Json all = {{"lines", Json::array({Line(po.items[0], 2), Line(po.items[1], 3)})}};
    testutil::HTTPResponse first, second;
    // Each thread writes its own response, and both are read only after the joins, so they need no
    // lock.
    std::thread t1([&] { first = Receive(po.id, all); });
    std::thread t2([&] { second = Receive(po.id, all); });
    t1.join();
    t2.join();
    // Either request may win, so the statuses are sorted before they are compared. The loser must
    // find the order already fully received, which is the 409.
    std::vector<long> statuses{first.status, second.status};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<long>{200, 409})) << first.body << second.body;
    const testutil::HTTPResponse& won = first.status == 200 ? first : second;
    EXPECT_EQ(Json::parse(won.body)["data"]["status"], "fully_received");
    EXPECT_EQ(f_.Int("SELECT count(*) FROM purchase_receipts WHERE po_id = $1", po.id), 1);
    // Stock after this round if each order was booked once: 2, 4, 6 here and 3, 6, 9 for the other
    // ingredient. A double booking would show as a surplus.
    EXPECT_EQ(f_.OnHand(a, loc), std::to_string(2 * (round + 1)) + ".0000");
    EXPECT_EQ(f_.OnHand(b, loc), std::to_string(3 * (round + 1)) + ".0000");
  }
}

}  // namespace
}  // namespace mirevo::purchasing
