// Roles and their grants over HTTP: the catalogue, creation, the all-or-nothing grant save, its effect on
// the permission guards at the next request, and the last holder of roles.manage.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "internal/db/seed.h"
#include "internal/employees/suite_test.h"

namespace mirevo::employees {
namespace {

using namespace std::chrono_literals;
using testing::Answer;

std::vector<std::string> Sorted(const Json& list) {
  std::vector<std::string> out = list;
  std::sort(out.begin(), out.end());
  return out;
}

class Roles : public testing::Suite {
 protected:
  static void SetUpTestSuite() { Start("employees_roles"); }
  static void TearDownTestSuite() { Stop(); }

  static Answer SaveGrants(const std::string& role, const std::string& body,
                           const testutil::Client* as = nullptr) {
    return Put("/roles/" + role + "/permissions", body, as);
  }
  static std::vector<std::string> Grants(const std::string& role) {
    Answer a = Get("/roles/" + role + "/permissions");
    EXPECT_EQ(a.status, 200) << a.raw;
    return Sorted(a.body["data"]);
  }
  static std::string NewRole(const std::string& name) {
    Answer a = Post("/roles", Json{{"name", name}, {"display_name", name + " role"}}.dump());
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["data"].value("id", "");
  }
};

TEST_F(Roles, ListHoldsRolesWithGrantCountsAndTheCatalogue) {
  Answer a = Get("/roles");
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& roles = a.body["data"]["roles"];
  const Json& perms = a.body["data"]["permissions"];
  ASSERT_EQ(perms.size(), db::SeedPermissions().size());
  std::vector<std::string> names;
  for (const Json& r : roles) names.push_back(r["name"]);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << a.raw;
  for (const Json& r : roles) {
    if (r["name"] == "admin") {
      EXPECT_EQ(r, (Json{{"id", std::string(db::kSeedAdminRoleID)},
                         {"name", "admin"},
                         {"display_name", "Owner / Admin"},
                         {"is_system", true},
                         {"perm_count", perms.size()}}));
    } else if (r["name"] == "waiter") {
      EXPECT_EQ(r["perm_count"], 0);
    }
  }
  // By module, then action.
  for (size_t i = 1; i < perms.size(); ++i) {
    auto key = [&](size_t k) {
      return perms[k]["module"].get<std::string>() + "\x01" + perms[k]["action"].get<std::string>();
    };
    EXPECT_LE(key(i - 1), key(i)) << perms[i];
  }
  const Json& first = perms[0];
  EXPECT_EQ(first.size(), 5u);
  EXPECT_TRUE(first.contains("description"));
}

TEST_F(Roles, CreateAnswersTheNewRoleAndRefusesADuplicateName) {
  int64_t trail = Trail();
  Answer a = Post("/roles", R"({"name":"night shift","display_name":" Night "})");
  ASSERT_EQ(a.status, 201) << a.raw;
  EXPECT_EQ(a.body["data"]["name"], "night shift");  // stored exactly as sent
  EXPECT_EQ(a.body["data"]["display_name"], " Night ");
  EXPECT_EQ(a.body["data"]["is_system"], false);
  EXPECT_EQ(a.body["data"]["perm_count"], 0);

  Answer bare = Post("/roles", R"({"name":"bare"})");
  ASSERT_EQ(bare.status, 201) << bare.raw;
  EXPECT_EQ(bare.body["data"]["display_name"], "");

  Answer again = Post("/roles", R"({"name":"night shift"})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.Code(), "conflict");
  EXPECT_EQ(again.Message(), "Duplicate value violates a unique constraint");
  Answer broken = Post("/roles", R"({"name":"x","is_system":true})");
  EXPECT_EQ(broken.status, 400) << broken.raw;
  EXPECT_EQ(Scalar("SELECT count(*) FROM roles WHERE name = 'x'"), "0");
  EXPECT_EQ(Trail(), trail);
}

TEST_F(Roles, SaveReplacesGrantsSkippingUnknownAndRepeatedCodes) {
  std::string role = NewRole("saver");
  Answer a = SaveGrants(role, R"({"codes":["orders.view","no.such.code","orders.view","kitchen.view"]})");
  ASSERT_EQ(a.status, 204) << a.raw;
  EXPECT_EQ(a.raw, "");
  EXPECT_EQ(Grants(role), (std::vector<std::string>{"kitchen.view", "orders.view"}));

  ASSERT_EQ(SaveGrants(role, R"({"codes":["orders.view"]})").status, 204);
  EXPECT_EQ(Grants(role), (std::vector<std::string>{"orders.view"}));
  ASSERT_EQ(SaveGrants(role, R"({"codes":[]})").status, 204);
  EXPECT_EQ(Grants(role), (std::vector<std::string>{}));
  EXPECT_EQ(Get("/roles/" + role + "/permissions").raw, "{\"data\":[]}\n");
}

TEST_F(Roles, RefusedSavesChangeNothing) {
  std::string role = NewRole("kept");
  ASSERT_EQ(SaveGrants(role, R"({"codes":["orders.view"]})").status, 204);
  const std::string unknown = "6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab";
  int64_t rows = std::stoll(Scalar("SELECT count(*) FROM role_permissions"));

  Answer missing = SaveGrants(unknown, R"({"codes":["no.such.code","orders.view"]})");
  EXPECT_EQ(missing.status, 422) << missing.raw;
  EXPECT_EQ(missing.Message(), "Referenced record does not exist");
  // Nothing to insert for it: nothing fails.
  EXPECT_EQ(SaveGrants(unknown, R"({"codes":["no.such.code"]})").status, 204);

  Answer bad_id = SaveGrants("role-1", R"({"codes":["orders.view"]})");
  EXPECT_EQ(bad_id.status, 422);
  EXPECT_EQ(bad_id.Message(), "Invalid value format");
  for (const char* body : {R"({"codes":"orders.view"})", R"({"codes":["a"],"role":1})", "{", ""}) {
    Answer refused = SaveGrants(role, body);
    EXPECT_EQ(refused.status, 400) << body;
    EXPECT_EQ(refused.Code(), "bad_request") << body;
  }
  EXPECT_EQ(Get("/roles/nope/permissions").Message(), "Invalid value format");
  EXPECT_EQ(Get("/roles/%FF/permissions").status, 400);
  EXPECT_EQ(Grants(role), (std::vector<std::string>{"orders.view"}));
  EXPECT_EQ(std::stoll(Scalar("SELECT count(*) FROM role_permissions")), rows);
}

// A grant saved for a role reaches its user's very next guarded request, and an emptied list refuses at
// once, although the guard keeps permission sets for 30 seconds.
TEST_F(Roles, SavedGrantsTakeEffectAtTheNextRequest) {
  std::string role = NewRole("cache_probe");
  testutil::Client user = h_->SessionFor(h_->CreateUser("prober", "prober-pass-1", {"cache_probe"}));
  EXPECT_EQ(Get("/employees", &user).status, 403);  // the empty set is now cached

  ASSERT_EQ(SaveGrants(role, R"({"codes":["employees.view"]})").status, 204);
  EXPECT_EQ(Get("/employees", &user).status, 200);
  EXPECT_EQ(Get("/employees/kpi", &user).status, 200);  // and cached again

  ASSERT_EQ(SaveGrants(role, R"({"codes":[]})").status, 204);
  Answer refused = Get("/employees", &user);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.Message(), "You do not have permission to perform this action");

  // A grant written behind the server's back waits for the cache; a failed role write clears it too.
  Exec(
      "INSERT INTO role_permissions (role_id, permission_id) SELECT $1, id FROM permissions "
      "WHERE code = 'employees.view'",
      role);
  EXPECT_EQ(Get("/employees", &user).status, 403);
  ASSERT_EQ(Post("/roles", R"({"name":"cache_probe"})").status, 409);
  EXPECT_EQ(Get("/employees", &user).status, 200);
}

// No route assigns roles, so a save that leaves no active user holding roles.manage is refused whole.
TEST_F(Roles, TheLastHolderOfRoleManagementKeepsIt) {
  const std::string admin_role(db::kSeedAdminRoleID);
  std::vector<std::string> all = Grants(admin_role);
  std::vector<std::string> without;
  for (const std::string& c : all) {
    if (c != "roles.manage") without.push_back(c);
  }
  Answer refused = SaveGrants(admin_role, Json{{"codes", without}}.dump());
  EXPECT_EQ(refused.status, 409) << refused.raw;
  EXPECT_EQ(refused.Code(), "invalid_state");
  EXPECT_EQ(refused.Message(), "At least one user must keep roles.manage");
  EXPECT_EQ(Grants(admin_role), all);

  // A disabled account is no holder; an active one is.
  std::string keeper = NewRole("keeper");
  ASSERT_EQ(SaveGrants(keeper, R"({"codes":["roles.manage"]})").status, 204);
  std::string holder = h_->CreateUser("deputy", "deputy-pass-1", {"keeper"});
  Exec("UPDATE users SET is_active = FALSE WHERE id = $1", holder);
  EXPECT_EQ(SaveGrants(admin_role, Json{{"codes", without}}.dump()).status, 409);
  Exec("UPDATE users SET is_active = TRUE WHERE id = $1", holder);
  ASSERT_EQ(SaveGrants(admin_role, Json{{"codes", without}}.dump()).status, 204);
  EXPECT_EQ(Grants(admin_role), without);

  // Now the deputy is the last holder, and cannot give it away either.
  testutil::Client deputy = h_->SessionFor(holder);
  Answer own = SaveGrants(keeper, R"({"codes":[]})", &deputy);
  EXPECT_EQ(own.status, 409) << own.raw;
  EXPECT_EQ(Grants(keeper), (std::vector<std::string>{"roles.manage"}));
  ASSERT_EQ(SaveGrants(admin_role, Json{{"codes", all}}.dump(), &deputy).status, 204);
  EXPECT_EQ(Grants(admin_role), all);
}

// Two saves that each take roles.manage from one of its two holders, at once: they queue, and the second
// sees the first's result.
TEST_F(Roles, ConcurrentSavesCannotRemoveEveryHolder) {
  std::string a = NewRole("holder_a"), b = NewRole("holder_b");
  ASSERT_EQ(SaveGrants(a, R"({"codes":["roles.manage"]})").status, 204);
  ASSERT_EQ(SaveGrants(b, R"({"codes":["roles.manage"]})").status, 204);
  testutil::Client ua = h_->SessionFor(h_->CreateUser("holder_a_user", "holder-pass-1", {"holder_a"}));
  testutil::Client ub = h_->SessionFor(h_->CreateUser("holder_b_user", "holder-pass-1", {"holder_b"}));
  // Every other holder steps aside for the test (kept in a side table, put back at the end).
  Exec(
      "CREATE TABLE manage_holders AS SELECT rp.* FROM role_permissions rp JOIN permissions p "
      "ON p.id = rp.permission_id WHERE p.code = 'roles.manage' AND rp.role_id NOT IN ($1, $2)",
      a, b);
  Exec(
      "DELETE FROM role_permissions rp USING manage_holders m "
      "WHERE rp.role_id = m.role_id AND rp.permission_id = m.permission_id");

  // Both requests pass their guards and then wait for this lock, so they truly meet.
  db::Conn& c = h_->DB();
  c.ExecScript(base::Context(), "BEGIN");
  c.Exec(base::Context(), "SELECT id FROM permissions WHERE code = 'roles.manage' FOR NO KEY UPDATE");
  auto first = std::async(std::launch::async, [&] { return SaveGrants(a, R"({"codes":[]})", &ua); });
  auto second = std::async(std::launch::async, [&] { return SaveGrants(b, R"({"codes":[]})", &ub); });
  EXPECT_EQ(first.wait_for(500ms), std::future_status::timeout);
  c.ExecScript(base::Context(), "COMMIT");
  std::vector<long> statuses = {first.get().status, second.get().status};
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<long>{204, 409}));
  EXPECT_EQ(Scalar("SELECT count(*) FROM role_permissions rp JOIN permissions p ON p.id = rp.permission_id "
                   "WHERE p.code = 'roles.manage'"),
            "1");
  Exec("INSERT INTO role_permissions SELECT * FROM manage_holders");
  Exec("DROP TABLE manage_holders");
}

}  // namespace
}  // namespace mirevo::employees
