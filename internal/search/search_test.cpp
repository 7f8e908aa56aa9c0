// Global search over HTTP against the real server: groups, their order and limits, the subtitles and
// routes, and the per-group permission check.
#include "internal/search/search.h"

#include <gtest/gtest.h>

#include "internal/testutil/harness.h"

namespace mirevo::search {
namespace {

using testutil::Client;
using testutil::Harness;
using testutil::HTTPResponse;

// One server and one admin client serve the whole suite, so every test reads the same rows. A test
// may add roles and users, but whatever it changes in the searched tables it must put back.
class SearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new Harness("search");
    admin_ = new Client(h_->Admin());
    // Each insert selects from branches and so adds its rows once per branch; the exact counts
    // below, such as two orders, hold for a single branch. Sections and tables take their parent
    // ids the same way, so floors must be filled before sections and sections before tables.
    base::Context ctx;
    // One of each, all matching "zq", plus eight products for the limit.
    h_->DB().ExecScript(ctx, R"sql(
      INSERT INTO orders (branch_id, order_no, dining_option, customer_name, created_at)
      SELECT id, 'ZQ-1001', 'dine_in', NULL, now() - interval '2 hours' FROM branches;
      INSERT INTO orders (branch_id, order_no, dining_option, customer_name, created_at)
      SELECT id, 'A-2002', 'takeaway', 'Ozqa Haddad', now() FROM branches;
      INSERT INTO products (branch_id, name, sku, barcode, price)
      SELECT id, 'Zq Burger', NULL, NULL, 12.5 FROM branches;
      INSERT INTO products (branch_id, name, sku, barcode, price)
      SELECT id, 'Plain Soup', 'SOUP-1', '99ZQ77', 4 FROM branches;
      INSERT INTO products (branch_id, name, price)
      SELECT id, 'Wrap zq ' || n, 1 FROM branches, generate_series(1, 8) n;
      INSERT INTO customers (branch_id, name, email, phone)
      SELECT id, 'Mona', 'mona.zq@example.test', NULL FROM branches;
      INSERT INTO customers (branch_id, name, email, phone)
      SELECT id, 'Zqed', NULL, '555-0101' FROM branches;
      INSERT INTO suppliers (branch_id, name, category, contact_name)
      SELECT id, 'Fresh Farm', 'produce', 'Zq Contact' FROM branches;
      INSERT INTO ingredients (branch_id, name, sku, unit)
      SELECT id, 'Zq Basil', NULL, 'kg' FROM branches;
      INSERT INTO floors (branch_id, name) SELECT id, 'Ground' FROM branches;
      INSERT INTO sections (floor_id, name) SELECT id, 'Main' FROM floors;
      INSERT INTO tables (section_id, name, capacity) SELECT id, 'ZQ Patio 4', 4 FROM sections;
    )sql");
  }
  static void TearDownTestSuite() {
    // The client goes before the harness it was obtained from.
    delete admin_;
    delete h_;
  }
  // The query string is appended as it stands, so the caller supplies the question mark and the
  // percent-encoding. The checks are EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  static Json Search(const Client& c, const std::string& raw_q) {
    HTTPResponse r = c.Get("/api/v1/search" + raw_q);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Header("content-type"), "application/json; charset=utf-8");
    Json j = Json::parse(r.body, nullptr, false);
    return j["data"]["groups"];
  }
  // A null answer iterates zero times and gives an empty list.
  static std::vector<std::string> Types(const Json& groups) {
    std::vector<std::string> types;
    for (const Json& g : groups) types.push_back(g["type"]);
    return types;
  }
  // The items of one group. When the type is absent the result is a null value of size 0, so a
  // size check has to come before any indexing.
  static Json Group(const Json& groups, const std::string& type) {
    for (const Json& g : groups) {
      if (g["type"] == type) return g["items"];
    }
    return Json();
  }

  static Harness* h_;
  static Client* admin_;
};

// Static members that are not inline need this definition outside the class; SetUpTestSuite fills
// them before the first test.
Harness* SearchTest::h_ = nullptr;
Client* SearchTest::admin_ = nullptr;

TEST_F(SearchTest, GroupsComeInTheirOrderWithTitlesSubtitlesAndRoutes) {
  Json groups = Search(*admin_, "?q=zq");
  EXPECT_EQ(Types(groups), (std::vector<std::string>{"orders", "products", "customers", "suppliers",
                                                     "ingredients", "tables"}));

  // Newest order first; one without a customer reads "walk-in" and is found by its number.
  Json orders = Group(groups, "orders");
  // ZQ-1001 matches by its number and A-2002 by its customer, since ILIKE finds zq inside Ozqa.
  // ASSERT stops here on a wrong size, before the indexing below.
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0]["title"], "A-2002");
  EXPECT_EQ(orders[0]["subtitle"], "Ozqa Haddad");
  EXPECT_EQ(orders[1]["title"], "ZQ-1001");
  EXPECT_EQ(orders[1]["subtitle"], "walk-in");
  EXPECT_EQ(orders[1]["route"], "/orders/" + orders[1]["id"].get<std::string>());

  // At most six products; one without an SKU ends with the separator; one found by its barcode.
  Json products = Group(groups, "products");
  // Ten products match: the burger and eight wraps by name, the soup by its barcode. The limit
  // cuts them to six.
  EXPECT_EQ(products.size(), 6u);
  // The products query has no ORDER BY, so which six come back for zq is not fixed. A narrower
  // text that matches one product makes index 0 certain. The price 12.5 reads back with four
  // decimals.
  EXPECT_EQ(Group(Search(*admin_, "?q=zq%20burger"), "products")[0]["subtitle"], "$12.5000 \u00b7 ");
  Json soup = Group(Search(*admin_, "?q=99zq"), "products");
  ASSERT_EQ(soup.size(), 1u);
  EXPECT_EQ(soup[0]["title"], "Plain Soup");
  EXPECT_EQ(soup[0]["subtitle"], "$4.0000 \u00b7 SOUP-1");
  EXPECT_EQ(soup[0]["route"], "/products/" + soup[0]["id"].get<std::string>() + "/edit");

  // A customer found by e-mail shows the phone, or empty text.
  Json mona = Group(Search(*admin_, "?q=mona.zq"), "customers");
  ASSERT_EQ(mona.size(), 1u);
  EXPECT_EQ(mona[0]["subtitle"], "");
  Json zqed = Group(Search(*admin_, "?q=zqed"), "customers");
  EXPECT_EQ(zqed[0]["subtitle"], "555-0101");

  // Found through the contact name, Zq Contact, which appears in neither the title nor the
  // subtitle.
  Json supplier = Group(groups, "suppliers");
  EXPECT_EQ(supplier[0]["title"], "Fresh Farm");
  EXPECT_EQ(supplier[0]["subtitle"], "produce");
  EXPECT_EQ(supplier[0]["route"], "/suppliers/" + supplier[0]["id"].get<std::string>());
  Json basil = Group(groups, "ingredients");
  EXPECT_EQ(basil[0]["subtitle"], "");
  EXPECT_EQ(basil[0]["route"], "/inventory/ingredients/" + basil[0]["id"].get<std::string>());
  Json table = Group(groups, "tables");
  // The insert sets no status, so available is the column's default; the 4 is the capacity stored
  // above.
  EXPECT_EQ(table[0]["subtitle"], "available (4 seats)");
  // All tables share one route, without an id.
  EXPECT_EQ(table[0]["route"], "/restaurant/table-map");
}

TEST_F(SearchTest, EmptyNoMatchWildcardsAndSpaces) {
  struct Case {
    std::string query;
    std::string want;  // the groups' JSON, or their types joined by commas
  } cases[] = {
      {"", "[]"},
      {"?q=", "[]"},
      {"?q=nothing-matches-this", "null"},
      // A leading space stays in the pattern: "% zq%" finds only texts with a space before zq.
      {"?q=%20zq", "products"},
      {"?q=zq%20", "products,suppliers,ingredients,tables"},
      // _ is a wildcard too.
      {"?q=Z_%20B", "products,ingredients"},
  };
  for (const Case& c : cases) {
    Json groups = Search(*admin_, c.query);
    std::string got;
    // A list with groups is compared by its joined types. An empty list and null are compared by
    // their JSON text instead, which keeps the two apart: [] for an empty search text, null for no
    // match.
    if (groups.is_array() && !groups.empty()) {
      for (const std::string& t : Types(groups)) got += (got.empty() ? "" : ",") + t;
    } else {
      got = groups.dump();
    }
    EXPECT_EQ(got, c.want) << c.query;
  }
  // A single % matches every row: each group holds at most six.
  Json all = Search(*admin_, "?q=%25");
  for (const Json& g : all) {
    EXPECT_GE(g["items"].size(), 1u);
    EXPECT_LE(g["items"].size(), 6u) << g["type"];
  }
}

TEST_F(SearchTest, EachGroupNeedsTheCodeOfItsList) {
  h_->CreateRole("search_suppliers_only", {"suppliers.view"});
  h_->CreateUser("search-buyer", "buyer-password-1", {"search_suppliers_only"});
  Client buyer = h_->Login("search-buyer", "buyer-password-1");
  // The same text gives the admin six groups; this role holds one code and gets one.
  EXPECT_EQ(Types(Search(buyer, "?q=zq")), std::vector<std::string>{"suppliers"});
  // The text matches only a customer, and that query does not run for this user, so the answer is
  // the same null as for no match.
  EXPECT_TRUE(Search(buyer, "?q=mona").is_null()) << "customers are not the buyer's to see";

  h_->CreateUser("search-nobody", "nobody-password-1");
  Client nobody = h_->Login("search-nobody", "nobody-password-1");
  EXPECT_TRUE(Search(nobody, "?q=zq").is_null());
  // An empty text gives the empty list even without any permission, because it is answered before
  // a group is considered.
  EXPECT_EQ(Search(nobody, "?q="), Json::array());

  EXPECT_EQ(testutil::Get(h_->URL("/api/v1/search?q=zq")).status, 401);
}

TEST_F(SearchTest, AFailingQueryOnlyRemovesItsGroup) {
  base::Context ctx;
  // With the table renamed, the suppliers query names a relation that does not exist and fails,
  // while the other five are untouched.
  h_->DB().ExecScript(ctx, "ALTER TABLE suppliers RENAME TO suppliers_away");
  Json groups = Search(*admin_, "?q=zq");
  // Renamed back before the result is checked, because the other tests use the same database.
  // Search itself already expects status 200, so the failure must not reach the client as an
  // error.
  h_->DB().ExecScript(ctx, "ALTER TABLE suppliers_away RENAME TO suppliers");
  EXPECT_EQ(Types(groups),
            (std::vector<std::string>{"orders", "products", "customers", "ingredients", "tables"}));
}

}  // namespace
}  // namespace mirevo::search
