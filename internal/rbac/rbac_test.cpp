// The per-user permission cache and the guards, against a real database.
#include "internal/rbac/rbac.h"
#include "internal/rbac/handlers.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/apierr/apierr.h"
#include "internal/auth/password.h"
#include "internal/db/db.h"
#include "internal/db/seed.h"
#include "internal/testutil/clock.h"
#include "internal/testutil/locks.h"
#include "internal/testutil/testutil.h"

namespace mirevo::rbac {
namespace {

using namespace std::chrono_literals;

class RBACTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = std::make_unique<testutil::TempDatabase>("rbac");
    db_ = db::DB::Connect(ctx_, tmp_->URL());
    db_->Migrate(ctx_);
    db_->Bootstrap(ctx_, "seed-password", auth::HashPassword);
    user_ = db_->QueryRow(ctx_,
                          "INSERT INTO users (branch_id, username, display_name, password_hash) "
                          "VALUES ($1, 'waiter1', 'Waiter', 'x') RETURNING id",
                          db::kSeedBranchID)
                .Text(0);
    db_->Exec(ctx_,
              "INSERT INTO user_roles (user_id, role_id) SELECT $1, id FROM roles WHERE name = 'waiter'",
              user_);
  }
  void TearDown() override { db_->Close(); }

  void Grant(const std::string& code) {
    db_->Exec(
        ctx_,
        "INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, permissions p "
        "WHERE r.name = 'waiter' AND p.code = $1",
        code);
  }
  void Revoke(const std::string& code) {
    db_->Exec(ctx_,
              "DELETE FROM role_permissions WHERE role_id = (SELECT id FROM roles WHERE name = 'waiter') "
              "AND permission_id = (SELECT id FROM permissions WHERE code = $1)",
              code);
  }
  // Runs a guard with the user in the request's context.
  int Guarded(const httpserver::Middleware& guard, const std::string& user_id) {
    httpserver::Request r;
    if (!user_id.empty()) r.ctx = apierr::WithUser(r.ctx, apierr::UserInfo{user_id, "u", "U", {}, {}, ""});
    httpserver::Handler h = apierr::Endpoint(guard([](httpserver::Request&) {
      httpserver::Response w;
      w.status = 200;
      return w;
    }));
    return h(r).status;
  }

  base::Context ctx_;
  std::unique_ptr<testutil::TempDatabase> tmp_;
  std::unique_ptr<db::DB> db_;
  std::string user_;
};

TEST_F(RBACTest, CachedForItsLifetimeAndClearedWhole) {
  testutil::ManualClock clock;
  Service svc(*db_, 300ms, clock.Fn());
  Grant("orders.view");
  EXPECT_TRUE(svc.Has(ctx_, user_, "orders.view"));
  Revoke("orders.view");
  clock.Advance(299ms);
  EXPECT_TRUE(svc.Has(ctx_, user_, "orders.view"));  // still cached
  clock.Advance(1ms);
  EXPECT_FALSE(svc.Has(ctx_, user_, "orders.view"));  // lifetime over: read again
  Grant("orders.edit");
  EXPECT_FALSE(svc.Has(ctx_, user_, "orders.edit"));
  svc.InvalidateAll();
  EXPECT_TRUE(svc.Has(ctx_, user_, "orders.edit"));
  EXPECT_FALSE(svc.Has(ctx_, user_, "orders.Edit"));  // exact comparison
}

TEST_F(RBACTest, DefaultLifetimeIsThirtySeconds) {
  testutil::ManualClock clock;
  Service svc(*db_, kCacheTTL, clock.Fn());
  Grant("kitchen.view");
  EXPECT_TRUE(svc.Has(ctx_, user_, "kitchen.view"));
  Revoke("kitchen.view");
  clock.Advance(29s);
  EXPECT_TRUE(svc.Has(ctx_, user_, "kitchen.view"));
  clock.Advance(1s);
  EXPECT_FALSE(svc.Has(ctx_, user_, "kitchen.view"));
  // Each user's entry has a lifetime of its own, counted from its load.
  std::string other = db_->QueryRow(ctx_,
                                    "INSERT INTO users (branch_id, username, display_name, password_hash) "
                                    "VALUES ($1, 'waiter2', 'Waiter', 'x') RETURNING id",
                                    db::kSeedBranchID)
                          .Text(0);
  db_->Exec(ctx_, "INSERT INTO user_roles (user_id, role_id) SELECT $1, id FROM roles WHERE name = 'waiter'",
            other);
  clock.Advance(15s);
  Grant("kitchen.view");
  EXPECT_TRUE(svc.Has(ctx_, other, "kitchen.view"));
  EXPECT_FALSE(svc.Has(ctx_, user_, "kitchen.view"));  // read 15 s ago, before the grant
  clock.Advance(15s);
  EXPECT_TRUE(svc.Has(ctx_, user_, "kitchen.view"));  // 30 s old: read again, with the grant
  Revoke("kitchen.view");
  EXPECT_TRUE(svc.Has(ctx_, other, "kitchen.view"));  // 15 s old
}

TEST_F(RBACTest, GuardsAnswerInTheirOrder) {
  Service svc(*db_, kCacheTTL);
  Grant("orders.edit");
  EXPECT_EQ(Guarded(Require(svc, "orders.edit"), user_), 200);
  EXPECT_EQ(Guarded(Require(svc, "restaurant.edit"), user_), 403);
  EXPECT_EQ(Guarded(AnyRequire(svc, {"restaurant.edit", "orders.edit"}), user_), 200);
  EXPECT_EQ(Guarded(AnyRequire(svc, {"restaurant.edit", "layout.edit"}), user_), 403);
  EXPECT_EQ(Guarded(Require(svc, "orders.edit"), ""), 401);
}

TEST_F(RBACTest, FailedLoadIsRefusedAndNotCached) {
  Service svc(*db_, kCacheTTL);
  Grant("orders.view");
  // A user id that is not a UUID makes the load fail: refused as not held, with nothing kept.
  EXPECT_EQ(Guarded(Require(svc, "orders.view"), "not-a-uuid"), 403);
  EXPECT_THROW(svc.Permissions(ctx_, "not-a-uuid"), db::PgError);
  EXPECT_EQ(Guarded(Require(svc, "orders.view"), user_), 200);
}

TEST_F(RBACTest, LoadOverlappingAnInvalidationIsStale) {
  Service svc(*db_, kCacheTTL);
  Grant("orders.view");
  // Hold the grants table so that a load waits inside its query.
  auto blocker = tmp_->Connect();
  blocker->ExecScript(ctx_, "BEGIN; LOCK TABLE role_permissions IN ACCESS EXCLUSIVE MODE");
  std::thread load([&] { svc.Permissions(ctx_, user_); });
  // Until the load waits on the lock inside its query.
  EXPECT_TRUE(testutil::WaitForALockWaiter(tmp_->URL())) << "the load never reached the held table";
  svc.InvalidateAll();                    // the load in flight began before this
  blocker->ExecScript(ctx_, "ROLLBACK");  // it now reads the old grants and stores them
  load.join();
  Revoke("orders.view");
  // Had the old load counted as fresh, the revoked code would still pass for 30 seconds.
  EXPECT_FALSE(svc.Has(ctx_, user_, "orders.view"));
}

}  // namespace
}  // namespace mirevo::rbac
