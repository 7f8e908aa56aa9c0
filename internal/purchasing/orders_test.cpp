// Purchase orders through the real server: numbering, creating with exact totals, its refusals,
// sending and the list.
#include <gtest/gtest.h>

#include <ctime>

#include "internal/base/json.h"
#include "internal/purchasing/fixture_test.h"
#include "internal/testutil/api.h"
#include "internal/testutil/harness.h"

namespace mirevo::purchasing {
namespace {

using testing::Fixture;

// Drives the purchase endpoints over HTTP as an admin and checks both the JSON answers and the
// rows behind them, which the fixture reads by SQL. The numbering test has a database to itself;
// the other tests share one harness and client, so rows left by one are visible to the next. For
// that reason they take a baseline count, look rows up by id or filter by a supplier of their own.
// The expected year comes from local time, as it does in the numbers under test.
std::string Year() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return std::to_string(tm.tm_year + 1900);
}

// The figures go out as JSON numbers, and tax_pct is sent even when it is zero.
Json Item(const std::string& ingredient, double quantity, double unit_cost, double tax_pct = 0) {
  return {{"ingredient_id", ingredient},
          {"quantity", quantity},
          {"unit", "kg"},
          {"unit_cost", unit_cost},
          {"tax_pct", tax_pct}};
}

// Numbers on a database of their own, so that the first ones are known.
TEST(PurchaseNumbering, FirstNumbersPaddingAndBurnedNumbers) {
  testutil::Harness h("purchasing_numbers");
  testutil::Client admin = h.Admin();
  Fixture f(h.DB());
  std::string supplier = f.Supplier(), loc = f.Location(), ing = f.Ingredient();
  auto create = [&](const Json& items) {
    return admin.Post("/api/v1/purchases",
                      Json{{"supplier_id", supplier}, {"location_id", loc}, {"items", items}}.dump());
  };
  // On a fresh database the order sequence hands out 100 first, padded to 0100.
  testutil::HTTPResponse r = create(Json::array({Item(ing, 10, 1)}));
  ASSERT_EQ(r.status, 201) << r.body;
  Json po = Json::parse(r.body)["data"];
  EXPECT_EQ(po["po_number"], "PO-" + Year() + "-0100");

  // The order is sent before it is received. An empty lines array still gives a receipt, whose
  // number comes from a sequence of its own starting at 200.
  ASSERT_EQ(admin.Post("/api/v1/purchases/" + po["id"].get<std::string>() + "/send").status, 200);
  r = admin.Post("/api/v1/purchases/" + po["id"].get<std::string>() + "/receive",
                 Json{{"lines", Json::array()}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(f.Text("SELECT receipt_no FROM purchase_receipts WHERE po_id = $1", po["id"].get<std::string>()),
            "RCP-" + Year() + "-0200");

  // A create that fails in its transaction uses up its number; nothing of it stays.
  r = create(Json::array({Item(ing, 1, 1), Item(ing, 2, 1), Item(ing, 0, 1)}));
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(testutil::Parse(r).Message(), "quantity must be positive");
  // The header and two good lines were inserted before the third line was refused. Counts of one,
  // both from the first order, show that they were rolled back.
  EXPECT_EQ(f.Int("SELECT count(*) FROM purchase_orders"), 1);
  EXPECT_EQ(f.Int("SELECT count(*) FROM purchase_order_items"), 1);
  r = create(Json::array({Item(ing, 1, 1)}));
  ASSERT_EQ(r.status, 201);
  // The first order took 0100 and the failed one 0101, so this one gets 0102.
  EXPECT_EQ(Json::parse(r.body)["data"]["po_number"], "PO-" + Year() + "-0102");

  // At least four digits: more when the sequence has grown past them.
  f.Rows("SELECT setval('seq_po', 9999)");
  // setval marks 9999 as used, so the next value is 10000, and the padding is a minimum width that
  // cuts nothing off.
  r = create(Json::array({Item(ing, 1, 1)}));
  ASSERT_EQ(r.status, 201);
  EXPECT_EQ(Json::parse(r.body)["data"]["po_number"], "PO-" + Year() + "-10000");
}

// Holds one harness and one client for the whole suite, built before the first test, while each
// test gets a new fixture on the same database. The static pointers are null until SetUpTestSuite
// has run, and f_ dereferences h_ when a test object is constructed, so the harness must be made
// there and not in a per-test SetUp.
class OrdersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("purchasing_orders");
    admin_ = new testutil::Client(h_->Admin());
  }
  static void TearDownTestSuite() {
    // The client goes before the harness it was obtained from.
    delete admin_;
    delete h_;
  }

  testutil::HTTPResponse Create(const Json& body) { return admin_->Post("/api/v1/purchases", body.dump()); }
  Json Created(const Json& body) {
    testutil::HTTPResponse r = Create(body);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void; after a
    // failure the parse below still runs.
    EXPECT_EQ(r.status, 201) << r.body;
    return Json::parse(r.body)["data"];
  }
  // The text lands right after FROM, so a caller may add a WHERE clause to the table name.
  int64_t Count(const std::string& table) { return f_.Int("SELECT count(*) FROM " + table); }

  static testutil::Harness* h_;
  static testutil::Client* admin_;
  Fixture f_{h_->DB()};
};
testutil::Harness* OrdersTest::h_ = nullptr;
testutil::Client* OrdersTest::admin_ = nullptr;

TEST_F(OrdersTest, CreateStoresADraftWithExactTotals) {
  std::string supplier = f_.Supplier(), loc = f_.Location("Main Store"), a = f_.Ingredient(),
              b = f_.Ingredient();
  Json body = {{"supplier_id", supplier},
               {"location_id", loc},
               {"expected_date", "2031-02-03"},
               {"payment_terms", "net 30"},
               {"items", Json::array({Item(a, 3, 1.333333, 15), Item(b, 2.5, 4.2, 5.5)})}};
  Json po = Created(body);
  EXPECT_EQ(po["status"], "draft");
  EXPECT_EQ(po["supplier_name"], f_.Text("SELECT name FROM suppliers WHERE id = $1", supplier));
  EXPECT_EQ(po["location_name"], "Main Store");
  EXPECT_EQ(po["expected_date"], "2031-02-03");
  EXPECT_EQ(po["payment_terms"], "net 30");
  EXPECT_EQ(po["notes"], nullptr);  // empty text is stored as NULL
  // The body has no order_date, so the service fills in the process's local day. This holds only
  // while the database session is on the same calendar day.
  EXPECT_EQ(po["order_date"], f_.Text("SELECT to_char(CURRENT_DATE, 'YYYY-MM-DD')"));
  // 3 × 1.333333 = 3.999999 and 2.5 × 4.2 = 10.5; tax 15 % of 3.999999 plus 5.5 % of 10.5.
  EXPECT_EQ(po["subtotal"], "14.5000");
  // The exact tax is 0.59999985 + 0.5775 = 1.17749985. With the subtotal of 14.499999 the total is
  // 15.67749885, which rounds to 15.6775.
  EXPECT_EQ(po["tax_total"], "1.1775");
  EXPECT_EQ(po["total"], "15.6775");
  ASSERT_EQ(po["items"].size(), 2u);
  // In line-id order, with the figures as JSON numbers.
  EXPECT_LT(po["items"][0]["id"].get<std::string>(), po["items"][1]["id"].get<std::string>());
  // Line ids need not follow the order in which the items were sent, so each line is recognised by
  // its ingredient.
  for (const Json& item : po["items"]) {
    if (item["ingredient_id"] == a) {
      EXPECT_EQ(item["unit_cost"].dump(), "1.333333");
      // 3.999999 is rounded to four places before it is stored, and the JSON number drops the
      // trailing zeros.
      EXPECT_EQ(item["line_total"].dump(), "4");
      EXPECT_EQ(item["tax_pct"].dump(), "15");
    } else {
      EXPECT_EQ(item["quantity"].dump(), "2.5");
      EXPECT_EQ(item["line_total"].dump(), "10.5");
    }
    EXPECT_EQ(item["received_qty"].dump(), "0");
    EXPECT_EQ(item["unit"], "kg");
  }
  db::Row audit = f_.Rows(
      "SELECT entity_type, entity_id, after::text, ip, actor_id IS NOT NULL FROM audit_log "
      "WHERE action = 'purchase_order.create' ORDER BY id DESC LIMIT 1")[0];
  EXPECT_EQ(audit.Text(0), "purchase_order");
  EXPECT_EQ(audit.Text(1), po["id"]);
  EXPECT_EQ(audit.Text(2), R"({"po_number": ")" + po["po_number"].get<std::string>() + "\"}");
  // CreatePO passes the audit log an actor whose middle field is empty, so no address is recorded,
  // though the user id is.
  EXPECT_EQ(audit.Text(3), "");
  EXPECT_TRUE(audit.Bool(4));
  // This counts over the whole shared database, so a purchase event from any earlier test would
  // fail it too.
  EXPECT_EQ(Count("outbox_events WHERE topic LIKE 'purchase%'"), 0);

  // Each total is rounded once from the exact sums, not summed from rounded lines.
  struct Case {
    Json items;
    std::string subtotal, tax_total, total;
  };
  // In the first case 3 × 0.00005 = 0.00015 gives 0.0002, where rounded lines would add up to
  // 0.0003. In the second the tax is 0.00005, shown as 0.0001, and the total is 0.00015, shown as
  // 0.0002. In the third the line is 0.1110998889 and its tax about 0.0083325, so the total of
  // about 0.1194324 gives 0.1194.
  for (const Case& c : std::vector<Case>{
           {Json::array({Item(a, 1, 0.00005), Item(a, 1, 0.00005), Item(a, 1, 0.00005)}), "0.0002", "0.0000",
            "0.0002"},
           {Json::array({Item(a, 1, 0.00005, 100), Item(b, 1, 0.00005)}), "0.0001", "0.0001", "0.0002"},
           {Json::array({Item(a, 0.3333, 0.333333, 7.5)}), "0.1111", "0.0083", "0.1194"},
       }) {
    Json made = Created({{"supplier_id", supplier}, {"location_id", loc}, {"items", c.items}});
    EXPECT_EQ(made["subtotal"], c.subtotal) << c.items;
    EXPECT_EQ(made["tax_total"], c.tax_total) << c.items;
    EXPECT_EQ(made["total"], c.total) << c.items;
  }
}

TEST_F(OrdersTest, CreateRefusalsLeaveNothing) {
  std::string supplier = f_.Supplier(), loc = f_.Location(), ing = f_.Ingredient();
  // A well-formed UUID that matches no row: it passes the format check and fails as a reference,
  // unlike "nope" below.
  const std::string ghost = "00000000-0000-0000-0000-00000000f00d";
  auto body = [&](const std::string& s, const std::string& l, const Json& items) {
    return Json{{"supplier_id", s}, {"location_id", l}, {"items", items}};
  };
  Json one = Json::array({Item(ing, 1, 1)});
  struct Case {
    // Kept as text so that the last case can be written by hand, with a quantity that is a string
    // and not a number.
    std::string body;
    long status;
    std::string message;
  };
  // Several cases put a good line before the bad one, so that rows have already been written when
  // the refusal comes. The tax of 1000 is above the 999.999 that Totals::Add accepts.
  std::vector<Case> cases{
      {body("", loc, one).dump(), 422, "supplier and location are required"},
      {body(supplier, "", one).dump(), 422, "supplier and location are required"},
      {body(supplier, loc, Json::array()).dump(), 422, "PO needs at least one item"},
      {body(supplier, loc, Json::array({Item(ing, 1, 1), Item(ing, -2, 1)})).dump(), 422,
       "quantity must be positive"},
      // Above zero as sent and nothing at the column's four places: the column's refusal.
      {body(supplier, loc, Json::array({Item(ing, 1, 1), Item(ing, 0.00001, 1)})).dump(), 422,
       "Value is not allowed for this field"},
      {body(supplier, loc, Json::array({Item("", 1, 1)})).dump(), 422, "each PO line needs an ingredient"},
      {body(supplier, loc, Json::array({Item(ing, 1, -0.5)})).dump(), 422, "unit_cost must not be negative"},
      {body(supplier, loc, Json::array({Item(ing, 1, 1, -5)})).dump(), 422, "tax_pct must not be negative"},
      // The quantity is checked before the ingredient.
      {body(supplier, loc, Json::array({Item("", 0, 1)})).dump(), 422, "quantity must be positive"},
      {body(ghost, loc, one).dump(), 422, "Referenced record does not exist"},
      {body(supplier, ghost, one).dump(), 422, "Referenced record does not exist"},
      {body(supplier, loc, Json::array({Item(ghost, 1, 1)})).dump(), 422, "Referenced record does not exist"},
      {body("nope", loc, one).dump(), 422, "Invalid value format"},
      {body(supplier, loc, Json::array({Item(ing, 1, 1, 1000)})).dump(), 422, "Invalid numeric value"},
      {body(supplier, loc, Json::array({Item(ing, 1e11, 1)})).dump(), 422, "Invalid numeric value"},
      {body(supplier, loc, Json::array({Item(ing, 1e9, 1e9)})).dump(), 422, "Invalid numeric value"},
      {[&] {
         Json b = body(supplier, loc, one);
         // An empty expected_date is refused, while CreatePO replaces an empty order_date with
         // today.
         b["expected_date"] = "";
         return b.dump();
       }(),
       422, "Invalid numeric value"},
      {[&] {
         Json b = body(supplier, loc, one);
         // The service checks only whether order_date is empty; other text goes to the insert as
         // it was sent.
         b["order_date"] = "someday";
         return b.dump();
       }(),
       422, "Invalid numeric value"},
      {[&] {
         Json b = body(supplier, loc, one);
         // A field that the input does not take answers 400, where unacceptable values answer 422.
         b["discount"] = 5;
         return b.dump();
       }(),
       400, ""},
      {R"({"supplier_id":")" + supplier + R"(","location_id":")" + loc + R"(","items":[{"quantity":"1"}]})",
       400, ""},
  };
  // Taken after the setup and compared after the loop, since other tests may have left orders
  // here.
  int64_t orders = Count("purchase_orders"), lines = Count("purchase_order_items");
  for (const Case& c : cases) {
    testutil::HTTPResponse r = Create(Json::parse(c.body));
    EXPECT_EQ(r.status, c.status) << c.body << " -> " << r.body;
    // An empty message means that only the status is checked.
    if (!c.message.empty()) {
      EXPECT_EQ(testutil::Parse(r).Message(), c.message) << c.body;
    }
  }
  EXPECT_EQ(Count("purchase_orders"), orders);
  EXPECT_EQ(Count("purchase_order_items"), lines);
}

TEST_F(OrdersTest, SendMovesOnlyADraft) {
  std::string supplier = f_.Supplier(), loc = f_.Location(), ing = f_.Ingredient();
  Json po =
      Created({{"supplier_id", supplier}, {"location_id", loc}, {"items", Json::array({Item(ing, 2, 3)})}});
  std::string path = "/api/v1/purchases/" + po["id"].get<std::string>() + "/send";
  // Taken after the create, which writes an audit entry of its own.
  int64_t audits = Count("audit_log");
  // The second round sends an order that is already sent; it must answer 200 with the same order
  // and not an error.
  for (int i = 0; i < 2; ++i) {
    testutil::HTTPResponse r = admin_->Post(path, "");
    ASSERT_EQ(r.status, 200) << r.body;
    Json sent = Json::parse(r.body)["data"];
    EXPECT_EQ(sent["status"], "sent");
    EXPECT_EQ(sent["items"].size(), 1u);
    // A second send changes nothing: the version was raised once.
    EXPECT_EQ(f_.Int("SELECT version FROM purchase_orders WHERE id = $1", po["id"].get<std::string>()), 2);
  }
  // Sending writes no audit entry.
  EXPECT_EQ(Count("audit_log"), audits);
  // For an unknown id the update matches no row, and the 404 comes from the read that follows it.
  EXPECT_EQ(admin_->Post("/api/v1/purchases/00000000-0000-0000-0000-00000000f00d/send", "").status, 404);
  EXPECT_EQ(admin_->Post("/api/v1/purchases/x/send", "").status, 422);
}

TEST_F(OrdersTest, ListFiltersAndPages) {
  std::string mine = f_.Supplier(), other = f_.Supplier(), loc = f_.Location(), ing = f_.Ingredient();
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    // Created one after another, so ids[0] is the oldest and ids[2] the newest, which the order
    // checks below rely on.
    ids.push_back(Created(
        {{"supplier_id", mine}, {"location_id", loc}, {"items", Json::array({Item(ing, 1, 125.5)})}})["id"]);
  }
  // Another supplier's order, which the supplier filter must keep out of every count below.
  Created({{"supplier_id", other}, {"location_id", loc}, {"items", Json::array({Item(ing, 1, 1)})}});
  ASSERT_EQ(admin_->Post("/api/v1/purchases/" + ids[0] + "/send", "").status, 200);

  auto list = [&](const std::string& query) {
    testutil::HTTPResponse r = admin_->Get("/api/v1/purchases?supplier_id=" + mine + "&" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body);
  };
  Json all = list("");
  EXPECT_EQ(all["total"], 3);
  // Newest first, without items, with the totals as decimal text.
  ASSERT_EQ(all["data"].size(), 3u);
  EXPECT_EQ(all["data"][0]["id"], ids[2]);
  EXPECT_EQ(all["data"][2]["id"], ids[0]);
  EXPECT_FALSE(all["data"][0].contains("items"));
  EXPECT_EQ(all["data"][0]["total"], "125.5000");
  EXPECT_EQ(list("status=all")["total"], 3);
  EXPECT_EQ(list("status=draft")["total"], 2);
  EXPECT_EQ(list("status=sent")["data"][0]["id"], ids[0]);
  Json past = list("per_page=2&page=5");
  // A page past the end gives an empty array and not null, and the total still counts all matches.
  EXPECT_EQ(past["data"], Json::array());
  EXPECT_EQ(past["total"], 3);
  // The number, case-insensitively; "_" stands for any one character.
  std::string number = all["data"][1]["po_number"];
  // The last four digits tell these three orders apart. In the query "%25" decodes to "%", so the
  // pattern skips the year between "po-" and the digits.
  std::string tail = number.substr(number.size() - 4);
  EXPECT_EQ(list("q=po-%25" + tail)["total"], 1);
  // Here "_" matches the hyphen before the year, so all three orders are found.
  EXPECT_EQ(list("q=PO_" + Year())["total"], 3);
  // A supplier filter that is no UUID is an error, not an empty list.
  EXPECT_EQ(admin_->Get("/api/v1/purchases?supplier_id=nope").status, 422);
}

}  // namespace
}  // namespace mirevo::purchasing
