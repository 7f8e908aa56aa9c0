// The whole API route table walked over HTTP: every route has exactly its guard.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "internal/app/server.h"
#include "internal/base/strings.h"
#include "internal/testutil/harness.h"

namespace mirevo::app {
namespace {

// Checks the API's routes and their access rules against one hand-written table, first by
// comparing the router's own list with it, then by sending real requests. The guard test logs in
// one user per permission code and walks the table row by row, calling each route as callers with
// no session, no code or one fitting code, and expecting refusals in a fixed order: session, then
// CSRF header, then permission. What a route does with an accepted request is not judged there,
// just that the answer is neither 401 nor 403. The guard and router tests share one harness, so
// users and data made by one stay in place for the other.
struct Expected {
  const char* method;
  const char* path;  // under /api/v1
  // Looked at before the codes in the guard walk: a true value ends the row after one call without
  // a session.
  bool is_public;
  // With several codes, any one of them alone must open the route, as the walk tries each through
  // a user who holds nothing else.
  std::vector<std::string> codes;  // empty: the session alone
};

// A new route needs a row here and new totals in the registration test: one more POST makes 56
// POST routes and 129 in all. A code not used before also raises the count of 57 holders. Row
// order means nothing to the registration test, which compares sets, but the guard test sends its
// requests in this order against one shared server.
const std::vector<Expected> kTable = {
    {"POST", "/auth/login", true, {}},
    {"GET", "/meta", true, {}},
    {"GET", "/settings/display", true, {}},
    {"GET", "/auth/me", false, {}},
    {"POST", "/auth/logout", false, {}},
    {"POST", "/auth/change-password", false, {}},
    {"GET", "/search", false, {}},
    {"GET", "/events", false, {}},
    {"GET", "/audit-log", false, {"audit.view"}},
    {"GET", "/payments/ledger", false, {"payments.view"}},
    {"GET", "/dashboard", false, {"dashboard.view"}},
    {"GET", "/manager", false, {"dashboard.view"}},
    {"GET", "/reports/sales", false, {"reports.view"}},
    {"GET", "/reports/purchases", false, {"reports.view"}},
    {"GET", "/reports/inventory-waste", false, {"reports.view"}},
    {"GET", "/reports/employee-performance", false, {"reports.view"}},
    {"GET", "/settings", false, {"settings.view"}},
    {"PUT", "/settings", false, {"settings.edit"}},
    {"PUT", "/settings/profile", false, {"settings.edit"}},
    {"GET", "/devices", false, {"devices.view"}},
    {"GET", "/backups", false, {"backup.manage"}},
    {"POST", "/backups", false, {"backup.manage"}},
    {"POST", "/backups/{id}/restore", false, {"backup.manage"}},
    {"GET", "/approvals", false, {"approvals.view"}},
    {"POST", "/approvals/{id}/decide", false, {"approvals.approve"}},
    {"GET", "/products", false, {"products.view"}},
    {"GET", "/products/categories", false, {"products.view"}},
    {"GET", "/products/modifier-groups", false, {"products.view"}},
    {"GET", "/products/stations", false, {"products.view"}},
    {"POST", "/products", false, {"products.create"}},
    {"POST", "/products/modifier-groups", false, {"products.edit"}},
    {"GET", "/products/{id}", false, {"products.view"}},
    {"GET", "/products/{id}/configuration", false, {"products.view"}},
    {"PUT", "/products/{id}", false, {"products.edit"}},
    {"GET", "/products/{id}/recipe", false, {"products.view"}},
    {"PUT", "/products/{id}/recipe", false, {"products.edit"}},
    {"GET", "/restaurant/tables", false, {"restaurant.view"}},
    {"GET", "/restaurant/tables/{id}", false, {"restaurant.view"}},
    {"POST", "/restaurant/tables", false, {"restaurant.edit"}},
    {"POST", "/restaurant/tables/{id}/state", false, {"restaurant.edit", "orders.edit"}},
    {"GET", "/restaurant/layout", false, {"restaurant.view"}},
    {"PUT", "/restaurant/layout", false, {"layout.edit"}},
    {"GET", "/orders", false, {"orders.view"}},
    {"POST", "/orders", false, {"orders.create"}},
    {"GET", "/orders/{id}", false, {"orders.view"}},
    {"POST", "/orders/{id}/items", false, {"orders.edit"}},
    {"PUT", "/orders/{id}/items", false, {"orders.edit"}},
    {"POST", "/orders/{id}/fire", false, {"orders.fire"}},
    {"POST", "/orders/{id}/hold", false, {"orders.edit"}},
    {"POST", "/orders/{id}/unhold", false, {"orders.edit"}},
    {"POST", "/orders/{id}/cancel", false, {"order.cancel"}},
    {"POST", "/orders/{id}/void-item", false, {"order.void"}},
    {"POST", "/orders/{id}/discount", false, {"discount.apply"}},
    {"POST", "/orders/{id}/comp-item", false, {"comp.apply"}},
    {"POST", "/orders/{id}/reopen", false, {"order.reopen"}},
    {"POST", "/orders/{id}/payments", false, {"payment.collect"}},
    {"POST", "/orders/{id}/payments/refund", false, {"payments.refund"}},
    {"GET", "/kitchen/tickets", false, {"kitchen.view"}},
    {"GET", "/kitchen/stations", false, {"kitchen.view"}},
    {"GET", "/kitchen/pickup-board", false, {"kitchen.view"}},
    {"POST", "/kitchen/tickets/{id}/status", false, {"kitchen.edit"}},
    {"GET", "/inventory/overview", false, {"inventory.view"}},
    {"GET", "/inventory/movements", false, {"inventory.view"}},
    {"GET", "/inventory/waste", false, {"inventory.view"}},
    {"GET", "/inventory/ingredients/{id}", false, {"inventory.view"}},
    {"POST", "/inventory/receive", false, {"inventory.adjust"}},
    {"POST", "/inventory/waste", false, {"inventory.waste"}},
    {"POST", "/inventory/adjust", false, {"inventory.adjust"}},
    {"POST", "/inventory/count", false, {"inventory.adjust"}},
    {"GET", "/inventory/transfers", false, {"inventory.view"}},
    {"POST", "/inventory/transfers", false, {"inventory.transfer"}},
    {"POST", "/inventory/transfers/{id}/send", false, {"inventory.transfer"}},
    {"POST", "/inventory/transfers/{id}/receive", false, {"inventory.transfer"}},
    {"POST", "/inventory/transfers/{id}/cancel", false, {"inventory.transfer"}},
    {"GET", "/inventory/transfers/{id}", false, {"inventory.view"}},
    {"GET", "/suppliers", false, {"suppliers.view"}},
    {"GET", "/suppliers/{id}", false, {"suppliers.view"}},
    {"POST", "/suppliers", false, {"suppliers.create"}},
    {"PUT", "/suppliers/{id}", false, {"suppliers.edit"}},
    {"GET", "/purchases", false, {"purchases.view"}},
    {"POST", "/purchases", false, {"purchases.create"}},
    {"GET", "/purchases/{id}", false, {"purchases.view"}},
    {"POST", "/purchases/{id}/send", false, {"purchases.edit"}},
    {"POST", "/purchases/{id}/receive", false, {"purchases.edit"}},
    {"GET", "/purchases/invoices", false, {"purchases.view"}},
    {"POST", "/purchases/invoices", false, {"invoice.post"}},
    {"GET", "/purchases/invoices/{id}", false, {"purchases.view"}},
    {"POST", "/purchases/invoices/{id}/post", false, {"invoice.post"}},
    {"POST", "/purchases/invoices/{id}/amend", false, {"invoice.amend"}},
    {"GET", "/purchases/payments", false, {"supplier_payment.create"}},
    {"POST", "/purchases/payments", false, {"supplier_payment.create"}},
    {"GET", "/purchases/returns", false, {"purchases.view"}},
    {"POST", "/purchases/returns", false, {"purchase_return.approve"}},
    {"GET", "/purchases/statement", false, {"reports.view"}},
    {"GET", "/purchases/aging", false, {"reports.view"}},
    {"GET", "/customers", false, {"customers.view"}},
    {"GET", "/customers/kpi", false, {"customers.view"}},
    {"GET", "/customers/{id}", false, {"customers.view"}},
    {"GET", "/customers/{id}/history", false, {"customers.view"}},
    {"POST", "/customers", false, {"customers.create"}},
    {"PUT", "/customers/{id}", false, {"customers.edit"}},
    {"GET", "/employees", false, {"employees.view"}},
    {"GET", "/employees/kpi", false, {"employees.view"}},
    {"GET", "/employees/shifts", false, {"employees.view"}},
    {"POST", "/employees/shifts/clock-in", false, {"employees.edit"}},
    {"POST", "/employees/shifts/{id}/clock-out", false, {"employees.edit"}},
    {"GET", "/roles", false, {"roles.view"}},
    {"POST", "/roles", false, {"roles.manage"}},
    {"GET", "/roles/{id}/permissions", false, {"roles.view"}},
    {"PUT", "/roles/{id}/permissions", false, {"roles.manage"}},
    {"GET", "/reservations", false, {"reservations.view"}},
    {"POST", "/reservations", false, {"reservations.create"}},
    {"GET", "/reservations/suggest-tables", false, {"reservations.view"}},
    {"GET", "/reservations/waitlist", false, {"reservations.view"}},
    {"POST", "/reservations/waitlist", false, {"reservations.create"}},
    {"POST", "/reservations/waitlist/{id}/status", false, {"reservations.edit"}},
    {"POST", "/reservations/{id}/status", false, {"reservations.edit"}},
    {"POST", "/reservations/{id}/seat", false, {"reservations.edit"}},
    {"GET", "/delivery/tasks", false, {"delivery.view"}},
    {"GET", "/delivery/kpi", false, {"delivery.view"}},
    {"POST", "/delivery/assign", false, {"delivery.create"}},
    {"POST", "/delivery/tasks/{id}/status", false, {"delivery.edit"}},
    {"GET", "/notifications", false, {}},
    {"POST", "/notifications/{id}/read", false, {}},
    {"POST", "/notifications/read-all", false, {}},
    {"GET", "/ai/status", false, {"ai.view"}},
    {"POST", "/ai/insights", false, {"ai.view"}},
    {"POST", "/ai/generate", false, {"ai.view"}},
};

// Turns a table path into one that can be requested, so "/orders/{id}/fire" becomes
// "/api/v1/orders/6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab/fire". The id has the form of a UUID and is
// made up, so a handler that looks it up may well find nothing; the guard test accepts such an
// answer.
std::string Concrete(const std::string& path) {
  std::string out = path;
  // Each pass searches from the start again; the loop ends because the inserted id contains no
  // "{id}" itself.
  for (size_t pos; (pos = out.find("{id}")) != std::string::npos;) {
    out.replace(pos, 4, "6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab");
  }
  return "/api/v1" + out;
}

// Reads error.message from a JSON error body. A body that does not parse, or holds no string
// there, comes back whole in angle brackets, so a failed comparison shows what the server sent
// instead of ending the test with an exception.
std::string Message(const testutil::HTTPResponse& r) {
  try {
    return Json::parse(r.body)["error"]["message"].get<std::string>();
  } catch (...) {
    return "<" + r.body + ">";
  }
}

// Sends no requests: it reads the list of routes from a server built on a temporary database.
// Comparing whole sets catches both a route missing from the table and a row with no route behind
// it.
TEST(RouteTable, RegisteredRoutesAreExactlyTheTable) {
  testutil::TempDatabase tmp("routes_reg");
  auto dbh = db::DB::Connect(base::Context(), tmp.URL());
  // Both directories lie under the test's temporary directory, apart from any real data.
  auto cfg = config::Load({{"MRV_DATABASE_URL", tmp.URL()},
                           {"MRV_DATA_DIR", ::testing::TempDir() + "/routes-data"},
                           {"MRV_BACKUP_DIR", ::testing::TempDir() + "/routes-backups"}});
  auto server = Server::New(*dbh, cfg);
  std::set<std::pair<std::string, std::string>> registered;
  // Counted beside the set because the set swallows duplicates: a method and pattern registered
  // twice would raise this count but leave the set as it was.
  std::map<std::string, int> per_method;
  for (const auto& r : server->GetRouter().Routes()) {
    // Routes outside the API prefix are left out, as the table does not describe them.
    if (!base::StartsWith(r.pattern, "/api/v1/")) continue;
    // The prefix "/api/v1" is 7 characters long, so "/api/v1/orders" is stored as "/orders", with
    // its leading slash, just as the table writes it.
    registered.insert({r.method, r.pattern.substr(7)});
    per_method[r.method]++;
  }
  std::set<std::pair<std::string, std::string>> want;
  for (const auto& e : kTable) want.insert({e.method, e.path});
  EXPECT_EQ(registered, want);
  EXPECT_EQ(per_method["GET"], 64);
  EXPECT_EQ(per_method["POST"], 55);
  EXPECT_EQ(per_method["PUT"], 9);
  // 64 + 55 + 9 is also 128, so together these checks rule out routes registered twice and routes
  // with a fourth method.
  EXPECT_EQ(registered.size(), 128u);
  dbh->Close();
}

// Builds the harness once for the whole suite and not per test. Tests added here must choose user
// and role names that the others don't use, and must not count on an empty database.
class RouteGuards : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { h_ = new testutil::Harness("routes"); }
  static void TearDownTestSuite() {
    delete h_;
    h_ = nullptr;
  }
  static testutil::Harness* h_;
};
testutil::Harness* RouteGuards::h_ = nullptr;

TEST_F(RouteGuards, EveryRouteHasItsGuard) {
  testutil::Client anonymous(h_, "", "");
  // Has a valid session but no role, so this user tells "logged in" apart from "permitted". The
  // same session serves the whole walk and must stay alive to its end.
  testutil::Client nobody = h_->SessionFor(h_->CreateUser("no_codes", "no-codes-pass"));
  // One user per code, holding exactly that code.
  std::map<std::string, testutil::Client> holder;
  for (const auto& e : kTable) {
    for (const auto& code : e.codes) {
      // Codes repeat across rows, "products.view" for one, and the role and user names are built
      // from the code, so each may be created just once.
      if (holder.count(code)) continue;
      std::string role = "only_" + code;
      h_->CreateRole(role, {code});
      holder.emplace(code, h_->SessionFor(h_->CreateUser("holds_" + code, "holder-pass", {role})));
    }
  }
  // The number of distinct codes in the table; a misspelt code would show up here as one too many.
  EXPECT_EQ(holder.size(), 57u);

  for (const auto& e : kTable) {
    std::string path = Concrete(e.path);
    SCOPED_TRACE(std::string(e.method) + " " + path);
    bool reads = std::string(e.method) == "GET";
    if (e.is_public) {
      // Not being 401 is all that is asked, so a login with an empty object may be rejected for
      // its missing fields but not with that status.
      EXPECT_NE(anonymous.Call(e.method, path, "{}", testutil::CSRFHeader::kSend).status, 401);
      continue;
    }
    // The CSRF header is sent so that the missing session is the one reason left for a refusal.
    auto none = anonymous.Call(e.method, path, "{}", testutil::CSRFHeader::kSend);
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(Message(none), "Not authenticated");
    if (!reads) {
      // This user lacks the route's code as well, yet the CSRF message is expected: that check has
      // to come before the permission check. Both answer 403, so only the message tells them
      // apart.
      auto no_header = nobody.Call(e.method, path, "{}", testutil::CSRFHeader::kOmit);
      EXPECT_EQ(no_header.status, 403);
      EXPECT_EQ(Message(no_header), "CSRF token mismatch");
    }
    // Logging out with the shared session would make the later rows fail with 401. The call above
    // without the header is harmless to it, being refused first.
    if (std::string(e.path) == "/auth/logout") {
      // Ends the session it is called with: a session of its own.
      auto out = h_->SessionFor(h_->CreateUser("leaving", "leaving-pass"))
                     .Call(e.method, path, "", testutil::CSRFHeader::kSend);
      EXPECT_EQ(out.status, 204);
      continue;
    }
    if (std::string(e.path) == "/events") {
      // A stream stays open: its status line is enough.
      testutil::StreamReader stream(h_->URL(path), {{"Cookie", "mrv_session=" + nobody.Session()}});
      // In an event stream, a line that starts with a colon is a comment and carries no event. Its
      // arrival within five seconds shows that a session without any code can open the stream.
      EXPECT_TRUE(stream.WaitFor(": connected", 1, std::chrono::seconds(5)));
      continue;
    }
    auto lacking = nobody.Call(e.method, path, "{}", testutil::CSRFHeader::kSend);
    // For rows without codes this same call is the success case: a session alone must get past the
    // guard.
    if (e.codes.empty()) {
      EXPECT_NE(lacking.status, 401);
      EXPECT_NE(lacking.status, 403) << lacking.body;
      continue;
    }
    EXPECT_EQ(lacking.status, 403);
    EXPECT_EQ(Message(lacking), "You do not have permission to perform this action");
    for (const auto& code : e.codes) {
      // An empty object and a made-up id often make a poor request, so a validation error or a 404
      // passes here too; just the two guard statuses count as failure.
      auto holding = holder.at(code).Call(e.method, path, "{}", testutil::CSRFHeader::kSend);
      EXPECT_NE(holding.status, 401) << code;
      EXPECT_NE(holding.status, 403) << code << " " << holding.body;
    }
  }
}

// Uses an admin session so that permissions play no part in the answers.
TEST_F(RouteGuards, RouterAnswersUnknownPathsAndMethodsItself) {
  testutil::Client admin = h_->Admin();
  auto unknown = admin.Get("/api/v1/no-such-thing");
  EXPECT_EQ(unknown.status, 404);
  // The plain text with its newline is compared exactly, as it comes from the router and not in
  // the JSON form that Message reads.
  EXPECT_EQ(unknown.body, "404 page not found\n");
  // The table has GET and POST for this path, so the path is known and the method is what fails:
  // 405 with an empty body, not 404.
  for (const char* method : {"DELETE", "PATCH"}) {
    auto r = admin.Call(method, "/api/v1/orders", "{}", testutil::CSRFHeader::kSend);
    EXPECT_EQ(r.status, 405) << method;
    EXPECT_EQ(r.body, "");
  }
  // Fixed segments win over {id}; a path under an order's payments goes to the payments routes.
  EXPECT_EQ(admin.Get("/api/v1/products/stations").status, admin.Get("/api/v1/kitchen/stations").status);
  // The table lists just POST for this path. A 405 shows that the path was matched, with "x" taken
  // as the id although it is no UUID; an unmatched path would give 404.
  EXPECT_EQ(admin.Call("GET", "/api/v1/orders/x/payments", "", testutil::CSRFHeader::kOmit).status, 405);
}

}  // namespace
}  // namespace mirevo::app
