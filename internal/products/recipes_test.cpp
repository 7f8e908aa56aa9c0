// Recipes over HTTP: the version chain, costing at average cost, and saves that fail without a trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "internal/products/test_support.h"

namespace mirevo::products {
namespace {

using testing::Answer;
using testing::IsError;
using testing::Keys;

// One server and two ingredients are shared by the whole suite, while each test makes its own
// products, so the versions and costs it checks are its own. A test that changes an ingredient
// must put it back.
class Recipes : public testing::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    // Has to come first, since the inserts below need the running database.
    Start("products_recipes");
    std::string b = Branch();
    // The expected totals rest on these two costs: a bun at 4 and beef at 1.5.
    bun_ = Scalar(
        "INSERT INTO ingredients (branch_id, name, unit, avg_cost) VALUES ($1, 'Bun', 'pc', 4) RETURNING id",
        b);
    beef_ = Scalar(
        "INSERT INTO ingredients (branch_id, name, unit, avg_cost) VALUES ($1, 'Beef', 'kg', 1.5) RETURNING "
        "id",
        b);
  }
  static void TearDownTestSuite() { Stop(); }

  // Values are pasted into the JSON unescaped and in quotes, so a case that needs a bare number or
  // a missing member writes its body out by hand.
  static std::string Line(const std::string& ingredient, const std::string& qty,
                          const std::string& yield = "100", const std::string& unit = "pc") {
    return R"({"ingredient_id":")" + ingredient + R"(","quantity":")" + qty + R"(","unit":")" + unit +
           R"(","yield_pct":")" + yield + R"("})";
  }
  // Checks nothing, so that refused saves can be examined by the caller.
  static Answer SaveRaw(const std::string& product, const std::string& body) {
    return Put("/products/" + product + "/recipe", body);
  }
  // For saves that must succeed. The status check does not stop the test, so a refusal also shows
  // up in the checks that follow.
  static Json Save(const std::string& product, const std::vector<std::string>& lines) {
    std::string body = R"({"items":[)";
    for (size_t i = 0; i < lines.size(); ++i) body += (i ? "," : "") + lines[i];
    auto a = SaveRaw(product, body + "]}");
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body["data"];
  }
  // Items by ingredient name, since lines come back in no set order.
  static std::vector<Json> SortedItems(const Json& recipe) {
    std::vector<Json> items(recipe["items"].begin(), recipe["items"].end());
    // Quantity breaks the tie when an ingredient appears twice. It is compared as text, so
    // "10.000000" would sort before "2.000000".
    std::sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
      return std::make_pair(a["ingredient_name"].get<std::string>(), a["quantity"].get<std::string>()) <
             std::make_pair(b["ingredient_name"].get<std::string>(), b["quantity"].get<std::string>());
    });
    return items;
  }
  // The product's cost and version, and its recipe versions as "version:current:total".
  static std::string State(const std::string& product) {
    // The last number of each version is its count of lines: "4.0000 v2 [1:true:4.000000:2]" is a
    // cost of 4, product version 2, and recipe version 1, current, totalling 4 with two lines.
    // Without COALESCE a product with no recipes would turn the whole text into NULL instead of
    // "[]".
    return Scalar(
        "SELECT p.cost::text || ' v' || p.version::text || ' [' || COALESCE((SELECT "
        "string_agg(r.version::text || ':' "
        "|| r.is_current::text || ':' || r.total_cost::text || ':' || (SELECT COUNT(*) FROM recipe_items i "
        "WHERE "
        "i.recipe_id = r.id)::text, ',' ORDER BY r.version) FROM recipes r WHERE r.product_id = p.id), '') "
        "|| ']' "
        "FROM products p WHERE p.id = $1",
        product);
  }

  // Static because SetUpTestSuite, which fills them, runs without a fixture object.
  static inline std::string bun_, beef_;
};

TEST_F(Recipes, WithoutAnyVersion) {
  std::string p = NewProduct({{"name", "Bare"}, {"price", "1"}});
  auto a = Get("/products/" + p + "/recipe");
  ASSERT_EQ(a.status, 200) << a.raw;
  // Comparing the whole body pins the defaults of Recipe, including "0" without decimals.
  EXPECT_EQ(a.body, Json::parse(R"({"data":{"id":"","product_id":")" + p +
                                R"(","version":1,"total_cost":"0","is_current":true,"items":[]}})"));
  // Whether the product exists plays no part in the read.
  std::string ghost = "00000000-0000-4000-8000-000000000031";
  EXPECT_EQ(Get("/products/" + ghost + "/recipe").body["data"]["product_id"], ghost);
  // A malformed id is an error, unlike the well-formed unknown one above.
  EXPECT_TRUE(IsError(Get("/products/nope/recipe"), 422, "validation", "Invalid value format"));
}

TEST_F(Recipes, VersionChainAndCost) {
  std::string p = NewProduct({{"name", "Burger"}, {"price", "10"}});
  // 0.25 buns at 4 make 1 and 2 kg of beef at 1.5 make 3, so the total is 4.
  Json v1 = Save(p, {Line(bun_, "0.25", "50"), Line(beef_, "2", "100", "kg")});
  // The expected names stand in the order of Recipe::Fields().
  EXPECT_EQ(Keys(v1),
            (std::vector<std::string>{"id", "product_id", "version", "total_cost", "is_current", "items"}));
  EXPECT_EQ(v1["version"], 1);
  EXPECT_EQ(v1["total_cost"], "4.000000");
  EXPECT_EQ(v1["is_current"], true);
  EXPECT_EQ(v1["product_id"], p);
  auto items = SortedItems(v1);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(Keys(items[0]), (std::vector<std::string>{"id", "ingredient_id", "ingredient_name", "quantity",
                                                      "unit", "yield_pct", "unit_cost", "line_cost"}));
  EXPECT_EQ(items[0]["ingredient_name"], "Beef");
  EXPECT_EQ(items[0]["quantity"], "2.000000");
  EXPECT_EQ(items[0]["unit"], "kg");
  EXPECT_EQ(items[0]["yield_pct"], "100.000");
  EXPECT_EQ(items[0]["unit_cost"], "1.500000");
  EXPECT_EQ(items[0]["line_cost"], "3.0000");
  EXPECT_EQ(items[1]["ingredient_id"], bun_);
  EXPECT_EQ(items[1]["quantity"], "0.250000");
  EXPECT_EQ(items[1]["yield_pct"], "50.000");
  EXPECT_EQ(items[1]["line_cost"], "1.0000");  // the yield does not enter the cost
  // The version total keeps six decimals and the product's cost four. The product itself moved
  // from version 1 to 2 with the save.
  EXPECT_EQ(State(p), "4.0000 v2 [1:true:4.000000:2]");
  // Cost 4 over price 10.
  EXPECT_EQ(Get("/products/" + p).body["data"]["food_cost_pct"], "40.0");
  // A save answers by reading the recipe back, so a later read must match it in full.
  EXPECT_EQ(Get("/products/" + p + "/recipe").body["data"], v1);

  // The same ingredient twice is stored and counted twice; a missing unit is stored empty.
  Json v2 = Save(p, {Line(beef_, "1"), Line(beef_, "1"),
                     R"({"ingredient_id":")" + bun_ + R"(","quantity":"0.5","yield_pct":"100"})"});
  EXPECT_EQ(v2["version"], 2);
  EXPECT_EQ(v2["total_cost"], "5.000000");
  EXPECT_NE(v2["id"], v1["id"]);
  auto v2_items = SortedItems(v2);
  ASSERT_EQ(v2_items.size(), 3u);
  // Beef sorts before Bun, so the bun line is last.
  EXPECT_EQ(v2_items[2]["unit"], "");
  EXPECT_EQ(State(p), "5.0000 v3 [1:false:4.000000:2,2:true:5.000000:3]");

  // Line costs follow today's average cost; the saved total does not.
  Exec("UPDATE ingredients SET avg_cost = 2 WHERE id = $1", beef_);
  // One kg of beef now costs 2, which shows in the line while the total stays at 5.
  Json now = Get("/products/" + p + "/recipe").body["data"];
  EXPECT_EQ(now["total_cost"], "5.000000");
  EXPECT_EQ(SortedItems(now)[0]["line_cost"], "2.0000");
  EXPECT_EQ(SortedItems(now)[0]["unit_cost"], "2.000000");
  // The other tests count on beef at 1.5.
  Exec("UPDATE ingredients SET avg_cost = 1.5 WHERE id = $1", beef_);

  // An empty list is a version too, and a zero cost.
  Json v3 = Save(p, {});
  EXPECT_EQ(v3["version"], 3);
  // Six decimals, since a saved zero comes from the database, unlike the "0" of a product without
  // a recipe.
  EXPECT_EQ(v3["total_cost"], "0.000000");
  EXPECT_EQ(v3["items"], Json::array());
  EXPECT_EQ(State(p), "0.0000 v4 [1:false:4.000000:2,2:false:5.000000:3,3:true:0.000000:0]");

  // The version number follows the highest one ever saved, current or not.
  Exec("UPDATE recipes SET is_current = FALSE WHERE product_id = $1", p);
  EXPECT_EQ(Get("/products/" + p + "/recipe").body["data"]["id"], "");
  EXPECT_EQ(Save(p, {Line(bun_, "1")})["version"], 4);

  // The configuration view shows the current version.
  auto cfg = Get("/products/" + p + "/configuration");
  EXPECT_EQ(cfg.body["data"]["recipe"]["version"], 4);
  // One bun at 4, from the save just above.
  EXPECT_EQ(cfg.body["data"]["product"]["cost"], "4.0000");
}

TEST_F(Recipes, CostSurvivesAProductUpdateWithoutCost) {
  std::string p = NewProduct({{"name", "Toast"}, {"price", "3"}, {"cost", "9"}});
  // 0.125 buns at 4 cost 0.5, which replaces the 9 given at creation.
  Save(p, {Line(bun_, "0.125")});
  // Leaves out cost on purpose: the update must keep 0.5 and not return to 9 or fall to zero.
  auto a = Put("/products/" + p, R"({"name":"Toast","price":"3"})");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["cost"], "0.5000");
}

TEST_F(Recipes, FailedSavesLeaveNoTrace) {
  std::string p = NewProduct({{"name", "Stew"}, {"price", "12"}});
  Save(p, {Line(beef_, "2")});
  const std::string before = State(p);
  // Two kg at 1.5. The exact text is asserted first, so that the comparisons in the loop rest on a
  // known state.
  ASSERT_EQ(before, "3.0000 v2 [1:true:3.000000:1]");
  std::string ghost = "00000000-0000-4000-8000-000000000041";

  // A status of 400 marks a body refused while it is decoded; its code and message stay empty here
  // because the loop checks a fixed code instead.
  struct Case {
    std::string product, body;
    long status;
    std::string code, message;
  };
  // Several cases put a good line before the bad one, so that a version and a line may already be
  // written when the save fails and the rollback has something to undo. 100000000 needs nine
  // digits before the point where the column has eight, and a yield of 1000 needs four where it
  // has three. The last two cases fail on the product, not on a line.
  const Case cases[] = {
      {p, R"({"items":[)" + Line(bun_, "1") + "," + Line(ghost, "1") + "]}", 422, "validation",
       "Referenced record does not exist"},
      {p, R"({"items":[)" + Line(bun_, "1") + "," + Line("not-an-id", "1") + "]}", 422, "validation",
       "Invalid value format"},
      {p, R"({"items":[)" + Line(bun_, "") + "]}", 422, "validation", "Invalid value format"},
      {p, R"({"items":[)" + Line(bun_, "two") + "]}", 422, "validation", "Invalid value format"},
      {p, R"({"items":[{"ingredient_id":")" + bun_ + R"(","quantity":"1"}]})", 422, "validation",
       "Invalid value format"},  // yield missing
      {p, R"({"items":[{"quantity":"1","yield_pct":"100"}]})", 422, "validation", "Invalid value format"},
      {p, R"({"items":[)" + Line(bun_, "1") + "," + Line(beef_, "NaN") + "]}", 422, "validation",
       "Invalid numeric value"},
      {p, R"({"items":[)" + Line(bun_, "1", "Infinity") + "]}", 422, "validation", "Invalid numeric value"},
      {p, R"({"items":[)" + Line(bun_, "-inf") + "]}", 422, "validation", "Invalid numeric value"},
      {p, R"({"items":[)" + Line(bun_, "100000000") + "]}", 422, "validation", "Invalid numeric value"},
      {p, R"({"items":[)" + Line(bun_, "1", "1000") + "]}", 422, "validation", "Invalid numeric value"},
      {p, R"({"items":[{"ingredient_id":")" + bun_ + R"(","quantity":1,"yield_pct":"100"}]})", 400, "", ""},
      {p, R"({"items":[{"ingredient_id":")" + bun_ + R"(","quantity":"1","yield_pct":100}]})", 400, "", ""},
      {p, R"({"items":[{"ingredient_id":")" + bun_ + R"(","quantity":"1","yield_pct":"100","waste":"1"}]})",
       400, "", ""},
      {p, R"({"items":[],"note":"x"})", 400, "", ""},
      {p, R"({"items":{}})", 400, "", ""},
      {ghost, R"({"items":[)" + Line(bun_, "1") + "]}", 422, "validation",
       "Referenced record does not exist"},
      {"bad", R"({"items":[]})", 422, "validation", "Invalid value format"},
  };
  for (const auto& c : cases) {
    auto a = SaveRaw(c.product, c.body);
    if (c.status == 400) {
      EXPECT_EQ(a.status, 400) << c.body << " " << a.raw;
      EXPECT_EQ(a.body["error"]["code"], "bad_request");
    } else {
      EXPECT_TRUE(IsError(a, c.status, c.code, c.message)) << c.body;
    }
    // Compared after every case, so a leftover is pinned to the body that caused it.
    EXPECT_EQ(State(p), before) << c.body;
  }
  // State cannot show this product, as it has no row in products, so its recipes are counted
  // directly.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM recipes WHERE product_id = $1", ghost), "0");

  // The members a read answers may be sent back as they came.
  Json current = Get("/products/" + p + "/recipe").body["data"];
  // These items carry ids, names and costs as well, which a save must accept and ignore; the price
  // is worked out afresh as 2 at 1.5.
  Json body = {{"items", current["items"]}};
  auto a = SaveRaw(p, body.dump());
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["total_cost"], "3.000000");
}

TEST_F(Recipes, ANaNAverageCostIsNotCarriedIntoTheProduct) {
  // PostgreSQL's NUMERIC accepts 'NaN', so such a cost can sit in the table.
  std::string odd = Scalar(
      "INSERT INTO ingredients (branch_id, name, unit, avg_cost) VALUES ($1, 'Odd', 'g', 'NaN') RETURNING id",
      Branch());
  std::string p = NewProduct({{"name", "Odd dish"}, {"price", "5"}, {"cost", "1"}});
  // The quantity is finite and passes the first check. The refusal comes from the cost, inside the
  // transaction, after the version row has been inserted.
  EXPECT_TRUE(IsError(SaveRaw(p, R"({"items":[)" + Line(odd, "1") + "]}"), 422, "validation",
                      "Invalid numeric value"));
  // Cost and version are as created and no recipe is left, so the insert was rolled back.
  EXPECT_EQ(State(p), "1.0000 v1 []");
}

// A save locks the product before it picks the next version number; without that, two savers could
// pick the same one.
TEST_F(Recipes, ConcurrentSavesEachGetTheirOwnVersion) {
  std::string p = NewProduct({{"name", "Rush"}, {"price", "5"}});
  constexpr int kSavers = 6;
  // Sized up front and written one slot per thread, so the threads need no lock among themselves.
  std::vector<long> statuses(kSavers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSavers; ++i) {
    threads.emplace_back([&, i] {
      // Each saver sends a different quantity, giving totals from 1.5 to 9, so a product cost
      // taken from another version would not match below.
      statuses[i] = SaveRaw(p, R"({"items":[)" + Line(beef_, std::to_string(i + 1)) + "]}").status;
    });
  }
  // The statuses may be read only once all threads have finished.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kSavers; ++i) EXPECT_EQ(statuses[i], 200) << i;
  // No number is skipped or used twice.
  EXPECT_EQ(
      Scalar("SELECT string_agg(version::text, ',' ORDER BY version) FROM recipes WHERE product_id = $1", p),
      "1,2,3,4,5,6");
  // Each save retires the versions before it, so one is left current, the highest.
  EXPECT_EQ(
      Scalar("SELECT string_agg(version::text, ',') FROM recipes WHERE product_id = $1 AND is_current", p),
      "6");
  // The product's cost is the cost of the version that is current.
  EXPECT_EQ(
      Scalar("SELECT (p.cost = r.total_cost)::text FROM products p JOIN recipes r ON r.product_id = p.id "
             "AND r.is_current WHERE p.id = $1",
             p),
      "true");
  // Created at 1 and raised once by each save, which makes 7.
  EXPECT_EQ(Scalar("SELECT version FROM products WHERE id = $1", p), std::to_string(1 + kSavers));
}

}  // namespace
}  // namespace mirevo::products
