// The order list with its filters, paging and CSV file, and the full view with payments, tickets and
// history, over HTTP.
#include <gtest/gtest.h>

#include "internal/base/strings.h"
#include "internal/db/sql.h"
#include "internal/orders/sql.h"
#include "internal/orders/test_support.h"
#include "internal/testutil/api.h"

namespace mirevo::orders {
namespace {

using testing::Answer;
using testing::IsError;
using testing::Keys;

// Five orders are set up once for the whole suite and shared by its tests, which read them back
// through the list, the order view and the CSV export. The tests name orders by their index in
// ids_, where 0 is the oldest, and No() turns an index into the order number the answers carry.
// Because the orders are shared, a test that adds rows must roll them back or leave the list's
// results as they were; a sixth order left behind would break the exact sequences and totals
// checked here.
class OrderList : public testing::OrdersSuite {
 protected:
  // Five orders, oldest first: two takeaway, a delivery, two dine-in; one cancelled, one held, one paid in
  // part, one by another server.
  static void SetUpTestSuite() {
    Start("orders_list");
    std::string ten = Product("10");
    std::string table = Table();
    h_->CreateRole("list_server", {"orders.create", "orders.view"});
    server_ = h_->CreateUser("second_server", "second-pass-1", {"list_server"});
    testutil::Client other = h_->SessionFor(server_);
    // Opens an order through the suite's own session and records its id. The id goes in before the
    // times are set, so size() is already 1 for the first order: it lands 9 minutes back, the next
    // 8, and the fourth 6.
    auto make = [&](Json body) {
      std::string id = NewOrder(body)["id"];
      ids_.push_back(id);
      // Distinct opening times, a minute apart, so that the newest-first order is fixed.
      Exec(
          "UPDATE orders SET created_at = now() - make_interval(mins => $2), opened_at = now() - "
          "make_interval(mins => $2) WHERE id = $1",
          id, 10 - static_cast<int>(ids_.size()));
    };
    make({{"dining_option", "takeaway"},
          {"customer_name", "Layla \"Lulu\", Haddad"},
          {"items", {Line(ten, 2)}}});
    make({{"dining_option", "takeaway"}, {"customer_name", "=Omar 50%_off"}});
    make({{"dining_option", "delivery"}, {"customer_name", "layla mansour"}, {"items", {Line(ten)}}});
    make({{"dining_option", "dine_in"}, {"table_id", table}, {"items", {Line(ten)}}});
    // This order goes through the second server's own session, because its server_id must be that
    // user for the server filter to find it. Its times are not moved back, so it stays the newest.
    std::string by_other = Json::parse(
        other
            .Post("/api/v1/orders",
                  Json({{"dining_option", "dine_in"}, {"table_id", table}, {"items", {Line(ten, 3)}}}).dump())
            .body)["data"]["id"];
    ids_.push_back(by_other);
    // These states are written straight into the table, so they add no history entries; the view
    // test relies on that when it expects exactly two events on ids_[4]. The cancelled order also
    // gets a paid amount, to show that "cancelled" wins over "partially_paid".
    Exec("UPDATE orders SET status = 'cancelled', paid_amount = 5 WHERE id = $1", ids_[2]);
    Exec("UPDATE orders SET status = 'held' WHERE id = $1", ids_[3]);
    Payment(ids_[4], "10", "1.5", "0.25");
    // The list rows carry no payments, so their payment_status has to come from the order's own
    // columns. Setting paid_amount is what makes this order partially paid there.
    Exec("UPDATE orders SET paid_amount = 10 WHERE id = $1", ids_[4]);
  }
  static void TearDownTestSuite() { Stop(); }

  // The order numbers of a list answer, in order.
  static std::vector<std::string> Numbers(const Answer& a) {
    std::vector<std::string> out;
    for (const Json& o : a.body["data"]) out.push_back(o["order_no"]);
    return out;
  }
  static std::string No(int i) { return Scalar("SELECT order_no FROM orders WHERE id = $1", ids_[i]); }

  // Static because SetUpTestSuite is static and runs once, while googletest builds a new fixture
  // object for each test.
  static inline std::vector<std::string> ids_;
  static inline std::string server_;
};

TEST_F(OrderList, FiltersCombineAndAllFiltersNothing) {
  struct Case {
    const char* query;
    std::vector<int> want;  // indexes into ids_, newest first
  };
  // The search ignores case and looks at order numbers as well as names: TKW hits the two takeaway
  // numbers, LAYLA two customer names. Orders 3 and 4 were opened without a name and are found as
  // "walk-in". Several filters must all hold, so tkw with delivery finds nothing, and an unknown
  // status gives an empty list rather than an error.
  std::vector<Case> cases = {
      {"", {4, 3, 2, 1, 0}},
      {"?status=all&dining_option=all", {4, 3, 2, 1, 0}},
      {"?status=held", {3}},
      {"?status=no_such_status", {}},
      {"?dining_option=takeaway", {1, 0}},
      {"?dining_option=dine_in&status=open", {4}},
      {"?q=TKW", {1, 0}},
      {"?q=LAYLA", {2, 0}},
      {"?q=%25_off", {1}},  // the pattern characters keep their meaning
      {"?q=walk-in", {4, 3}},
      {"?q=tkw&dining_option=delivery", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Answer a = Get(std::string("/orders") + c.query);
    ASSERT_EQ(a.status, 200) << a.raw;
    std::vector<std::string> want;
    for (int i : c.want) want.push_back(No(i));
    EXPECT_EQ(Numbers(a), want);
    // The five orders fit on one default page of 25, so the total must equal the number of rows
    // listed.
    EXPECT_EQ(a.body["total"], c.want.size());
  }
  Answer mine = Get("/orders?server_id=" + server_);
  EXPECT_EQ(Numbers(mine), std::vector<std::string>{No(4)});
  EXPECT_TRUE(IsError(Get("/orders?server_id=second"), 422, "validation", "Invalid value format"));
}

// The search reads its trigram indexes, and they find exactly what a scan of every order finds: any
// case, the pattern characters, Arabic names, patterns too short for a trigram. The rows live in a
// transaction that is rolled back, so the other tests keep their five orders.
TEST_F(OrderList, TheSearchIsServedByItsIndexesWithTheSameMatches) {
  // The inserted rows are visible only inside this connection's open transaction, so the checks
  // run their SQL on c instead of going over HTTP. They use EXPECT, not ASSERT, so that a failed
  // check still reaches the ROLLBACK.
  db::Conn& c = h_->DB();
  base::Context ctx;
  c.ExecScript(ctx, "BEGIN");
  // Each of the five name shapes gets 600 of the 3000 rows. Rows with a NULL name can match by
  // order number only, and so can "2999": 2999 % 5 is 4, which gives a name without the number.
  c.Exec(ctx, R"sql(
INSERT INTO orders (branch_id, order_no, dining_option, customer_name)
SELECT (SELECT id FROM branches ORDER BY created_at, id LIMIT 1), 'SRCH-' || n, 'takeaway',
       CASE n % 5 WHEN 0 THEN NULL WHEN 1 THEN 'Guest ' || n WHEN 2 THEN 'ليلى حداد ' || n
                  WHEN 3 THEN 'MIXED case_' || n ELSE 'o''brien 100%' END
  FROM generate_series(1, 3000) n
)sql");
  // Refreshes the planner's statistics, which would otherwise not reflect the 3000 new rows.
  c.ExecScript(ctx, "ANALYZE orders");
  db::Where search;
  search.And(sql::kSearch, "", "");  // the statement's text; each run binds its own pattern twice
  const std::string count = sql::kCountOrders + search.Sql();

  // Turning sequential scans off steers the planner away from them without forbidding them, so the
  // plan text still has to be checked for both indexes. SET LOCAL ends with the transaction.
  c.ExecScript(ctx, "SET LOCAL enable_seqscan = off");
  std::string plan = testutil::PlanOf(c, count, "%guest 12%", "%guest 12%");
  EXPECT_NE(plan.find("idx_orders_no_trgm"), std::string::npos) << plan;
  EXPECT_NE(plan.find("idx_orders_customer_trgm"), std::string::npos) << plan;

  // A backslash makes the next pattern character literal, so "100\%" looks for a real percent
  // sign, while a bare "_" or "%" stays a wildcard. Patterns such as "e", "zz" and the empty one
  // hold no complete trigram, so the index cannot narrow them down and the rows must be rechecked.
  for (const char* q : {"guest 12", "GUEST 1", "srch-29", "حداد 7", "ليلى", "mixed CASE_", "case\\_1",
                        "o'brien", "100\\%", "_", "%", "e", "zz", "2999", "not there", ""}) {
    SCOPED_TRACE(q);
    const std::string pattern = std::string("%") + q + "%";
    c.ExecScript(ctx,
                 "SET LOCAL enable_seqscan = off; SET LOCAL enable_indexscan = on; "
                 "SET LOCAL enable_bitmapscan = on");
    std::string by_index = testutil::Scalar(c, count, pattern, pattern);
    c.ExecScript(ctx,
                 "SET LOCAL enable_seqscan = on; SET LOCAL enable_indexscan = off; "
                 "SET LOCAL enable_bitmapscan = off");
    EXPECT_EQ(by_index, testutil::Scalar(c, count, pattern, pattern));
  }
  // The loop only proves that both plans agree, which they would also do if both found nothing.
  // This fixes a real count: one row in five of 3000 is 600.
  EXPECT_EQ(testutil::Scalar(c, count, "%ليلى%", "%ليلى%"), "600");
  c.ExecScript(ctx, "ROLLBACK");
}

TEST_F(OrderList, PagesWithinLimits) {
  Answer second = Get("/orders?per_page=2&page=2");
  // Newest first the indexes run 4, 3, 2, 1, 0, so page 2 of size 2 skips 4 and 3.
  EXPECT_EQ(Numbers(second), (std::vector<std::string>{No(2), No(1)}));
  EXPECT_EQ(second.body["page"], 2);
  EXPECT_EQ(second.body["per_page"], 2);
  EXPECT_EQ(second.body["total"], 5);
  Answer last = Get("/orders?per_page=2&page=3");
  EXPECT_EQ(Numbers(last), std::vector<std::string>{No(0)});
  EXPECT_EQ(last.body["total"], 5);
  // A page past the end is an empty array, not null or an error, and still reports the full total.
  Answer beyond = Get("/orders?per_page=2&page=9");
  EXPECT_EQ(beyond.body["data"], Json::array());
  EXPECT_EQ(beyond.body["total"], 5);
  // Out-of-range values are adjusted, not refused: 500 becomes 200 and page 0 becomes 1. Below, an
  // unreadable per_page falls back to 25.
  Answer capped = Get("/orders?per_page=500&page=0");
  EXPECT_EQ(capped.body["per_page"], 200);
  EXPECT_EQ(capped.body["page"], 1);
  EXPECT_EQ(capped.body["data"].size(), 5u);
  Answer defaults = Get("/orders?per_page=x&page=-2");
  EXPECT_EQ(defaults.body["per_page"], 25);
  EXPECT_EQ(defaults.body["page"], 1);
}

TEST_F(OrderList, RowsCarryTheHeaderOnly) {
  Answer a = Get("/orders");
  const Json& held = a.body["data"][1];
  EXPECT_EQ(held["id"], ids_[3]);
  // Order has 38 fields, and the four lists are left out when empty, which leaves 34. Unset
  // optional fields still appear as keys, so a new header field changes this number.
  EXPECT_EQ(Keys(held).size(), 34u);
  for (const char* key : {"items", "payments", "tickets", "events"}) EXPECT_FALSE(held.contains(key));
  EXPECT_EQ(held["table_name"], Scalar("SELECT name FROM tables LIMIT 1"));
  EXPECT_EQ(held["customer_name"], "Walk-in");
  EXPECT_EQ(held["payment_status"], "unpaid");
  EXPECT_EQ(a.body["data"][0]["payment_status"], "partially_paid");
  EXPECT_EQ(a.body["data"][0]["server_name"], "second_server");
  EXPECT_EQ(a.body["data"][2]["payment_status"], "cancelled");
  // Two at 10 make 20; the other 2.2000 is charges added on top of the lines.
  EXPECT_EQ(a.body["data"][4]["total"], "22.2000");
}

TEST_F(OrderList, TheViewShowsPaymentsTicketsAndHistory) {
  std::string id = ids_[4];
  std::string station = Station("Hot line");
  Exec(
      "INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, fired_at) "
      "SELECT branch_id, id, $2, 'preparing', now() FROM orders WHERE id = $1",
      id, station);
  // Inserted without an actor, so actor_name must come out as null. The "created" entry from
  // opening the order precedes it, since history runs oldest first.
  Exec("INSERT INTO order_events (order_id, event, payload) VALUES ($1, 'fired', '{\"items\": 1}')", id);
  Answer a = Get("/orders/" + id);
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& o = a.body["data"];
  ASSERT_EQ(o["payments"].size(), 1u);
  EXPECT_EQ(Keys(o["payments"][0]), (std::vector<std::string>{"id", "method", "amount", "tip", "change_due",
                                                              "status", "received_by", "created_at"}));
  EXPECT_EQ(o["payments"][0]["amount"], "10.0000");
  EXPECT_EQ(o["payments"][0]["tip"], "1.5000");
  EXPECT_EQ(o["payments"][0]["change_due"], "0.2500");
  EXPECT_EQ(o["payments"][0]["status"], "completed");
  ASSERT_EQ(o["tickets"].size(), 1u);
  EXPECT_EQ(o["tickets"][0]["station_name"], "Hot line");
  EXPECT_EQ(o["tickets"][0]["status"], "preparing");
  ASSERT_EQ(o["events"].size(), 2u);
  EXPECT_EQ(o["events"][0]["event"], "created");
  EXPECT_EQ(o["events"][0]["actor_name"], "second_server");
  EXPECT_EQ(o["events"][1]["payload"], Json({{"items", 1}}));
  EXPECT_TRUE(o["events"][1]["actor_name"].is_null());
  EXPECT_EQ(o["payment_status"], "partially_paid");
  EXPECT_EQ(o["paid_amount"], "10.0000");
}

TEST_F(OrderList, ExportsEveryMatchingOrderAsCSV) {
  // Paging is ignored for the file: page 3 of size 1 would be empty, yet both takeaway orders are
  // expected.
  testutil::HTTPResponse r =
      admin_->Get("/api/v1/orders?format=csv&per_page=1&page=3&dining_option=takeaway");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.Header("content-disposition"), "attachment; filename=\"orders.csv\"");
  ASSERT_TRUE(base::StartsWith(r.body, "\xEF\xBB\xBF"));
  // Skips the three bytes of the UTF-8 byte order mark. Three lines each ending in a line feed
  // split into four pieces, the last one empty.
  std::vector<std::string> lines = base::Split(r.body.substr(3), '\n');
  ASSERT_EQ(lines.size(), 4u);  // the header, both takeaway orders, and the final line feed
  EXPECT_EQ(lines[0], "order_no,dining_option,status,customer_name,total,paid_amount,opened_at");
  std::string opened = Scalar("SELECT opened_at::text FROM orders WHERE id = $1", ids_[1]);
  // A name a spreadsheet would run as a formula goes out behind an apostrophe.
  EXPECT_EQ(lines[1], No(1) + ",takeaway,open,'=Omar 50%_off,0.5000,0.0000," + opened);
  // The name holds a comma and quotes, so the field is quoted and its inner quotes are doubled.
  EXPECT_EQ(lines[2], No(0) + ",takeaway,open,\"Layla \"\"Lulu\"\", Haddad\",22.2000,0.0000," +
                          Scalar("SELECT opened_at::text FROM orders WHERE id = $1", ids_[0]));
  EXPECT_EQ(lines[3], "");

  testutil::HTTPResponse none = admin_->Get("/api/v1/orders?format=csv&status=no_such_status");
  EXPECT_EQ(none.body,
            "\xEF\xBB\xBForder_no,dining_option,status,customer_name,total,paid_amount,opened_at\n");
  // Only exactly "csv" asks for the file.
  EXPECT_EQ(admin_->Get("/api/v1/orders?format=CSV").Header("content-type"),
            "application/json; charset=utf-8");
  EXPECT_EQ(admin_->Get("/api/v1/orders?format=csv&server_id=x").status, 422);
}

// Text the database cannot hold is bad input, not a server failure.
TEST_F(OrderList, TextTheDatabaseCannotHoldIsRefused) {
  // A NUL byte, a byte that cannot occur in UTF-8, and a two-byte sequence cut off after its first
  // byte.
  for (const char* q : {"%00", "%FF", "ab%C3"}) {
    SCOPED_TRACE(q);
    EXPECT_TRUE(IsError(Get(std::string("/orders?q=") + q), 422, "validation", "Invalid value format"));
  }
  std::string before = Scalar("SELECT count(*) FROM orders");
  EXPECT_TRUE(IsError(Post("/orders", R"({"dining_option":"takeaway","note":"a\u0000b"})"), 422, "validation",
                      "Invalid value format"));
  EXPECT_EQ(Scalar("SELECT count(*) FROM orders"), before);
}

}  // namespace
}  // namespace mirevo::orders
