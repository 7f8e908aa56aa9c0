// Receipts, waste, adjustments and counts through the real server.
#include <gtest/gtest.h>

#include "internal/base/json.h"
#include "internal/inventory/fixture_test.h"
#include "internal/testutil/harness.h"

namespace mirevo::inventory {
namespace {

using testing::Fixture;

// One server and one database serve the whole suite, so each test makes its own locations and
// ingredients and compares table-wide totals with a figure taken earlier in the same test.
class StockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("inventory_stock");
    admin_ = new testutil::Client(h_->Admin());
  }
  static void TearDownTestSuite() {
    // The client was made from the harness, so it goes first.
    delete admin_;
    delete h_;
  }
  // The settings live in the shared database and some tests change them, so every test starts
  // again with negative stock refused and no default location.
  void SetUp() override { f_.Settings(false, ""); }

  testutil::HTTPResponse Post(const std::string& path, const Json& body) {
    return admin_->Post("/api/v1/inventory" + path, body.dump());
  }
  // Throws when the body carries no error message, so a request that unexpectedly succeeds fails
  // the test here.
  static std::string Message(const testutil::HTTPResponse& r) {
    return Json::parse(r.body)["error"]["message"].get<std::string>();
  }
  // The newest audit row of the action: entity id, after value and client address.
  db::Row LastAudit(const std::string& action) {
    // Columns are read by position: 0 is the entity id, 1 the after value, 2 the address and 3 the
    // entity type. Taking row 0 requires that the action was logged at least once.
    return f_.Rows(
        "SELECT COALESCE(entity_id, '-'), after::text, ip, entity_type FROM audit_log WHERE action = $1 "
        "ORDER BY id DESC LIMIT 1",
        action)[0];
  }
  // Counts rows from all tests in the suite, so only the difference between two calls says
  // anything.
  int64_t Audits(const std::string& action) {
    return f_.Int("SELECT count(*) FROM audit_log WHERE action = $1", action);
  }

  static testutil::Harness* h_;
  static testutil::Client* admin_;
  // Built anew for each test, after SetUpTestSuite has set h_; the database behind it is still the
  // shared one.
  Fixture f_{h_->DB()};
};
testutil::Harness* StockTest::h_ = nullptr;
testutil::Client* StockTest::admin_ = nullptr;

TEST_F(StockTest, ReceiveBooksBatchesAndAnswersNoContent) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  // Two lines for one ingredient at different costs show that each line gets its own movement
  // while the average blends them. The first line leaves out the batch number and expiry, which
  // are optional.
  Json body = {{"location_id", loc},
               {"lines", Json::array({Json{{"ingredient_id", ing}, {"quantity", 10}, {"unit_cost", 4}},
                                      Json{{"ingredient_id", ing},
                                           {"quantity", 10},
                                           {"unit_cost", 6},
                                           {"batch_no", "L-1"},
                                           {"expires_at", "2031-05-01"}}})}};
  testutil::HTTPResponse r = Post("/receive", body);
  ASSERT_EQ(r.status, 204) << r.body;
  EXPECT_EQ(r.body, "");
  // (10 x 4 + 10 x 6) / 20 = 5.
  EXPECT_EQ(f_.Text("SELECT avg_cost::text FROM ingredients WHERE id = $1", ing), "5.000000");
  EXPECT_EQ(f_.OnHand(ing, loc), "20.0000");
  // A receipt by hand has no document behind it, hence the null reference_id.
  EXPECT_EQ(
      f_.Int(
          "SELECT count(*) FROM stock_movements WHERE ingredient_id = $1 AND kind = 'receipt' "
          "AND reference_type = 'inventory_receive' AND reference_id IS NULL AND reason = 'received stock'",
          ing),
      2);
  db::Row a = LastAudit("inventory.receive");
  EXPECT_EQ(a.Text(1), R"({"lines": 2})");
  EXPECT_EQ(a.Text(2), "127.0.0.1");  // the address alone, as sessions store it

  // A receipt without lines writes its audit row and nothing else.
  int64_t before = Audits("inventory.receive");
  EXPECT_EQ(Post("/receive", {{"location_id", loc}, {"lines", Json::array()}}).status, 204);
  EXPECT_EQ(Audits("inventory.receive"), before + 1);

  struct Case {
    std::string body;
    long status;
    std::string message;
  };
  // A line that is valid by itself, so that in the cases using it only the part around it can
  // cause the refusal.
  std::string line = R"({"ingredient_id":")" + ing + R"(","quantity":1,"unit_cost":1})";
  // The first body puts a good line ahead of a bad one: if the good line were kept, stock would
  // end at 21 instead of the 20 checked after the loop. An unknown field gets 400, while values
  // that cannot be used get 422.
  for (const Case& c : std::vector<Case>{
           {R"({"location_id":")" + loc + R"(","lines":[)" + line + R"(,{"ingredient_id":")" + ing +
                R"(","quantity":0,"unit_cost":1}]})",
            422, "quantity must be positive"},
           {R"({"location_id":"nowhere","lines":[)" + line + "]}", 422, "Invalid value format"},
           {R"({"location_id":")" + loc +
                R"(","lines":[{"ingredient_id":"00000000-0000-0000-0000-00000000beef",)"
                R"("quantity":1,"unit_cost":1}]})",
            422, "Referenced record does not exist"},
           {R"({"location_id":")" + loc + R"(","lines":[{"ingredient_id":")" + ing +
                R"(","quantity":1,"unit_cost":1,"expires_at":"someday"}]})",
            422, ""},
           {R"({"location_id":")" + loc + R"(","lines":[)" + line + R"(],"supplier":"x"})", 400, ""},
           // A number no double can hold is out of range before anything runs.
           {R"({"location_id":")" + loc + R"(","lines":[{"ingredient_id":")" + ing +
                R"(","quantity":1e400,"unit_cost":1}]})",
            422, "Invalid numeric value"},
       }) {
    // Sent as raw text rather than through Post, because a Json value could not carry 1e400 to the
    // server.
    testutil::HTTPResponse res = admin_->Post("/api/v1/inventory/receive", c.body);
    EXPECT_EQ(res.status, c.status) << c.body << " -> " << res.body;
    // An empty message means that only the status is checked for that body.
    if (!c.message.empty()) {
      EXPECT_EQ(Message(res), c.message) << c.body;
    }
  }
  EXPECT_EQ(f_.OnHand(ing, loc), "20.0000");
}

TEST_F(StockTest, WasteLeavesTheNamedLocationOnly) {
  // The figure 2.5 given to the ingredient is the average cost that the waste log and the waste
  // movement must show further down.
  std::string kitchen = f_.Location(), store = f_.Location(), ing = f_.Ingredient("0", "2.5");
  std::string here = f_.Batch(ing, kitchen, "3", "2", 6);
  std::string there = f_.Batch(ing, store, "5", "2", 1);  // expires sooner, but lies elsewhere
  // The store is also the default location, so a waste that ignored the named kitchen would show
  // up as a change in the store's batch.
  f_.Settings(false, store);

  struct Case {
    Json body;
    std::string message;
  };
  // "Spoilage" with a capital is refused just like an unknown reason, since the match is exact.
  for (const Case& c : std::vector<Case>{
           {{{"ingredient_id", ing}, {"location_id", kitchen}, {"quantity", 0}, {"reason", "spoilage"}},
            "quantity must be positive"},
           {{{"ingredient_id", ing}, {"location_id", ""}, {"quantity", 1}, {"reason", "spoilage"}},
            "ingredient_id and location_id are required"},
           {{{"ingredient_id", ing}, {"location_id", kitchen}, {"quantity", 2}, {"reason", "theft"}},
            "reason must be one of: spoilage, prep_loss, overproduction, burnt_damaged, customer_return, "
            "count_variance, other"},
           {{{"ingredient_id", ing}, {"location_id", kitchen}, {"quantity", 2}, {"reason", "Spoilage"}},
            "reason must be one of: spoilage, prep_loss, overproduction, burnt_damaged, customer_return, "
            "count_variance, other"},
       }) {
    testutil::HTTPResponse r = Post("/waste", c.body);
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_EQ(Message(r), c.message);
  }

  // The empty note must be stored as null, which the waste_logs query checks, while the stage is
  // kept as sent.
  testutil::HTTPResponse r = Post("/waste", {{"ingredient_id", ing},
                                             {"location_id", kitchen},
                                             {"quantity", 2},
                                             {"reason", "spoilage"},
                                             {"stage", "prep"},
                                             {"note", ""}});
  ASSERT_EQ(r.status, 204) << r.body;
  // 3 - 2 = 1 in the kitchen; the store keeps its 5 although its batch expires first.
  EXPECT_EQ(f_.BatchQty(here), "1.0000");
  EXPECT_EQ(f_.BatchQty(there), "5.0000");
  EXPECT_EQ(f_.OnHand(ing, store), "5.0000");
  db::Row w = f_.Rows(
      "SELECT location_id::text, quantity::text, unit_cost::text, reason, stage, note IS NULL, status "
      "FROM waste_logs WHERE ingredient_id = $1",
      ing)[0];
  EXPECT_EQ(w.Text(0), kitchen);
  EXPECT_EQ(w.Text(1), "2.0000");
  EXPECT_EQ(w.Text(2), "2.500000");
  EXPECT_EQ(w.Text(3), "spoilage");
  EXPECT_EQ(w.Text(4), "prep");
  EXPECT_TRUE(w.Bool(5));
  EXPECT_EQ(w.Text(6), "posted");
  db::Result m = f_.Rows(
      "SELECT kind, quantity::text, COALESCE(batch_id::text, '-'), COALESCE(unit_cost::text, '-'), "
      "reference_type, reason FROM stock_movements WHERE ingredient_id = $1 ORDER BY id",
      ing);
  ASSERT_EQ(m.Rows(), 2);
  // Columns are joined into one string so that a single comparison covers them. Issue comes before
  // waste because LogWaste takes the stock before it writes its own row.
  EXPECT_EQ(m[0].Text(0) + m[0].Text(1) + m[0].Text(2), "issue-2.0000" + here);
  // The single dash after the quantity stands for the missing batch: the goods were already taken
  // from their batch by the issue row.
  EXPECT_EQ(m[1].Text(0) + m[1].Text(1) + m[1].Text(2) + m[1].Text(3) + m[1].Text(4) + m[1].Text(5),
            "waste-2.0000-2.500000waste_logspoilage");
  db::Row a = LastAudit("inventory.waste");
  EXPECT_EQ(a.Text(0), ing);
  // Postgres prints jsonb keys by length and then by bytes, so reason comes ahead of quantity
  // although LogWaste names them the other way round.
  EXPECT_EQ(a.Text(1), R"({"reason": "spoilage", "quantity": 2})");
  EXPECT_EQ(a.Text(3), "ingredient");

  // More than the kitchen holds fails, though the store could cover it; nothing stays.
  int64_t audits = Audits("inventory.waste");
  // The kitchen holds 1 and 2 are asked for, hence short by 1.00.
  r = Post("/waste",
           {{"ingredient_id", ing}, {"location_id", kitchen}, {"quantity", 2}, {"reason", "other"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Message(r), "Insufficient stock to consume ingredient (short by 1.00)");
  EXPECT_EQ(f_.BatchQty(here), "1.0000");
  // Still the one row from the waste that succeeded.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM waste_logs WHERE ingredient_id = $1", ing), 1);
  EXPECT_EQ(Audits("inventory.waste"), audits);

  // With negative stock allowed the rest is booked at the named location, not the default one.
  f_.Settings(true, store);
  EXPECT_EQ(
      Post("/waste", {{"ingredient_id", ing}, {"location_id", kitchen}, {"quantity", 2}, {"reason", "other"}})
          .status,
      204);
  // 1 - 2 = -1: the kitchen goes below zero although the store has 5 to spare.
  EXPECT_EQ(f_.OnHand(ing, kitchen), "-1.0000");
  EXPECT_EQ(f_.OnHand(ing, store), "5.0000");
}

TEST_F(StockTest, AdjustmentsAddABatchOrTakeFromTheLocation) {
  std::string loc = f_.Location(), other = f_.Location(), ing = f_.Ingredient("0", "1.75");
  // Stock of the same ingredient at another location, which no adjustment here may touch.
  std::string elsewhere = f_.Batch(ing, other, "10", "1", 1);

  EXPECT_EQ(Message(Post("/adjust", {{"ingredient_id", ing}, {"location_id", loc}, {"delta", 0}})),
            "delta must be non-zero");
  // The location is left out rather than sent empty, and gets the same answer.
  EXPECT_EQ(Message(Post("/adjust", {{"ingredient_id", ing}, {"delta", 1}})),
            "ingredient_id and location_id are required");

  testutil::HTTPResponse r = Post(
      "/adjust",
      {{"ingredient_id", ing}, {"location_id", loc}, {"delta", 3}, {"reason", "found"}, {"note", "shelf"}});
  ASSERT_EQ(r.status, 204) << r.body;
  // The ingredient had no batch at this location before, so row 0 is the one the increase made.
  db::Row b = f_.Rows(
      "SELECT id::text, quantity::text, unit_cost::text, source_type, batch_no IS NULL, "
      "expires_at IS NULL FROM inventory_batches WHERE ingredient_id = $1 AND location_id = $2",
      ing, loc)[0];
  EXPECT_EQ(b.Text(1), "3.0000");
  // The average of the ingredient, as the request names no cost.
  EXPECT_EQ(b.Text(2), "1.750000");
  EXPECT_EQ(b.Text(3), "adjustment");
  EXPECT_TRUE(b.Bool(4) && b.Bool(5));
  EXPECT_EQ(f_.OnHand(ing, loc), "3.0000");
  // Looking the movement up by the batch's id also proves that the two rows are linked.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_movements WHERE batch_id = $1 AND kind = 'adjustment' "
                   "AND quantity = 3 AND unit_cost = 1.75 AND reference_type = 'inventory_adjust' AND reason "
                   "= 'found'",
                   b.Text(0)),
            1);
  EXPECT_EQ(LastAudit("inventory.adjust").Text(1), R"({"delta": 3, "reason": "found"})");

  // A decrease takes from the named location only and records nothing but its issue rows.
  r = Post("/adjust", {{"ingredient_id", ing}, {"location_id", loc}, {"delta", -2.5}});
  ASSERT_EQ(r.status, 204) << r.body;
  // 3 - 2.5 = 0.5.
  EXPECT_EQ(f_.OnHand(ing, loc), "0.5000");
  EXPECT_EQ(f_.BatchQty(elsewhere), "10.0000");
  // One adjustment row from the increase and one issue row from the decrease, which needed only
  // one batch.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_movements WHERE ingredient_id = $1", ing), 2);
  // A reason that was not sent is audited as an empty string, not as null.
  EXPECT_EQ(LastAudit("inventory.adjust").Text(1), R"({"delta": -2.5, "reason": ""})");
  // Only 0.5 is left and negative stock is off, so taking 1 is a conflict.
  EXPECT_EQ(Post("/adjust", {{"ingredient_id", ing}, {"location_id", loc}, {"delta", -1}}).status, 409);
}

TEST_F(StockTest, CountBooksEveryVarianceAtTheCountedLocation) {
  std::string loc = f_.Location(), other = f_.Location();
  // One ingredient for each outcome: a shortfall, a surplus, no difference, and one without any
  // stock here before the count.
  std::string down = f_.Ingredient("0", "2"), up = f_.Ingredient("0", "3"), same = f_.Ingredient(),
              fresh = f_.Ingredient("0", "4");
  std::string down_batch = f_.Batch(down, loc, "10", "2", 9);
  std::string down_elsewhere = f_.Batch(down, other, "10", "2", 1);
  f_.Batch(up, loc, "10", "3");
  f_.Batch(same, loc, "10", "1");

  Json lines = Json::array({Json{{"ingredient_id", down}, {"counted_qty", 7}, {"reason", "spilt"}},
                            Json{{"ingredient_id", up}, {"counted_qty", 12}},
                            Json{{"ingredient_id", same}, {"counted_qty", 10}},
                            Json{{"ingredient_id", fresh}, {"counted_qty", 4}}});
  testutil::HTTPResponse r = Post("/count", {{"location_id", loc}, {"note", "weekly"}, {"lines", lines}});
  ASSERT_EQ(r.status, 204) << r.body;

  // The endpoint answers without a body, so the id of the new count is taken from its audit row.
  db::Row a = LastAudit("inventory.count");
  EXPECT_EQ(a.Text(1), R"({"lines": 4})");
  EXPECT_EQ(a.Text(3), "stock_count");
  std::string count = a.Text(0);
  db::Row c = f_.Rows(
      "SELECT location_id::text, status, note, created_by = posted_by, posted_at IS NOT NULL "
      "FROM stock_counts WHERE id = $1",
      count)[0];
  EXPECT_EQ(c.Text(0), loc);
  EXPECT_EQ(c.Text(1), "posted");
  EXPECT_EQ(c.Text(2), "weekly");
  // A count is created and posted in one request, by the same user.
  EXPECT_TRUE(c.Bool(3) && c.Bool(4));
  // Keyed by ingredient because the query does not ask for an order.
  std::map<std::string, std::string> items;
  for (db::Row i :
       f_.Rows("SELECT ingredient_id::text, expected_qty::text || '/' || counted_qty::text || '/' || "
               "variance::text || '/' || COALESCE(reason, '-') FROM stock_count_items WHERE count_id = $1",
               count)) {
    items[i.Text(0)] = i.Text(1);
  }
  EXPECT_EQ(items[down], "10.0000/7.0000/-3.0000/spilt");
  EXPECT_EQ(items[up], "10.0000/12.0000/2.0000/-");
  EXPECT_EQ(items[same], "10.0000/10.0000/0.0000/-");
  // No balance row existed, so the expected quantity is 0 and all 4 are variance.
  EXPECT_EQ(items[fresh], "0.0000/4.0000/4.0000/-");

  // The shortfall left the counted location, not the batch elsewhere that expires sooner.
  EXPECT_EQ(f_.BatchQty(down_batch), "7.0000");
  EXPECT_EQ(f_.BatchQty(down_elsewhere), "10.0000");
  EXPECT_EQ(f_.OnHand(down, loc), "7.0000");
  EXPECT_EQ(f_.OnHand(up, loc), "12.0000");
  EXPECT_EQ(f_.OnHand(fresh, loc), "4.0000");
  // A variance of zero is recorded on the count item but moves no stock.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_movements WHERE ingredient_id = $1", same), 0);
  // The surplus of 12 - 10 = 2 becomes a batch of its own, valued at the average of 3.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_movements m JOIN inventory_batches b ON b.id = m.batch_id "
                   "WHERE m.ingredient_id = $1 AND m.kind = 'count_adjustment' AND m.quantity = 2 "
                   "AND m.unit_cost = 3 AND m.reference_type = 'stock_count' AND m.reason = 'count variance' "
                   "AND b.source_type = 'count_adjustment' AND b.location_id = $2",
                   up, loc),
            1);

  // The same ingredient twice refuses the whole count.
  int64_t counts = f_.Int("SELECT count(*) FROM stock_counts");
  // The first line alone would take the stock from 12 down to 1 before the second collides with
  // it, so the 12 checked afterwards shows that the booking was rolled back together with the
  // count.
  r = Post("/count", {{"location_id", loc},
                      {"lines", Json::array({Json{{"ingredient_id", up}, {"counted_qty", 1}},
                                             Json{{"ingredient_id", up}, {"counted_qty", 2}}})}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Message(r), "Duplicate value violates a unique constraint");
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_counts"), counts);
  EXPECT_EQ(f_.OnHand(up, loc), "12.0000");

  // A count without lines is still recorded.
  EXPECT_EQ(Post("/count", {{"location_id", other}, {"lines", Json::array()}}).status, 204);
  // Compared with the figure taken before the refused count, so exactly one row was added by the
  // two requests.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_counts"), counts + 1);
}

}  // namespace
}  // namespace mirevo::inventory
