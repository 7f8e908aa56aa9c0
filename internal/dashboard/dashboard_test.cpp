// The overview and the manager view over HTTP, on rows written straight into the database: trading on
// 1 and 2 June 2024 beside orders before and after, and the present state of tables, shifts, tickets,
// stock, reservations and approval requests.
#include <gtest/gtest.h>

#include "internal/dashboard/sql.h"
#include "internal/reports/fixture_test.h"

namespace mirevo::dashboard {
namespace {

using reports::testing::Answer;
using reports::testing::Text;

// The result keeps the object's iteration order, so comparing it with a vector checks the order of
// the keys as well as their names.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

// The suite writes its rows once and its tests share them, so a row added to the setup shifts
// sums, list sizes and positions that several tests expect.
class Dashboard : public reports::testing::World {
 protected:
  static void SetUpTestSuite() {
    Start("dashboard");
    sam_ = User("Sam Server", "waiter");
    noa_ = User("Noa Norole");
    const std::string& noa = noa_;
    std::string burger = Product("Burger", Category("Mains"), "10");
    // Three of these cost 3 × 2.3333 = 6.9999, which puts a digit into the fourth decimal of
    // net_profit and shows whether the arithmetic stays exact.
    std::string fries = Product("Fries", std::nullopt, "2.3333");

    // The two occupied tables make open_tables 2; the third is not counted and serves a
    // reservation further down.
    Table("T1", "occupied");
    Table("T2", "occupied");
    std::string t3 = Table("T3", "available");

    // The one sale of the window's first day, and so the base of both deltas: 100 in sales and one
    // order.
    std::string d1 = Order({.created_at = "2024-06-01 12:00+00", .total = "100", .server_id = sam_});
    Item(d1, burger, "Burger", "2", "100");
    Ticket(d1, "ready");
    // Cancelled, so no part of the sales: counted, it would raise the first day from 100 to 110
    // and the window from 250 to 260.
    Order({.created_at = "2024-06-01 13:00+00",
           .total = "10",
           .status = "cancelled",
           .dining_option = "takeaway"});
    std::string d2 = Order({.created_at = "2024-06-02 12:00+00",
                            .total = "90",
                            .status = "paid",
                            .dining_option = "takeaway",
                            .server_id = noa});
    Item(d2, fries, "Fries", "3", "90");
    Ticket(d2, "new");
    // Missing from the sales of 250 and from the channels because it is refunded, yet it makes up
    // 40 of the 80 that its server shows for the day.
    std::string d3 = Order({.created_at = "2024-06-02 13:00+00",
                            .total = "40",
                            .status = "refunded",
                            .dining_option = "takeaway",
                            .server_id = sam_});
    Payment(d3, "card", "40", "1", "refunded");
    std::string d4 = Order({.created_at = "2024-06-02 14:00+00",
                            .total = "20",
                            .status = "ready_for_pickup",
                            .dining_option = "takeaway"});
    // The same product under another recorded name, which must come out as a top item of its own.
    Item(d4, burger, "Cheeseburger", "1", "20");
    // The window's four tickets stand in four different states, and the kitchen load counts two of
    // them.
    Ticket(d4, "preparing");
    // Paid in two payments, one of them failed; no items, so its whole total is profit.
    std::string d7 = Order({.created_at = "2024-06-02 15:00+00",
                            .total = "40",
                            .status = "out_for_delivery",
                            .dining_option = "delivery",
                            .server_id = sam_});
    Payment(d7, "cash", "25", "1.5");
    Payment(d7, "card", "15", "2.5", "failed");
    Ticket(d7, "completed");
    // The day before the window. It is also the oldest of nine orders, so the list of the newest
    // eight leaves it out.
    Order({.created_at = "2024-05-31 12:00+00", .total = "30", .dining_option = "takeaway"});
    d8_ = Order(
        {.created_at = "2024-06-03 12:00+00", .total = "12.5", .server_id = sam_, .customer_name = "Ada"});
    // The newest order of all: it heads the recent orders although it is cancelled, and adds
    // nothing to any sales figure.
    Order({.created_at = "2024-06-03 13:00+00",
           .total = "5",
           .status = "cancelled",
           .dining_option = "delivery"});

    // Two and a half hours at a rate of 20 make the whole labor_cost of 50.
    Shift(Employee(sam_, "20"), "2024-06-01 10:00+00", "2024-06-01 12:30+00");
    // A shift without an end is still running, which makes staff_on_shift 1; without an hourly
    // rate it adds nothing to the labour cost.
    Shift(Employee(noa, std::nullopt), "2024-06-02 08:00+00", std::nullopt);

    std::string main_store = Location("Main Store");
    std::string bar = Location("Bar");
    std::string flour = Ingredient("Flour", "Dry", "5");
    // Each balance is below the reorder point of 5 while their sum of 7 is not, so both rows
    // appear only if locations are compared one by one.
    Balance(flour, main_store, "3");
    Balance(flour, bar, "4");
    Balance(Ingredient("Milk", "Dairy", "0", "l"), main_store, "0");
    // On hand 10 against a reorder point of 2: the one balance that must stay out of the low stock
    // list.
    Balance(Ingredient("Sugar", "Dry", "2"), main_store, "10");

    r1_ = Reservation("Rita", 4, "2 hours", "pending", t3);
    r2_ = Reservation("Rob", 2, "1 day", "confirmed");
    // Each of these three misses the upcoming list on a single point: the first by its start time,
    // the other two by their status.
    Reservation("Early", 2, "-1 hour", "pending");
    Reservation("Here", 2, "3 hours", "arrived");
    Reservation("Gone", 2, "4 hours", "cancelled");

    // The payload mixes a decimal with a nested array, so the test can tell real JSON in the
    // answer from a quoted string.
    a1_ = Approval(noa, "Wrong table", R"({"amount": 12.5, "items": [1, 2]})", "2024-06-02 12:00+00");
    a2_ = Approval(admin_id_, std::nullopt, "{}", "2024-06-02 13:00+00");
    // The newest of the three requests, but no longer pending, so it must not push the other two
    // down the list.
    Approval(noa, "Done", "{}", "2024-06-02 14:00+00", "approved");
  }
  static void TearDownTestSuite() { Stop(); }

  // Static because SetUpTestSuite runs before the first test object exists; the ids are kept to
  // recognise rows in the answers.
  static inline std::string sam_, noa_, d8_, r1_, r2_, a1_, a2_;
};

// Both ends belong to the window: 2 June brings 150 of its 250.
constexpr const char* kWindow = "?from=2024-06-01&to=2024-06-02";

TEST_F(Dashboard, OverviewOfTheWindowAndThePresent) {
  Answer a = Get(std::string("/dashboard") + kWindow);
  ASSERT_EQ(a.status, 200) << a.raw;
  // A reference into the answer, valid because the named variable lives to the end of the test.
  const Json& d = a.body["data"];
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"categories", "channels", "kpis", "low_stock", "recent_orders",
                                               "sales_trend", "top_items", "upcoming_reservations"}));
  // Sales 250 over four orders, 100 of it on the first day; item cost 2 × 10 + 3 × 2.3333 + 10.
  EXPECT_EQ(Text(d["kpis"]),
            R"({"total_sales":250,"orders":4,"avg_order_value":62.5,"net_profit":213.0001,)"
            R"("food_cost_pct":14.8,"open_tables":2,"takeaway_orders":3,"delivery_orders":1,)"
            R"("delta_sales":150,"delta_orders":300,"staff_on_shift":1,"kitchen_load":2,)"
            R"("labor_cost":50})");
  EXPECT_EQ(Text(d["sales_trend"]),
            R"([{"date":"2024-06-01","sales":100,"orders":1},{"date":"2024-06-02","sales":150,"orders":3}])");
  // Highest value first. The values add up to the total of 250 and the counts to its four orders,
  // so no sale is missing or counted twice.
  EXPECT_EQ(Text(d["channels"]), R"([{"channel":"takeaway","value":110,"count":2},)"
                                 R"({"channel":"dine_in","value":100,"count":1},)"
                                 R"({"channel":"delivery","value":40,"count":1}])");
  // These sums come from the order lines and reach only 210, because the delivery order of 40 has
  // no items. A product without a category falls under Other.
  EXPECT_EQ(Text(d["categories"]), R"([{"category":"Mains","value":120},{"category":"Other","value":90}])");
  // Per product and recorded name.
  ASSERT_EQ(d["top_items"].size(), 3u);
  // Ranked by revenue, 100 before 90 before 20, not by quantity: three Fries were sold against two
  // Burgers.
  EXPECT_EQ(d["top_items"][0]["name"], "Burger");
  EXPECT_EQ(d["top_items"][0]["product_id"], d["top_items"][2]["product_id"]);
  EXPECT_EQ(Keys(d["top_items"][0]), (std::vector<std::string>{"product_id", "name", "quantity", "revenue"}));
  EXPECT_EQ(Text(d["top_items"][1]["quantity"]) + " " + Text(d["top_items"][1]["revenue"]), "3 90");
  EXPECT_EQ(d["top_items"][2]["name"], "Cheeseburger");

  // One row per balance at or below its reorder point, lowest first; a reorder point of 0 counts.
  const Json& low = d["low_stock"];
  ASSERT_EQ(low.size(), 3u) << low.dump();
  EXPECT_EQ(Keys(low[0]),
            (std::vector<std::string>{"ingredient_id", "name", "on_hand", "reorder_point", "unit"}));
  EXPECT_EQ(low[0]["name"].get<std::string>() + " " + low[0]["on_hand"].get<std::string>() + " " +
                low[0]["reorder_point"].get<std::string>() + " " + low[0]["unit"].get<std::string>(),
            "Milk 0.0000 0.0000 l");
  EXPECT_EQ(low[1]["name"].get<std::string>() + " " + low[1]["on_hand"].get<std::string>(), "Flour 3.0000");
  EXPECT_EQ(low[2]["name"].get<std::string>() + " " + low[2]["on_hand"].get<std::string>(), "Flour 4.0000");

  // Pending or confirmed and not yet begun.
  const Json& res = d["upcoming_reservations"];
  ASSERT_EQ(res.size(), 2u) << res.dump();
  EXPECT_EQ(Keys(res[0]),
            (std::vector<std::string>{"id", "guest_name", "party_size", "start_at", "table_name", "status"}));
  EXPECT_EQ(res[0]["id"], r1_);
  EXPECT_EQ(res[0]["table_name"], "T3");
  EXPECT_EQ(res[0]["party_size"], 4);
  EXPECT_EQ(res[1]["id"], r2_);
  EXPECT_EQ(res[1]["table_name"], nullptr);
  EXPECT_EQ(res[1]["status"], "confirmed");

  // The newest eight of every date and status.
  const Json& recent = d["recent_orders"];
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(Keys(recent[0]), (std::vector<std::string>{"order_id", "order_no", "created_at", "dining_option",
                                                       "customer_name", "server_name", "total", "status"}));
  // Counting from the newest, positions 0 and 1 are the orders of 3 June, 2 to 5 those of 2 June
  // from 15:00 back to 12:00, and 6 and 7 those of 1 June.
  EXPECT_EQ(recent[0]["status"], "cancelled");
  const Json& d8 = recent[1];
  EXPECT_EQ(d8["order_id"], d8_);
  EXPECT_EQ(d8["customer_name"], "Ada");
  EXPECT_EQ(d8["server_name"], "Sam Server");
  EXPECT_EQ(d8["total"], "12.5000");
  EXPECT_EQ(d8["created_at"].get<std::string>().substr(0, 11), "2024-06-03 ");
  // The order of 2 June at 14:00, written without a server.
  EXPECT_EQ(recent[3]["server_name"], nullptr);
  EXPECT_EQ(recent[7]["total"], "100.0000");
}

TEST_F(Dashboard, ManagerViewWithStaffOfTheLastDayAndPendingApprovals) {
  Answer a = Get(std::string("/manager") + kWindow);
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& d = a.body["data"];
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"approvals", "kpis", "low_stock", "recent_orders",
                                               "sales_trend", "staff", "top_items"}));
  // Both views take their figures from the same method, so equal windows must give equal blocks.
  EXPECT_EQ(d["kpis"], Get(std::string("/dashboard") + kWindow).body["data"]["kpis"]);
  EXPECT_EQ(d["top_items"].size(), 3u);
  EXPECT_EQ(d["recent_orders"].size(), 8u);
  EXPECT_EQ(d["low_stock"].size(), 3u);

  // 2 June: the refunded order counts, the one without a server is left out; each order once, every
  // payment's tip whatever its status.
  const Json& staff = d["staff"];
  ASSERT_EQ(staff.size(), 2u) << staff.dump();
  EXPECT_EQ(Keys(staff[0]), (std::vector<std::string>{"user_id", "name", "role", "orders", "sales", "tips"}));
  EXPECT_EQ(Text(staff[0]), R"({"user_id":")" + noa_ +
                                R"(","name":"Noa Norole","role":null,"orders":1,"sales":90,"tips":0})");
  // Two orders of 40 make 80, and the tips 1 + 1.5 + 2.5 make 5. Sales summed over payments joined
  // to orders would take the delivery order twice and show 120.
  EXPECT_EQ(Text(staff[1]), R"({"user_id":")" + sam_ +
                                R"(","name":"Sam Server","role":"Waiter","orders":2,"sales":80,"tips":5})");

  // Newest first; the payload as JSON, a missing reason as "".
  const Json& approvals = d["approvals"];
  ASSERT_EQ(approvals.size(), 2u) << approvals.dump();
  EXPECT_EQ(Keys(approvals[0]), (std::vector<std::string>{"action", "created_at", "entity_id", "entity_type",
                                                          "id", "payload", "reason", "requested_by_name"}));
  EXPECT_EQ(approvals[0]["id"], a2_);
  EXPECT_EQ(approvals[0]["reason"], "");
  EXPECT_EQ(approvals[0]["requested_by_name"], "Owner / Admin");
  EXPECT_EQ(approvals[1]["id"], a1_);
  ASSERT_TRUE(approvals[1]["payload"].is_object()) << approvals[1].dump();
  EXPECT_EQ(Text(approvals[1]["payload"]["amount"]), "12.5");
  EXPECT_EQ(Text(approvals[1]["payload"]["items"]), "[1,2]");
  EXPECT_EQ(Text(approvals[0]["payload"]), "{}");
  EXPECT_EQ(approvals[1]["reason"], "Wrong table");
  EXPECT_EQ(approvals[1]["action"], "order.void");
  EXPECT_EQ(approvals[1]["created_at"].get<std::string>().substr(0, 11), "2024-06-02 ");
}

// The figures of a month over years of history read the month's lines through the month's orders:
// the cost of the view follows its window, not the restaurant's age. Nor is the window's every order
// copied whole into a work table first (the figures read it twice).
TEST_F(Dashboard, TheWindowsLinesAreReadThroughItsOrders) {
  std::vector<std::string> plans = PlansOverAHistory({sql::kFigures}, "2024-03-01", "2024-03-31");
  // The extra argument is the row limit, 6 as in both views; one statement goes in, so its plan is
  // the first of the result.
  plans.push_back(PlansOverAHistory({sql::kTopSelling}, "2024-03-01", "2024-03-31", {"6"})[0]);
  for (const std::string& plan : plans) {
    // The plans are searched as text, so renaming the index breaks this check even when the plan
    // itself is still good.
    EXPECT_NE(plan.find("idx_order_items_order"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Seq Scan on order_items"), std::string::npos) << plan;
    // PostgreSQL shows this node when a WITH query has been materialised and its stored rows are
    // read back.
    EXPECT_EQ(plan.find("CTE Scan"), std::string::npos) << plan;
  }
}

TEST_F(Dashboard, Windows) {
  struct Case {
    std::string query, total_sales, delta_sales, delta_orders;
  };
  // The first total is 250 + 30 + 12.5. A window whose first day sold nothing has no base for the
  // deltas, and a window of one day equals its base; both give 0. In the last case 262.5 against
  // 100 is 162.5 and five orders against one is 400.
  const std::vector<Case> cases = {
      // 2000-01-01 through 2099-12-31: nothing sold on the first day.
      {"", "292.5", "0", "0"},
      {"?from=2024-06-02&to=2024-06-02", "150", "0", "0"},
      {"?to=2024-06-01", "130", "0", "0"},
      {"?from=2024-06-01&to=2024-06-03", "262.5", "162.5", "400"},
  };
  for (const Case& c : cases) {
    for (const char* view : {"/dashboard", "/manager"}) {
      Answer a = Get(view + c.query);
      ASSERT_EQ(a.status, 200) << view << c.query << " " << a.raw;
      const Json& k = a.body["data"]["kpis"];
      EXPECT_EQ(Text(k["total_sales"]) + " " + Text(k["delta_sales"]) + " " + Text(k["delta_orders"]),
                c.total_sales + " " + c.delta_sales + " " + c.delta_orders)
          << view << c.query;
    }
  }
  // Nobody sold anything on 2099-12-31.
  EXPECT_EQ(Get("/manager").body["data"]["staff"], Json::array());
}

TEST_F(Dashboard, AWindowWithoutSales) {
  const std::string window = "?from=2030-01-01&to=2030-01-31";
  // Copied by value, since the answer is a temporary that ends with this statement.
  const Json d = Get("/dashboard" + window).body["data"];
  for (const char* k : {"total_sales", "orders", "avg_order_value", "net_profit", "food_cost_pct",
                        "delta_sales", "delta_orders", "labor_cost"})
    EXPECT_EQ(Text(d["kpis"][k]), "0") << k;
  // The present stays.
  EXPECT_EQ(d["kpis"]["open_tables"], 2);
  EXPECT_EQ(d["kpis"]["kitchen_load"], 2);
  // Empty lists, not null: the statements succeeded and found no rows.
  for (const char* k : {"sales_trend", "channels", "categories", "top_items"})
    EXPECT_EQ(d[k], Json::array()) << k;
  // These lists take no dates, so a window in 2030 leaves them filled.
  for (const char* k : {"low_stock", "upcoming_reservations", "recent_orders"})
    EXPECT_FALSE(d[k].empty()) << k;
  const Json m = Get("/manager" + window).body["data"];
  EXPECT_EQ(m["staff"], Json::array());
  EXPECT_EQ(m["approvals"].size(), 2u);
}

// June has no 31st day. The handlers let the text through, as the manager view's 200 shows, and it
// fails only once a statement uses it.
TEST_F(Dashboard, AnUnreadableDateFailsTheOverviewButNotTheManagerView) {
  Answer overview = Get("/dashboard?from=2024-06-01&to=2024-06-31");
  EXPECT_EQ(overview.status, 422) << overview.raw;
  EXPECT_EQ(overview.Code(), "validation");
  EXPECT_EQ(overview.Message(), "Invalid numeric value");

  Answer m = Get("/manager?from=2024-06-01&to=2024-06-31");
  ASSERT_EQ(m.status, 200) << m.raw;
  const Json& d = m.body["data"];
  // Every figure is zero, even open_tables and kitchen_load, which do not depend on the dates: the
  // block is replaced as a whole.
  for (const auto& [k, v] : d["kpis"].items()) EXPECT_EQ(Text(v), "0") << k;
  // Null marks a failed statement, where an empty list would claim that there was nothing to show.
  // The staff list fails too because its day is the window's end.
  for (const char* k : {"sales_trend", "top_items", "staff"}) EXPECT_TRUE(d[k].is_null()) << k;
  // The statements behind these three take no date and still answer.
  EXPECT_EQ(d["low_stock"].size(), 3u);
  EXPECT_EQ(d["approvals"].size(), 2u);
  EXPECT_EQ(d["recent_orders"].size(), 8u);
}

}  // namespace
}  // namespace mirevo::dashboard
