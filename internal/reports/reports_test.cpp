// The four reports and their CSV files, over HTTP, on rows written straight into the database: sales in
// March 2024, purchases in April, stock in May.
#include <gtest/gtest.h>

#include "internal/reports/fixture_test.h"
#include "internal/reports/sql.h"

namespace mirevo::reports {
namespace {

using testing::Answer;
using testing::OrderSpec;
using testing::Text;

// The rows are written once and shared by all the tests, which compare exact sums, so a test must
// not leave a changed row behind. Several rows lie just outside a tested window or carry a status
// a figure skips; they are there to show up as a wrong sum when a filter slips.
class Reports : public testing::World {
 protected:
  // The order matters: PurchasesWorld sets main_store_, and StockWorld uses it for its balances,
  // movements and waste. Run the other way round, StockWorld would pass an empty location id.
  static void SetUpTestSuite() {
    Start("reports");
    SalesWorld();
    PurchasesWorld();
    StockWorld();
  }
  static void TearDownTestSuite() { Stop(); }

  // Orders on 4 and 5 March; a cancelled and a refunded one beside three sales orders, one of them
  // without a server; amounts elsewhere in March for the exact sums and the CSV number forms.
  static void SalesWorld() {
    std::string sam = User("Sam Server", "waiter");
    // Without a role, so that the employee report has a server whose role comes out empty.
    std::string noa = User("Noa Norole");
    std::string mains = Category("Mains");
    std::string sides = Category("Sides");
    std::string burger = Product("Burger", mains);
    std::string fries = Product("Fries", sides);
    std::string water = Product("Water", std::nullopt);

    // No status and no dining option are given here; the expected figures count the order as a
    // sale and under dine_in. It gives net sales of 100 - 10 = 90 and a net profit of 90 - 5 = 85.
    std::string o1 = Order({.created_at = "2024-03-04 12:00+00",
                            .total = "100",
                            .tax_total = "10",
                            .discount_total = "5",
                            .server_id = sam});
    Item(o1, burger, "Burger", "2", "80");
    // A voided line on a live order still counts: Fries come to 20 + 60 = 80, with this line's 20
    // among them.
    Item(o1, fries, "Fries", "1", "20", "voided");
    // Two payments on one order catch a plain join of orders to payments, which would count the
    // total of 100 twice. The order must count once, with both tips, 3 + 2 = 5.
    Payment(o1, "card", "60", "3");
    Payment(o1, "cash", "40", "2");
    std::string o2 = Order({.created_at = "2024-03-04 13:00+00",
                            .total = "50",
                            .status = "paid",
                            .dining_option = "takeaway",
                            .tax_total = "5",
                            .server_id = noa});
    Item(o2, burger, "Burger", "1", "40");
    Item(o2, water, "Water", "2", "10");
    Payment(o2, "cash", "50");
    // No server: its 150 is part of the employee report's total sales of 370 but stands on
    // nobody's row.
    std::string o3 = Order({.created_at = "2024-03-05 12:00+00",
                            .total = "150",
                            .status = "ready",
                            .dining_option = "delivery",
                            .tax_total = "15",
                            .discount_total = "10"});
    Item(o3, fries, "Fries", "3", "60");
    Item(o3, burger, "Burger", "1", "90");
    // Refunded, so its 70 is missing from the sales figures, while the payment breakdown and the
    // employee report do include it.
    std::string o4 =
        Order({.created_at = "2024-03-05 13:00+00", .total = "70", .status = "refunded", .server_id = sam});
    Item(o4, burger, "Burger", "1", "70");
    Payment(o4, "card", "70", "1", "refunded");
    // Cancelled, so only its cash payment of 30 is seen, in the payment breakdown.
    std::string o5 = Order({.created_at = "2024-03-05 14:00+00",
                            .total = "30",
                            .status = "cancelled",
                            .dining_option = "takeaway",
                            .server_id = sam});
    Payment(o5, "cash", "30");
    // The day after the window most tests use. The window ends before midnight following its last
    // day, so a bound one day too wide would add 999 to the sales of 300.
    Order({.created_at = "2024-03-06 12:00+00", .total = "999", .server_id = sam});
    // Older than the default window's first day; it counts only when `to` is given alone and the
    // window reaches back to 1970.
    Order({.created_at = "1999-12-31 12:00+00", .total = "7"});
    for (const char* total : {"0.10", "0.20", "0.30"})
      Order({.created_at = "2024-03-10 12:00+00", .total = total});
    // The tax leaves net sales of 1234.5 - 1234.25 = 0.25, and the discount takes exactly that
    // away, so net profit is a true zero reached by subtraction and not by missing rows.
    Order({.created_at = "2024-03-11 12:00+00",
           .total = "1234.5",
           .tax_total = "1234.25",
           .discount_total = "0.25"});
    Order({.created_at = "2024-03-12 12:00+00", .total = "1500000"});

    // 8.5 hours at 12.50, and twenty minutes; an open shift, one without a rate and one before the window.
    std::string sam_staff = Employee(sam, "12.50");
    // 8.5 hours at 12.50 make 106.25 and the twenty minutes below make 4.1666…, together
    // 110.41666…, which is rounded to 110.4167 only after adding.
    Shift(sam_staff, "2024-03-04 09:00+00", "2024-03-04 17:30+00");
    Shift(sam_staff, "2024-03-05 10:00+00", "2024-03-05 10:20+00");
    Shift(sam_staff, "2024-03-05 20:00+00", std::nullopt);
    Shift(sam_staff, "2024-03-03 09:00+00", "2024-03-03 17:00+00");
    // The missing rate makes the product NULL, which the sum skips, so these eight hours cost
    // nothing and do not turn the whole figure into NULL.
    Shift(Employee(noa, std::nullopt), "2024-03-04 09:00+00", "2024-03-04 17:00+00");
  }

  // Purchase orders created in April (one dated in March), invoices issued in April, and the ledger.
  static void PurchasesWorld() {
    // The two supplier names are picked for the CSV: one holds a comma, the other a leading equals
    // sign and quotes.
    std::string farms = Supplier("Fresh, Farms");
    std::string cash = Supplier("=Cash \"Co\"");
    main_store_ = Location("Main Store");
    PurchaseOrder(farms, main_store_, "draft", "2024-04-02", "100", "2024-04-02 12:00+00");
    // Creation time and order date fall in different months: the April report selects the order by
    // the first and shows it in the trend under the second.
    PurchaseOrder(farms, main_store_, "sent", "2024-03-28", "50", "2024-04-03 12:00+00");
    PurchaseOrder(cash, main_store_, "fully_received", "2024-04-02", "25.5", "2024-04-02 13:00+00");
    // This order and the next must stay out of April's totals, the one for its status, the other
    // for its creation date.
    PurchaseOrder(cash, main_store_, "cancelled", "2024-04-05", "999", "2024-04-05 12:00+00");
    PurchaseOrder(cash, main_store_, "sent", "2024-05-02", "70", "2024-05-02 12:00+00");
    Invoice(farms, "INV-1", "posted", "2024-04-10", "100", "40");
    Invoice(cash, "INV-2", "draft", "2024-04-20", "25.5", "0");
    // A cancelled invoice is still listed, unlike a cancelled purchase order, which is dropped
    // from the totals.
    Invoice(cash, "INV-3", "cancelled", "2024-04-15", "10", "0");
    Invoice(cash, "INV-4", "posted", "2024-05-01", "70", "0");
    // The outstanding figure is the plain sum of these signed entries, 100 - 40 + 25.5 = 85.5. The
    // invoices above do not feed it; INV-4, for one, has no entry here.
    Ledger(farms, "invoice_posted", "100");
    Ledger(farms, "payment", "-40");
    Ledger(cash, "invoice_posted", "25.5");
  }

  // Stock in May: issues (one without a cost), adjustments, waste in three states of posting.
  static void StockWorld() {
    // Bar sorts before Main Store, which fixes the order of Flour's two rows in the inventory
    // list: 2 first, then 10.5.
    std::string bar = Location("Bar");
    std::string flour = Ingredient("Flour", "Dry");
    std::string milk = Ingredient("Milk", "Dairy");
    std::string salt = Ingredient("Salt", std::nullopt);
    Balance(flour, main_store_, "10.5");
    Balance(flour, bar, "2");
    // Salt is given no balance, so it must appear once in the inventory rows with "0" on hand.
    Balance(milk, main_store_, "4");
    Movement(flour, main_store_, "issue", "-3", "1.5", "2024-05-02 12:00+00");
    // The quantity counts towards usage, making Flour 3 + 1 = 4, while the missing cost keeps it
    // out of the usage value.
    Movement(flour, bar, "issue", "-1", std::nullopt, "2024-05-03 12:00+00");
    // Six decimals in the cost, so that the value needs rounding: 2 × 0.333333 = 0.666666.
    Movement(milk, main_store_, "issue", "-2", "0.333333", "2024-05-02 13:00+00");
    // The two adjustments have opposite signs on purpose. Variance takes absolute quantities, so
    // they add up and do not offset each other.
    Movement(flour, main_store_, "adjustment", "-0.5", "1.5", "2024-05-04 12:00+00");
    Movement(milk, main_store_, "count_adjustment", "1", "1.2", "2024-05-04 13:00+00");
    // A receipt is neither usage nor variance; its 20 must appear in no figure.
    Movement(flour, main_store_, "receipt", "20", "1.4", "2024-05-01 12:00+00");
    // The day before the May window; a slip in the lower bound would raise Flour's usage from 4 to
    // 104.
    Movement(flour, main_store_, "issue", "-100", "1.5", "2024-04-30 12:00+00");
    Waste(flour, main_store_, "1", "1.5", "spoilage", "posted", "2024-05-05 12:00+00");
    // Not posted: it is left out of the waste value but kept in the waste lists and in Milk's row.
    Waste(milk, main_store_, "0.5", "1.2", "spoilage", "estimated", "2024-05-05 13:00+00");
    Waste(salt, main_store_, "2", "0.1", "other", "posted", "2024-05-06 12:00+00");
  }

  // Static because the suite's set-up is static: PurchasesWorld writes it and StockWorld reads it
  // before any test object exists.
  static inline std::string main_store_;
};

TEST_F(Reports, SalesCountsSalesOrdersOnly) {
  Answer a = Get("/reports/sales?from=2024-03-04&to=2024-03-05");
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& d = a.body["data"];
  // Refunded and cancelled orders count in no figure but the payments'.
  EXPECT_EQ(Text(d["total_sales"]), "300");
  EXPECT_EQ(Text(d["orders"]), "3");
  EXPECT_EQ(Text(d["avg_ticket"]), "100");
  // Net sales are the totals less tax, 300 - 30 = 270; net profit then takes off the discounts,
  // 270 - 15 = 255.
  EXPECT_EQ(Text(d["net_sales"]), "270");
  EXPECT_EQ(Text(d["net_profit"]), "255");
  EXPECT_EQ(Text(d["discount_total"]), "15");
  EXPECT_EQ(Text(d["trend"]),
            R"([{"date":"2024-03-04","orders":2,"sales":150},{"date":"2024-03-05","orders":1,"sales":150}])");
  EXPECT_EQ(Text(d["by_channel"]), R"([{"channel":"delivery","count":1,"value":150},)"
                                   R"({"channel":"dine_in","count":1,"value":100},)"
                                   R"({"channel":"takeaway","count":1,"value":50}])");
  // Every item status counts; a product without a category is "Other".
  EXPECT_EQ(Text(d["by_category"]), R"([{"category":"Mains","value":210},{"category":"Sides","value":80},)"
                                    R"({"category":"Other","value":10}])");
  // Payments of every order created in the window, the cancelled and the refunded ones included.
  EXPECT_EQ(Text(d["payment_breakdown"]), R"([{"count":2,"method":"card","value":130},)"
                                          R"({"count":3,"method":"cash","value":120}])");
  // Burger and Fries both sold 4, so the order here shows that the ranking goes by revenue, not by
  // quantity.
  EXPECT_EQ(Text(d["top_items"]), R"([{"name":"Burger","quantity":4,"revenue":210},)"
                                  R"({"name":"Fries","quantity":4,"revenue":80},)"
                                  R"({"name":"Water","quantity":2,"revenue":10}])");
  EXPECT_EQ(
      Text(d["daily"]),
      R"([{"avg_ticket":75,"date":"2024-03-04","discount":5,"net_profit":130,"net_sales":135,"orders":2,"sales":150},)"
      R"({"avg_ticket":150,"date":"2024-03-05","discount":10,"net_profit":125,"net_sales":135,"orders":1,"sales":150}])");
}

// Over years of history, a month's lines are looked up through the month's orders, never by a scan of
// every line ever sold.
TEST_F(Reports, TheWindowsLinesAreReadThroughItsOrders) {
  std::vector<std::string> plans =
      PlansOverAHistory({sql::kTopItemsByName, sql::kSalesDaily}, "2024-03-01", "2024-03-31");
  // Planned in a call of its own because this statement takes a third parameter, the number of
  // categories, which the other two do not have. It becomes plans[2].
  plans.push_back(PlansOverAHistory({sql::kSalesByCategory}, "2024-03-01", "2024-03-31", {"10"})[0]);
  // Only the top items and the categories read order_items; plans[1], the daily sales, reads
  // orders alone and is checked below for its own index.
  for (size_t i : {0u, 2u}) {
    EXPECT_NE(plans[i].find("idx_order_items_order"), std::string::npos) << plans[i];
    EXPECT_EQ(plans[i].find("Seq Scan on order_items"), std::string::npos) << plans[i];
  }
  // The orders themselves come from the window's index.
  EXPECT_NE(plans[1].find("idx_orders_created_at"), std::string::npos) << plans[1];
}

TEST_F(Reports, SumsAreExactDecimalsInJSONAndCSV) {
  // 0.10 + 0.20 + 0.30 in binary doubles is 0.6000000000000001.
  Answer a = Get("/reports/sales?from=2024-03-10&to=2024-03-10");
  ASSERT_EQ(a.status, 200) << a.raw;
  // Searched in the raw body, so the digits are checked as they were sent. The comma after 0.6
  // matters: without it 0.6000000000000001 would match as well.
  EXPECT_NE(a.raw.find(R"("total_sales":0.6,)"), std::string::npos) << a.raw;
  EXPECT_EQ(Text(a.body["data"]["avg_ticket"]), "0.2");
  EXPECT_EQ(Text(a.body["data"]["daily"][0]["sales"]), "0.6");

  struct Case {
    std::string window, line;
  };
  // One window for each number form in the file: a short decimal, a zero, and a value large enough
  // to be written with an exponent.
  const std::vector<Case> cases = {
      {"from=2024-03-10&to=2024-03-10", "2024-03-10,0.6,3,0.6,0.6"},
      {"from=2024-03-11&to=2024-03-11", "2024-03-11,1234.5,1,0.25,0"},
      {"from=2024-03-12&to=2024-03-12", "2024-03-12,1.5e+06,1,1.5e+06,1.5e+06"},
  };
  for (const Case& c : cases) {
    testutil::HTTPResponse r = Raw("/reports/sales?" + c.window + "&format=csv");
    ASSERT_EQ(r.status, 200) << c.window;
    // The byte order mark stands in a literal of its own because a hex escape takes every hex
    // digit that follows: joined to "date", the last escape would swallow the "d" and the "a".
    EXPECT_EQ(r.body,
              "\xEF\xBB\xBF"
              "date,sales,orders,net_sales,net_profit\n" +
                  c.line + "\n")
        << c.window;
  }
  // The JSON keeps the plain number.
  EXPECT_EQ(Text(Get("/reports/sales?from=2024-03-12&to=2024-03-12").body["data"]["total_sales"]), "1500000");
}

TEST_F(Reports, CSVIsAnAttachmentOfTheExportedList) {
  struct Case {
    std::string path, file, body;
  };
  const std::vector<Case> cases = {
      {"/reports/sales?from=2024-03-04&to=2024-03-05", "sales-report.csv",
       "date,sales,orders,net_sales,net_profit\n"
       "2024-03-04,150,2,135,130\n"
       "2024-03-05,150,1,135,125\n"},
      // A comma or a quote is quoted; a leading = gets an apostrophe, so a spreadsheet shows the name.
      {"/reports/purchases?from=2024-04-01&to=2024-04-30", "purchases-report.csv",
       "invoice,supplier,status,total,remaining\n"
       "INV-2,\"'=Cash \"\"Co\"\"\",draft,25.5000,25.5000\n"
       "INV-3,\"'=Cash \"\"Co\"\"\",cancelled,10.0000,10.0000\n"
       "INV-1,\"Fresh, Farms\",posted,100.0000,60.0000\n"},
      {"/reports/inventory-waste?from=2024-05-01&to=2024-05-31", "inventory-waste-report.csv",
       "ingredient,on_hand,usage,waste,variance\n"
       "Flour,2.0000,4.0000,1.0000,0.5000\n"
       "Flour,10.5000,4.0000,1.0000,0.5000\n"
       "Milk,4.0000,2.0000,0.5000,1.0000\n"
       "Salt,0,0,2.0000,0\n"},
      {"/reports/employee-performance?from=2024-03-04&to=2024-03-05", "employee-performance.csv",
       "name,role,orders,sales,tips\n"
       "Sam Server,Waiter,2,170,6\n"
       "Noa Norole,,1,50,0\n"},
  };
  for (const Case& c : cases) {
    testutil::HTTPResponse r = Raw(c.path + "&format=csv");
    ASSERT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.Header("content-type"), "text/csv; charset=utf-8") << c.path;
    EXPECT_EQ(r.Header("content-disposition"), "attachment; filename=\"" + c.file + "\"") << c.path;
    EXPECT_EQ(r.body, "\xEF\xBB\xBF" + c.body) << c.path;
  }

  // Only "csv" itself selects the file.
  for (const char* format : {"CSV", "json", ""}) {
    Answer a = Get(std::string("/reports/sales?from=2024-03-04&to=2024-03-05&format=") + format);
    EXPECT_EQ(a.status, 200) << format;
    EXPECT_EQ(Text(a.body["data"]["total_sales"]), "300") << format;
  }
}

TEST_F(Reports, WindowFromTheQuery) {
  struct Case {
    std::string query, total_sales;
  };
  // All orders that count, without the one of 1999, come to 300 + 999 + 0.6 + 1234.5 + 1500000 =
  // 1502534.1. Up to 5 March the total is 300 + 7 = 307; from 5 March on, the 150 of the 4th drops
  // out. A window that ends before it starts is valid and empty, not an error.
  const std::vector<Case> cases = {
      // 2000-01-01 through 2099-12-31: the order of 1999 is left out.
      {"", "1502534.1"},
      {"from=&to=", "1502534.1"},
      // Only `to`: from 1970.
      {"to=2024-03-05", "307"},
      // Only `from`: through today.
      {"from=2024-03-05", "1502384.1"},
      {"from=2024-03-05&to=2024-03-04", "0"},
  };
  for (const Case& c : cases) {
    Answer a = Get("/reports/sales?" + c.query);
    ASSERT_EQ(a.status, 200) << c.query << " " << a.raw;
    EXPECT_EQ(Text(a.body["data"]["total_sales"]), c.total_sales) << c.query;
  }
}

// Each report has one first read that may not fail on its own, and that read turns a bad date into
// a 422. If it fell back to a default like the others, the caller would get a report of zeros and
// nulls with status 200.
TEST_F(Reports, DatesTheDatabaseCannotReadAre422) {
  for (const char* path : {"/reports/sales", "/reports/purchases", "/reports/inventory-waste",
                           "/reports/employee-performance"}) {
    // A word, a day that February does not have, and a thirteenth month; the last comes without
    // `from`, so a defaulted start must not hide a bad end.
    for (const char* window : {"from=2024-01-01&to=soon", "from=2024-02-30&to=2024-03-01", "to=2024-13-01"}) {
      for (const char* format : {"", "&format=csv"}) {
        Answer a = Get(std::string(path) + "?" + window + format);
        EXPECT_EQ(a.status, 422) << path << " " << window << " " << a.raw;
        EXPECT_EQ(a.Code(), "validation") << path << " " << window;
        EXPECT_EQ(a.Message(), "Invalid numeric value") << path << " " << window;
      }
    }
  }
}

// Figures and lists differ here because the totals are aggregates without a GROUP BY, which give
// one row even over nothing, with zeros from coalesce, while the lists give no rows at all and are
// turned into null.
TEST_F(Reports, AnEmptyWindowHasZerosAndNullLists) {
  const std::string window = "?from=2024-03-05&to=2024-03-04";
  const Json sales = Get("/reports/sales" + window).body["data"];
  for (const char* k : {"total_sales", "orders", "avg_ticket", "net_sales", "net_profit", "discount_total"})
    EXPECT_EQ(Text(sales[k]), "0") << k;
  for (const char* k : {"trend", "by_channel", "by_category", "payment_breakdown", "top_items", "daily"})
    EXPECT_TRUE(sales[k].is_null()) << k;

  // The ledger's balance ignores the window.
  const Json purchases = Get("/reports/purchases" + window).body["data"];
  EXPECT_EQ(Text(purchases["outstanding"]), "85.5");
  for (const char* k : {"total_purchases", "num_pos", "avg_po_value"})
    EXPECT_EQ(Text(purchases[k]), "0") << k;
  for (const char* k : {"trend", "by_supplier", "invoices"}) EXPECT_TRUE(purchases[k].is_null()) << k;

  const Json employees = Get("/reports/employee-performance" + window).body["data"];
  EXPECT_EQ(Text(employees), R"({"sales":0,"orders":0,"tips":0,"labor_cost":0,"rows":null})");

  // Every ingredient is still listed, with nothing used, wasted or adjusted.
  const Json stock = Get("/reports/inventory-waste" + window).body["data"];
  for (const char* k : {"usage_trend", "waste_by_category", "waste_by_reason", "top_usage", "top_waste"})
    EXPECT_TRUE(stock[k].is_null()) << k;
  // The balances are not bound to the window, so on hand keeps its real amounts with four
  // decimals. A sum over nothing is the bare "0" of the statement's coalesce, without decimals.
  EXPECT_EQ(Text(stock["rows"]),
            R"([{"ingredient":"Flour","on_hand":"2.0000","usage":"0","variance":"0","waste":"0"},)"
            R"({"ingredient":"Flour","on_hand":"10.5000","usage":"0","variance":"0","waste":"0"},)"
            R"({"ingredient":"Milk","on_hand":"4.0000","usage":"0","variance":"0","waste":"0"},)"
            R"({"ingredient":"Salt","on_hand":"0","usage":"0","variance":"0","waste":"0"}])");

  // The header line alone.
  EXPECT_EQ(Raw("/reports/sales" + window + "&format=csv").body,
            "\xEF\xBB\xBF"
            "date,sales,orders,net_sales,net_profit\n");
  EXPECT_EQ(Raw("/reports/purchases" + window + "&format=csv").body,
            "\xEF\xBB\xBF"
            "invoice,supplier,status,total,remaining\n");
  EXPECT_EQ(Raw("/reports/employee-performance" + window + "&format=csv").body,
            "\xEF\xBB\xBF"
            "name,role,orders,sales,tips\n");
}

TEST_F(Reports, PurchasesByCreationTimeUnderTheirOrderDate) {
  Answer a = Get("/reports/purchases?from=2024-04-01&to=2024-04-30");
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& d = a.body["data"];
  // Drafts count, cancelled orders do not.
  EXPECT_EQ(Text(d["total_purchases"]), "175.5");
  // The three orders are 100, 50 and 25.5, so the average is 175.5 / 3 = 58.5.
  EXPECT_EQ(Text(d["num_pos"]), "3");
  EXPECT_EQ(Text(d["avg_po_value"]), "58.5");
  EXPECT_EQ(Text(d["outstanding"]), "85.5");
  // Created in April, dated in March.
  EXPECT_EQ(Text(d["trend"]),
            R"([{"count":1,"date":"2024-03-28","value":50},{"count":2,"date":"2024-04-02","value":125.5}])");
  // Fresh, Farms has 100 + 50, the order dated in March included; the other supplier's cancelled
  // 999 is left out.
  EXPECT_EQ(Text(d["by_supplier"]),
            R"([{"supplier":"Fresh, Farms","value":150},{"supplier":"=Cash \"Co\"","value":25.5}])");
  // Any status, by issue date, newest first.
  EXPECT_EQ(
      Text(d["invoices"]),
      R"([{"internal_no":"INV-2","paid":"0.0000","remaining":"25.5000","status":"draft","supplier":"=Cash \"Co\"","total":"25.5000"},)"
      R"({"internal_no":"INV-3","paid":"0.0000","remaining":"10.0000","status":"cancelled","supplier":"=Cash \"Co\"","total":"10.0000"},)"
      R"({"internal_no":"INV-1","paid":"40.0000","remaining":"60.0000","status":"posted","supplier":"Fresh, Farms","total":"100.0000"}])");
}

TEST_F(Reports, InventoryUsageWasteAndVariance) {
  Answer a = Get("/reports/inventory-waste?from=2024-05-01&to=2024-05-31");
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& d = a.body["data"];
  // 3 × 1.5 + 2 × 0.333333, rounded once; the issue without a cost adds nothing.
  EXPECT_EQ(Text(d["total_usage"]), "5.1667");
  // Posted waste only: 1 × 1.5 + 2 × 0.1.
  EXPECT_EQ(Text(d["waste_value"]), "1.7");
  // |-0.5| × 1.5 + |1| × 1.2 = 0.75 + 1.2. With signed quantities the two would partly cancel out.
  EXPECT_EQ(Text(d["variance"]), "1.95");
  // The waste value plus the variance, 1.7 + 1.95; usage is no part of it.
  EXPECT_EQ(Text(d["food_cost_impact"]), "3.65");
  // Quantities, not values: 3 of Flour and 2 of Milk on the 2nd, and on the 3rd the issue without
  // a cost.
  EXPECT_EQ(Text(d["usage_trend"]), R"([{"date":"2024-05-02","usage":5},{"date":"2024-05-03","usage":1}])");
  // Waste of every status in the lists; no category is "Other".
  EXPECT_EQ(
      Text(d["waste_by_category"]),
      R"([{"category":"Dry","value":1.5},{"category":"Dairy","value":0.6},{"category":"Other","value":0.2}])");
  // Spoilage is the posted 1.5 plus the estimated 0.6, so the lists add up to 2.3 while the waste
  // value above stays at 1.7.
  EXPECT_EQ(Text(d["waste_by_reason"]),
            R"([{"reason":"spoilage","value":2.1},{"reason":"other","value":0.2}])");
  EXPECT_EQ(Text(d["top_usage"]), R"([{"ingredient":"Flour","usage":4},{"ingredient":"Milk","usage":2}])");
  EXPECT_EQ(
      Text(d["top_waste"]),
      R"([{"ingredient":"Flour","value":1.5},{"ingredient":"Milk","value":0.6},{"ingredient":"Salt","value":0.2}])");
  // One row per balance, the same sums on each; none without a balance.
  EXPECT_EQ(
      Text(d["rows"]),
      R"([{"ingredient":"Flour","on_hand":"2.0000","usage":"4.0000","variance":"0.5000","waste":"1.0000"},)"
      R"({"ingredient":"Flour","on_hand":"10.5000","usage":"4.0000","variance":"0.5000","waste":"1.0000"},)"
      R"({"ingredient":"Milk","on_hand":"4.0000","usage":"2.0000","variance":"1.0000","waste":"0.5000"},)"
      R"({"ingredient":"Salt","on_hand":"0","usage":"0","variance":"0","waste":"2.0000"}])");
}

// Sales are 100 + 50 + 150 + 70 = 370. Sam's tips are 3 + 2 from the first order and 1 from the
// refunded one; his 170 is 100 + 70, and the first order's 100 is not doubled by its two payments.
TEST_F(Reports, EmployeesCountEachOrderOnceWithEveryTip) {
  Answer a = Get("/reports/employee-performance?from=2024-03-04&to=2024-03-05");
  ASSERT_EQ(a.status, 200) << a.raw;
  // The refunded order counts here; the cancelled one does not; the order without a server counts in
  // the totals only. Labour: 8.5 h and 20 min at 12.50, rounded once.
  EXPECT_EQ(Text(a.body["data"]), R"({"sales":370,"orders":4,"tips":6,"labor_cost":110.4167,"rows":[)"
                                  R"({"name":"Sam Server","orders":2,"role":"Waiter","sales":170,"tips":6},)"
                                  R"({"name":"Noa Norole","orders":1,"role":"","sales":50,"tips":0}]})");
}

}  // namespace
}  // namespace mirevo::reports
