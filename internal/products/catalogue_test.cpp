// The catalogue over HTTP: product creation and replacement, the list and its filters, sales figures,
// categories, modifier groups and the product configuration view.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "internal/products/test_support.h"

namespace mirevo::products {
namespace {

using testing::Answer;
using testing::IsError;
using testing::Keys;

// Runs the product endpoints over HTTP and checks the JSON answers against literal values and
// against rows read with SQL. A fixture starts its server once for its suite and stops it at the
// end, so tests of one suite see each other's rows and must use names and SKUs that do not clash,
// or clear the table first. Products and modifier groups mostly go in through the API, while
// orders, categories and stations are inserted directly. The sales tests change orders and lines
// behind the API and compare the served figures with a fresh sum over the lines, also after bulk
// and concurrent writes.
class EmptyCatalogue : public testing::ServerSuite {
 protected:
  static void SetUpTestSuite() { Start("products_empty"); }
  static void TearDownTestSuite() { Stop(); }
};

// Having no rows is a normal answer: status 200 and an empty array, not null or 404. The product
// list also shows the paging used when none is asked for, page 1 of 25.
TEST_F(EmptyCatalogue, ListsAreEmpty) {
  auto list = Get("/products");
  ASSERT_EQ(list.status, 200) << list.raw;
  EXPECT_EQ(list.body, Json::parse(R"({"data":[],"page":1,"per_page":25,"total":0})"));
  auto cats = Get("/products/categories");
  EXPECT_EQ(cats.status, 200);
  EXPECT_EQ(cats.body, Json::parse(R"({"data":[]})"));
  auto groups = Get("/products/modifier-groups");
  EXPECT_EQ(groups.status, 200);
  EXPECT_EQ(groups.body, Json::parse(R"({"data":[]})"));
}

// The category and station are made once and shared, and the products each test adds stay for the
// next. Checks here therefore look at one id or compare counts before and after, and do not expect
// an empty table.
class Products : public testing::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    Start("products");
    std::string branch = Branch();
    category_ =
        Scalar("INSERT INTO categories (branch_id, name) VALUES ($1, 'Burgers') RETURNING id", branch);
    station_ =
        Scalar("INSERT INTO kitchen_stations (branch_id, name) VALUES ($1, 'Grill') RETURNING id", branch);
  }
  static void TearDownTestSuite() { Stop(); }
  static int64_t ProductCount() { return std::stoll(Scalar("SELECT COUNT(*) FROM products")); }

  // Static because SetUpTestSuite has no fixture object to store them in; inline lets them be
  // defined inside the class.
  static inline std::string category_, station_;
};

// Sends only what a creation needs, to pin the value each other member falls back to.
TEST_F(Products, CreateWithDefaults) {
  auto a = Post("/products", R"({"name":"Plain","price":"12.5"})");
  ASSERT_EQ(a.status, 201) << a.raw;
  const Json& p = a.body["data"];
  // The expected names are not alphabetical, so this also fixes the order in which members are
  // served. A member added to the answer fails here until it is listed.
  EXPECT_EQ(Keys(p), (std::vector<std::string>{"id",
                                               "category_id",
                                               "station_id",
                                               "name",
                                               "sku",
                                               "barcode",
                                               "description",
                                               "image_url",
                                               "price",
                                               "takeaway_price",
                                               "delivery_price",
                                               "cost",
                                               "tax_class",
                                               "tags",
                                               "show_on_pos",
                                               "allow_open_price",
                                               "track_inventory",
                                               "is_available",
                                               "out_of_stock",
                                               "discontinued",
                                               "published",
                                               "category_name",
                                               "station_name",
                                               "food_cost_pct",
                                               "margin_pct",
                                               "qty_sold",
                                               "revenue"}));
  // The generated id is left out and used below. With cost 0 the food share is 0 / 12.5 = 0.0 and
  // the margin 1250 / 12.5 = 100.0. Revenue is a bare "0" because there is no sale whose four
  // decimals it could take on.
  Json expected = {{"category_id", nullptr},
                   {"station_id", nullptr},
                   {"name", "Plain"},
                   {"sku", nullptr},
                   {"barcode", nullptr},
                   {"description", nullptr},
                   {"image_url", nullptr},
                   {"price", "12.5000"},
                   {"takeaway_price", nullptr},
                   {"delivery_price", nullptr},
                   {"cost", "0.0000"},
                   {"tax_class", "standard"},
                   {"tags", Json::array()},
                   {"show_on_pos", true},
                   {"allow_open_price", false},
                   {"track_inventory", true},
                   {"is_available", true},
                   {"out_of_stock", false},
                   {"discontinued", false},
                   {"published", true},
                   {"category_name", nullptr},
                   {"station_name", nullptr},
                   {"food_cost_pct", "0.0"},
                   {"margin_pct", "100.0"},
                   {"qty_sold", 0},
                   {"revenue", "0"}};
  for (const auto& [k, v] : expected.items()) EXPECT_EQ(p[k], v) << k;

  std::string id = p["id"];
  // These columns are not part of the answer, so they are read from the row. The comparison
  // reaches the test as PostgreSQL's boolean text "t".
  EXPECT_EQ(Scalar("SELECT created_by::text = (SELECT id::text FROM users WHERE username = 'admin') "
                   "AND branch_id = $2 AND version = 1 FROM products WHERE id = $1",
                   id, Branch()),
            "t");
  auto got = Get("/products/" + id);
  ASSERT_EQ(got.status, 200);
  // Creation answers with a fresh read of the row, so a later GET must give exactly the same
  // object.
  EXPECT_EQ(got.body["data"], p);
}

// The seven flags are each the opposite of their default, so a flag lost on the way or put in a
// neighbour's place tends to show.
TEST_F(Products, CreateWithEverything) {
  // The tags hold a comma, quotes and a backslash, the characters that would split or break a
  // PostgreSQL array literal if they were not escaped.
  Json body = {{"category_id", category_},
               {"station_id", station_},
               {"name", "Double \"Big\""},
               {"sku", "DBL-1"},
               {"barcode", "4006381333931"},
               {"description", "two patties"},
               {"image_url", "/img/dbl.png"},
               {"price", "12.5"},
               {"takeaway_price", "13"},
               {"delivery_price", "14.25"},
               {"cost", "4"},
               {"tax_class", "reduced"},
               {"tags", {"beef", "spicy, hot", "say \"hi\"", "back\\slash"}},
               {"show_on_pos", false},
               {"allow_open_price", true},
               {"track_inventory", false},
               {"is_available", false},
               {"out_of_stock", true},
               {"discontinued", true},
               {"published", false}};
  auto a = Post("/products", body);
  ASSERT_EQ(a.status, 201) << a.raw;
  const Json& p = a.body["data"];
  EXPECT_EQ(p["category_name"], "Burgers");
  EXPECT_EQ(p["station_name"], "Grill");
  EXPECT_EQ(p["takeaway_price"], "13.0000");
  EXPECT_EQ(p["delivery_price"], "14.2500");
  EXPECT_EQ(p["cost"], "4.0000");
  // Food share 4 × 100 / 12.5 = 32.0, and margin (12.5 - 4) × 100 / 12.5 = 68.0.
  EXPECT_EQ(p["food_cost_pct"], "32.0");
  EXPECT_EQ(p["margin_pct"], "68.0");
  // Prices and cost are checked apart above because they do not come back as sent: "13" returns as
  // "13.0000".
  for (const char* k : {"category_id", "station_id", "name", "sku", "barcode", "description", "image_url",
                        "tax_class", "tags", "show_on_pos", "allow_open_price", "track_inventory",
                        "is_available", "out_of_stock", "discontinued", "published"}) {
    EXPECT_EQ(p[k], body[k]) << k;
  }
}

TEST_F(Products, CreateRefusalsStoreNothing) {
  struct Case {
    std::string body;
    long status;
    std::string code, message;
  };
  // Well formed but belonging to no row, so it passes the format check and is stopped by the
  // foreign key.
  std::string ghost = "00000000-0000-4000-8000-000000000001";
  // Three stages refuse here. A wrong JSON type, an unknown member or an empty body fails with 400
  // while parsing. Not-a-number and infinite amounts are stopped before the insert, whatever their
  // case, sign or surrounding blanks. The rest depends on the value: "abc" is no number at all,
  // while 100000000000000 is a proper number too large to store, hence the different messages.
  const Case cases[] = {
      {R"({"name":"A"})", 422, "validation", "Invalid value format"},  // price missing
      {R"({"name":"A","price":""})", 422, "validation", "Invalid value format"},
      {R"({"name":"A","price":"abc"})", 422, "validation", "Invalid value format"},
      {R"({"name":"A","price":"5","takeaway_price":""})", 422, "validation", "Invalid value format"},
      {R"({"name":"A","price":"5","category_id":""})", 422, "validation", "Invalid value format"},
      {R"({"name":"A","price":"5","station_id":"nope"})", 422, "validation", "Invalid value format"},
      {R"({"name":"A","price":"5","category_id":")" + ghost + R"("})", 422, "validation",
       "Referenced record does not exist"},
      {R"({"name":"A","price":"5","station_id":")" + ghost + R"("})", 422, "validation",
       "Referenced record does not exist"},
      {R"({"name":"A","price":"100000000000000"})", 422, "validation", "Invalid numeric value"},
      {R"({"name":"A","price":"NaN"})", 422, "validation", "Invalid numeric value"},
      {R"({"name":"A","price":" -Infinity "})", 422, "validation", "Invalid numeric value"},
      {R"({"name":"A","price":"5","cost":"nan"})", 422, "validation", "Invalid numeric value"},
      {R"({"name":"A","price":"5","takeaway_price":"inf"})", 422, "validation", "Invalid numeric value"},
      {R"({"name":"A","price":"5","delivery_price":"+Infinity"})", 422, "validation",
       "Invalid numeric value"},
      {R"({"name":"","price":"5"})", 422, "validation", "name is required"},
      {R"({"price":"5"})", 422, "validation", "name is required"},
      {R"({"name":"A","price":5})", 400, "bad_request", ""},
      {R"({"name":"A","price":"5","cost":4})", 400, "bad_request", ""},
      {R"({"name":"A","price":"5","colour":"red"})", 400, "bad_request", ""},
      {R"({"name":"A","price":"5","tags":"x"})", 400, "bad_request", ""},
      {R"({"name":"A","price":"5","published":"yes"})", 400, "bad_request", ""},
      {"", 400, "bad_request", ""},
  };
  // Taken after other tests may have added products, so only the difference matters.
  int64_t before = ProductCount();
  for (const auto& c : cases) {
    auto a = Post("/products", c.body);
    if (c.code == "bad_request") {
      EXPECT_EQ(a.status, 400) << c.body << " " << a.raw;
      EXPECT_EQ(a.body["error"]["code"], "bad_request") << c.body;
      // Only the start of the message is fixed, since what follows it depends on the parse error.
      // rfind at position 0 is a "starts with" test.
      EXPECT_TRUE(a.body["error"].value("message", "").rfind("Invalid JSON body: ", 0) == 0) << a.raw;
    } else {
      EXPECT_TRUE(IsError(a, c.status, c.code, c.message)) << c.body;
    }
  }
  // One count after the loop covers all the cases: a single row left behind by any of them would
  // fail it.
  EXPECT_EQ(ProductCount(), before);

  // Only the empty name is refused: blanks are a name.
  auto blank = Post("/products", R"({"name":"   ","price":"1"})");
  EXPECT_EQ(blank.status, 201) << blank.raw;
}

TEST_F(Products, SkuUniqueness) {
  NewProduct({{"name", "S1"}, {"price", "1"}, {"sku", "UNIQ-1"}});
  EXPECT_TRUE(IsError(Post("/products", Json{{"name", "S2"}, {"price", "1"}, {"sku", "UNIQ-1"}}), 409,
                      "conflict", "Duplicate value violates a unique constraint"));
  // The empty SKU is a value like any other; a missing one is not.
  NewProduct({{"name", "E1"}, {"price", "1"}, {"sku", ""}});
  EXPECT_TRUE(IsError(Post("/products", Json{{"name", "E2"}, {"price", "1"}, {"sku", ""}}), 409, "conflict",
                      "Duplicate value violates a unique constraint"));
  // A unique index does not treat NULLs as equal, so any number of products may go without a SKU,
  // whether it is left out or sent as null.
  NewProduct({{"name", "N1"}, {"price", "1"}});
  NewProduct({{"name", "N2"}, {"price", "1"}, {"sku", nullptr}});
  NewProduct({{"name", "N3"}, {"price", "1"}});
}

// The two failures differ: text that is no uuid is a 422 about its format, while a proper uuid
// without a row is a 404.
TEST_F(Products, GetRefusals) {
  EXPECT_TRUE(IsError(Get("/products/not-a-uuid"), 422, "validation", "Invalid value format"));
  EXPECT_TRUE(
      IsError(Get("/products/00000000-0000-4000-8000-000000000009"), 404, "not_found", "Resource not found"));
}

TEST_F(Products, UpdateReplacesTheWholeProduct) {
  // The optional values set here differ from their defaults, so that the replacement below has
  // something visible to reset.
  std::string id = NewProduct({{"name", "Wrap"},
                               {"price", "8"},
                               {"cost", "3"},
                               {"category_id", category_},
                               {"station_id", station_},
                               {"sku", "WRAP"},
                               {"tax_class", "reduced"},
                               {"tags", {"a"}},
                               {"out_of_stock", true},
                               {"discontinued", true},
                               {"published", false},
                               {"show_on_pos", false}});
  // Backdating makes the later test of updated_at against created_at independent of how fast the
  // test runs. The availability column is not among the API's members, so it shows whether a
  // replacement touches more than it should.
  Exec(
      "UPDATE products SET created_at = '2024-01-01 00:00:00+00', availability = '{\"mon\":true}' WHERE id = "
      "$1",
      id);

  // Names only the two values that matter here; the others must return to their defaults, apart
  // from cost.
  auto a = Put("/products/" + id, R"({"name":"Wrap 2","price":"9.5"})");
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& p = a.body["data"];
  EXPECT_EQ(p["name"], "Wrap 2");
  EXPECT_EQ(p["price"], "9.5000");
  EXPECT_EQ(p["cost"], "3.0000");  // kept
  // The category and station names follow from the ids, so they go when the ids are cleared.
  for (const char* k : {"category_id", "station_id", "sku", "category_name", "station_name"}) {
    EXPECT_TRUE(p[k].is_null()) << k;
  }
  EXPECT_EQ(p["tax_class"], "standard");
  EXPECT_EQ(p["tags"], Json::array());
  EXPECT_EQ(p["out_of_stock"], false);
  EXPECT_EQ(p["discontinued"], false);
  EXPECT_EQ(p["published"], true);
  EXPECT_EQ(p["show_on_pos"], true);
  // Version 2 counts the creation and one PUT; the direct UPDATE above did not raise it. Cast to
  // text a boolean reads "true" rather than "t", and jsonb prints a space after the colon that was
  // not in the input.
  EXPECT_EQ(Scalar("SELECT version::text || ' ' || (created_at = '2024-01-01 00:00:00+00')::text || ' ' || "
                   "availability::text || ' ' || (updated_at > created_at)::text || ' ' || "
                   "(created_by IS NOT NULL)::text FROM products WHERE id = $1",
                   id),
            "2 true {\"mon\": true} true true");

  // An empty tax class counts as missing and gives "standard", whereas an empty cost would be
  // refused.
  a = Put("/products/" + id, R"({"name":"Wrap 2","price":"9.5","cost":"5.25","tax_class":""})");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["cost"], "5.2500");
  EXPECT_EQ(a.body["data"]["tax_class"], "standard");
  // A null cost means the same as none: the 5.25 just saved stays.
  a = Put("/products/" + id, R"({"name":"Wrap 2","price":"9.5","cost":null})");
  EXPECT_EQ(a.body["data"]["cost"], "5.2500");
  // The name is not checked on replacement.
  a = Put("/products/" + id, R"({"price":"9.5"})");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["name"], "");
  // Creation is version 1 and four replacements follow, including those that changed little, which
  // makes 5.
  EXPECT_EQ(Scalar("SELECT version FROM products WHERE id = $1", id), "5");
}

TEST_F(Products, UpdateRefusalsLeaveTheRow) {
  std::string id = NewProduct({{"name", "Soup"}, {"price", "6"}, {"cost", "2"}, {"sku", "SOUP"}});
  // Exists only to own the SKU that one of the cases tries to take over.
  NewProduct({{"name", "Other"}, {"price", "6"}, {"sku", "TAKEN"}});
  struct Case {
    std::string path, body;
    long status;
    std::string code, message;
  };
  // The same product is used for most cases, so a partly applied change from one would still be
  // visible after the loop. The unknown id has valid values, which lets the missing row be the
  // reason for its 404.
  const Case cases[] = {
      {id, R"({"name":"Soup"})", 422, "validation", "Invalid value format"},
      {id, R"({"name":"Soup","price":"6","cost":""})", 422, "validation", "Invalid value format"},
      {id, R"({"name":"Soup","price":"6","cost":"NaN"})", 422, "validation", "Invalid numeric value"},
      {id, R"({"name":"Soup","price":"Infinity"})", 422, "validation", "Invalid numeric value"},
      {id, R"({"name":"Soup","price":"6","sku":"TAKEN"})", 409, "conflict",
       "Duplicate value violates a unique constraint"},
      {id, R"({"name":"Soup","price":"6","category_id":"00000000-0000-4000-8000-000000000001"})", 422,
       "validation", "Referenced record does not exist"},
      {"00000000-0000-4000-8000-000000000002", R"({"name":"X","price":"1"})", 404, "not_found",
       "Resource not found"},
      {"bad-id", R"({"name":"X","price":"1"})", 422, "validation", "Invalid value format"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(IsError(Put("/products/" + c.path, c.body), c.status, c.code, c.message)) << c.body;
  }
  // Kept out of the table because a number where text is expected fails in the parser, and that
  // message is not compared.
  auto bad = Put("/products/" + id, R"({"name":"Soup","price":6})");
  EXPECT_EQ(bad.status, 400) << bad.raw;
  // Version 1 is the stronger half of this check: it shows that no replacement went through, even
  // one that would have written equal values.
  EXPECT_EQ(
      Scalar("SELECT name || ' ' || price::text || ' ' || cost::text || ' ' || sku || ' ' || version::text "
             "FROM products WHERE id = $1",
             id),
      "Soup 6.0000 2.0000 SOUP 1");
}

// --- the product list ---

class ProductList : public testing::ServerSuite {
 protected:
  // Five products cover the filters between them. Three are unavailable, each for a different
  // reason: Apple Juice is out of stock, Burger is discontinued and the special has is_available
  // off. Cola and Steak are left as the available ones.
  static void SetUpTestSuite() {
    Start("products_list");
    std::string branch = Branch();
    drinks_ = Scalar("INSERT INTO categories (branch_id, name) VALUES ($1, 'Drinks') RETURNING id", branch);
    mains_ = Scalar("INSERT INTO categories (branch_id, name) VALUES ($1, 'Mains') RETURNING id", branch);
    bar_ = Scalar("INSERT INTO kitchen_stations (branch_id, name) VALUES ($1, 'Bar') RETURNING id", branch);
    grill_ =
        Scalar("INSERT INTO kitchen_stations (branch_id, name) VALUES ($1, 'Grill') RETURNING id", branch);
    NewProduct({{"name", "Cola"},
                {"price", "2"},
                {"sku", "DRK-COLA"},
                {"category_id", drinks_},
                {"station_id", bar_}});
    NewProduct({{"name", "Apple Juice"},
                {"price", "3"},
                {"sku", "DRK-AJ"},
                {"category_id", drinks_},
                {"station_id", bar_},
                {"out_of_stock", true}});
    // This SKU has an underscore where Burger's has a hyphen, which is how the search for "MN_"
    // can show that the underscore matches either.
    NewProduct({{"name", "Steak"},
                {"price", "20"},
                {"sku", "MN_1"},
                {"category_id", mains_},
                {"station_id", grill_}});
    NewProduct({{"name", "Burger"},
                {"price", "11"},
                {"sku", "MN-2"},
                {"category_id", mains_},
                {"station_id", grill_},
                {"discontinued", true}});
    // Has no category, station or SKU, so a search has to find it by name alone, with a NULL on
    // the other side of the OR. Its name holds a literal percent sign.
    NewProduct({{"name", "Daily 50% Special"}, {"price", "9"}, {"is_available", false}});
  }
  static void TearDownTestSuite() { Stop(); }

  // Comparing the total with the rows received works because these few products fit on one default
  // page. It also ties the count query to the same filters as the page query.
  static std::vector<std::string> Names(const std::string& query) {
    auto a = Get("/products" + query);
    EXPECT_EQ(a.status, 200) << query << " " << a.raw;
    std::vector<std::string> out;
    for (const auto& p : a.body["data"]) out.push_back(p["name"]);
    EXPECT_EQ(a.body["total"], static_cast<int64_t>(out.size())) << query;
    return out;
  }

  static inline std::string drinks_, mains_, bar_, grill_;
};

TEST_F(ProductList, Filters) {
  using V = std::vector<std::string>;
  struct Case {
    std::string query;
    V names;
  };
  // The station filter is called "station"; "station_id" is not a known parameter and is ignored,
  // so the full list comes back, as it does for an unknown status. "50%25" is the URL form of
  // "50%". The expected names are in name order, and combined filters must all hold, which is why
  // mains at the bar gives nothing.
  const Case cases[] = {
      {"", {"Apple Juice", "Burger", "Cola", "Daily 50% Special", "Steak"}},
      {"?category_id=" + drinks_, {"Apple Juice", "Cola"}},
      {"?station=" + grill_, {"Burger", "Steak"}},
      {"?station_id=" + grill_, {"Apple Juice", "Burger", "Cola", "Daily 50% Special", "Steak"}},
      {"?status=available", {"Cola", "Steak"}},
      {"?status=unavailable", {"Apple Juice", "Burger", "Daily 50% Special"}},
      {"?status=whatever", {"Apple Juice", "Burger", "Cola", "Daily 50% Special", "Steak"}},
      {"?q=JUICE", {"Apple Juice"}},
      {"?q=drk-", {"Apple Juice", "Cola"}},
      {"?q=ea", {"Steak"}},
      {"?q=50%25", {"Daily 50% Special"}},
      {"?q=MN_", {"Burger", "Steak"}},  // "_" matches any one character
      {"?q=zzz", {}},
      {"?category_id=" + drinks_ + "&status=available", {"Cola"}},
      {"?category_id=" + mains_ + "&station=" + bar_, {}},
      {"?station=" + bar_ + "&status=unavailable&q=apple", {"Apple Juice"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(c.query), c.names) << c.query;
}

TEST_F(ProductList, Paging) {
  // In name order the pages of two are Apple Juice and Burger, then Cola and Daily 50% Special,
  // then Steak. The total stays 5 whatever the page.
  auto a = Get("/products?per_page=2&page=2");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["page"], 2);
  EXPECT_EQ(a.body["per_page"], 2);
  EXPECT_EQ(a.body["total"], 5);
  ASSERT_EQ(a.body["data"].size(), 2u);
  EXPECT_EQ(a.body["data"][0]["name"], "Cola");
  EXPECT_EQ(a.body["data"][1]["name"], "Daily 50% Special");

  // Values below 1 fall back to page 1 and 25 rows.
  a = Get("/products?per_page=0&page=-2");
  EXPECT_EQ(a.body["page"], 1);
  EXPECT_EQ(a.body["per_page"], 25);
  // The size is capped at 200. This page number is the largest 64-bit integer, so multiplying it
  // by the page size would overflow; the answer must still be an empty page with the true total.
  a = Get("/products?per_page=500&page=9223372036854775807");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["per_page"], 200);
  EXPECT_EQ(a.body["data"], Json::array());
  EXPECT_EQ(a.body["total"], 5);
}

// A filter id that is no uuid is refused, unlike an unknown status, which is ignored.
TEST_F(ProductList, MalformedFilterIds) {
  EXPECT_TRUE(IsError(Get("/products?category_id=x"), 422, "validation", "Invalid value format"));
  EXPECT_TRUE(IsError(Get("/products?station=x"), 422, "validation", "Invalid value format"));
}

// --- sales figures ---

class SalesFigures : public testing::ServerSuite {
 protected:
  static void SetUpTestSuite() { Start("products_sales"); }
  static void TearDownTestSuite() { Stop(); }

  static std::string Order(const std::string& status) {
    // Counts on over the whole run, so order numbers do not repeat between the tests of this
    // suite.
    static int n = 0;
    return Scalar(
        "INSERT INTO orders (branch_id, order_no, dining_option, status) VALUES ($1, $2, 'dine_in', $3) "
        "RETURNING id",
        Branch(), "T-" + std::to_string(++n), status);
  }
  // The unit price is always 1 and need not agree with quantity and line total. Revenue is
  // expected to come from the line total alone, so a figure worked out from the price would be
  // wrong here.
  static void Item(const std::string& order, const std::string& product, const std::string& qty,
                   const std::string& line_total, const std::string& status = "served") {
    Exec(
        "INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total, status) "
        "VALUES ($1, $2, 'x', 1, $3, $4, $5)",
        order, product, qty, line_total, status);
  }

  // The figures the product's read answers, against their definition read at this moment.
  static ::testing::AssertionResult ShownAsDefined(const std::string& product) {
    // Two separate reads, so nothing may write orders or lines between them; the concurrent test
    // joins its threads before calling this.
    Answer shown = Get("/products/" + product);
    if (shown.status != 200) return ::testing::AssertionFailure() << shown.raw;
    // Sums the lines directly, which makes it independent of the product_sales rows. The quantity
    // is rounded once, after summing, and a line's own status plays no part.
    db::Row defined = h_->DB().QueryRow(
        base::Context(),
        "SELECT COALESCE(ROUND(SUM(oi.quantity)), 0)::bigint, COALESCE(SUM(oi.line_total), 0)::text "
        "FROM order_items oi JOIN orders o ON o.id = oi.order_id "
        "WHERE oi.product_id = $1 AND o.status IN ('completed', 'ready', 'paid')",
        product);
    const Json& d = shown.body["data"];
    // Revenue is compared as text, so the decimals count too: a product without counted sales must
    // show "0", not "0.0000".
    if (d["qty_sold"] != defined.Int(0) || d["revenue"] != defined.Text(1)) {
      return ::testing::AssertionFailure() << "shown " << d["qty_sold"] << " " << d["revenue"] << ", defined "
                                           << defined.Int(0) << " " << defined.Text(1);
    }
    return ::testing::AssertionSuccess();
  }
};

// Covers three order statuses that count and three that do not. The uncounted orders have large
// lines, so including one by mistake would move the figures far off.
TEST_F(SalesFigures, CountOnlyFinishedOrders) {
  std::string p = NewProduct({{"name", "Fries"}, {"price", "4"}, {"cost", "5"}});
  std::string other = NewProduct({{"name", "Shake"}, {"price", "0"}});
  Item(Order("completed"), p, "2", "8");
  std::string paid = Order("paid");
  Item(paid, p, "1.5", "6.25");
  Item(paid, p, "1", "4", "voided");  // the order's status counts, not the item's
  Item(paid, other, "3", "9");
  Item(Order("ready"), p, "0.25", "1.1");
  Item(Order("cancelled"), p, "10", "40");
  Item(Order("held"), p, "10", "40");
  Item(Order("open"), p, "10", "40");

  auto a = Get("/products/" + p);
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& d = a.body["data"];
  EXPECT_EQ(d["qty_sold"], 5);  // 4.75 rounded
  // 8 + 6.25 + 4 + 1.1 = 19.35, with the voided line's 4 included because its order is paid.
  EXPECT_EQ(d["revenue"], "19.3500");
  // Cost 5 above price 4 gives 500 / 4 = 125.0 and a margin of -100 / 4 = -25.0: shares may pass
  // 100 or go negative.
  EXPECT_EQ(d["food_cost_pct"], "125.0");
  EXPECT_EQ(d["margin_pct"], "-25.0");

  auto s = Get("/products/" + other);
  EXPECT_EQ(s.body["data"]["qty_sold"], 3);
  EXPECT_EQ(s.body["data"]["revenue"], "9.0000");
  // A price of 0 allows no share, so both members are null although the product has sales.
  EXPECT_TRUE(s.body["data"]["food_cost_pct"].is_null());
  EXPECT_TRUE(s.body["data"]["margin_pct"].is_null());

  // Every row of a list page carries its own figures.
  auto list = Get("/products");
  ASSERT_EQ(list.body["data"].size(), 2u);
  EXPECT_EQ(list.body["data"][0]["name"], "Fries");
  EXPECT_EQ(list.body["data"][0]["revenue"], "19.3500");
  EXPECT_EQ(list.body["data"][1]["qty_sold"], 3);
}

// One list of steps runs on the same two orders, each step starting from what the last one left. A
// new step therefore shifts the expected revenue of those after it.
TEST_F(SalesFigures, FollowEveryChangeOfOrdersAndLines) {
  std::string a = NewProduct({{"name", "Wrap"}, {"price", "4"}});
  std::string b = NewProduct({{"name", "Salad"}, {"price", "6"}});
  std::string order = Order("open"), other = Order("open");
  struct Step {
    const char* what;
    std::string sql;
    const char* a_revenue;  // what the first product shows after the step
  };
  // A subquery rather than a fixed id, because the steps give the line a new id and another
  // product. It is resolved again in each statement and finds the oldest line of the first product
  // that is still in the order.
  const std::string line_a = "(SELECT id FROM order_items WHERE order_id = '" + order +
                             "' AND product_id = '" + a + "' ORDER BY created_at, id LIMIT 1)";
  // The first product's revenue runs: 8 once ready, 10.5 with a line of 2.5, 14.5 when the first
  // line goes from 8 to 12, and 12.5 when that becomes 10. Giving that line to the other product
  // leaves 2.5, so from then on line_a means the added line. Moving it to the open order takes the
  // revenue to 0 until that order completes.
  const std::vector<Step> steps = {
      {"lines of an open order", "", "0"},
      {"the order is ready", "UPDATE orders SET status = 'ready' WHERE id = '" + order + "'", "8.0000"},
      {"a line added while it counts",
       "INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total) VALUES ('" +
           order + "', '" + a + "', 'x', 1, 1, 2.5)",
       "10.5000"},
      {"a line's quantity and total changed",
       "UPDATE order_items SET quantity = 3, line_total = 12 WHERE id = " + line_a, "14.5000"},
      {"a line given a new id and another total",
       "UPDATE order_items SET id = gen_random_uuid(), line_total = 10 WHERE id = " + line_a, "12.5000"},
      {"a line given to another product",
       "UPDATE order_items SET product_id = '" + b + "' WHERE id = " + line_a, "2.5000"},
      {"a change that touches no figure",
       "UPDATE order_items SET notes = 'hot', status = 'voided' WHERE id = " + line_a, "2.5000"},
      {"paid", "UPDATE orders SET status = 'paid' WHERE id = '" + order + "'", "2.5000"},
      {"refunded", "UPDATE orders SET status = 'refunded' WHERE id = '" + order + "'", "0"},
      {"paid again", "UPDATE orders SET status = 'paid' WHERE id = '" + order + "'", "2.5000"},
      {"a line moved to an open order",
       "UPDATE order_items SET order_id = '" + other + "' WHERE order_id = '" + order +
           "' AND product_id = '" + a + "'",
       "0"},
      {"the open order completed", "UPDATE orders SET status = 'completed' WHERE id = '" + other + "'",
       "2.5000"},
      {"a line of the completed order deleted", "DELETE FROM order_items WHERE order_id = '" + other + "'",
       "0"},
      {"the paid order deleted with its lines", "DELETE FROM orders WHERE id = '" + order + "'", "0"},
  };
  // Entered while the order is still open, so the first step, which has no SQL, checks that such
  // lines do not count yet.
  Item(order, a, "2", "8");
  Item(order, b, "1", "5");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (!s.sql.empty()) Exec(s.sql);
    EXPECT_TRUE(ShownAsDefined(a));
    // The literal is needed beside the comparison above: that one shows that the two readings
    // agree, this one that the step had the intended effect.
    EXPECT_EQ(Get("/products/" + a).body["data"]["revenue"], s.a_revenue);
    // Checked after each step too, since a line that changes product must leave one figure and
    // enter the other.
    EXPECT_TRUE(ShownAsDefined(b));
  }
  // Sold, then every sale taken back: shown as never sold.
  EXPECT_EQ(Get("/products/" + b).body["data"]["qty_sold"], 0);
}

TEST_F(SalesFigures, ManySalesFoldIntoFewRows) {
  std::string p = NewProduct({{"name", "Tea"}, {"price", "2"}});
  // Each order is filled while open and then paid, so the sale is counted by the change of status:
  // 80 × 2.25 = 180.
  for (int i = 0; i < 80; ++i) {
    std::string o = Order("open");
    Item(o, p, "1", "2.25");
    Exec("UPDATE orders SET status = 'paid' WHERE id = $1", o);
  }
  EXPECT_TRUE(ShownAsDefined(p));
  EXPECT_EQ(Get("/products/" + p).body["data"]["revenue"], "180.0000");
  // Eighty sales in a single row: they were added together instead of leaving a row each.
  EXPECT_EQ(Scalar("SELECT count(*) FROM product_sales WHERE product_id = $1", p), "1");
  // Sessions that come and go each leave a row of their own, until those are folded.
  base::Context ctx;
  for (int i = 0; i < 40; ++i) {
    // The connection closes at the end of each pass, so the forty payments come from forty
    // sessions in turn. The line itself is written outside it; only the payment belongs to the new
    // session.
    std::unique_ptr<db::Conn> conn = db::Conn::Open(ctx, h_->DatabaseURL());
    std::string o = Order("open");
    Item(o, p, "1", "2.25");
    conn->Exec(ctx, "UPDATE orders SET status = 'paid' WHERE id = $1", o);
  }
  EXPECT_TRUE(ShownAsDefined(p));
  // The 40 further sales bring the total to 120 × 2.25 = 270, so folding rows together has lost
  // nothing.
  EXPECT_EQ(Get("/products/" + p).body["data"]["revenue"], "270.0000");
  // Without folding there could be 41 rows, the first one and one for each of the 40 sessions.
  // Staying at or below 33 shows that some were merged.
  EXPECT_LE(std::stoi(Scalar("SELECT count(*) FROM product_sales WHERE product_id = $1", p)), 33);
}

// A payment of products the session has sold before and of one it has not: the first are added to the
// session's rows in place, the other gets a row of its own.
TEST_F(SalesFigures, APaymentOfProductsOldAndNewToItsSession) {
  std::string old_one = NewProduct({{"name", "Soup"}, {"price", "3"}});
  std::string new_one = NewProduct({{"name", "Bread"}, {"price", "1"}});
  base::Context ctx;
  std::unique_ptr<db::Conn> conn = db::Conn::Open(ctx, h_->DatabaseURL());
  // The sales rows carry the backend's process id as their slot. It must be read on the connection
  // that pays, or the lookup at the end would search another session's rows.
  const std::string slot = conn->QueryRow(ctx, "SELECT pg_backend_pid()::text").Text(0);
  // Lines go in through the suite's helper while the order is open. Only the change of status runs
  // on this connection, so the sale is booked to its slot.
  auto pay = [&](const std::vector<std::pair<std::string, std::string>>& lines, const char* status) {
    std::string o = Order("open");
    for (const auto& [product, total] : lines) Item(o, product, "1", total);
    conn->Exec(ctx, "UPDATE orders SET status = $2 WHERE id = $1", o, status);
  };
  pay({{old_one, "3"}}, "paid");
  // The known product appears twice around the new one, so one statement must add two lines to an
  // existing row and also create a row. The sums are 3 + 3.5 + 2 = 8.5 and 1.25 + 1 = 2.25.
  pay({{old_one, "3.5"}, {new_one, "1.25"}, {old_one, "2"}}, "paid");
  pay({{new_one, "1"}}, "completed");
  for (const auto& [product, revenue] : {std::pair{old_one, "8.5000"}, std::pair{new_one, "2.2500"}}) {
    SCOPED_TRACE(revenue);
    EXPECT_TRUE(ShownAsDefined(product));
    EXPECT_EQ(Get("/products/" + product).body["data"]["revenue"], revenue);
    // Still one row for each product in this session, after more than one payment of each.
    EXPECT_EQ(
        Scalar("SELECT count(*) FROM product_sales WHERE product_id = $1 AND slot = $2::int", product, slot),
        "1");
  }
}

// Lines written, changed and removed a thousand orders at a time, on the connection whose triggers have
// until then seen a line at a time.
TEST_F(SalesFigures, FollowLinesWrittenInBulk) {
  std::string p = NewProduct({{"name", "Bun"}, {"price", "1"}});
  // These eight sales of 1 are the line-at-a-time work that comes before the bulk statements. They
  // stay to the end as a base of 8.0000 in each expected figure.
  for (int i = 0; i < 8; ++i) Item(Order("paid"), p, "1", "1");
  // Each fourth order is open, which leaves 750 of the 1000 paid. The open ones get lines too, so
  // a bulk statement has to tell them apart.
  Exec(
      "INSERT INTO orders (branch_id, order_no, dining_option, status) "
      "SELECT $1, 'BULK-' || n, 'takeaway', CASE WHEN n % 4 = 0 THEN 'open' ELSE 'paid' END "
      "FROM generate_series(1, 1000) n",
      Branch());
  const std::string bulk = "(SELECT id FROM orders WHERE order_no LIKE 'BULK-%')";
  // 750 × 3 × 1.25 = 2812.5, plus the base of 8, is 2820.5. Doubling the totals gives 5625 + 8 =
  // 5633, a change of line status leaves that alone, and deleting the lines returns to 8.
  const std::vector<std::pair<std::string, const char*>> steps = {
      {"INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total) "
       "SELECT b.id, '" +
           p + "', 'x', 1, 1, 1.25 FROM " + bulk + " b, generate_series(1, 3)",
       "2820.5000"},  // 750 paid orders of 3 lines
      {"UPDATE order_items SET quantity = quantity + 1, line_total = line_total * 2 WHERE order_id IN " +
           bulk,
       "5633.0000"},
      {"UPDATE order_items SET status = 'sent' WHERE order_id IN " + bulk, "5633.0000"},
      {"DELETE FROM order_items WHERE order_id IN " + bulk, "8.0000"},
  };
  for (const auto& [sql, revenue] : steps) {
    SCOPED_TRACE(sql);
    Exec(sql);
    EXPECT_TRUE(ShownAsDefined(p));
    EXPECT_EQ(Get("/products/" + p).body["data"]["revenue"], revenue);
  }
}

// Lines written into orders while other sessions flip the same orders in and out of counting: each
// change of status sums the lines it can see, so a line must land wholly before or after it.
TEST_F(SalesFigures, StayExactUnderConcurrentChanges) {
  std::string p = NewProduct({{"name", "Juice"}, {"price", "3"}});
  std::vector<std::string> orders;
  // So few orders for four threads make it likely that a line and a change of status meet on the
  // same one.
  for (int i = 0; i < 6; ++i) orders.push_back(Order("open"));
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run; the rest is shared by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      try {
        base::Context ctx;
        // A connection for each thread, since statements on a shared one could not overlap.
        std::unique_ptr<db::Conn> conn = db::Conn::Open(ctx, h_->DatabaseURL());
        for (int i = 0; i < 400; ++i) {
          // All threads walk the same six orders, each starting one further on, so writers and
          // flippers keep crossing.
          const std::string& o = orders[static_cast<size_t>(i + t) % orders.size()];
          // Threads 0 and 2 add lines, threads 1 and 3 flip the status between open and paid.
          if (t % 2 == 0) {
            conn->Exec(
                ctx,
                "INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total) "
                "VALUES ($1, $2, 'x', 1, 1, 1.5)",
                o, p);
          } else {
            conn->Exec(ctx,
                       "UPDATE orders SET status = CASE WHEN status = 'open' THEN 'paid' ELSE 'open' END "
                       "WHERE id = $1",
                       o);
          }
        }
      } catch (const std::exception& e) {
        // An exception that leaves a thread's function ends the whole process, so it is turned
        // into a test failure here.
        failed = true;
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // A thread that stopped early would have written fewer lines, so the checks below would make
  // little sense.
  ASSERT_FALSE(failed);
  // Nothing is known beforehand about which orders end as paid, so there is no literal to expect.
  // The figure can only be held against a sum over the lines as they now stand.
  EXPECT_TRUE(ShownAsDefined(p));
  // Two writing threads with 400 lines each: none was lost or written twice.
  EXPECT_EQ(Scalar("SELECT count(*) FROM order_items WHERE product_id = $1", p), "800");
}

// --- categories and modifier groups ---

class Groups : public testing::ServerSuite {
 protected:
  static void SetUpTestSuite() { Start("products_groups"); }
  static void TearDownTestSuite() { Stop(); }

  // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
  // Without a data member the whole body is returned, so a failed save can still be examined.
  static Json Save(const Json& body, long want = 200) {
    auto a = Post("/products/modifier-groups", body);
    EXPECT_EQ(a.status, want) << a.raw;
    return a.body.contains("data") ? a.body["data"] : a.body;
  }
  // Reads the stored options in one line such as "White=0.0000,Rye=0.5000". A group without any
  // gives an empty string, not NULL.
  static std::string OptionsOf(const std::string& group) {
    return Scalar(
        "SELECT COALESCE(string_agg(name || '=' || price_delta::text, ',' ORDER BY sort_order), '') "
        "FROM modifier_options WHERE group_id = $1",
        group);
  }
};

TEST_F(Groups, CategoriesWithCounts) {
  std::string b = Branch();
  std::string sides = Scalar(
      "INSERT INTO categories (branch_id, name, icon, sort_order) VALUES ($1, 'Sides', 'fries', 2) RETURNING "
      "id",
      b);
  // Inactive, yet expected first in the answer: the list goes by sort order and does not hide
  // inactive categories.
  std::string mains = Scalar(
      "INSERT INTO categories (branch_id, name, sort_order, is_active) VALUES ($1, 'Mains', 1, FALSE) "
      "RETURNING id",
      b);
  Scalar("INSERT INTO categories (branch_id, name, sort_order) VALUES ($1, 'Empty', 3) RETURNING id", b);
  NewProduct({{"name", "A"}, {"price", "1"}, {"category_id", sides}});
  // Discontinued and unavailable, but still part of the category's count of 2.
  NewProduct({{"name", "B"},
              {"price", "1"},
              {"category_id", sides},
              {"discontinued", true},
              {"is_available", false}});
  NewProduct({{"name", "C"}, {"price", "1"}, {"category_id", mains}});
  // Without a category, so no count includes it.
  NewProduct({{"name", "D"}, {"price", "1"}});

  auto a = Get("/products/categories");
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_EQ(a.body["data"].size(), 3u);
  const Json& first = a.body["data"][0];
  EXPECT_EQ(Keys(first),
            (std::vector<std::string>{"id", "name", "icon", "sort_order", "is_active", "count"}));
  EXPECT_EQ(first["id"], mains);
  EXPECT_TRUE(first["icon"].is_null());
  EXPECT_EQ(first["is_active"], false);
  EXPECT_EQ(first["count"], 1);
  EXPECT_EQ(a.body["data"][1]["name"], "Sides");
  EXPECT_EQ(a.body["data"][1]["icon"], "fries");
  EXPECT_EQ(a.body["data"][1]["sort_order"], 2);
  EXPECT_EQ(a.body["data"][1]["count"], 2);
  EXPECT_EQ(a.body["data"][2]["count"], 0);
}

TEST_F(Groups, CreateAndReplaceOptions) {
  // The first option brings its own id, group and sort order. All three are accepted by the parser
  // but must have no effect on what is stored.
  Json g =
      Save(Json::parse(R"({"name":"Size","required":true,"min_select":1,"max_select":1,"input_type":"radio",
      "sort_order":5,"options":[
        {"id":"00000000-0000-4000-8000-00000000000a","group_id":"whatever","name":"Small","price_delta":"0",
         "is_default":true,"sort_order":9},
        {"name":"Large","price_delta":"1.5","out_of_stock":true}]})"));
  EXPECT_EQ(Keys(g), (std::vector<std::string>{"id", "name", "required", "min_select", "max_select",
                                               "input_type", "sort_order", "options"}));
  std::string id = g["id"];
  EXPECT_EQ(g["required"], true);
  EXPECT_EQ(g["sort_order"], 5);
  ASSERT_EQ(g["options"].size(), 2u);
  const Json& small = g["options"][0];
  EXPECT_EQ(Keys(small), (std::vector<std::string>{"id", "group_id", "name", "price_delta", "is_default",
                                                   "out_of_stock", "sort_order"}));
  EXPECT_NE(small["id"], "00000000-0000-4000-8000-00000000000a");
  EXPECT_EQ(small["group_id"], id);
  EXPECT_EQ(small["price_delta"], "0.0000");
  EXPECT_EQ(small["is_default"], true);
  // Sent as 9, stored as 0: the position in the request decides.
  EXPECT_EQ(small["sort_order"], 0);
  EXPECT_EQ(g["options"][1]["price_delta"], "1.5000");
  EXPECT_EQ(g["options"][1]["out_of_stock"], true);
  EXPECT_EQ(g["options"][1]["sort_order"], 1);

  // A save replaces the group's values and every option, with new ids.
  Json body = g;
  body["name"] = "Size 2";
  body["input_type"] = "checkbox";
  body["options"] = Json::array({g["options"][1]});
  Json again = Save(body);
  EXPECT_EQ(again["id"], id);
  EXPECT_EQ(again["name"], "Size 2");
  EXPECT_EQ(again["input_type"], "checkbox");
  ASSERT_EQ(again["options"].size(), 1u);
  EXPECT_EQ(again["options"][0]["name"], "Large");
  EXPECT_EQ(again["options"][0]["sort_order"], 0);
  // The kept option was sent with its old id and still got a new one, so an option's id does not
  // last beyond the next save of its group.
  EXPECT_NE(again["options"][0]["id"], g["options"][1]["id"]);

  // No options: all gone, and the member is left out.
  body.erase("options");
  Json bare = Save(body);
  EXPECT_FALSE(bare.contains("options"));
  EXPECT_EQ(OptionsOf(id), "");
  auto list = Get("/products/modifier-groups");
  // The saved answer and the list must agree in leaving the member out for a group without
  // options. Other tests' groups may be in the list, so the right one is looked up by id.
  for (const auto& e : list.body["data"]) {
    if (e["id"] == id) {
      EXPECT_FALSE(e.contains("options"));
    }
  }
}

TEST_F(Groups, TheJSONDefaultsApply) {
  Json g = Save(Json::parse(R"({"name":"Sauce","input_type":"checkbox"})"));
  EXPECT_EQ(g["max_select"], 0);
  EXPECT_EQ(g["min_select"], 0);
  EXPECT_EQ(g["required"], false);
  // The input type has no usable default: when left out it is refused, while the numbers and the
  // flag fall back to 0 and false.
  EXPECT_TRUE(IsError(Post("/products/modifier-groups", R"({"name":"No type"})"), 422, "validation",
                      "Value is not allowed for this field"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM modifier_groups WHERE name = 'No type'"), "0");
}

TEST_F(Groups, FailedSavesKeepTheGroup) {
  Json g = Save(Json::parse(R"({"name":"Bread","input_type":"radio","max_select":1,
      "options":[{"name":"White","price_delta":"0"},{"name":"Rye","price_delta":"0.5"}]})"));
  std::string id = g["id"];
  // Holds the name that one of the cases below tries to take.
  Save(Json::parse(R"({"name":"Taken","input_type":"radio"})"));
  const std::string kept = "White=0.0000,Rye=0.5000";

  struct Case {
    std::string options;
    std::string name, input_type, extra;
    long status;
    std::string code, message;
  };
  // Valid options, for the cases in which the group's own values are at fault.
  const std::string ok = R"([{"name":"A","price_delta":"1"}])";
  // The failures come at different depths. "NaN" is stopped before any write, while "x" in the
  // second option fails after the group was updated, its options deleted and the first new one
  // inserted, so only a rollback can restore them. 1e20 is finite but too large to store, and
  // 3000000000 is beyond a 32-bit integer, whose limit is 2147483647.
  const Case cases[] = {
      {R"([{"name":"A","price_delta":"1"},{"name":"B","price_delta":"x"}])", "Bread 2", "radio", "", 422,
       "validation", "Invalid value format"},
      {R"([{"name":"A","price_delta":"1"},{"name":"B"}])", "Bread 2", "radio", "", 422, "validation",
       "Invalid value format"},
      {R"([{"name":"A","price_delta":"1"},{"name":"B","price_delta":"NaN"}])", "Bread 2", "radio", "", 422,
       "validation", "Invalid numeric value"},
      {R"([{"name":"A","price_delta":"-Infinity"}])", "Bread 2", "radio", "", 422, "validation",
       "Invalid numeric value"},
      {R"([{"name":"A","price_delta":"1e20"}])", "Bread 2", "radio", "", 422, "validation",
       "Invalid numeric value"},
      {ok, "Bread 2", "list", "", 422, "validation", "Value is not allowed for this field"},
      {ok, "Taken", "radio", "", 409, "conflict", "Duplicate value violates a unique constraint"},
      {ok, "Bread 2", "radio", R"(,"max_select":3000000000)", 422, "validation", "Invalid numeric value"},
  };
  for (const auto& c : cases) {
    // Built as text so that a case can add a further member at the end through its extra field.
    std::string body = R"({"id":")" + id + R"(","name":")" + c.name + R"(","input_type":")" + c.input_type +
                       R"(","options":)" + c.options + c.extra + "}";
    EXPECT_TRUE(IsError(Post("/products/modifier-groups", body), c.status, c.code, c.message)) << body;
    // Checked after each case, together with the options: the old name and the old options must
    // both be there, since they change in one transaction.
    EXPECT_EQ(Scalar("SELECT name FROM modifier_groups WHERE id = $1", id), "Bread") << body;
    EXPECT_EQ(OptionsOf(id), kept) << body;
  }
  // These fail while the JSON is parsed, so the bad id "x" in the first one is not what gets
  // reported.
  for (const char* body : {R"({"id":"x","name":"B","input_type":"radio","colour":1})",
                           R"({"name":"B","input_type":"radio","options":[{"name":"A","price_delta":1}]})",
                           R"({"name":"B","input_type":"radio","options":[{"name":"A","extra":true}]})"}) {
    auto a = Post("/products/modifier-groups", body);
    EXPECT_EQ(a.status, 400) << body << " " << a.raw;
  }
}

TEST_F(Groups, SavingAGroupThatIsNotThere) {
  std::string ghost = "00000000-0000-4000-8000-0000000000ff";
  // Without options nothing refers to the missing group: the update matches no row, and the read
  // that follows reports 404.
  EXPECT_TRUE(
      IsError(Post("/products/modifier-groups", Json{{"id", ghost}, {"name", "G"}, {"input_type", "radio"}}),
              404, "not_found", "Resource not found"));
  Json with = {{"id", ghost},
               {"name", "G"},
               {"input_type", "radio"},
               {"options", Json::array({Json{{"name", "o"}, {"price_delta", "1"}}})}};
  // The same id with an option fails earlier, since inserting the option breaks the foreign key,
  // so the answer is 422 instead of 404.
  EXPECT_TRUE(IsError(Post("/products/modifier-groups", with), 422, "validation",
                      "Referenced record does not exist"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM modifier_options WHERE group_id = $1", ghost), "0");
  EXPECT_TRUE(
      IsError(Post("/products/modifier-groups", Json{{"id", "nope"}, {"name", "G"}, {"input_type", "radio"}}),
              422, "validation", "Invalid value format"));
}

TEST_F(Groups, ListInSortOrderWithOptions) {
  // Other tests of this suite leave groups behind, and this one compares the whole list.
  Exec("DELETE FROM modifier_groups");
  // Saved in the order 30, 10, 20, so neither the order of creation nor its reverse can pass for
  // the sort order.
  Save(Json::parse(R"({"name":"Third","input_type":"radio","sort_order":30})"));
  // A price difference may be negative, for a choice that makes the product cheaper.
  Json first = Save(Json::parse(R"({"name":"First","input_type":"radio","sort_order":10,
      "options":[{"name":"x","price_delta":"-1"},{"name":"y","price_delta":"2"}]})"));
  Save(Json::parse(R"({"name":"Second","input_type":"checkbox","sort_order":20,
      "options":[{"name":"z","price_delta":"0.25"}]})"));
  auto a = Get("/products/modifier-groups");
  ASSERT_EQ(a.status, 200) << a.raw;
  std::vector<std::string> names;
  for (const auto& g : a.body["data"]) names.push_back(g["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"First", "Second", "Third"}));
  // The list and the save must describe a group in the same way, options included.
  EXPECT_EQ(a.body["data"][0], first);
  EXPECT_EQ(a.body["data"][1]["options"][0]["price_delta"], "0.2500");
  EXPECT_FALSE(a.body["data"][2].contains("options"));
}

TEST_F(Groups, ProductConfiguration) {
  std::string p = NewProduct({{"name", "Club"}, {"price", "10"}, {"cost", "2.5"}});
  // This group's own sort order puts it before the extras; the links below reverse that with 7 and
  // 3.
  Json bread = Save(Json::parse(R"({"name":"Club bread","input_type":"radio","sort_order":1,
      "options":[{"name":"Sour","price_delta":"0"}]})"));
  Json extras = Save(Json::parse(R"({"name":"Club extras","input_type":"checkbox","sort_order":2})"));
  // The link's order wins over the groups' own.
  Exec(
      "INSERT INTO product_modifier_groups (product_id, group_id, sort_order) VALUES ($1, $2, 7), ($1, $3, "
      "3)",
      p, std::string(bread["id"]), std::string(extras["id"]));

  auto a = Get("/products/" + p + "/configuration");
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& d = a.body["data"];
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"product", "modifier_groups", "recipe"}));
  // The product inside the configuration is the same object as its own endpoint serves, with the
  // derived shares: 2.5 × 100 / 10 = 25.0.
  EXPECT_EQ(d["product"], Get("/products/" + p).body["data"]);
  EXPECT_EQ(d["product"]["food_cost_pct"], "25.0");
  ASSERT_EQ(d["modifier_groups"].size(), 2u);
  EXPECT_EQ(d["modifier_groups"][0]["name"], "Club extras");
  // The served sort order is the link's 3, not the 2 the group was saved with.
  EXPECT_EQ(d["modifier_groups"][0]["sort_order"], 3);
  EXPECT_FALSE(d["modifier_groups"][0].contains("options"));
  EXPECT_EQ(d["modifier_groups"][1]["sort_order"], 7);
  EXPECT_EQ(d["modifier_groups"][1]["options"], bread["options"]);
  // A product without a recipe gets a stand-alone empty one, with a blank id and no items, rather
  // than null.
  EXPECT_EQ(d["recipe"], Json::parse(R"({"id":"","product_id":")" + p +
                                     R"(","version":1,"total_cost":"0","is_current":true,"items":[]})"));

  std::string lonely = NewProduct({{"name", "Lonely"}, {"price", "1"}});
  auto b = Get("/products/" + lonely + "/configuration");
  ASSERT_EQ(b.status, 200) << b.raw;
  // No linked groups gives an empty array, so a reader can loop over it without a test for null.
  EXPECT_EQ(b.body["data"]["modifier_groups"], Json::array());

  // Failing to read groups or recipe is tolerated, but a missing product or a malformed id still
  // fails the whole request.
  EXPECT_TRUE(IsError(Get("/products/00000000-0000-4000-8000-000000000077/configuration"), 404, "not_found",
                      "Resource not found"));
  EXPECT_TRUE(IsError(Get("/products/x/configuration"), 422, "validation", "Invalid value format"));
}

}  // namespace
}  // namespace mirevo::products
