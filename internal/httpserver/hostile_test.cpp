// Hostile input over every route that takes ids, queries or bodies: a refusal is a 4xx, never a 500,
// and the server keeps answering.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "internal/base/json.h"
#include "internal/testutil/harness.h"

namespace mirevo::httpserver {
namespace {

// Path segments as sent (already percent-encoded where they need it).
const std::vector<std::string> kHostileIds = {
    "%00",
    "%ff",
    "a%00b",
    "x%0aAPIERROR:%20forged",
    "%C0%AF",
    "%27%20OR%201%3D1--",
    "..%2F..%2Fetc%2Fpasswd",
    "-1",
    "9223372036854775808",
    "00000000-0000-0000-0000-000000000000",
    std::string(3000, 'a'),
};

// Query values as sent.
const std::vector<std::string> kHostileQueryValues = {
    "%00",
    "%ff",
    "a%00b",
    "%0aAPIERROR:%20forged",
    "%C0%AF",
    "infinity",
    "epoch",
    "tomorrow",
    "2024-02-30",
    "99999-01-01",
    "-1",
    "9223372036854775807",
    "-9223372036854775808",
    "1e309",
    "%27%3B%20DROP%20TABLE%20users%3B--",
    "%25",
    "%5C",
    "a%5C",
    "%5B",
    std::string(3000, 'q'),
};

// JSON values put in place of each member of a valid body.
const std::vector<std::string> kHostileJSONValues = {
    R"("a\u0000b")",
    R"("\u0000")",
    R"("\ud800")",
    R"("line\nAPIERROR: forged")",
    R"("infinity")",
    R"("epoch")",
    R"("tomorrow")",
    R"("2024-02-30")",
    R"("NaN")",
    R"("-Infinity")",
    "-1e308",
    "1e308",
    "1e-308",
    "-0.00004",
    "0.00004",
    "9223372036854775807",
    "-9223372036854775808",
    "18446744073709551616",
    "null",
    "true",
    "[]",
    "{}",
    R"("00000000-0000-0000-0000-000000000000")",
    "\"" + std::string(5000, 'z') + "\"",
};

// One row of the table that drives the sweep. An empty key list skips the query variants and an
// empty body skips the body variants, so a route gets just the kinds of input it declares.
struct Route {
  std::string method;
  std::string path;  // "{id}" is replaced
  // Each key is tried alone, with every hostile query value in turn.
  std::vector<std::string> query_keys;
  std::string body;  // a valid body whose members are replaced one by one; "" for none
};

// The server and the signed-in client are shared by the suite, so damage done by one request would
// show in those that follow. The counters belong to the single test object.
class HostileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("hostile");
    admin_ = new testutil::Client(h_->Admin());
  }
  static void TearDownTestSuite() {
    // The client goes first, because it was made from the harness.
    delete admin_;
    delete h_;
  }

  // Sends the request and counts it; records any 5xx or transport failure.
  void Try(const std::string& method, const std::string& path, const std::string& body) {
    // The CSRF header goes with every method, so that a write is not turned away merely because
    // the header is absent.
    testutil::HTTPResponse r = admin_->Call(method, "/api/v1" + path, body, testutil::CSRFHeader::kSend);
    ++tried_;
    // Success and 4xx both pass: the point is that the server answers in an orderly way, not that
    // it refuses. An error text or a status of 0 means that no proper response arrived.
    if (!r.error.empty() || r.status >= 500 || r.status == 0) {
      ++failed_;
      // ADD_FAILURE does not end the test, so one run lists every failing request. The texts are
      // cut to 200 characters because some hostile values are thousands of characters long.
      ADD_FAILURE() << method << " " << path.substr(0, 200) << " " << body.substr(0, 200) << " -> "
                    << r.status << " " << r.error << " " << r.body.substr(0, 200);
    }
  }

  static testutil::Harness* h_;
  static testutil::Client* admin_;
  int tried_ = 0, failed_ = 0;
};
// Set by SetUpTestSuite before the first test and valid until TearDownTestSuite.
testutil::Harness* HostileTest::h_ = nullptr;
testutil::Client* HostileTest::admin_ = nullptr;

// Every member of the object, at any depth, replaced in turn by each hostile value (spliced in as raw
// text: some are not JSON that a strict parser would accept).
void EachVariant(const Json& body, const std::function<void(const std::string&)>& fn) {
  // Includes the quotes that dump() writes around the string, so the splice replaces the whole
  // JSON token. The body must not contain this text itself, since the search takes the first
  // match.
  const std::string placeholder = "\"@@hostile@@\"";
  // A std::function rather than auto, because the lambda calls itself. It calls emit once for each
  // object member, while that member alone holds the placeholder.
  std::function<void(Json&, const std::function<void()>&)> walk = [&](Json& node,
                                                                      const std::function<void()>& emit) {
    if (node.is_object()) {
      for (auto& [key, value] : node.items()) {
        // value refers into the tree being walked, so the original has to be kept aside before it
        // is overwritten.
        Json saved = value;
        value = "@@hostile@@";
        emit();
        // Restored before going deeper: otherwise the nested members would be gone, and later
        // variants would carry more than one replaced member.
        value = saved;
        walk(value, emit);
      }
    } else if (node.is_array()) {
      // Array elements are only searched for objects and not replaced themselves. For "tags":["t"]
      // the whole array is replaced once, but "t" never is.
      for (auto& item : node) walk(item, emit);
    }
  };
  // The walk changes the tree in place, so it works on a copy of the const body.
  Json copy = body;
  walk(copy, [&] {
    // Dumped once per position and reused for all values. A body with two members, such as the
    // sign-in at the end of the test, gives 2 × 24 = 48 variants.
    std::string text = copy.dump();
    size_t at = text.find(placeholder);
    for (const std::string& v : kHostileJSONValues) {
      // Joined as text, because values such as an unpaired surrogate escape or a number beyond 64
      // bits might not survive being parsed and written out again.
      fn(text.substr(0, at) + v + text.substr(at + placeholder.size()));
    }
  });
}

// Sets up real records, then sends each route its hostile ids, query values and body members, and
// last checks that the server is still up.
TEST_F(HostileTest, NoRouteAnswers5xx) {
  testutil::Client& a = *admin_;
  db::Conn& db = h_->DB();
  base::Context ctx;
  std::string location =
      db.QueryRow(ctx,
                  "INSERT INTO inventory_locations (branch_id, name) VALUES ((SELECT id FROM "
                  "branches LIMIT 1), 'hostile store') RETURNING id::text")
          .Text(0);
  // A transfer needs a destination that differs from its source, hence the second location.
  std::string other = db.QueryRow(ctx,
                                  "INSERT INTO inventory_locations (branch_id, name) VALUES ((SELECT id FROM "
                                  "branches LIMIT 1), 'hostile kitchen') RETURNING id::text")
                          .Text(0);
  std::string ingredient =
      db.QueryRow(ctx,
                  "INSERT INTO ingredients (branch_id, name, unit, avg_cost) VALUES ((SELECT "
                  "id FROM branches LIMIT 1), 'hostile flour', 'kg', 2) RETURNING id::text")
          .Text(0);
  // Made through the API, so the sweep starts from a product that the server itself accepted.
  // Without it there is no id to go on with, so a failure ends the test here.
  testutil::HTTPResponse made = a.Post("/api/v1/products", R"({"name":"Hostile soup","price":"5"})");
  ASSERT_EQ(made.status, 201) << made.body;
  std::string product = Json::parse(made.body)["data"]["id"].get<std::string>();
  // Serves twice: sent once as it stands to put 100 units in stock for the waste, adjustment and
  // transfer bodies, then used as the template for the receive route.
  std::string receive = Json{{"location_id", location},
                             {"lines", Json::array({Json{{"ingredient_id", ingredient},
                                                         {"quantity", 100},
                                                         {"unit_cost", 2},
                                                         {"batch_no", "B1"},
                                                         {"expires_at", "2031-01-01"}}})}}
                            .dump();
  ASSERT_EQ(a.Post("/api/v1/inventory/receive", receive).status, 204);

  // Also used twice: as the template for creating transfers and, unchanged, to make a real
  // transfer for each path below /transfers/.
  std::string transfer_body =
      Json{{"from_location", location},
           {"to_location", other},
           {"expected_date", "2031-01-01"},
           {"notes", "n"},
           {"items", Json::array({Json{{"ingredient_id", ingredient}, {"quantity", 1}}})}}
          .dump();
  // The bodies are complete, so a variant differs from a well-formed request in one member and
  // gets as far as that member's own checks. Nested objects in items, lines and options are
  // reached as well, since EachVariant walks into arrays.
  const std::vector<Route> routes = {
      {"GET", "/products", {"category_id", "station_id", "status", "search", "page", "per_page"}, ""},
      {"GET", "/products/categories", {"page"}, ""},
      {"GET", "/products/modifier-groups", {"page"}, ""},
      {"GET", "/products/{id}", {}, ""},
      {"GET", "/products/{id}/configuration", {}, ""},
      {"GET", "/products/{id}/recipe", {}, ""},
      {"POST",
       "/products",
       {},
       R"({"name":"H","price":"5","category_id":null,"sku":"S","takeaway_price":"4","cost":"1","tags":["t"],)"
       R"("show_on_pos":true})"},
      {"PUT", "/products/{id}", {}, R"({"name":"H2","price":"6","barcode":"B","description":"d"})"},
      {"PUT",
       "/products/{id}/recipe",
       {},
       Json{{"items",
             Json::array({Json{
                 {"ingredient_id", ingredient}, {"quantity", "0.2"}, {"unit", "kg"}, {"yield_pct", "90"}}})}}
           .dump()},
      {"POST",
       "/products/modifier-groups",
       {},
       R"({"name":"G","input_type":"radio","options":[{"name":"O","price_delta":"1"}]})"},
      {"GET", "/inventory/overview", {"q", "category", "location", "status", "page", "per_page"}, ""},
      {"GET", "/inventory/movements", {"ingredient_id", "page", "per_page"}, ""},
      {"GET", "/inventory/waste", {"page", "per_page"}, ""},
      {"GET", "/inventory/ingredients/{id}", {}, ""},
      {"GET", "/inventory/transfers", {"status", "from", "to", "q", "page", "per_page"}, ""},
      {"GET", "/inventory/transfers/{id}", {}, ""},
      {"POST", "/inventory/transfers/{id}/send", {}, ""},
      {"POST", "/inventory/transfers/{id}/receive", {}, ""},
      {"POST", "/inventory/transfers/{id}/cancel", {}, ""},
      {"POST", "/inventory/receive", {}, receive},
      {"POST",
       "/inventory/waste",
       {},
       Json{{"ingredient_id", ingredient},
            {"location_id", location},
            {"quantity", 0.5},
            {"reason", "spoilage"},
            {"stage", "prep"},
            {"note", "n"}}
           .dump()},
      {"POST",
       "/inventory/adjust",
       {},
       Json{{"ingredient_id", ingredient}, {"location_id", location}, {"delta", -0.5}, {"reason", "r"}}
           .dump()},
      {"POST",
       "/inventory/count",
       {},
       Json{{"location_id", location},
            {"note", "n"},
            {"lines",
             Json::array({Json{{"ingredient_id", ingredient}, {"counted_qty", 99}, {"reason", "r"}}})}}
           .dump()},
      {"POST", "/inventory/transfers", {}, transfer_body},
      {"GET", "/audit-log", {"from", "to", "action", "entity_type", "user_id", "page", "per_page"}, ""},
      {"GET", "/notifications", {"page", "per_page", "unread"}, ""},
      {"POST", "/notifications/{id}/read", {}, ""},
      {"GET", "/devices", {"page"}, ""},
      {"GET", "/settings", {}, ""},
      {"PUT", "/settings", {}, R"({"hostile_doc":{"a":"b","n":1}})"},
      {"PUT", "/settings/profile", {}, R"({"name":"Hostile","address":"a","phone":"p"})"},
      {"POST", "/auth/change-password", {}, R"({"current_password":"wrong","new_password":"long-enough-1"})"},
      {"GET", "/auth/me", {}, ""},
  };

  for (const Route& route : routes) {
    // Adds the route to every failure below, including one from the ASSERT on creating a transfer.
    SCOPED_TRACE(route.method + " " + route.path);
    bool has_id = route.path.find("{id}") != std::string::npos;
    // Works on a copy of the path and replaces the four characters of "{id}". A path without the
    // marker comes back unchanged, so the caller needs no separate case.
    auto with_id = [&](const std::string& id) {
      std::string p = route.path;
      if (has_id) p.replace(p.find("{id}"), 4, id);
      return p;
    };
    if (has_id) {
      // The valid body goes along, so the id is the only thing wrong with the request.
      for (const std::string& id : kHostileIds) Try(route.method, with_id(id), route.body);
    }
    // The slash after the word matters: "/inventory/transfers" itself has no id and does not
    // match. The id for a transfer path is filled in below, and paths that are neither transfers
    // nor ingredients get the product's id.
    std::string real_id = route.path.find("/transfers/") != std::string::npos     ? ""
                          : route.path.find("/ingredients/") != std::string::npos ? ingredient
                                                                                  : product;
    if (route.path.find("/transfers/") != std::string::npos) {
      // A new transfer for each such route, so none depends on the state in which an earlier route
      // left its transfer.
      testutil::HTTPResponse t = a.Post("/api/v1/inventory/transfers", transfer_body);
      ASSERT_EQ(t.status, 201) << t.body;
      real_id = Json::parse(t.body)["data"]["id"].get<std::string>();
    }
    // With an id that exists, the two product updates get past the lookup and on to the hostile
    // member in the body.
    std::string path = with_id(real_id);
    for (const std::string& key : route.query_keys) {
      // One key per request and no body: /products with its six keys and the 20 values makes 120
      // requests. The values are already percent-encoded, so they are joined on as they are.
      for (const std::string& v : kHostileQueryValues) Try(route.method, path + "?" + key + "=" + v, "");
    }
    // Parsing an empty text would throw, so routes without a body are skipped.
    if (!route.body.empty())
      EachVariant(Json::parse(route.body), [&](const std::string& b) { Try(route.method, path, b); });
  }

  // The sign-in takes hostile names and passwords too.
  EachVariant(Json{{"username", "admin"}, {"password", "not-the-password"}},
              [&](const std::string& b) { Try("POST", "/auth/login", b); });

  // Printed on success too, so the size of the sweep shows in the log; a table that shrank by
  // accident would stand out.
  std::cout << "hostile requests tried: " << tried_ << ", answered 5xx or not at all: " << failed_ << "\n";
  // Each failure has already been reported by Try; this adds the verdict over all of them.
  EXPECT_EQ(failed_, 0);
  // Asked after the last hostile request, so a server that died or hung on the way fails here as
  // well.
  EXPECT_EQ(testutil::Get(h_->URL("/healthz")).status, 200);
  // A forged line never reached standard error as a line of its own.
  EXPECT_EQ(h_->Process().Stderr().find("\nAPIERROR: forged"), std::string::npos);
}

}  // namespace
}  // namespace mirevo::httpserver
