// The ledger against a real database: first-expiry-first-out issue, negative stock, the average cost,
// the consumption of order items and their reversal, and issues and receipts that race each other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "internal/apierr/apierr.h"
#include "internal/auth/password.h"
#include "internal/db/db.h"
#include "internal/db/seed.h"
#include "internal/inventory/fixture_test.h"
#include "internal/inventory/inventory.h"
#include "internal/testutil/locks.h"
#include "internal/testutil/testutil.h"

namespace mirevo::inventory {
namespace {

using namespace std::chrono_literals;
using testing::Fixture;

// The tests act as this user, so the created_by and actor_id checks compare with it.
const std::string kAdmin(db::kSeedAdminUserID);
base::Actor Admin() {
  return base::Actor{kAdmin, "", ""};
}

// One database serves the whole suite, and rows stay behind from test to test. Tests therefore
// create their own locations and ingredients and filter by them. The fixture reads through its own
// connection, apart from the one the ledger writes on, so it sees what was committed.
class LedgerTest : public ::testing::Test {
 protected:
  // The order matters: the database must exist before the pool connects, and the schema must be in
  // place before the seed data. The plain connection for the fixture comes last.
  static void SetUpTestSuite() {
    tmp_ = new testutil::TempDatabase("inventory_ledger");
    db_ = db::DB::Connect(base::Context(), tmp_->URL()).release();
    db_->Migrate(base::Context());
    db_->Bootstrap(base::Context(), "seed-password", auth::HashPassword);
    conn_ = tmp_->Connect().release();
  }
  // Both connections are closed before the temporary database object goes, so that nothing still
  // holds the database open.
  static void TearDownTestSuite() {
    delete conn_;
    db_->Close();
    delete db_;
    delete tmp_;
  }
  // The settings are shared by the suite and several tests change them, so each test starts with
  // negative stock refused and no default location.
  void SetUp() override { f_.Settings(false, ""); }

  // Runs one issue in a transaction of its own, so a failed issue leaves nothing behind. The
  // amount goes through text into a Quantity, just as a decimal input would.
  void Issue(const std::string& ingredient, double quantity, const std::string& reference = "",
             const std::string& only_location = "") {
    db_->Tx(ctx_, [&](db::Tx& tx) {
      issueIngredient(tx, Admin(),
                      {ingredient, reference, Quantity::Read(base::FormatFloat(quantity)), only_location});
    });
  }
  // The API error an operation failed with; fails the test when it did not fail that way.
  template <class F>
  apierr::APIError Failure(F&& fn) {
    try {
      fn();
    } catch (const apierr::APIError& e) {
      return e;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected error: " << e.what();
      return apierr::ErrInternal(e.what());
    }
    ADD_FAILURE() << "no error";
    return apierr::ErrInternal("no error");
  }
  // "batch:quantity:unit_cost:reason" of every movement of the ingredient, oldest first.
  std::vector<std::string> Journal(const std::string& ingredient) {
    // Entries begin with the movement's kind, ahead of the batch, and a NULL shows as a dash: an
    // override reads "issue:-:-1.0000:-:negative_override".
    std::vector<std::string> out;
    for (db::Row r : f_.Rows("SELECT kind, COALESCE(batch_id::text, '-'), quantity::text, "
                             "COALESCE(unit_cost::text, '-'), COALESCE(reason, '-') FROM stock_movements "
                             "WHERE ingredient_id = $1 ORDER BY id",
                             ingredient)) {
      out.push_back(r.Text(0) + ":" + r.Text(1) + ":" + r.Text(2) + ":" + r.Text(3) + ":" + r.Text(4));
    }
    return out;
  }

  static testutil::TempDatabase* tmp_;
  static db::DB* db_;
  static db::Conn* conn_;
  base::Context ctx_;
  // Safe to bind here because the test object is built after SetUpTestSuite has set conn_.
  Fixture f_{*conn_};
};
testutil::TempDatabase* LedgerTest::tmp_ = nullptr;
db::DB* LedgerTest::db_ = nullptr;
db::Conn* LedgerTest::conn_ = nullptr;

// The last two numbers of a batch are its expiry in days from today and its age in days. The
// batches are created out of order on purpose, so that insertion order cannot pass for the right
// one.
TEST_F(LedgerTest, IssueTakesUsableBatchesFirstExpiryFirst) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  std::string undated = f_.Batch(ing, loc, "1", "1.5", std::nullopt, 30);
  std::string tomorrow_late = f_.Batch(ing, loc, "1", "2", 1, 1);
  std::string tomorrow_early = f_.Batch(ing, loc, "1", "3", 1, 2);
  std::string today = f_.Batch(ing, loc, "1", "4", 0, 0);
  std::string expired = f_.Batch(ing, loc, "5", "5", -1, 10);
  std::string blocked = f_.Batch(ing, loc, "5", "6", 0, 10, true);

  Issue(ing, 3.5, "", "");
  // Today's batch goes first, then the two for tomorrow with the longer-held one ahead, and the
  // undated one last although it is the oldest. The costs differ, which shows that each row
  // carries the cost of its own batch.
  EXPECT_EQ(Journal(ing), (std::vector<std::string>{
                              "issue:" + today + ":-1.0000:4.000000:consumption",
                              "issue:" + tomorrow_early + ":-1.0000:3.000000:consumption",
                              "issue:" + tomorrow_late + ":-1.0000:2.000000:consumption",
                              "issue:" + undated + ":-0.5000:1.500000:consumption",
                          }));
  EXPECT_EQ(f_.BatchQty(undated), "0.5000");
  EXPECT_EQ(f_.BatchQty(today), "0.0000");
  EXPECT_EQ(f_.BatchQty(expired), "5.0000");
  EXPECT_EQ(f_.BatchQty(blocked), "5.0000");
  // All six batches add up to 14, and 14 - 3.5 = 10.5: the balance still counts the expired and
  // the blocked stock.
  EXPECT_EQ(f_.OnHand(ing, loc), "10.5000");
  // The issue was made with an empty reference, which must be stored as NULL and not as an empty
  // id.
  EXPECT_EQ(
      f_.Int("SELECT count(*) FROM stock_movements WHERE ingredient_id = $1 AND reference_id IS NOT NULL",
             ing),
      0);

  // The expired and the blocked batch stay out even when the stock falls short because of them.
  apierr::APIError e = Failure([&] { Issue(ing, 1); });
  EXPECT_EQ(e.Status(), 409);
  EXPECT_EQ(e.Code(), "conflict");
  EXPECT_EQ(e.Message(), "Insufficient stock to consume ingredient (short by 0.50)");
  // The failed issue had already taken this half unit before it ran short. Finding it here again,
  // with no fifth journal row, shows that the rollback undid the partial take.
  EXPECT_EQ(f_.BatchQty(undated), "0.5000");
  EXPECT_EQ(Journal(ing).size(), 4u);

  // Nothing at all happens for a quantity of zero or below.
  Issue(ing, 0);
  Issue(ing, -2);
  EXPECT_EQ(Journal(ing).size(), 4u);
}

// Three batches sit at the default location and two elsewhere, one of those with the earliest
// expiry of all. Sorting by expiry alone would put that one first.
TEST_F(LedgerTest, EqualDatesGoByLowerIdAndTheDefaultLocationComesFirst) {
  std::string near = f_.Location(), main = f_.Location(), ing = f_.Ingredient();
  // Same expiry and receipt time: the lower id goes first.
  std::string t = f_.Text("SELECT now()::text");
  std::string a = f_.Batch(ing, main, "1", "1", 5, 0), b = f_.Batch(ing, main, "1", "1", 5, 0);
  // The two inserts got different receipt times, so both are set to one value; otherwise the time
  // would decide and the id would not be tested.
  f_.Rows("UPDATE inventory_batches SET received_at = $2::timestamptz WHERE id = ANY($1::uuid[])",
          "{" + a + "," + b + "}", t);
  // Comparing the ids as text gives the same order as comparing them as uuids, because the printed
  // form is lower-case hex of fixed length.
  std::string first = std::min(a, b), second = std::max(a, b);
  std::string main_undated = f_.Batch(ing, main, "1", "1", std::nullopt, 9);
  std::string near_soon = f_.Batch(ing, near, "1", "1", 1, 1);
  std::string near_undated = f_.Batch(ing, near, "1", "1", std::nullopt, 1);

  f_.Settings(false, main);
  // 4.5 of the 5 units: three from the default location, then 1 and 0.5 from the other, so the
  // last batch is split.
  Issue(ing, 4.5);
  std::vector<std::string> batches;
  for (db::Row r :
       f_.Rows("SELECT batch_id::text, location_id::text FROM stock_movements WHERE ingredient_id = $1 "
               "ORDER BY id",
               ing)) {
    batches.push_back(r.Text(0));
  }
  // The default location's batches all go first, even those that expire later; FEFO within each part.
  EXPECT_EQ(batches, (std::vector<std::string>{first, second, main_undated, near_soon, near_undated}));
  EXPECT_EQ(f_.OnHand(ing, main), "0.0000");
  EXPECT_EQ(f_.OnHand(ing, near), "0.5000");
  EXPECT_EQ(f_.BatchQty(near_undated), "0.5000");
}

// Runs the same shortage through three settings: refused, booked where the ingredient is held, and
// booked at a default location.
TEST_F(LedgerTest, ShortStockFailsWholeOrBooksTheRestWhenNegativeStockIsAllowed) {
  std::string loc = f_.Location(), other = f_.Location(), ing = f_.Ingredient();
  std::string batch = f_.Batch(ing, loc, "4", "2.5");

  // 4 are there and 5 are wanted. The batch is emptied before the shortage shows, so the checks
  // below also prove that it was refilled by the rollback.
  apierr::APIError e = Failure([&] { Issue(ing, 5); });
  EXPECT_EQ(e.Status(), 409);
  EXPECT_EQ(e.Message(), "Insufficient stock to consume ingredient (short by 1.00)");
  EXPECT_EQ(f_.BatchQty(batch), "4.0000");
  EXPECT_TRUE(Journal(ing).empty());

  // A shortfall within the rounding allowance is dropped.
  Issue(ing, 4.00005);
  // In four decimals the amount is at most 4.0001, so no more than one ten-thousandth is left
  // over, and no override row appears although the batch held just 4.
  EXPECT_EQ(Journal(ing), (std::vector<std::string>{"issue:" + batch + ":-4.0000:2.500000:consumption"}));
  // Puts stock, balance and journal back by hand, so that the next step again starts from 4 units
  // and an empty journal.
  f_.Rows("UPDATE inventory_batches SET quantity = 4 WHERE id = $1", batch);
  f_.Rows("UPDATE inventory_balances SET on_hand = 4 WHERE ingredient_id = $1", ing);
  f_.Rows("DELETE FROM stock_movements WHERE ingredient_id = $1", ing);

  // Allowed: the uncovered part is booked without a batch where the ingredient is held.
  f_.Settings(true, "");
  Issue(ing, 5);
  EXPECT_EQ(Journal(ing), (std::vector<std::string>{"issue:" + batch + ":-4.0000:2.500000:consumption",
                                                    "issue:-:-1.0000:-:negative_override"}));
  // 4 - 5 = -1. No default location is set, so the place comes from the ingredient's existing
  // balance row.
  EXPECT_EQ(f_.OnHand(ing, loc), "-1.0000");
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_movements WHERE ingredient_id = $1 AND reference_id IS NULL "
                   "AND location_id = $2",
                   ing, loc),
            2);

  // At the default location when one is set, creating its balance row when it has none.
  f_.Settings(true, other);
  Issue(ing, 2);
  // The batch is already empty, so all of the 2 units are booked here; the debt at the first
  // location must not move.
  EXPECT_EQ(f_.OnHand(ing, other), "-2.0000");
  EXPECT_EQ(f_.OnHand(ing, loc), "-1.0000");

  // A default location that is no id at all is refused by the database.
  f_.Settings(true, "not-a-location");
  // Failure() does not fit here: the error comes from the database and becomes an API error when
  // PgErrorToAPI maps it, so the raw exception is caught and mapped.
  try {
    Issue(ing, 1);
    ADD_FAILURE() << "a malformed default location was accepted";
  } catch (...) {
    auto mapped = apierr::PgErrorToAPI(std::current_exception());
    // An assertion that stops the test, because the next line reads through the optional.
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(mapped->Message(), "Invalid value format");
  }
}

// Follows one ingredient through an override, a receipt and a full issue. The balance runs 4, -1,
// 9, -1, while the batches hold 4, 0, 10, 0: the gap of one stays constant.
TEST_F(LedgerTest, BatchesBalancesAndJournalStayTogetherAfterAnOverride) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  f_.Batch(ing, loc, "4", "1");
  f_.Settings(true, "");
  Issue(ing, 5);  // the balance goes to -1 with no batch behind it
  EXPECT_EQ(f_.OnHand(ing, loc), "-1.0000");

  db_->Tx(ctx_, [&](db::Tx& tx) {
    ReceiveStock(tx, base::Actor{kAdmin, "", ""}, loc, {{ing, 10, 1, "", std::nullopt}});
  });
  // -1 + 10 = 9, although the new batch holds the full 10: a receipt does not pay the earlier debt
  // out of its batch.
  EXPECT_EQ(f_.OnHand(ing, loc), "9.0000");

  // Taking the whole new batch lowers the balance with it, below what it showed.
  f_.Settings(false, "");
  // Passes with negative stock switched off, because an issue is measured against the batches and
  // not against the balance of 9.
  Issue(ing, 10);
  EXPECT_EQ(f_.OnHand(ing, loc), "-1.0000");
  EXPECT_EQ(f_.Text("SELECT sum(quantity)::text FROM inventory_batches WHERE ingredient_id = $1", ing),
            "0.0000");
  // The journal accounts for every change: the fixture's 4 units (set up without a movement) plus its
  // rows give the balance.
  EXPECT_EQ(f_.Text("SELECT sum(quantity)::text FROM stock_movements WHERE ingredient_id = $1", ing),
            "-5.0000");
}

// Goes through the weighted average step by step: from nothing, over existing stock, twice within
// a receipt, and from a balance below zero.
TEST_F(LedgerTest, ReceiptAveragesOverTheStockBeforeEachLine) {
  std::string loc = f_.Location();
  auto receive = [&](std::vector<ReceiveLine> lines) {
    db_->Tx(ctx_, [&](db::Tx& tx) {
      // The address is filled in because the audit row at the end is checked for it.
      ReceiveStock(tx, base::Actor{kAdmin, "10.1.2.3:4567", ""}, loc, lines);
    });
  };
  auto avg = [&](const std::string& ing) {
    return f_.Text("SELECT avg_cost::text FROM ingredients WHERE id = $1", ing);
  };

  std::string ing = f_.Ingredient();
  receive({{ing, 10, 4, "", std::nullopt}});
  EXPECT_EQ(avg(ing), "4.000000");
  receive({{ing, 10, 6, "B-7", std::string("2030-01-31")}});
  // (10 x 4 + 10 x 6) / 20 = 5.
  EXPECT_EQ(avg(ing), "5.000000");
  // Index 1 is the second receipt: each receipt ran in its own transaction, so the times of
  // receipt put them in order.
  db::Row b = f_.Rows(
      "SELECT batch_no, expires_at::text, quantity::text, unit_cost::text, source_type FROM "
      "inventory_batches WHERE ingredient_id = $1 ORDER BY received_at, batch_no NULLS FIRST",
      ing)[1];
  EXPECT_EQ(b.Text(0), "B-7");
  EXPECT_EQ(b.Text(1), "2030-01-31");
  EXPECT_EQ(b.Text(4), "purchase_receipt");
  EXPECT_EQ(f_.Int("SELECT count(*) FROM inventory_batches WHERE ingredient_id = $1 AND batch_no IS NULL "
                   "AND expires_at IS NULL",
                   ing),
            1);
  // Cuts off the kind and the batch id, which the test does not know, and compares the rest.
  EXPECT_EQ(Journal(ing)[1].substr(Journal(ing)[1].find(":10.0000")), ":10.0000:6.000000:received stock");

  // Two lines of one ingredient in one receipt: the second sees what the first left.
  std::string two = f_.Ingredient();
  receive({{two, 10, 4, "", std::nullopt}, {two, 30, 8, "", std::nullopt}});
  // The first line makes the cost 4, the second (10 x 4 + 30 x 8) / 40 = 7. Had the second line
  // started from empty stock again, the result would be 8.
  EXPECT_EQ(avg(two), "7.000000");

  // Below zero on hand: (-5 x 3 + 4 x 10) / (10 - 5).
  std::string neg = f_.Ingredient("0", "3");
  // A balance with no batch behind it, which is what an override leaves.
  f_.Rows("INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, -5)", neg,
          loc);
  receive({{neg, 10, 4, "", std::nullopt}});
  EXPECT_EQ(avg(neg), "5.000000");
  std::string deep = f_.Ingredient("0", "3");
  f_.Rows("INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, -10)", deep,
          loc);
  receive({{deep, 5, 4, "", std::nullopt}});
  // -10 + 5 is still below zero, so the average keeps its old value and the receipt's price of 4
  // has no effect.
  EXPECT_EQ(avg(deep), "3.000000");

  // Sorted by id downwards to get the entry of the last receipt, which had one line.
  db::Row audit = f_.Rows(
      "SELECT action, entity_type, entity_id IS NULL, before IS NULL, after::text, ip, "
      "actor_id::text FROM audit_log WHERE action = 'inventory.receive' ORDER BY id DESC LIMIT 1")[0];
  EXPECT_EQ(audit.Text(1), "inventory");
  EXPECT_TRUE(audit.Bool(2));
  EXPECT_TRUE(audit.Bool(3));
  EXPECT_EQ(audit.Text(4), R"({"lines": 1})");
  EXPECT_EQ(audit.Text(5), "10.1.2.3:4567");
  EXPECT_EQ(audit.Text(6), kAdmin);
}

// The first line is good and the second bad. Since lines are checked before any booking, the good
// one must leave no trace either.
TEST_F(LedgerTest, ReceiptRefusesBadLinesWhole) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  // Other tests in the suite write audit rows too, so the count is compared with this starting
  // value and not with zero.
  int64_t audits = f_.Int("SELECT count(*) FROM audit_log");
  struct Case {
    ReceiveLine second;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{ing, 0, 1, "", std::nullopt}, "quantity must be positive"},
           {{ing, -1, 1, "", std::nullopt}, "quantity must be positive"},
       }) {
    apierr::APIError e = Failure([&] {
      db_->Tx(ctx_, [&](db::Tx& tx) {
        ReceiveStock(tx, base::Actor{kAdmin, "", ""}, loc, {{ing, 10, 4, "", std::nullopt}, c.second});
      });
    });
    EXPECT_EQ(e.Status(), 422) << c.message;
    EXPECT_EQ(e.Message(), c.message);
  }
  EXPECT_EQ(f_.Int("SELECT count(*) FROM inventory_batches WHERE ingredient_id = $1", ing), 0);
  // The fixture answers "none" where there is no balance row at all, which is stricter than a
  // balance of zero.
  EXPECT_EQ(f_.OnHand(ing, loc), "none");
  EXPECT_EQ(f_.Text("SELECT avg_cost::text FROM ingredients WHERE id = $1", ing), "0.000000");
  EXPECT_EQ(f_.Int("SELECT count(*) FROM audit_log"), audits);
}

// Forces the overlap instead of hoping for it: the first receipt keeps its transaction open until
// another session is seen waiting for a lock.
TEST_F(LedgerTest, ConcurrentReceiptsAverageOneAfterTheOther) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  std::promise<void> first_booked;
  auto first = std::async(std::launch::async, [&] {
    db_->Tx(ctx_, [&](db::Tx& tx) {
      ReceiveStock(tx, base::Actor{kAdmin, "", ""}, loc, {{ing, 10, 4, "", std::nullopt}});
      first_booked.set_value();
      // Open until the second receipt waits for it.
      EXPECT_TRUE(testutil::WaitForALockWaiter(tmp_->URL()));
    });
  });
  // The second receipt starts after the first has booked but before it commits, so it must stop at
  // the ingredient lock.
  first_booked.get_future().wait();
  db_->Tx(ctx_, [&](db::Tx& tx) {
    ReceiveStock(tx, base::Actor{kAdmin, "", ""}, loc, {{ing, 10, 6, "", std::nullopt}});
  });
  // Waits for the first transaction to finish and passes on any exception it threw.
  first.get();
  // If the second had read the stock before the first committed, it would have averaged from
  // nothing and left 6 instead of 5.
  EXPECT_EQ(f_.Text("SELECT avg_cost::text FROM ingredients WHERE id = $1", ing), "5.000000");
  EXPECT_EQ(f_.OnHand(ing, loc), "20.0000");
}

// Two parts: a forced overlap of two issues over the same five units, then eight unforced ones
// over three units.
TEST_F(LedgerTest, ParallelIssuesNeverTakeTheSameStockTwice) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  std::string batch = f_.Batch(ing, loc, "5", "1");

  // Both want the last five units; the second starts while the first holds them.
  std::promise<void> taken;
  auto first = std::async(std::launch::async, [&] {
    db_->Tx(ctx_, [&](db::Tx& tx) {
      issueIngredient(tx, Admin(), {ing, "", 5, ""});
      taken.set_value();
      // Held until the second issue waits for it.
      EXPECT_TRUE(testutil::WaitForALockWaiter(tmp_->URL()));
    });
  });
  taken.get_future().wait();
  // Blocks until the first issue commits and then finds the batch empty. The message names all 5
  // as missing, so the waiting issue worked from the new quantity and not from the one before the
  // wait.
  apierr::APIError e = Failure([&] { Issue(ing, 5); });
  first.get();
  EXPECT_EQ(e.Status(), 409);
  EXPECT_EQ(e.Message(), "Insufficient stock to consume ingredient (short by 5.00)");
  EXPECT_EQ(f_.BatchQty(batch), "0.0000");
  EXPECT_EQ(f_.OnHand(ing, loc), "0.0000");
  // The failed issue leaves no row, so the single one belongs to the winner.
  EXPECT_EQ(Journal(ing).size(), 1u);

  // Many at once, one unit each, against three units spread over two batches.
  std::string ing2 = f_.Ingredient();
  f_.Batch(ing2, loc, "2", "1", 3);
  f_.Batch(ing2, loc, "1", "1");
  // Atomic because the threads count at the same time. Anything but a 409 lands in other, so a
  // deadlock or a database error would show up there.
  std::atomic<int> ok{0}, short_stock{0}, other{0};
  std::vector<std::thread> threads;
  // Eight issues of one unit against three units: exactly three can succeed, and the other five
  // must be told that stock is short.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      try {
        Issue(ing2, 1);
        ++ok;
      } catch (const apierr::APIError& err) {
        (err.Status() == 409 ? short_stock : other)++;
      } catch (...) {
        ++other;
      }
    });
  }
  // The counters and the database are read after all threads have ended.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 3);
  EXPECT_EQ(short_stock.load(), 5);
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(f_.OnHand(ing2, loc), "0.0000");
  EXPECT_EQ(f_.Text("SELECT sum(quantity)::text FROM inventory_batches WHERE ingredient_id = $1", ing2),
            "0.0000");
  // The journal has to agree with the batches: three successful issues of one unit each.
  EXPECT_EQ(f_.Text("SELECT sum(quantity)::text FROM stock_movements WHERE ingredient_id = $1", ing2),
            "-3.0000");
}

// A suite of its own by name, so the inherited setup runs again and gives these tests a fresh
// database.
class ConsumptionTest : public LedgerTest {};

// Covers the yield, the current recipe, repeated firing and the all-or-nothing rule, all on one
// order with one product.
TEST_F(ConsumptionTest, FiringIssuesByTheCurrentRecipeOnce) {
  std::string loc = f_.Location(), flour = f_.Ingredient(), salt = f_.Ingredient();
  f_.Batch(flour, loc, "10", "2");
  f_.Batch(salt, loc, "10", "1");
  // Each entry is an ingredient, its quantity for one product and its yield in percent; salt gets
  // a yield of 0 to reach the branch without a division.
  std::string pizza = f_.Product({{flour, "0.2", "80"}, {salt, "0.2", "0"}});
  // An older, no longer current version of the recipe plays no part.
  std::string old = f_.Text(
      "INSERT INTO recipes (product_id, version, is_current) VALUES ($1, 1, FALSE) RETURNING id", pizza);
  // Asks for 5 of salt, so large that using this version by mistake would need 15 for three
  // products and fail the firing outright.
  f_.Rows(
      "INSERT INTO recipe_items (recipe_id, ingredient_id, quantity, unit, yield_pct) VALUES ($1, $2, 5, "
      "'kg', 100)",
      old, salt);
  // A product without recipe lines: firing it must succeed and book nothing.
  std::string plain = f_.Product({});
  std::string order = f_.Order();
  std::string item = f_.OrderItem(order, pizza, "3"), bare = f_.OrderItem(order, plain, "1");

  auto fire = [&](std::vector<ConsumptionLine> lines) {
    db_->Tx(ctx_, [&](db::Tx& tx) { IssueForItems(tx, Admin(), order, lines); });
  };
  fire({{item, pizza, 3}, {bare, plain, 1}});
  EXPECT_EQ(f_.OnHand(flour, loc), "9.2500");  // 0.2 x 100 / 80 x 3
  EXPECT_EQ(f_.OnHand(salt, loc), "9.4000");   // a yield of 0 counts as 100 %
  // One row each for flour and salt, carrying the item as reference and the user who fired it.
  EXPECT_EQ(
      f_.Int("SELECT count(*) FROM stock_movements WHERE reference_id = $1 AND reference_type = 'order_item' "
             "AND kind = 'issue' AND reason = 'consumption' AND created_by = $2",
             item, kAdmin),
      2);
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_movements WHERE reference_id = $1", bare), 0);

  // Firing again skips the consumed item but issues a new one in the same call.
  std::string second = f_.OrderItem(order, pizza, "1");
  fire({{item, pizza, 3}, {second, pizza, 1}});
  // 9.25 - 0.25: the new item alone was issued; issuing the first one again would have cost
  // another 0.75.
  EXPECT_EQ(f_.OnHand(flour, loc), "9.0000");
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_movements WHERE reference_id = $1", item), 2);

  // Short stock refuses the whole firing.
  std::string big = f_.OrderItem(order, pizza, "100");
  std::string third = f_.OrderItem(order, pizza, "1");
  // The item of one product comes first and could be served. The next needs 0.25 x 100 = 25 of
  // flour with less than 9 left, so the failure has to undo an item that had already been issued.
  apierr::APIError e = Failure([&] { fire({{third, pizza, 1}, {big, pizza, 100}}); });
  EXPECT_EQ(e.Status(), 409);
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_movements WHERE reference_id IN ($1, $2)", third, big), 0);
  EXPECT_EQ(f_.OnHand(flour, loc), "9.0000");
}

// The issue is spread over two batches with different costs, so the return must put each part back
// where it came from.
TEST_F(ConsumptionTest, CancellingGivesBackEachIssueRowOnce) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  std::string a = f_.Batch(ing, loc, "2", "1.25", 3), b = f_.Batch(ing, loc, "5", "2");
  std::string product = f_.Product({{ing, "1", "100"}});
  std::string order = f_.Order(), item = f_.OrderItem(order, product, "3");
  // Takes both units of the dated batch and then one of the undated batch.
  db_->Tx(ctx_, [&](db::Tx& tx) { IssueForItems(tx, Admin(), order, {{item, product, 3}}); });
  EXPECT_EQ(f_.BatchQty(a), "0.0000");
  EXPECT_EQ(f_.BatchQty(b), "4.0000");

  auto reverse = [&] {
    db_->Tx(ctx_, [&](db::Tx& tx) { ReverseIssue(tx, Admin(), item, "order_cancelled"); });
  };
  reverse();
  // Joins each return with the issue it reverses, so that the batches of both rows can be
  // compared.
  db::Result returns = f_.Rows(
      "SELECT r.batch_id::text, r.quantity::text, r.unit_cost::text, r.reason, r.reference_type, "
      "r.reference_id::text, i.batch_id::text FROM stock_movements r JOIN stock_movements i ON i.id = "
      "r.reverses_id "
      "WHERE r.kind = 'return' AND r.reference_id = $1 ORDER BY r.id",
      item);
  // Stops the test on a wrong count, because the rows are indexed below.
  ASSERT_EQ(returns.Rows(), 2);
  // Newest issue row first: B's one unit, then A's two.
  EXPECT_EQ(returns[0].Text(0), b);
  EXPECT_EQ(returns[0].Text(1), "1.0000");
  EXPECT_EQ(returns[0].Text(2), "2.000000");
  EXPECT_EQ(returns[0].Text(6), b);
  EXPECT_EQ(returns[1].Text(0), a);
  EXPECT_EQ(returns[1].Text(1), "2.0000");
  EXPECT_EQ(returns[1].Text(2), "1.250000");
  EXPECT_EQ(returns[1].Text(3), "order_cancelled");
  EXPECT_EQ(returns[1].Text(4), "order_item");
  EXPECT_EQ(returns[1].Text(5), item);
  EXPECT_EQ(f_.BatchQty(a), "2.0000");
  EXPECT_EQ(f_.BatchQty(b), "5.0000");
  EXPECT_EQ(f_.OnHand(ing, loc), "7.0000");

  // A second reversal finds nothing left to give back.
  reverse();
  // The returned rows no longer count as open, so neither the journal nor the stock grows a second
  // time.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_movements WHERE kind = 'return' AND reference_id = $1", item),
            2);
  EXPECT_EQ(f_.OnHand(ing, loc), "7.0000");
}

// Covers the two ways a return can end up without a batch: the batch has expired in the meantime,
// or the issue had none to begin with.
TEST_F(ConsumptionTest, ReturnsToUnusableBatchesOrOverridesGoToTheBalanceOnly) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  std::string a = f_.Batch(ing, loc, "2", "1", 3);
  std::string product = f_.Product({{ing, "1", "100"}});
  std::string order = f_.Order(), item = f_.OrderItem(order, product, "3");
  f_.Settings(true, "");
  // Needs 3 with 2 in the batch: two units come from the batch, and the third is booked as an
  // override.
  db_->Tx(ctx_, [&](db::Tx& tx) { IssueForItems(tx, Admin(), order, {{item, product, 3}}); });
  EXPECT_EQ(f_.OnHand(ing, loc), "-1.0000");
  // Expires the batch between issue and reversal, which makes it unusable for the return.
  f_.Rows("UPDATE inventory_batches SET expires_at = CURRENT_DATE - 1 WHERE id = $1", a);

  db_->Tx(ctx_, [&](db::Tx& tx) { ReverseIssue(tx, Admin(), item, "item_voided"); });
  EXPECT_EQ(f_.BatchQty(a), "0.0000");
  // -1 + 1 + 2 = 2: the balance gets everything back while the batch above stays at zero.
  EXPECT_EQ(f_.OnHand(ing, loc), "2.0000");
  std::vector<std::string> j = Journal(ing);
  // Two issue rows and two returns; the count must hold before entries 2 and 3 are read.
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[2], "return:-:1.0000:-:item_voided");         // the override row: no batch, no cost
  EXPECT_EQ(j[3], "return:-:2.0000:1.000000:item_voided");  // the expired batch keeps nothing
}

// Three units from three sources: a batch at 3, a batch at 4 and an override without a cost, so
// each waste row can be told by its cost.
TEST_F(ConsumptionTest, VoidAsWasteLogsWhatTheItemConsumed) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  f_.Batch(ing, loc, "1", "3", 2);
  f_.Batch(ing, loc, "1", "4", 5);
  std::string product = f_.Product({{ing, "1", "100"}});
  std::string order = f_.Order(), item = f_.OrderItem(order, product, "3"),
              other = f_.OrderItem(order, product, "1");
  f_.Settings(true, "");
  db_->Tx(ctx_, [&](db::Tx& tx) { IssueForItems(tx, Admin(), order, {{item, product, 3}}); });
  // Kept to prove afterwards that logging waste adds no movement.
  std::vector<std::string> before = Journal(ing);

  db_->Tx(ctx_, [&](db::Tx& tx) { LogWasteForItem(tx, Admin(), item, "customer_return", "dropped"); });
  db::Result w = f_.Rows(
      "SELECT quantity::text, COALESCE(unit_cost::text, '-'), reason, stage, note, status, batch_id IS NULL, "
      "location_id::text, created_by::text FROM waste_logs WHERE ingredient_id = $1 ORDER BY unit_cost NULLS "
      "FIRST",
      ing);
  // One waste row for each issue row, with the quantity turned positive. The override has no cost
  // and sorts first.
  ASSERT_EQ(w.Rows(), 3);
  EXPECT_EQ(w[0].Text(0) + "@" + w[0].Text(1), "1.0000@-");
  EXPECT_EQ(w[1].Text(0) + "@" + w[1].Text(1), "1.0000@3.000000");
  EXPECT_EQ(w[2].Text(0) + "@" + w[2].Text(1), "1.0000@4.000000");
  for (db::Row r : w) {
    EXPECT_EQ(r.Text(2), "customer_return");
    EXPECT_EQ(r.Text(3), "kitchen");
    EXPECT_EQ(r.Text(4), "dropped");
    EXPECT_EQ(r.Text(5), "posted");
    EXPECT_TRUE(r.Bool(6));
    EXPECT_EQ(r.Text(7), loc);
    EXPECT_EQ(r.Text(8), kAdmin);
  }
  EXPECT_EQ(Journal(ing), before);  // stock stays as it was
  EXPECT_EQ(f_.OnHand(ing, loc), "-1.0000");

  // An empty note is stored as NULL; an item that consumed nothing logs nothing.
  std::string ing2 = f_.Ingredient();
  f_.Batch(ing2, loc, "5", "1");
  std::string p2 = f_.Product({{ing2, "1", "100"}});
  std::string item2 = f_.OrderItem(order, p2, "1");
  // Issue and waste log share a transaction here, so the log has to find issue rows that are not
  // committed yet.
  db_->Tx(ctx_, [&](db::Tx& tx) {
    IssueForItems(tx, Admin(), order, {{item2, p2, 1}});
    LogWasteForItem(tx, Admin(), item2, "customer_return", "");
    // This item was created but not fired, so there is no issue to copy.
    LogWasteForItem(tx, Admin(), other, "customer_return", "x");
  });
  EXPECT_EQ(f_.Int("SELECT count(*) FROM waste_logs WHERE ingredient_id = $1 AND note IS NULL", ing2), 1);
  // Looks through the whole table, because a row written by mistake could belong to any
  // ingredient.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM waste_logs WHERE note = 'x'"), 0);
}

}  // namespace
}  // namespace mirevo::inventory
