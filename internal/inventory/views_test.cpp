// The inventory views through the real server, over a fixture whose every figure is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "internal/base/json.h"
#include "internal/inventory/fixture_test.h"
#include "internal/testutil/harness.h"

namespace mirevo::inventory {
namespace {

using testing::Fixture;

// Requests the inventory views over HTTP and compares them with figures worked out from seeded
// rows. Get checks the status and returns the parsed body, from which callers pick "data" or
// "error"; a wrong status is reported but does not end the test. The overview suite seeds its
// database once and its tests just read it, so changing a seeded row shifts the expected figures
// in several tests. The journal suite makes its rows through the API instead, and the paging test
// builds a large database of its own.
Json Get(const testutil::Client& c, const std::string& path, long want = 200) {
  testutil::HTTPResponse r = c.Get("/api/v1/inventory" + path);
  EXPECT_EQ(r.status, want) << path << ": " << r.body;
  return Json::parse(r.body);
}

// Ingredients at two locations with every stock status; the tiles count the whole database, so this
// suite owns its database alone.
class OverviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("inventory_overview");
    admin_ = new testutil::Client(h_->Admin());
    // The fixture is a local here because seeding happens once, before any test object exists.
    Fixture f(h_->DB());
    walk_in_ = f.Location("A walk-in");
    dry_ = f.Location("B dry store");
    std::string supplier = f.Text(
        "INSERT INTO suppliers (branch_id, name) VALUES ((SELECT id FROM branches LIMIT 1), 'Orchard Co') "
        "RETURNING id::text");
    // Reorder point 5 and average cost 2. The stock is split: 3 without a date in the walk-in and
    // 20 expiring in 30 days in the dry store. The ingredient as a whole is well stocked, but its
    // walk-in row is low.
    apples_ = f.Ingredient("5", "2", "Apples");
    f.Rows("UPDATE ingredients SET sku = 'APL-1', category = 'fruit', supplier_id = $2 WHERE id = $1",
           apples_, supplier);
    f.Batch(apples_, walk_in_, "3", "2");
    f.Batch(apples_, dry_, "20", "2", 30);
    // Basil has 2 against a reorder point of 1, enough in stock, so its expiry in three days is
    // what decides its status.
    std::string basil = f.Ingredient("1", "0", "Basil");
    f.Batch(basil, walk_in_, "2", "1", 3);
    // Cream has a balance row that holds zero, while Dill below has no row at all. Both read as
    // out of stock, but the "out" filter finds just the first.
    std::string cream = f.Ingredient("0", "0", "Cream");
    f.Rows("INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, 0)", cream,
           walk_in_);
    dill_ = f.Ingredient("0", "0", "Dill");
    // Eggs sit exactly on their reorder point and expired yesterday, which tests the edge of "low"
    // and the difference between a row's status and the expiring tile.
    std::string eggs = f.Ingredient("10", "0.5", "Eggs");
    f.Batch(eggs, walk_in_, "10", "0.5", -1);
    std::string flour = f.Ingredient("1", "0", "Flour");
    f.Batch(flour, walk_in_, "5", "1", 2, 0, true);

    // Purchase orders: two still expected, the others not counted.
    std::string pos[][2] = {{"sent", "CURRENT_DATE"},
                            {"partially_received", "CURRENT_DATE + 4"},
                            {"sent", "CURRENT_DATE - 1"},
                            {"sent", "NULL"},
                            {"draft", "CURRENT_DATE"}};
    int n = 0;
    for (auto& po : pos) {
      // The date expression is joined into the statement because a bound parameter would arrive as
      // plain text and CURRENT_DATE + 4 would not be evaluated.
      f.Rows(
          "INSERT INTO purchase_orders (branch_id, po_number, supplier_id, location_id, status, "
          "expected_date) "
          "VALUES ((SELECT id FROM branches LIMIT 1), $1, $2, $3, $4, " +
              po[1] + ")",
          "PO-T-" + std::to_string(++n), supplier, walk_in_, po[0]);
    }
    // PO-T-1 is the first entry above, sent and due today. The receipt hung on it gives apples a
    // last received date. It is inserted straight into the tables, so the order stays open and the
    // 5 received do not change the 3 on hand.
    std::string po = f.Text("SELECT id::text FROM purchase_orders WHERE po_number = 'PO-T-1'");
    std::string line = f.Text(
        "INSERT INTO purchase_order_items (po_id, ingredient_id, quantity, unit, unit_cost) "
        "VALUES ($1, $2, 5, 'kg', 2) RETURNING id::text",
        po, apples_);
    std::string receipt = f.Text(
        "INSERT INTO purchase_receipts (branch_id, po_id, receipt_no, received_at) VALUES "
        "((SELECT id FROM branches LIMIT 1), $1, 'RCP-T-1', '2025-03-01 10:00:00+00') RETURNING id::text",
        po);
    f.Rows(
        "INSERT INTO purchase_receipt_items (receipt_id, po_item_id, ingredient_id, quantity, unit_cost) "
        "VALUES ($1, $2, $3, 5, 2)",
        receipt, line, apples_);
    // A product made with apples, so that the ingredient's detail has a recipe to name.
    std::string pie = f.Product({{apples_, "0.3", "100"}});
    f.Rows("UPDATE products SET name = 'Apple pie' WHERE id = $1", pie);
  }
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }

  // "name@location" -> status, in the order answered.
  static std::vector<std::string> Rows(const Json& data) {
    std::vector<std::string> out;
    for (auto& row : data["items"]) {
      out.push_back(row["name"].get<std::string>() + "@" +
                    (row["location_name"].is_null() ? "-" : row["location_name"].get<std::string>()) + "=" +
                    row["status"].get<std::string>());
    }
    return out;
  }

  static testutil::Harness* h_;
  static testutil::Client* admin_;
  static std::string walk_in_, dry_, apples_, dill_;
};
testutil::Harness* OverviewTest::h_ = nullptr;
testutil::Client* OverviewTest::admin_ = nullptr;
std::string OverviewTest::walk_in_, OverviewTest::dry_, OverviewTest::apples_, OverviewTest::dill_;

TEST_F(OverviewTest, RowsTilesAndLocations) {
  Json d = Get(*admin_, "/overview")["data"];
  std::vector<std::string> keys;
  for (auto& [k, v] : d.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"items", "total", "page", "per_page", "kpis", "locations"}));
  EXPECT_EQ(d["total"], 6);
  EXPECT_EQ(d["page"], 1);
  EXPECT_EQ(d["per_page"], 25);
  std::vector<std::string> rows = Rows(d);
  // Six ingredients give seven rows because apples are held at two locations. The check must stop
  // the test on failure, since the sort below touches the first two elements.
  ASSERT_EQ(rows.size(), 7u);
  std::sort(rows.begin(), rows.begin() + 2);  // one ingredient's rows come in no defined order
  // Each row is judged by its own location's stock: 3 apples against a reorder point of 5 are low,
  // 20 are not. Dill appears without a location.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Apples@A walk-in=low_stock", "Apples@B dry store=in_stock",
                      "Basil@A walk-in=expiring_soon", "Cream@A walk-in=out_stock", "Dill@-=out_stock",
                      "Eggs@A walk-in=expiring_soon",   // expired yesterday: past dates count here
                      "Flour@A walk-in=expiring_soon",  // a blocked batch counts too
                  }));

  // Row 4 is Dill, after two rows of apples, Basil and Cream. With no balance row its quantities
  // read "0", without the decimals of a stored figure such as "0.0000". The available amount is
  // calculated and always has two decimals.
  Json dill = d["items"][4];
  EXPECT_TRUE(dill["location_id"].is_null());
  EXPECT_EQ(dill["on_hand"], "0");
  EXPECT_EQ(dill["reserved"], "0");
  EXPECT_EQ(dill["in_transit"], "0");
  EXPECT_EQ(dill["available"], "0.00");
  EXPECT_TRUE(dill["expiry"].is_null());
  EXPECT_TRUE(dill["last_received_at"].is_null());

  // Found by name and location, because the two rows of apples have no fixed order and an index
  // could hit either.
  Json apple;
  for (auto& row : d["items"]) {
    if (row["name"] == "Apples" && row["location_id"] == walk_in_) apple = row;
  }
  ASSERT_FALSE(apple.is_null());
  std::vector<std::string> members;
  for (auto& [k, v] : apple.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{
                         "id", "name", "sku", "category", "unit", "reorder_point", "avg_cost", "supplier_id",
                         "supplier_name", "image_url", "location_id", "location_name", "on_hand", "reserved",
                         "in_transit", "available", "last_received_at", "expiry", "status"}));
  // The supplier's name and the last receipt come from other tables, so these checks cover the
  // joins as well as the ingredient's own columns.
  EXPECT_EQ(apple["sku"], "APL-1");
  EXPECT_EQ(apple["supplier_name"], "Orchard Co");
  EXPECT_EQ(apple["reorder_point"], "5.0000");
  EXPECT_EQ(apple["avg_cost"], "2.000000");
  EXPECT_EQ(apple["on_hand"], "3.0000");
  EXPECT_EQ(apple["reserved"], "0.0000");
  EXPECT_EQ(apple["available"], "3.00");
  EXPECT_EQ(apple["last_received_at"], "2025-03-01 10:00:00+00");
  // Asks the database for the date, so the expected day follows its clock. The walk-in's apples
  // have no date themselves, so this one comes from the dry store's batch.
  Fixture f(h_->DB());
  EXPECT_EQ(apple["expiry"],
            f.Text("SELECT (CURRENT_DATE + 30)::text"));  // the earliest batch of any location

  Json k = d["kpis"];
  EXPECT_EQ(k["total_ingredients"], 6);
  EXPECT_EQ(k["low_stock"], 2);      // apples in the walk-in, and eggs at exactly their reorder point
  EXPECT_EQ(k["expiring_soon"], 2);  // basil and the blocked flour; the expired eggs not
  // PO-T-1 and PO-T-2, the open orders due today and in four days.
  EXPECT_EQ(k["pending_receipts"], 2);
  // 23 x 2 + 10 x 0.5 = 46 + 5 = 51. Basil and flour add nothing although their batches cost 1
  // each, because the value uses the ingredient's average cost, which is 0 for both.
  EXPECT_EQ(k["inventory_value"], 51);  // 23 apples at 2, 10 eggs at 0.5

  Json locs = d["locations"];
  ASSERT_EQ(locs.size(), 2u);
  EXPECT_EQ(locs[0]["name"], "A walk-in");
  EXPECT_EQ(locs[0]["kind"], "storage");
  // Apples, Basil, Cream, Eggs and Flour: Cream counts through its balance row even at zero.
  EXPECT_EQ(locs[0]["items"], 5);
  // Apples and Eggs are low. Cream at zero is out of stock and is not counted as low.
  EXPECT_EQ(locs[0]["low"], 2);
  // Basil and the blocked flour, as in the tile; the eggs that expired yesterday are left out here
  // too.
  EXPECT_EQ(locs[0]["expiring"], 2);
  EXPECT_EQ(locs[1]["items"], 1);
  EXPECT_EQ(locs[1]["low"], 0);
  EXPECT_EQ(locs[1]["expiring"], 0);
}

TEST_F(OverviewTest, FiltersAndPaging) {
  struct Case {
    std::string query;
    int64_t total;
    std::vector<std::string> names;  // one per row, in order (the apples' two rows in either order)
  };
  // Searches ignore case and match a part of the name ("PPL") or of the sku ("apl-"). Eggs are
  // found as low although their row reads expiring_soon, and are missing from "expiring" because
  // their date has passed. Dill is missing from "out" for want of a balance row. The value
  // "expired" is not a known status and filters nothing. Pages are cut in rows, so two per page
  // are filled by apples alone while the total still counts six ingredients.
  for (const Case& c : std::vector<Case>{
           {"?q=PPL", 1, {"Apples", "Apples"}},
           {"?q=apl-", 1, {"Apples", "Apples"}},
           {"?category=fruit", 1, {"Apples", "Apples"}},
           {"?location=" + dry_, 1, {"Apples"}},
           {"?status=low", 2, {"Apples", "Eggs"}},
           {"?status=out", 1, {"Cream"}},
           {"?status=expiring", 2, {"Basil", "Flour"}},
           {"?status=expired", 6, {"Apples", "Apples", "Basil", "Cream", "Dill", "Eggs", "Flour"}},
           {"?status=expiring&location=" + walk_in_, 2, {"Basil", "Flour"}},
           {"?per_page=2", 6, {"Apples", "Apples"}},
           {"?per_page=2&page=2", 6, {"Basil", "Cream"}},
       }) {
    Json d = Get(*admin_, "/overview" + c.query)["data"];
    EXPECT_EQ(d["total"], c.total) << c.query;
    std::vector<std::string> names;
    for (auto& row : d["items"]) names.push_back(row["name"].get<std::string>());
    // Names are compared in order, which works for the apples because their two rows carry the
    // same name.
    EXPECT_EQ(names, c.names) << c.query;
    EXPECT_EQ(d["kpis"]["total_ingredients"], 6) << c.query;  // the tiles ignore the filters
  }
  // A page size above 200 is lowered to 200 instead of being refused.
  EXPECT_EQ(Get(*admin_, "/overview?per_page=500")["data"]["per_page"], 200);
  Json bad = Get(*admin_, "/overview?location=walk-in", 422);
  EXPECT_EQ(bad["error"]["message"], "Invalid value format");
}

TEST_F(OverviewTest, IngredientDetail) {
  Json d = Get(*admin_, "/ingredients/" + apples_)["data"];
  std::vector<std::string> keys;
  for (auto& [k, v] : d.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "sku", "category", "unit", "reorder_point",
                                            "avg_cost", "supplier_name", "on_hand", "reserved", "available",
                                            "batches", "recipes"}));
  // The detail adds up the locations: 3 in the walk-in and 20 in the dry store. With nothing
  // reserved, the same 23 is available.
  EXPECT_EQ(d["on_hand"], "23.0000");
  EXPECT_EQ(d["reserved"], "0.0000");
  EXPECT_EQ(d["available"], "23.00");
  EXPECT_EQ(d["supplier_name"], "Orchard Co");
  // One entry for each batch, wherever it is stored. The size is settled first because the checks
  // below index both.
  ASSERT_EQ(d["batches"].size(), 2u);
  EXPECT_EQ(d["batches"][0]["location_name"], "B dry store");  // dated before undated
  EXPECT_EQ(d["batches"][0]["quantity"], "20.0000");
  EXPECT_EQ(d["batches"][0]["unit_cost"], "2.000000");
  EXPECT_EQ(d["batches"][0]["is_blocked"], false);
  EXPECT_TRUE(d["batches"][1]["expires_at"].is_null());
  EXPECT_TRUE(d["batches"][1]["batch_no"].is_null());
  EXPECT_EQ(d["recipes"], Json::array({"Apple pie"}));

  // An ingredient that was never stocked still has a detail. Its batches are an empty array, but
  // its recipes are null, so a client has to handle the two differently.
  Json dill = Get(*admin_, "/ingredients/" + dill_)["data"];
  EXPECT_EQ(dill["on_hand"], "0");
  EXPECT_EQ(dill["reserved"], "0");
  EXPECT_EQ(dill["available"], "0.00");
  EXPECT_TRUE(dill["batches"].is_array());
  EXPECT_TRUE(dill["batches"].empty());
  EXPECT_TRUE(dill["recipes"].is_null());

  // A well-formed id that matches nothing gives 404, and text that is not an id gives 422.
  EXPECT_EQ(Get(*admin_, "/ingredients/00000000-0000-0000-0000-00000000abcd", 404)["error"]["message"],
            "Resource not found");
  EXPECT_EQ(Get(*admin_, "/ingredients/apples", 422)["error"]["message"], "Invalid value format");
}

// The journal and the waste list, after operations that write them.
class JournalTest : public ::testing::Test {
 protected:
  // The suite has a database of its own, so the totals below can be exact and cover the whole
  // journal.
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("inventory_journal");
    admin_ = new testutil::Client(h_->Admin());
  }
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }
  static testutil::Harness* h_;
  static testutil::Client* admin_;
  Fixture f_{h_->DB()};
};
testutil::Harness* JournalTest::h_ = nullptr;
testutil::Client* JournalTest::admin_ = nullptr;

TEST_F(JournalTest, MovementsNewestFirstAndTheWasteList) {
  std::string loc = f_.Location("Kitchen"), other = f_.Location("Store"),
              ing = f_.Ingredient("0", "0", "Butter");
  std::string ing2 = f_.Ingredient("0", "0", "Milk");
  // These operations answer 204 without a body, so there is nothing to return. A failed one is
  // reported here, with its path, before the figures below go wrong.
  auto post = [&](const std::string& path, const Json& body) {
    testutil::HTTPResponse r = admin_->Post("/api/v1/inventory" + path, body.dump());
    EXPECT_EQ(r.status, 204) << path << ": " << r.body;
  };
  // Receives two ingredients, which writes one receipt movement for each. Milk is never touched
  // again and serves to tell the filtered journal from the full one.
  post("/receive",
       {{"location_id", loc},
        {"lines", Json::array({Json{{"ingredient_id", ing}, {"quantity", 10}, {"unit_cost", 3}},
                               Json{{"ingredient_id", ing2}, {"quantity", 4}, {"unit_cost", 1}}})}});
  // Wasting writes two movements, an issue that takes the stock and a waste row for the same 1.5.
  // No cost is given; it turns up in the waste list below.
  post("/waste", {{"ingredient_id", ing},
                  {"location_id", loc},
                  {"quantity", 1.5},
                  {"reason", "burnt_damaged"},
                  {"stage", "line"},
                  {"note", "dropped tray"}});
  // The transfer is created and then sent. The draft moves no stock; the send writes an issue and
  // a transfer_out.
  testutil::HTTPResponse sent =
      admin_->Post("/api/v1/inventory/transfers",
                   Json{{"from_location", loc},
                        {"to_location", other},
                        {"items", Json::array({Json{{"ingredient_id", ing}, {"quantity", 2}}})}}
                       .dump());
  std::string transfer = Json::parse(sent.body)["data"]["id"].get<std::string>();
  EXPECT_EQ(admin_->Post("/api/v1/inventory/transfers/" + transfer + "/send", "").status, 200);

  // Butter has 1 receipt, 2 movements from the waste and 2 from the transfer, 5 in total. The two
  // dates do not narrow the journal: they lie outside the time of these movements and the total is
  // still 5.
  Json page = Get(*admin_, "/movements?ingredient_id=" + ing + "&from=2030-01-01&to=2030-01-02");
  EXPECT_EQ(page["total"], 5);
  std::vector<std::string> kinds;
  for (auto& m : page["data"])
    kinds.push_back(m["kind"].get<std::string>() + " " + m["quantity"].get<std::string>());
  // Newest first, so each operation reads backwards: the issue was written before the waste or
  // transfer_out row that stands above it.
  EXPECT_EQ(kinds, (std::vector<std::string>{"transfer_out -2.0000", "issue -2.0000", "waste -1.5000",
                                             "issue -1.5000", "receipt 10.0000"}));
  Json first = page["data"][0];
  std::vector<std::string> keys;
  for (auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "ingredient_id", "ingredient_name", "location_name", "kind",
                                            "quantity", "unit_cost", "reference_type", "reason", "note",
                                            "created_by", "created_at"}));
  EXPECT_TRUE(first["id"].is_number_integer());
  // Ids grow with time, and the journal is sorted by them, so the first row must have the larger
  // id.
  EXPECT_GT(first["id"].get<int64_t>(), page["data"][1]["id"].get<int64_t>());
  EXPECT_EQ(first["ingredient_name"], "Butter");
  EXPECT_EQ(first["location_name"], "Kitchen");
  // The transfer_out row has no unit cost, while the receipt at the end of the page carries the
  // price paid.
  EXPECT_TRUE(first["unit_cost"].is_null());
  EXPECT_EQ(first["reference_type"], "stock_transfer");
  EXPECT_EQ(first["reason"], "transfer sent");
  EXPECT_TRUE(first["note"].is_null());
  // The journal names the user by display name, not by the name used to log in.
  EXPECT_EQ(first["created_by"], f_.Text("SELECT display_name FROM users WHERE username = 'admin'"));
  EXPECT_EQ(page["data"][4]["unit_cost"], "3.000000");

  // Six in total: the five of butter and the receipt of milk. At two per page, the third page
  // holds the last two.
  Json all = Get(*admin_, "/movements?per_page=2&page=3");
  EXPECT_EQ(all["total"], 6);
  EXPECT_EQ(all["data"].size(), 2u);
  // An unknown but well-formed id gives an empty journal, not 404, because here the id is just a
  // filter.
  EXPECT_EQ(Get(*admin_, "/movements?ingredient_id=00000000-0000-0000-0000-00000000abcd")["total"], 0);
  EXPECT_EQ(Get(*admin_, "/movements?ingredient_id=butter", 422)["error"]["message"], "Invalid value format");

  Json waste = Get(*admin_, "/waste");
  // The waste list has one entry for the operation, although the journal shows two movements for
  // it.
  EXPECT_EQ(waste["total"], 1);
  ASSERT_EQ(waste["data"].size(), 1u);
  Json w = waste["data"][0];
  std::vector<std::string> wkeys;
  for (auto& [k, v] : w.items()) wkeys.push_back(k);
  EXPECT_EQ(wkeys,
            (std::vector<std::string>{"id", "ingredient_name", "location_name", "quantity", "unit_cost",
                                      "reason", "stage", "note", "status", "created_at"}));
  EXPECT_EQ(w["ingredient_name"], "Butter");
  EXPECT_EQ(w["location_name"], "Kitchen");
  EXPECT_EQ(w["quantity"], "1.5000");
  // The request named no cost. The figure is the 3 that butter was received at.
  EXPECT_EQ(w["unit_cost"], "3.000000");
  EXPECT_EQ(w["reason"], "burnt_damaged");
  EXPECT_EQ(w["stage"], "line");
  EXPECT_EQ(w["note"], "dropped tray");
  EXPECT_EQ(w["status"], "posted");
}

// Paging through the overview 200 rows at a time, as the client's pickers do, where every name repeats
// on the rows of its ingredient's locations and a page boundary falls inside one name: every row
// comes exactly once, in one total order.
TEST(OverviewOrder, PagesNeitherRepeatNorSkipRowsOfOneName) {
  // A database of its own, because the cross joins below take in every ingredient and location
  // there is; rows of another suite would change the count.
  testutil::Harness h("inventory_overview_order");
  testutil::Client admin = h.Admin();
  Fixture f(h.DB());
  // Five ingredients, each held at 90 locations: 450 rows, 90 to a name.
  f.Rows(
      "INSERT INTO inventory_locations (branch_id, name) SELECT (SELECT id FROM branches LIMIT 1), "
      "'Shelf ' || g FROM generate_series(1, 90) g");
  // The reorder point and the cost do not matter here; the five names alone decide where the page
  // boundaries fall.
  for (const char* name : {"Basil", "Cumin", "Dill", "Mint", "Sage"}) f.Ingredient("0", "0", name);
  f.Rows(
      "INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) "
      "SELECT i.id, l.id, 1 FROM ingredients i CROSS JOIN inventory_locations l");

  std::vector<std::string> want;
  // Lists the expected rows by name, then ingredient id, then location id. The database does the
  // sorting, so names are compared by the same rules as in the overview.
  for (db::Row r :
       f.Rows("SELECT i.name || '|' || i.id::text || '|' || l.id::text FROM ingredients i CROSS JOIN "
              "inventory_locations l ORDER BY i.name, i.id, l.id")) {
    want.push_back(r.Text(0));
  }
  // 5 x 90 = 450. This also proves that the database held no other ingredients or locations,
  // without which the page sizes below would be off.
  ASSERT_EQ(want.size(), 450u);

  std::vector<std::string> got;
  std::vector<size_t> sizes;
  // The boundaries after rows 200 and 400 fall inside the third name (rows 181 to 270) and the
  // fifth (361 to 450). An order by name alone would leave the rows around them free to change
  // places between two requests. The fourth page lies past the end and must be empty, not an
  // error.
  for (int page = 1; page <= 4; ++page) {
    Json d = Get(admin, "/overview?per_page=200&page=" + std::to_string(page))["data"];
    EXPECT_EQ(d["total"], 5);  // ingredients, not rows
    sizes.push_back(d["items"].size());
    for (auto& row : d["items"]) {
      got.push_back(row["name"].get<std::string>() + "|" + row["id"].get<std::string>() + "|" +
                    row["location_id"].get<std::string>());
    }
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{200, 200, 50, 0}));
  // Comparing the whole sequence catches a repeated row, a skipped one and a changed order at
  // once; the sizes alone would miss a row that repeats in place of another.
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace mirevo::inventory
