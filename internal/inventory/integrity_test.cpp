// Stock that bad input, concurrency or a retry must not corrupt: each case checks its answer and that the
// books still agree with themselves after it.
#include <gtest/gtest.h>

#include <future>

#include "internal/base/json.h"
#include "internal/inventory/fixture_test.h"
#include "internal/testutil/harness.h"

namespace mirevo::inventory {
namespace {

using testing::Fixture;

// The harness, its database and the admin client are shared by the whole suite, while the Fixture
// is new for each test. Rows of earlier tests therefore stay, and each test works on locations and
// ingredients it has just created. Requests go through the HTTP interface, and the fixture then
// reads the tables directly to see what was really booked.
class IntegrityTest : public ::testing::Test {
 protected:
  // Runs before the first test object is built, which the initializer of f_ needs because it
  // dereferences h_. The client is made from the harness, so teardown deletes it first.
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("inventory_integrity");
    admin_ = new testutil::Client(h_->Admin());
  }
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }
  // Settings live in the shared database, so they are put back before each test. With negative
  // stock forbidden, taking more than there is must be refused instead of pushing a balance below
  // zero.
  void SetUp() override { f_.Settings(false, ""); }

  // An empty key sends no Idempotency-Key header at all, so the request acts anew each time.
  testutil::HTTPResponse Post(const std::string& path, const Json& body, const std::string& key = "") {
    std::vector<std::pair<std::string, std::string>> extra;
    if (!key.empty()) extra.emplace_back("Idempotency-Key", key);
    return admin_->Call("POST", "/api/v1/inventory" + path, body.dump(), testutil::CSRFHeader::kSend, extra);
  }
  static std::string Message(const testutil::HTTPResponse& r) {
    // With exceptions switched off, a body that is not JSON parses to a discarded value, which is
    // no object. An empty 204 body thus yields "" and shows up as a plain mismatch instead of
    // ending the test with a parse error.
    Json j = Json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("error") ? j["error"]["message"].get<std::string>() : "";
  }
  std::string AvgCost(const std::string& ing) {
    return f_.Text("SELECT avg_cost::text FROM ingredients WHERE id = $1", ing);
  }
  // Rows where a balance and the batches at its location disagree; "" when the books agree. Every case
  // here keeps out of negative stock, so the two must match exactly.
  std::string Disagreements() {
    // COALESCE makes a location without batches count as 0, so a balance of 0 agrees with it and
    // any other does not. Balances with goods in transit are left out. The query spans the whole
    // database, so it also covers what earlier tests of the suite left behind.
    db::Result r = f_.Rows(R"sql(
      SELECT bal.ingredient_id::text || '@' || bal.location_id::text || ': ' || bal.on_hand::text || ' vs ' ||
             COALESCE((SELECT sum(x.quantity) FROM inventory_batches x
                        WHERE x.ingredient_id = bal.ingredient_id AND x.location_id = bal.location_id), 0)::text
        FROM inventory_balances bal
       WHERE bal.on_hand <> COALESCE((SELECT sum(x.quantity) FROM inventory_batches x
                                       WHERE x.ingredient_id = bal.ingredient_id
                                         AND x.location_id = bal.location_id), 0)
         AND bal.in_transit = 0)sql");
    std::string out;
    for (db::Row row : r) out += row.Text(0) + "\n";
    return out;
  }

  static testutil::Harness* h_;
  static testutil::Client* admin_;
  Fixture f_{h_->DB()};
};
testutil::Harness* IntegrityTest::h_ = nullptr;
testutil::Client* IntegrityTest::admin_ = nullptr;

TEST_F(IntegrityTest, BadQuantitiesAndDatesAreRefusedBeforeAnythingIsBooked) {
  // The batch cost equals the average cost of 3, so the stock starts consistent and a refused
  // receipt that still moved the average would show.
  std::string loc = f_.Location(), other = f_.Location(), ing = f_.Ingredient("0", "3");
  f_.Batch(ing, loc, "10", "3");
  // Takes the line by value and fills in the ingredient, so that a case states only the members it
  // is about.
  auto receive = [&](Json line) {
    line["ingredient_id"] = ing;
    return Json{{"location_id", loc}, {"lines", Json::array({line})}};
  };
  struct Case {
    std::string name;
    std::string path;
    Json body;
    long status;
    std::string message;
  };
  // The messages tell which check refused. The quantity of a receipt or of waste is declared with
  // base::kNoVanish and is refused as a field value, whereas delta is not and meets the non-zero
  // rule instead: 0.00004 becomes 0.0000. A NUMERIC(14,4) column has ten digits before the point,
  // so 9999999999.9999 is the largest value and 1e10 is already too big.
  const std::vector<Case> cases = {
      // A quantity that rounds to nothing at four decimals books nothing and moves no average; it is above
      // zero as sent, so it is the column's refusal.
      {"receipt rounding to zero", "/receive", receive({{"quantity", 0.00004}, {"unit_cost", 999999}}), 422,
       "Value is not allowed for this field"},
      {"adjustment rounding to zero",
       "/adjust",
       {{"ingredient_id", ing}, {"location_id", loc}, {"delta", 0.00004}},
       422,
       "delta must be non-zero"},
      {"waste rounding to zero",
       "/waste",
       {{"ingredient_id", ing}, {"location_id", loc}, {"quantity", 0.00004}, {"reason", "spoilage"}},
       422,
       "Value is not allowed for this field"},
      {"receipt at a negative cost", "/receive", receive({{"quantity", 1}, {"unit_cost", -2}}), 422,
       "unit_cost must not be negative"},
      // Magnitudes the stock columns cannot hold.
      {"adjustment of -1e308",
       "/adjust",
       {{"ingredient_id", ing}, {"location_id", loc}, {"delta", -1e308}},
       422,
       "Invalid numeric value"},
      {"adjustment of -1e12",
       "/adjust",
       {{"ingredient_id", ing}, {"location_id", loc}, {"delta", -1e12}},
       422,
       "Invalid numeric value"},
      {"waste of 1e10",
       "/waste",
       {{"ingredient_id", ing}, {"location_id", loc}, {"quantity", 1e10}, {"reason", "spoilage"}},
       422,
       "Invalid numeric value"},
      {"count of 1e10",
       "/count",
       {{"location_id", loc}, {"lines", Json::array({Json{{"ingredient_id", ing}, {"counted_qty", 1e10}}})}},
       422,
       "Invalid numeric value"},
      {"receipt of 1e11", "/receive", receive({{"quantity", 1e11}, {"unit_cost", 1}}), 422,
       "Invalid numeric value"},
      {"transfer of -1e308",
       "/transfers",
       {{"from_location", loc},
        {"to_location", other},
        {"items", Json::array({Json{{"ingredient_id", ing}, {"quantity", -1e308}}})}},
       422,
       "Invalid numeric value"},
      // A count line must say what was counted, and a count is never below zero.
      {"count line without counted_qty",
       "/count",
       {{"location_id", loc}, {"lines", Json::array({Json{{"ingredient_id", ing}}})}},
       422,
       "counted_qty is required"},
      {"count line with null counted_qty",
       "/count",
       {{"location_id", loc},
        {"lines", Json::array({Json{{"ingredient_id", ing}, {"counted_qty", nullptr}}})}},
       422,
       "counted_qty is required"},
      {"negative count",
       "/count",
       {{"location_id", loc}, {"lines", Json::array({Json{{"ingredient_id", ing}, {"counted_qty", -1}}})}},
       422,
       "counted_qty must not be negative"},
      // Calendar dates only: the database's special words are not dates of the receipt.
      {"expiry infinity", "/receive",
       receive({{"quantity", 1}, {"unit_cost", 1}, {"expires_at", "infinity"}}), 422,
       "expires_at must be a date (YYYY-MM-DD)"},
      {"expiry epoch", "/receive", receive({{"quantity", 1}, {"unit_cost", 1}, {"expires_at", "epoch"}}), 422,
       "expires_at must be a date (YYYY-MM-DD)"},
      {"expiry tomorrow", "/receive",
       receive({{"quantity", 1}, {"unit_cost", 1}, {"expires_at", "tomorrow"}}), 422,
       "expires_at must be a date (YYYY-MM-DD)"},
      {"expiry 30 February", "/receive",
       receive({{"quantity", 1}, {"unit_cost", 1}, {"expires_at", "2031-02-30"}}), 422,
       "expires_at must be a date (YYYY-MM-DD)"},
      {"expiry with a time", "/receive",
       receive({{"quantity", 1}, {"unit_cost", 1}, {"expires_at", "2031-02-01 10:00"}}), 422,
       "expires_at must be a date (YYYY-MM-DD)"},
      {"expected date infinity",
       "/transfers",
       {{"from_location", loc},
        {"to_location", other},
        {"expected_date", "-infinity"},
        {"items", Json::array({Json{{"ingredient_id", ing}, {"quantity", 1}}})}},
       422,
       "expected_date must be a date (YYYY-MM-DD)"},
  };
  // Taken before the loop and compared after it, so a single row booked by any of the refused
  // requests is noticed.
  int64_t movements = f_.Int("SELECT count(*) FROM stock_movements");
  int64_t transfers = f_.Int("SELECT count(*) FROM stock_transfers");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks in this loop are EXPECTs, so one failing case does not hide those after it; the
    // trace names the case.
    testutil::HTTPResponse r = Post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(Message(r), c.message);
    EXPECT_LT(r.body.size(), 200u);  // no 300-digit figures
  }
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_movements"), movements);
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_transfers"), transfers);
  EXPECT_EQ(f_.OnHand(ing, loc), "10.0000");
  EXPECT_EQ(AvgCost(ing), "3.000000");
  EXPECT_EQ(Disagreements(), "");

  // The smallest quantity that survives rounding is booked, and the average weighs exactly that.
  testutil::HTTPResponse r = Post("/receive", receive({{"quantity", 0.00005}, {"unit_cost", 100003}}));
  ASSERT_EQ(r.status, 204) << r.body;
  // 0.00005 rounds up to 0.0001, the smallest step of the column, while 0.00004 above rounded down
  // to nothing. An average weighed with the unrounded 0.00005 would come out near 3.5 instead of
  // the value below.
  EXPECT_EQ(f_.OnHand(ing, loc), "10.0001");
  EXPECT_EQ(AvgCost(ing), "3.999990");  // (10 × 3 + 0.0001 × 100003) / 10.0001
  // Real dates of every shape still pass, leap days included.
  r = Post("/receive", receive({{"quantity", 1}, {"unit_cost", 3}, {"expires_at", "2032-02-29"}}));
  EXPECT_EQ(r.status, 204) << r.body;
  EXPECT_EQ(Disagreements(), "");
}

TEST_F(IntegrityTest, MixedMultiLineOperationsDoNotDeadlock) {
  std::string a = f_.Location(), b = f_.Location();
  std::vector<std::string> ings;
  for (int i = 0; i < 4; ++i) {
    ings.push_back(f_.Ingredient("0", "1"));
    // 100000 at each location is far more than the sends can take, so a 409 in this test cannot
    // come from short stock.
    f_.Batch(ings.back(), a, "100000", "1");
    f_.Batch(ings.back(), b, "100000", "1");
  }
  // Lines in opposite orders, so that operations that locked row by row would wait on each other.
  auto order = [&](int i) {
    // Even runs keep the order of ings and odd runs reverse it. As the kind of operation goes by i
    // % 3, each kind occurs in both orders: receipts 0 and 3, for example, list the same
    // ingredients from opposite ends.
    std::vector<std::string> o = ings;
    if (i % 2) std::reverse(o.begin(), o.end());
    return o;
  };
  auto receipt = [&](int i) {
    Json lines = Json::array();
    for (auto& ing : order(i))
      lines.push_back(Json{{"ingredient_id", ing}, {"quantity", 1}, {"unit_cost", 2}});
    return Post("/receive", {{"location_id", i % 3 ? a : b}, {"lines", lines}});
  };
  auto count = [&](int i) {
    Json lines = Json::array();
    // The counted figures run from 99991 (i = 1) to 100039 (i = 49), so counts correct the stock
    // at this location both downwards and upwards while transfers to it are being sent.
    for (auto& ing : order(i)) lines.push_back(Json{{"ingredient_id", ing}, {"counted_qty", 99990 + i}});
    return Post("/count", {{"location_id", a}, {"lines", lines}});
  };
  auto send = [&](int i) {
    Json items = Json::array();
    for (auto& ing : order(i)) items.push_back(Json{{"ingredient_id", ing}, {"quantity", 1}});
    testutil::HTTPResponse made =
        Post("/transfers", {{"from_location", b}, {"to_location", a}, {"items", items}});
    // A failed creation is handed back as it is, so the loop over the results reports its status
    // and body instead of a failure to parse an id.
    if (made.status != 201) return made;
    std::string id = Json::parse(made.body)["data"]["id"].get<std::string>();
    return admin_->Post("/api/v1/inventory/transfers/" + id + "/send");
  };
  std::vector<std::future<testutil::HTTPResponse>> runs;
  for (int i = 0; i < 50; ++i) {
    // std::launch::async forces a thread for each run; the default policy may put the work off
    // until get() and so run it one by one. i is captured by value because the loop moves on while
    // the threads start. The lambdas captured by reference are declared before runs, whose futures
    // wait for their threads when destroyed.
    runs.push_back(std::async(std::launch::async, [&, i] {
      switch (i % 3) {
        case 0:
          return receipt(i);
        case 1:
          return count(i);
        default:
          return send(i);
      }
    }));
  }
  int conflicts = 0, others = 0;
  for (auto& f : runs) {
    // 204 answers a receipt or a count and 200 a sent transfer. 409 is counted apart, so a failure
    // shows whether operations got in each other's way or broke in some other manner.
    testutil::HTTPResponse r = f.get();
    if (r.status == 409) ++conflicts;
    if (r.status != 204 && r.status != 200 && r.status != 409) {
      ++others;
      ADD_FAILURE() << r.status << " " << r.body;
    }
  }
  EXPECT_EQ(conflicts, 0);
  EXPECT_EQ(others, 0);
  // The final figures depend on the order in which counts and sends happened to run, so only
  // agreement is checked. Disagreements() would skip balances with goods in transit, and the
  // transfers sent here are never received, so this query leaves that condition out.
  EXPECT_EQ(f_.Rows(R"sql(
      SELECT 1 FROM inventory_balances bal
       WHERE bal.on_hand <> COALESCE((SELECT sum(x.quantity) FROM inventory_batches x
                                       WHERE x.ingredient_id = bal.ingredient_id
                                         AND x.location_id = bal.location_id), 0))sql")
                .Rows(),
            0);
}

TEST_F(IntegrityTest, RetriedStockWritesBookOnce) {
  std::string loc = f_.Location(), other = f_.Location(), ing = f_.Ingredient("0", "2");
  f_.Batch(ing, loc, "100", "2");
  // A completed key replays its stored result, so keys must be new on each run of the test. The
  // round differs when the test is repeated within one process, and the start of the location id
  // is added to it.
  static int round = 0;
  std::string tag = "retry-" + std::to_string(++round) + "-" + loc.substr(0, 8);
  struct Case {
    std::string name;
    std::string path;
    Json body;
    std::string on_hand_after_one;  // at loc
  };
  // The cases run in this order on the same stock, each starting from what the last one left: 100
  // + 5 = 105, 105 - 2 = 103, 103 - 3 = 100, and then the count sets 90. Moving or adding a case
  // changes the figures after it.
  const std::vector<Case> cases = {
      {"receipt",
       "/receive",
       {{"location_id", loc},
        {"lines", Json::array({Json{{"ingredient_id", ing}, {"quantity", 5}, {"unit_cost", 2}}})}},
       "105.0000"},
      {"waste",
       "/waste",
       {{"ingredient_id", ing}, {"location_id", loc}, {"quantity", 2}, {"reason", "spoilage"}},
       "103.0000"},
      {"adjustment", "/adjust", {{"ingredient_id", ing}, {"location_id", loc}, {"delta", -3}}, "100.0000"},
      {"count",
       "/count",
       {{"location_id", loc}, {"lines", Json::array({Json{{"ingredient_id", ing}, {"counted_qty", 90}}})}},
       "90.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string key = tag + "-" + c.name;
    testutil::HTTPResponse first = Post(c.path, c.body, key);
    // An ASSERT, because comparing a repeat with a first attempt that failed would prove nothing.
    ASSERT_EQ(first.status, 204) << first.body;
    EXPECT_EQ(f_.OnHand(ing, loc), c.on_hand_after_one);
    testutil::HTTPResponse again = Post(c.path, c.body, key);
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(f_.OnHand(ing, loc), c.on_hand_after_one);  // nothing booked again
  }
  // A transfer's creation: the repeat answers with the transfer the first one made.
  Json transfer = {{"from_location", loc},
                   {"to_location", other},
                   {"items", Json::array({Json{{"ingredient_id", ing}, {"quantity", 1}}})}};
  int64_t transfers = f_.Int("SELECT count(*) FROM stock_transfers");
  testutil::HTTPResponse first = Post("/transfers", transfer, tag + "-transfer");
  ASSERT_EQ(first.status, 201) << first.body;
  testutil::HTTPResponse again = Post("/transfers", transfer, tag + "-transfer");
  EXPECT_EQ(again.status, 201);
  // Equal bodies mean that the same transfer id came back; the row count then shows that no second
  // transfer was made behind that answer.
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_transfers"), transfers + 1);

  // Without a key every request acts anew, as before.
  Json adjust = {{"ingredient_id", ing}, {"location_id", loc}, {"delta", 1}};
  EXPECT_EQ(Post("/adjust", adjust).status, 204);
  EXPECT_EQ(Post("/adjust", adjust).status, 204);
  // 90 after the count, plus 1 twice. Creating the transfer took nothing from the balance, as it
  // has not been sent.
  EXPECT_EQ(f_.OnHand(ing, loc), "92.0000");
  // A refused first attempt records nothing: the same key then acts.
  std::string key = tag + "-refused";
  // Only 92 are on hand and negative stock is off, so taking 1000 is a conflict.
  EXPECT_EQ(Post("/adjust", {{"ingredient_id", ing}, {"location_id", loc}, {"delta", -1000}}, key).status,
            409);
  // Sends a different body under the key just refused. It is booked, 92 + 1 = 93, so the refusal
  // was not stored as the result of that key.
  EXPECT_EQ(Post("/adjust", adjust, key).status, 204);
  EXPECT_EQ(f_.OnHand(ing, loc), "93.0000");
  EXPECT_EQ(Disagreements(), "");
}

// The same waste sent twenty times at once under one key: one is booked, and every other answers as its
// repeat, also those that met the key while the first was still being booked.
TEST_F(IntegrityTest, TwentyWastesAtOnceUnderOneKeyBookOne) {
  std::string loc = f_.Location(), ing = f_.Ingredient("0", "2");
  f_.Batch(ing, loc, "100", "2");
  Json body = {{"ingredient_id", ing}, {"location_id", loc}, {"quantity", 2}, {"reason", "spoilage"}};
  std::vector<std::future<testutil::HTTPResponse>> calls;
  for (int i = 0; i < 20; ++i) {
    // The location id makes the key new for this test and the same for all twenty threads. Sharing
    // body by reference works because the threads only read it and the futures, declared after it,
    // are waited for first.
    calls.push_back(std::async(std::launch::async, [&] { return Post("/waste", body, "bin-" + loc); }));
  }
  for (auto& call : calls) {
    testutil::HTTPResponse r = call.get();
    EXPECT_EQ(r.status, 204) << r.body;
  }
  // Counted for this ingredient alone, as other tests of the suite log waste too.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM waste_logs WHERE ingredient_id = $1", ing), 1);
  // 100 - 2 = 98 for one booking; twenty would have left 60.
  EXPECT_EQ(f_.OnHand(ing, loc), "98.0000");
  EXPECT_EQ(Disagreements(), "");
}

}  // namespace
}  // namespace mirevo::inventory
