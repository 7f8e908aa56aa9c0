// The supplier directory through the real server: derived members, saving and its refusals, the list.
#include <gtest/gtest.h>

#include <functional>

#include "internal/base/json.h"
#include "internal/purchasing/fixture_test.h"
#include "internal/testutil/harness.h"

namespace mirevo::purchasing {
namespace {

using testing::Fixture;

// One server, its database and one admin client serve the whole suite, so suppliers saved by one
// test are still there for the next. Tests therefore work with suppliers or name prefixes of their
// own instead of counting the whole table.
class SuppliersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("purchasing_suppliers");
    admin_ = new testutil::Client(h_->Admin());
  }
  // The client goes first because it was obtained from the harness and talks to its server.
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }

  static Json Data(const testutil::HTTPResponse& r) { return Json::parse(r.body)["data"]; }
  // A reply without an error message makes the string conversion throw, so a success that should
  // have been a refusal fails the test here.
  static std::string Message(const testutil::HTTPResponse& r) {
    return Json::parse(r.body)["error"]["message"].get<std::string>();
  }
  // The status is checked with EXPECT because ASSERT macros need a function returning void. After
  // a failed request the caller still gets a value, and its own comparisons fail as well.
  Json Get(const std::string& id) {
    testutil::HTTPResponse r = admin_->Get("/api/v1/suppliers/" + id);
    EXPECT_EQ(r.status, 200) << r.body;
    return Data(r);
  }
  testutil::HTTPResponse Create(const Json& body) { return admin_->Post("/api/v1/suppliers", body.dump()); }

  static testutil::Harness* h_;
  static testutil::Client* admin_;
  // Built anew for each test object, which happens after SetUpTestSuite, so h_ is already set when
  // this initializer runs.
  Fixture f_{h_->DB()};
};
testutil::Harness* SuppliersTest::h_ = nullptr;
testutil::Client* SuppliersTest::admin_ = nullptr;

// Each case gives a fresh supplier its own ledger entries or orders, then compares the derived
// members in the single read and in the list.
TEST_F(SuppliersTest, DerivedMembersComeFromOrdersAndTheLedger) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  struct Case {
    std::string name;
    std::function<void(const std::string& supplier)> rows;
    // Kept as Json so that a case can expect either text or null, and so that the comparison also
    // checks the type: amounts are strings, not numbers.
    Json outstanding, total_purchases, last_purchase_at;
    int64_t open_pos;
  };
  // A supplier without rows reports the plain "0", while a sum over existing rows carries four
  // decimals, so the expected texts differ even where the amounts are equal.
  std::vector<Case> cases{
      {"nothing", [](const std::string&) {}, "0", "0", nullptr, 0},
      {"ledger nets to zero",
       [&](const std::string& s) {
         // Ledger amounts are signed: 120.5 - 120.5 leaves zero, written "0.0000" because rows
         // were summed.
         f_.Ledger(s, "invoice_posted", "120.5");
         f_.Ledger(s, "payment", "-120.5");
       },
       "0.0000", "0", nullptr, 0},
      {"ledger owes",
       [&](const std::string& s) {
         // 100 - 12.25 = 87.75 is still owed. Ledger entries alone leave total_purchases and
         // last_purchase_at untouched.
         f_.Ledger(s, "invoice_posted", "100");
         f_.Ledger(s, "return", "-12.25");
       },
       "87.7500", "0", nullptr, 0},
      // A draft dates the last purchase and counts as open, but buys nothing yet.
      {"draft only",
       [&](const std::string& s) {
         f_.Order(s, loc, "draft", "2024-05-02", {{ing, "10", "2", "20"}});
       },
       "0", "0", "2024-05-02", 1},
      // Received orders count at their full ordered value, however much arrived.
      {"every status",
       [&](const std::string& s) {
         // Only the two received statuses add to total_purchases: 12.5 + 7.5 from the partial
         // order and 2 from the full one make 22. The draft's 1, the sent order's 5 and the
         // cancelled 100 stay out. Draft, sent and partially received are the three open orders.
         f_.Order(s, loc, "draft", "2024-06-30", {{ing, "1", "1", "1"}});
         f_.Order(s, loc, "sent", "2024-06-01", {{ing, "1", "5", "5"}});
         f_.Order(s, loc, "partially_received", "2024-03-01",
                  {{ing, "10", "1.25", "12.5", "1"}, {ing, "3", "2.5", "7.5"}});
         f_.Order(s, loc, "fully_received", "2024-01-01", {{ing, "4", "0.5", "2", "4"}});
         // The cancelled order has the latest date of the five, so the expected 2024-07-15 shows
         // that cancelled orders still count for last_purchase_at.
         f_.Order(s, loc, "cancelled", "2024-07-15", {{ing, "1", "100", "100"}});
       },
       "0", "22.0000", "2024-07-15", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new supplier per case keeps the rows of earlier cases out of the sums.
    std::string s = f_.Supplier();
    c.rows(s);
    Json got = Get(s);
    EXPECT_EQ(got["outstanding"], c.outstanding);
    EXPECT_EQ(got["total_purchases"], c.total_purchases);
    EXPECT_EQ(got["last_purchase_at"], c.last_purchase_at);
    EXPECT_EQ(got["open_pos"], c.open_pos);
    // The list carries the same figures.
    Json listed = Json::parse(admin_->Get("/api/v1/suppliers?per_page=200").body);
    // Stays null when the supplier is not on the page, and then the comparison below fails instead
    // of passing unnoticed.
    Json row;
    for (const Json& x : listed["data"]) {
      if (x["id"] == s) row = x;
    }
    // Compares the whole objects, so a member that only one of the two endpoints returns fails
    // too.
    EXPECT_EQ(row, got);
  }
}

// Follows one supplier through creation, two replacements and a POST that names its id, checking
// the reply, the stored row and the audit log. The steps build on each other: later ones rely on
// the id and on the name set by the last replacement.
TEST_F(SuppliersTest, SavingCreatesAndReplacesAllTenColumns) {
  // A body of only a name: the column defaults are not used.
  testutil::HTTPResponse r = Create({{"name", "Bare Supplies"}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json bare = Data(r);
  // Members absent from the body are saved as 0 and false here, while the nullable ones become
  // null.
  EXPECT_EQ(bare["lead_days"], 0);
  EXPECT_EQ(bare["is_active"], false);
  EXPECT_EQ(bare["rating"], nullptr);
  EXPECT_EQ(bare["address"], nullptr);
  EXPECT_EQ(bare["outstanding"], "0");

  // Holds all ten saved columns plus two derived members, outstanding and open_pos, with values
  // that would show up in the reply if they were taken over.
  Json full = {{"name", "Fresh Farms"}, {"category", "produce"}, {"contact_name", "Nadia"},
               {"email", ""},           {"phone", "555-0101"},   {"address", "1 Market Rd"},
               {"lead_days", 3},        {"rating", "4"},         {"is_active", true},
               {"notes", "mornings"},   {"outstanding", "999"},  {"open_pos", 7}};
  r = Create(full);
  ASSERT_EQ(r.status, 200) << r.body;
  Json made = Data(r);
  std::string id = made["id"];
  // "4" comes back as "4.0": the rating is returned at its one-decimal scale, as text.
  EXPECT_EQ(made["rating"], "4.0");
  EXPECT_EQ(made["email"], "");  // an empty text stays empty
  EXPECT_EQ(made["address"], "1 Market Rd");
  EXPECT_EQ(made["lead_days"], 3);
  // Derived members in a body are not used.
  EXPECT_EQ(made["outstanding"], "0");
  EXPECT_EQ(made["open_pos"], 0);
  // Reads the column itself, so the check does not rest on the reply alone.
  EXPECT_EQ(f_.Text("SELECT rating::text FROM suppliers WHERE id = $1", id), "4.0");
  // The highest id is the save just made, since nothing else saves suppliers while this test runs.
  // The row must name the actor and the new supplier but hold neither a before nor an after image.
  db::Row audit = f_.Rows(
      "SELECT actor_id IS NOT NULL, entity_type, entity_id, before IS NULL AND after IS NULL, ip FROM "
      "audit_log "
      "WHERE action = 'supplier.save' ORDER BY id DESC LIMIT 1")[0];
  EXPECT_TRUE(audit.Bool(0));
  EXPECT_EQ(audit.Text(1), "supplier");
  EXPECT_EQ(audit.Text(2), id);
  EXPECT_TRUE(audit.Bool(3));
  EXPECT_EQ(audit.Text(4), "");

  // A rating rounds to one decimal.
  r = admin_->Put("/api/v1/suppliers/" + id, Json{{"name", "Fresh Farms"}, {"rating", "4.26"}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Data(r)["rating"], "4.3");
  // Replacing with only a name clears every other column.
  r = admin_->Put("/api/v1/suppliers/" + id, Json{{"name", "Fresh Farms Ltd"}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  Json replaced = Data(r);
  EXPECT_EQ(replaced["id"], id);
  EXPECT_EQ(replaced["name"], "Fresh Farms Ltd");
  // These seven nullable columns, with name, lead_days and is_active, make up the ten.
  for (const char* key : {"category", "contact_name", "email", "phone", "address", "rating", "notes"}) {
    EXPECT_EQ(replaced[key], nullptr) << key;
  }
  EXPECT_EQ(replaced["lead_days"], 0);
  EXPECT_EQ(replaced["is_active"], false);

  // The id of a POST body does not reach the existing supplier: a new one is made, or refused by name.
  r = Create({{"id", id}, {"name", "Fresh Farms Ltd"}});
  // The name is the one the supplier received in the last replacement, so the insert collides with
  // it. Had the id been honoured, this would have been an update without conflict.
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Message(r), "Duplicate value violates a unique constraint");
  r = Create({{"id", id}, {"name", "Second Farm"}});
  ASSERT_EQ(r.status, 200);
  // With a free name the same id is ignored: a second supplier appears under another id, and the
  // first keeps its name.
  EXPECT_NE(Data(r)["id"], id);
  EXPECT_EQ(Get(id)["name"], "Fresh Farms Ltd");

  // An unknown supplier: the audit row, then 404.
  int64_t audits = f_.Int("SELECT count(*) FROM audit_log WHERE action = 'supplier.save'");
  // The id is well formed but belongs to no supplier, so the request gets past the format check
  // and fails on the missing row. PUT does not create one, as the last count shows.
  r = admin_->Put("/api/v1/suppliers/00000000-0000-0000-0000-00000000f00d", Json{{"name", "Ghost"}}.dump());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Message(r), "Resource not found");
  EXPECT_EQ(f_.Int("SELECT count(*) FROM audit_log WHERE action = 'supplier.save'"), audits + 1);
  EXPECT_EQ(f_.Int("SELECT count(*) FROM suppliers WHERE name = 'Ghost'"), 0);
}

// Sends one bad request per rule and checks status and message, then looks in the table for
// traces. The refused new names start with "R" and a number so that a single LIKE finds any that
// slipped through.
TEST_F(SuppliersTest, RefusalsWriteNothing) {
  std::string taken = f_.Supplier("Taken Name");
  // An empty message means the exact text is not compared; the cases with status 400 use it and
  // are checked by prefix instead.
  struct Case {
    std::string method, path, body;
    long status;
    std::string message;
  };
  const std::string post = "/api/v1/suppliers";
  // A member of the wrong JSON type or an unknown one gives 400, while a well-typed value that
  // cannot be stored gives 422. So the number 4 as a rating is 400, but the text "x" is 422.
  // "99.95" is refused because one decimal rounds it to 100.0. 2.5 is no integer, whereas
  // 9999999999 is one but exceeds the 32-bit maximum of 2147483647.
  std::vector<Case> cases{
      {"POST", post, R"({"name":"R1","rating":4})", 400, ""},
      {"POST", post, R"({"name":"R2","rating":"x"})", 422, "Invalid value format"},
      {"POST", post, R"({"name":"R3","rating":""})", 422, "Invalid value format"},
      {"POST", post, R"({"name":"R4","rating":"99.95"})", 422, "Invalid numeric value"},
      {"POST", post, R"({"name":"R5","rating":"-99.95"})", 422, "Invalid numeric value"},
      {"POST", post, R"({"name":"R6","rating":"NaN"})", 422, "Invalid numeric value"},
      {"POST", post, R"({"name":"R7","lead_days":2.5})", 400, ""},
      {"POST", post, R"({"name":"R8","lead_days":9999999999})", 422, "Invalid numeric value"},
      {"POST", post, R"({"name":""})", 422, "name is required"},
      {"POST", post, R"({"category":"dairy"})", 422, "name is required"},
      {"POST", post, R"({"name":"R9","website":"x"})", 400, ""},
      {"POST", post, R"({"name":"Taken Name"})", 409, "Duplicate value violates a unique constraint"},
      {"POST", post, "not json", 400, ""},
      {"PUT", post + "/not-a-uuid", R"({"name":"R10"})", 422, "Invalid value format"},
      {"PUT", post + "/" + taken, R"({"name":"Taken Name","rating":"100"})", 422, "Invalid numeric value"},
      {"GET", post + "/not-a-uuid", "", 422, "Invalid value format"},
      {"GET", post + "/00000000-0000-0000-0000-00000000f00d", "", 404, "Resource not found"},
  };
  for (const Case& c : cases) {
    // The CSRF header goes with every call, so a refusal comes from the rule under test and not
    // from a missing header.
    testutil::HTTPResponse r = admin_->Call(c.method, c.path, c.body, testutil::CSRFHeader::kSend);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.body << " -> " << r.body;
    if (!c.message.empty()) {
      EXPECT_EQ(Message(r), c.message) << c.body;
    }
    // Only the prefix is fixed; what follows it depends on the parse error.
    if (c.status == 400) {
      EXPECT_EQ(Message(r).rfind("Invalid JSON body: ", 0), 0u) << r.body;
    }
  }
  EXPECT_EQ(f_.Int("SELECT count(*) FROM suppliers WHERE name LIKE 'R%'"), 0);
  // The refused PUT on the existing supplier must leave its rating unset. COALESCE turns SQL NULL
  // into a text that can be compared.
  EXPECT_EQ(f_.Text("SELECT COALESCE(rating::text, 'null') FROM suppliers WHERE id = $1", taken), "null");
}

// Creates four suppliers out of name order, then checks search, filters, paging and totals against
// them.
TEST_F(SuppliersTest, ListFiltersPagesAndOrdersByName) {
  // Names unique to this test, so that rows of the other tests do not match.
  for (Json s :
       {Json{{"name", "lst zeta oils"}, {"contact_name", "Omar"}, {"category", "oils"}, {"is_active", true}},
        Json{{"name", "lst alpha dairy"},
             {"contact_name", "Rana"},
             {"category", "dairy"},
             {"is_active", true}},
        Json{{"name", "lst beta_dairy"}, {"contact_name", "zed lst"}, {"category", "dairy"}},
        Json{{"name", "lstx gamma"}, {"category", "dry"}, {"is_active", true}}}) {
    ASSERT_EQ(Create(s).status, 200);
  }
  // Returns the names in reply order with the total as the last element, so one comparison covers
  // content, order and count.
  auto names = [&](const std::string& query) {
    testutil::HTTPResponse r = admin_->Get("/api/v1/suppliers?" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    Json body = Json::parse(r.body);
    std::vector<std::string> out;
    for (const Json& s : body["data"]) out.push_back(s["name"]);
    out.push_back("total=" + std::to_string(body["total"].get<int64_t>()));
    return out;
  };
  using V = std::vector<std::string>;
  // The query decodes to "LST " with a trailing blank: matching ignores case, and the blank keeps
  // "lstx gamma" out.
  EXPECT_EQ(names("q=LST%20"), (V{"lst alpha dairy", "lst beta_dairy", "lst zeta oils", "total=3"}));
  EXPECT_EQ(names("q=ZED"), (V{"lst beta_dairy", "total=1"}));  // the contact's name
  EXPECT_EQ(names("q=lst&category=dairy"), (V{"lst alpha dairy", "lst beta_dairy", "total=2"}));
  // "lst beta_dairy" was created without is_active and is therefore inactive.
  EXPECT_EQ(names("q=lst&status=active"), (V{"lst alpha dairy", "lst zeta oils", "lstx gamma", "total=3"}));
  EXPECT_EQ(names("q=lst&status=inactive"), (V{"lst beta_dairy", "total=1"}));
  EXPECT_EQ(names("q=lst&status=all").back(), "total=4");
  // "_" keeps its pattern meaning: any one character, the blank of "a d" among them.
  EXPECT_EQ(names("q=a_d"), (V{"lst alpha dairy", "lst beta_dairy", "total=2"}));
  // Four matches at two per page: alpha and beta fill page 1, leaving these two. The blank sorts
  // before "x", which puts zeta ahead of "lstx gamma". The total counts all matches, not the page.
  EXPECT_EQ(names("q=lst&per_page=2&page=2"), (V{"lst zeta oils", "lstx gamma", "total=4"}));
  // A page past the end is empty but still reports the full total.
  EXPECT_EQ(names("q=lst&per_page=2&page=9"), (V{"total=4"}));
  // Without matches, data must be an empty array rather than null. No paging was asked for, so the
  // reply also shows the defaults.
  Json page = Json::parse(admin_->Get("/api/v1/suppliers?q=nothing-like-this").body);
  EXPECT_TRUE(page["data"].is_array());
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["per_page"], 25);
}

}  // namespace
}  // namespace mirevo::purchasing
