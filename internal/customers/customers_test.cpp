// The customer directory through the real server: the record, saving and its refusals, the list, the
// order history and the indicators.
#include "internal/customers/customers.h"
#include "internal/customers/sql.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"
#include "internal/inventory/fixture_test.h"
#include "internal/testutil/api.h"
#include "internal/testutil/harness.h"

namespace mirevo::customers {
namespace {

using testutil::HTTPResponse;

// The tests share one server and one database, so rows left by one test are still there for the
// next. They keep apart by using names, phones or ids of their own; the indicators cover the whole
// table, so that test empties it first. Requests go through the admin client, while f_ reads and
// writes the tables directly to prepare rows or to check what a reply does not show.
class CustomersTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The harness must come first, because the client
  // is made from it.
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("customers");
    admin_ = new testutil::Client(h_->Admin());
  }
  // Deletes in the reverse order of creation, so the client is gone before the harness it came
  // from.
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }

  // Unwraps the "data" member of a reply. Tests that also need "total" or the page numbers parse
  // the whole body instead.
  static Json Data(const HTTPResponse& r) { return testutil::Parse(r).body["data"]; }
  // The status check does not stop the test: a failed read is reported with its body, and the
  // caller goes on with whatever "data" held.
  Json Get(const std::string& id) {
    HTTPResponse r = admin_->Get("/api/v1/customers/" + id);
    EXPECT_EQ(r.status, 200) << r.body;
    return Data(r);
  }
  // Returns the raw response, as Put does, so the caller decides which status it expects.
  HTTPResponse Post(const Json& body) { return admin_->Post("/api/v1/customers", body.dump()); }
  HTTPResponse Put(const std::string& id, const Json& body) {
    return admin_->Put("/api/v1/customers/" + id, body.dump());
  }
  // A customer as an import or order creation would have left it.
  std::string Stored(const std::string& name, const std::string& spend = "0", int visits = 0,
                     const std::string& preferences = "{}", const std::string& segment = "new",
                     const db::Param& phone = std::nullopt, const db::Param& email = std::nullopt) {
    // Writes the row directly because a save cannot set visits or spend, nor store preferences
    // that are not an object. The branch is picked as the oldest one, which is where the list
    // looks. $5 is used twice: 3 visits also give the fixed last visit, 0 visits leave it NULL.
    // Phone comes before email here, the reverse of their order in the record.
    return f_.Text(
        "INSERT INTO customers (branch_id, name, phone, email, segment, total_visits, total_spend, "
        "preferences, last_visit_at) VALUES ((SELECT id FROM branches ORDER BY created_at, id LIMIT 1), $1, "
        "$2, "
        "$3, $4, $5::int, $6::numeric, $7::jsonb, CASE WHEN $5::int > 0 THEN '2025-03-09 "
        "14:02:03+00'::timestamptz "
        "END) RETURNING id::text",
        name, phone, email, segment, visits, spend, preferences);
  }

  // Static because the suite-level set-up has no test object to store them in, and because
  // googletest builds a new fixture object for each test.
  static testutil::Harness* h_;
  static testutil::Client* admin_;
  // Built anew with each test object. That happens after SetUpTestSuite, so h_ is already set when
  // this initializer dereferences it.
  inventory::testing::Fixture f_{h_->DB()};
};
testutil::Harness* CustomersTest::h_ = nullptr;
testutil::Client* CustomersTest::admin_ = nullptr;

TEST_F(CustomersTest, RecordKeysSpendAverageAndPreferences) {
  // The first three members are stored, the Json ones are what the reply must hold. Json lets one
  // column expect either a text or null.
  struct Case {
    std::string spend;
    int visits;
    std::string preferences;
    Json total_spend, avg_order, answered_preferences, last_visit_at;
  };
  // Spend comes back with four decimals, while the average keeps the quotient's own digits: 25.5
  // over 2 visits is 12.7500000000000000. Without visits it is "0", even with 12.3456 spent. The
  // last amount has 18 digits, more than a double can hold, so it would change if it passed
  // through one. A list, a string and a JSON null are all answered as null preferences. In the
  // second case jsonb puts the shorter key "table" before "allergies", whatever order was stored.
  std::vector<Case> cases{
      {"0", 0, "{}", "0.0000", "0", Json::object(), nullptr},
      // The database's own quotient, every digit of it.
      {"100", 3, R"({"allergies": ["nuts"], "table": 4.50})", "100.0000", "33.3333333333333333",
       Json{{"table", 4.5}, {"allergies", {"nuts"}}}, "2025-03-09 14:02:03+00"},
      {"25.5", 2, "[1, 2]", "25.5000", "12.7500000000000000", nullptr, "2025-03-09 14:02:03+00"},
      {"12.3456", 0, R"("vip")", "12.3456", "0", nullptr, nullptr},
      {"99999999999999.9999", 1, "null", "99999999999999.9999", "99999999999999.9999", nullptr,
       "2025-03-09 14:02:03+00"},
  };
  for (const Case& c : cases) {
    std::string id = Stored(f_.Unique("rec"), c.spend, c.visits, c.preferences);
    Json got = Get(id);
    EXPECT_EQ(got["total_spend"], c.total_spend) << c.spend;
    EXPECT_EQ(got["avg_order"], c.avg_order) << c.spend;
    EXPECT_EQ(got["preferences"], c.answered_preferences) << c.preferences;
    EXPECT_EQ(got["last_visit_at"], c.last_visit_at) << c.spend;
    EXPECT_EQ(got["total_visits"], c.visits);
  }
  // Compares the names in the order the reply sends them, which is the order of
  // Customer::Fields(). Moving, adding or renaming a field there fails this check.
  Json record = Get(Stored("keys"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : record.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "name", "email", "phone", "segment", "total_visits",
                                      "total_spend", "last_visit_at", "preferences", "notes", "avg_order"}));
  // The stored document's numbers keep their digits.
  EXPECT_NE(
      admin_->Get("/api/v1/customers/" + Stored("digits", "0", 0, R"({"x": 1.50})")).body.find(R"("x":1.50)"),
      std::string::npos);
}

// One customer is taken through a chain of saves, and each step starts from what the step before
// it stored, so the steps cannot be reordered freely.
TEST_F(CustomersTest, SaveDefaultsAndWholeReplacement) {
  // A bare name: segment new, empty preferences, NULL texts; 200, not 201.
  HTTPResponse r = Post({{"name", "Lina Haddad"}});
  // Fatal, because the id read from this reply is used by the rest of the test.
  ASSERT_EQ(r.status, 200) << r.body;
  Json bare = Data(r);
  std::string id = bare["id"];
  EXPECT_EQ(bare["segment"], "new");
  EXPECT_EQ(bare["preferences"], Json::object());
  for (const char* key : {"email", "phone", "notes", "last_visit_at"}) EXPECT_EQ(bare[key], nullptr) << key;
  EXPECT_EQ(bare["total_visits"], 0);
  EXPECT_EQ(bare["total_spend"], "0.0000");
  EXPECT_EQ(bare["avg_order"], "0");
  // The reply does not name the branch, so the row itself is read.
  EXPECT_EQ(f_.Text("SELECT branch_id::text FROM customers WHERE id = $1", id),
            "00000000-0000-0000-0000-000000000002");

  // Every member, the counters among them: those are ignored; an empty text is kept as it is.
  Json full = {{"id", "not-even-a-uuid"},
               {"name", "Lina Haddad"},
               {"email", ""},
               {"phone", "+971 50 123 4567"},
               {"segment", "vip"},
               {"total_visits", 40},
               {"total_spend", "5000.0000"},
               {"last_visit_at", "2020-01-01"},
               {"preferences", {{"allergies", {"nuts"}}, {"seat", "window"}}},
               {"notes", "birthday in May"},
               {"avg_order", "125"}};
  // The ignored members still need their JSON types, or the body would be refused with 400:
  // total_spend and avg_order are texts, total_visits is an integer.
  r = Put(id, full);
  ASSERT_EQ(r.status, 200) << r.body;
  Json saved = Data(r);
  // The path decides which customer is saved; the id in the body is decoded and then dropped.
  EXPECT_EQ(saved["id"], id);
  EXPECT_EQ(saved["email"], "");
  EXPECT_EQ(saved["phone"], "+971 50 123 4567");
  EXPECT_EQ(saved["segment"], "vip");
  EXPECT_EQ(saved["preferences"], (Json{{"seat", "window"}, {"allergies", {"nuts"}}}));
  EXPECT_EQ(saved["notes"], "birthday in May");
  // The body claimed 40 visits and a spend of 5000.0000, yet the stored counters stay at zero.
  EXPECT_EQ(saved["total_visits"], 0);
  EXPECT_EQ(saved["total_spend"], "0.0000");
  EXPECT_EQ(saved["last_visit_at"], nullptr);
  // Still one row of that name, so the PUT changed the customer and did not insert a second one.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM customers WHERE name = 'Lina Haddad'"), 1);
  // The cast turns the comparison into 1 or 0 for Int. Creation and update are separate statements
  // outside a transaction, so their timestamps can differ.
  EXPECT_EQ(f_.Int("SELECT (updated_at > created_at)::int FROM customers WHERE id = $1", id), 1);

  // What the profile sends back: the record as loaded, one field changed. Preferences stay.
  Json loaded = Get(id);
  // Sending the whole record back works only while its members decode as a save body, for instance
  // total_spend as the text "0.0000" and last_visit_at as null.
  loaded["notes"] = "prefers the terrace";
  r = Put(id, loaded);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Data(r)["preferences"], saved["preferences"]);
  EXPECT_EQ(Data(r)["notes"], "prefers the terrace");

  // A PUT of only a name replaces every other field: segment back to new, preferences emptied, texts
  // cleared. A name of blanks is a name.
  r = Put(id, {{"name", "  "}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json replaced = Data(r);
  EXPECT_EQ(replaced["name"], "  ");
  EXPECT_EQ(replaced["segment"], "new");
  EXPECT_EQ(replaced["preferences"], Json::object());
  for (const char* key : {"email", "phone", "notes"}) EXPECT_EQ(replaced[key], nullptr) << key;
  // null is the same as absent; an empty segment is new.
  r = Put(id, {{"name", "Lina"}, {"segment", ""}, {"preferences", nullptr}, {"email", nullptr}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Data(r)["segment"], "new");
  EXPECT_EQ(Data(r)["preferences"], Json::object());

  // A POST naming an existing id creates another customer and leaves that one alone.
  r = Post({{"id", id}, {"name", "Second Lina"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(Data(r)["id"], id);
  // "Lina" is the name the previous PUT stored.
  EXPECT_EQ(Get(id)["name"], "Lina");
}

// Sends requests that must fail at different stages, then checks that no new row appeared and that
// the existing customer is unchanged.
TEST_F(CustomersTest, RefusalsWriteNothing) {
  std::string kept = Stored("Kept Customer", "0", 0, R"({"seat": "booth"})", "frequent");
  const std::string post = "/api/v1/customers";
  // A well-formed id that belongs to no customer. It gets as far as the lookup and gives 404,
  // while a malformed id gives 422.
  const std::string ghost = post + "/00000000-0000-0000-0000-00000000f00d";
  // An empty message means the exact text is not compared; the 400 cases check only its beginning.
  struct Case {
    std::string method, path, body;
    long status;
    std::string message;
  };
  std::vector<Case> cases{
      {"POST", post, R"({"name":"Ref 1","total_spend":12.5})", 400, ""},
      {"POST", post, R"({"name":"Ref 2","total_visits":1.5})", 400, ""},
      {"POST", post, R"({"name":"Ref 3","preferences":["nuts"]})", 400, ""},
      {"POST", post, R"({"name":"Ref 4","preferences":"nuts"})", 400, ""},
      {"POST", post, R"({"name":"Ref 5","avg_order":3})", 400, ""},
      {"POST", post, R"({"name":"Ref 6","phone":5551234})", 400, ""},
      {"POST", post, R"({"name":"Ref 7","vip":true})", 400, ""},
      {"POST", post, "not json", 400, ""},
      {"POST", post, R"({"name":""})", 422, "name is required"},
      {"POST", post, R"({"phone":"555"})", 422, "name is required"},
      {"POST", post, R"({"name":"Ref 8","segment":"gold"})", 422, "Value is not allowed for this field"},
      {"POST", post, R"({"name":"Ref 9","segment":"all"})", 422, "Value is not allowed for this field"},
      {"PUT", post + "/" + kept, R"({"name":"Ref 10","segment":"VIP"})", 422,
       "Value is not allowed for this field"},
      {"PUT", post + "/" + kept, R"({"name":""})", 422, "name is required"},
      {"PUT", post + "/" + kept, R"({"name":"Ref 11","total_spend":1})", 400, ""},
      {"POST", post, R"({"name":"Ref 14","preferences":{"note":"a\u0000b"}})", 422, "Invalid value format"},
      {"PUT", post + "/" + kept, R"({"name":"Ref 15","preferences":{"x":[{"a\u0000":1}]}})", 422,
       "Invalid value format"},
      {"PUT", post + "/not-a-uuid", R"({"name":"Ref 12"})", 422, "Invalid value format"},
      {"PUT", ghost, R"({"name":"Ref 13"})", 404, "Resource not found"},
      {"GET", post + "/not-a-uuid", "", 422, "Invalid value format"},
      {"GET", ghost, "", 404, "Resource not found"},
  };
  for (const Case& c : cases) {
    HTTPResponse r = admin_->Call(c.method, c.path, c.body, testutil::CSRFHeader::kSend);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.body << " -> " << r.body;
    if (!c.message.empty()) {
      EXPECT_EQ(testutil::Parse(r).Message(), c.message) << c.body;
    }
    const char* code = c.status == 400 ? "bad_request" : c.status == 404 ? "not_found" : "validation";
    EXPECT_EQ(testutil::Parse(r).Code(), code) << c.body;
    // rfind with position 0 tests for a prefix, leaving the decoder's own detail after it free to
    // change.
    if (c.status == 400) {
      EXPECT_EQ(testutil::Parse(r).Message().rfind("Invalid JSON body: ", 0), 0u) << r.body;
    }
  }
  // The names sent start with "Ref ", so this catches both a customer created by a refused POST
  // and a rename by a refused PUT.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM customers WHERE name LIKE 'Ref %'"), 0);
  Json still = Get(kept);
  EXPECT_EQ(still["name"], "Kept Customer");
  EXPECT_EQ(still["segment"], "frequent");
  EXPECT_EQ(still["preferences"], (Json{{"seat", "booth"}}));
}

TEST_F(CustomersTest, ListSearchesFiltersPagesAndOrdersBySpend) {
  // Names, phones and addresses unique to this test.
  Stored("Srch Amal", "10", 1, "{}", "vip", db::Param("+971 55 700 1234"), db::Param("amal@Example.test"));
  Stored("Srch Bilal", "300", 2, "{}", "frequent", db::Param("055-700-9876"), std::nullopt);
  Stored("Srch Carim", "20", 1, "{}", "vip", std::nullopt, db::Param("carim_x@example.test"));
  Stored("Srch Dana", "20", 1, "{}", "at_risk", db::Param("700-55"), std::nullopt);
  // The customer of this second branch matches both "srch" and "700", so it would show up in those
  // searches if the branch condition were lost.
  std::string annex = f_.Text(
      "INSERT INTO branches (company_id, name) VALUES ('00000000-0000-0000-0000-000000000001', 'Annex') "
      "RETURNING id::text");
  f_.Rows("INSERT INTO customers (branch_id, name, phone) VALUES ($1, 'Srch Annex', '700')", annex);

  // Puts the total at the end of the names, so one comparison covers the rows, their order and the
  // count.
  auto names = [&](const std::string& query) {
    HTTPResponse r = admin_->Get("/api/v1/customers?" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    Json body = Json::parse(r.body);
    std::vector<std::string> out;
    for (const Json& c : body["data"]) out.push_back(c["name"]);
    out.push_back("total=" + std::to_string(body["total"].get<int64_t>()));
    return out;
  };
  using V = std::vector<std::string>;
  // Biggest spend first; equal spends by name. The other branch's customer never shows, and the
  // search ignores case.
  EXPECT_EQ(names("q=srch"), (V{"Srch Bilal", "Srch Carim", "Srch Dana", "Srch Amal", "total=4"}));
  // Part of a phone, in any of its spellings.
  EXPECT_EQ(names("q=700"), (V{"Srch Bilal", "Srch Dana", "Srch Amal", "total=3"}));
  // The query decodes to "55 700". Bilal's "055-700-9876" has a hyphen there and Dana's "700-55"
  // has the parts reversed, so only Amal matches.
  EXPECT_EQ(names("q=55%20700"), (V{"Srch Amal", "total=1"}));
  // The e-mail, whatever the case; "_" is any one character, "%" any run.
  EXPECT_EQ(names("q=EXAMPLE.TEST"), (V{"Srch Carim", "Srch Amal", "total=2"}));
  EXPECT_EQ(names("q=carim_x"), (V{"Srch Carim", "total=1"}));
  EXPECT_EQ(names("q=s_ch%20d"), (V{"Srch Dana", "total=1"}));
  // %25 decodes to "%", which here spans the space between the two words.
  EXPECT_EQ(names("q=srch%25amal"), (V{"Srch Amal", "total=1"}));
  // The segment is matched exactly; "all" names no segment.
  EXPECT_EQ(names("q=srch&segment=vip"), (V{"Srch Carim", "Srch Amal", "total=2"}));
  // The value is compared like any other segment, so a caller wanting everyone must leave the
  // parameter out.
  EXPECT_EQ(names("q=srch&segment=all"), (V{"total=0"}));
  EXPECT_EQ(names("q=srch&segment=VIP"), (V{"total=0"}));
  // Paging: the second page of two, a page past the end with the full total, a short last page.
  EXPECT_EQ(names("q=srch&per_page=2&page=2"), (V{"Srch Dana", "Srch Amal", "total=4"}));
  // Offset 16 returns no rows, which says nothing about the total, so List runs its count
  // statement and gets 4.
  EXPECT_EQ(names("q=srch&per_page=2&page=9"), (V{"total=4"}));
  // Offset 3 returns one row of a possible three. List then skips the count statement and answers
  // 3 + 1 = 4.
  EXPECT_EQ(names("q=srch&per_page=3&page=2"), (V{"Srch Amal", "total=4"}));
  // "%" alone matches everyone of the branch, as no search does.
  int64_t all = f_.Int(
      "SELECT count(*) FROM customers WHERE branch_id = (SELECT id FROM branches ORDER BY created_at, id "
      "LIMIT 1)");
  // A page of one row is full, so the total comes from the count statement. The expected number is
  // read from the table because earlier tests may have left customers in this branch.
  EXPECT_EQ(names("q=%25&per_page=1").back(), "total=" + std::to_string(all));
  EXPECT_EQ(names("per_page=1").back(), "total=" + std::to_string(all));

  // Compares the whole body: without matches the data is an empty list, not null, and the paging
  // defaults are still reported.
  Json empty = Json::parse(admin_->Get("/api/v1/customers?q=nobody-like-this").body);
  EXPECT_EQ(empty, (Json{{"data", Json::array()}, {"page", 1}, {"per_page", 25}, {"total", 0}}));
}

TEST_F(CustomersTest, HistoryIsNewestFirstAndPaged) {
  std::string mine = Stored("Hist Owner"), other = Stored("Hist Other");
  // Times are counted back from a fixed noon, so the answered date is known exactly: 10 minutes
  // ago is 11:50.
  auto order = [&](const std::string& customer, const std::string& no, const std::string& option,
                   const std::string& status, const std::string& total, int minutes_ago) {
    return f_.Text(
        "INSERT INTO orders (branch_id, order_no, dining_option, status, customer_id, total, created_at) "
        "VALUES ((SELECT id FROM branches ORDER BY created_at, id LIMIT 1), $1, $2, $3, $4, $5::numeric, "
        "'2025-03-09 12:00:00+00'::timestamptz - make_interval(mins => $6::int)) RETURNING id::text",
        no, option, status, customer, total, minutes_ago);
  };
  // Inserted with ages 30, 10 and 20 minutes, so neither insertion order nor its reverse gives the
  // expected result. The other customer's order is the newest of all and would come first if the
  // customer filter were lost.
  std::string oldest = order(mine, "H-1101", "dine_in", "paid", "42.5", 30);
  std::string newest = order(mine, "DLV-H-1102", "delivery", "out_for_delivery", "18", 10);
  std::string middle = order(mine, "TKW-H-1103", "takeaway", "cancelled", "0", 20);
  order(other, "H-1104", "dine_in", "open", "7", 5);

  HTTPResponse r = admin_->Get("/api/v1/customers/" + mine + "/history");
  ASSERT_EQ(r.status, 200) << r.body;
  Json body = Json::parse(r.body);
  EXPECT_EQ(body["total"], 3);
  ASSERT_EQ(body["data"].size(), 3u);
  EXPECT_EQ(body["data"][0], (Json{{"order_id", newest},
                                   {"order_no", "DLV-H-1102"},
                                   {"date", "2025-03-09 11:50:00+00"},
                                   {"total", "18.0000"},
                                   {"status", "out_for_delivery"},
                                   {"dining_option", "delivery"}}));
  EXPECT_EQ(body["data"][1]["order_id"], middle);
  EXPECT_EQ(body["data"][2]["order_id"], oldest);
  EXPECT_EQ(body["data"][2]["total"], "42.5000");

  body = Json::parse(admin_->Get("/api/v1/customers/" + mine + "/history?per_page=2&page=2").body);
  EXPECT_EQ(body["total"], 3);
  ASSERT_EQ(body["data"].size(), 1u);
  EXPECT_EQ(body["data"][0]["order_id"], oldest);

  // A customer that does not exist simply has no orders.
  r = admin_->Get("/api/v1/customers/00000000-0000-0000-0000-00000000f00d/history");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Json::parse(r.body),
            (Json{{"data", Json::array()}, {"page", 1}, {"per_page", 25}, {"total", 0}}));
  r = admin_->Get("/api/v1/customers/not-a-uuid/history");
  EXPECT_EQ(r.status, 422) << r.body;
  EXPECT_EQ(testutil::Parse(r).Message(), "Invalid value format");

  // The customer's orders come from an index on the customer, not from a pass over every order.
  h_->DB().Exec(base::Context(), "SET enable_seqscan = off");
  // With sequential scans disabled, the planner uses one only where it has no other way. On a
  // table this small it might otherwise scan despite a usable index, and the check would prove
  // nothing.
  std::string plan = testutil::PlanOf(h_->DB(), sql::kCountHistory, mine) +
                     testutil::PlanOf(h_->DB(), sql::kHistory, mine, 25, 0);
  // The setting belongs to the session and would outlast this test.
  h_->DB().Exec(base::Context(), "RESET enable_seqscan");
  EXPECT_EQ(plan.find("Seq Scan on orders"), std::string::npos) << plan;
  EXPECT_NE(plan.find("idx_orders_customer"), std::string::npos) << plan;
}

TEST_F(CustomersTest, IndicatorsOverEveryBranch) {
  // A clean directory of this test's own.
  f_.Rows("UPDATE orders SET customer_id = NULL WHERE customer_id IS NOT NULL");
  // The orders were detached first, so none still points at a customer being deleted.
  f_.Rows("DELETE FROM customers");
  HTTPResponse r = admin_->Get("/api/v1/customers/kpi");
  ASSERT_EQ(r.status, 200) << r.body;
  // The raw text is compared to fix the key order and to show that the average without customers
  // is a bare 0, not a quoted decimal.
  EXPECT_EQ(r.body, "{\"data\":{\"total\":0,\"new\":0,\"returning\":0,\"avg_spend\":0}}\n");

  // An empty branch becomes NULL before the cast to uuid, and COALESCE then picks the oldest
  // branch. The age in days sets created_at, which decides whether a customer counts as new.
  auto add = [&](const std::string& spend, int visits, int days_old, const std::string& branch = "") {
    f_.Rows(
        "INSERT INTO customers (branch_id, name, total_spend, total_visits, created_at) VALUES "
        "(COALESCE(NULLIF($1, '')::uuid, (SELECT id FROM branches ORDER BY created_at, id LIMIT 1)), 'kpi', "
        "$2::numeric, $3::int, now() - make_interval(days => $4::int))",
        branch, spend, visits, days_old);
  };
  std::string annex = f_.Text(
      "INSERT INTO branches (company_id, name) VALUES ('00000000-0000-0000-0000-000000000001', 'Kpi Annex') "
      "RETURNING id::text");
  add("10", 1, 29);       // new, counted in the average
  add("0", 4, 31);        // returning; a visit without spend still counts in the average
  add("500", 0, 40);      // no visits: outside the average, however much it spent
  add("0", 3, 1, annex);  // another branch; three visits are not returning
  r = admin_->Get("/api/v1/customers/kpi");
  ASSERT_EQ(r.status, 200) << r.body;
  Json kpi = Data(r);
  EXPECT_EQ(kpi["total"], 4);
  // The customers of 29 days and 1 day count, the one of 31 days does not.
  EXPECT_EQ(kpi["new"], 2);
  EXPECT_EQ(kpi["returning"], 1);
  // (10 + 0 + 0) / 3, as a number.
  ASSERT_TRUE(kpi["avg_spend"].is_number()) << r.body;
  // Searched in the raw body because parsing would lose the exact digits; the closing brace shows
  // that none follow the fourth decimal.
  EXPECT_NE(r.body.find("\"avg_spend\":3.3333}"), std::string::npos) << r.body;
}

}  // namespace
}  // namespace mirevo::customers
