// The signed-in user's notifications over HTTP against the real server.
#include "internal/notifications/notifications.h"

#include <gtest/gtest.h>

#include "internal/db/seed.h"
#include "internal/testutil/harness.h"

namespace mirevo::notifications {
namespace {

using testutil::Client;
using testutil::Harness;
using testutil::HTTPResponse;

const std::string kAdminID(db::kSeedAdminUserID);

// The server, both sessions, the second user and the second branch are made once and shared by the
// tests through static pointers. The notification rows are made anew before each test, so a test
// may mark or delete them without disturbing the next one.
class NotificationsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new Harness("notifications");
    admin_ = new Client(h_->Admin());
    // A local context, since this function is static and ctx_ belongs to a single test's object.
    base::Context ctx;
    other_id_ = new std::string(h_->CreateUser("waiter", "waiter-password-1"));
    other_ = new Client(h_->SessionFor(*other_id_));
    second_branch_ = new std::string(
        h_->DB()
            .QueryRow(ctx, "INSERT INTO branches (company_id, name) VALUES ($1, 'Annex') RETURNING id",
                      db::kSeedCompanyID)
            .Text(0));
  }
  static void TearDownTestSuite() {
    // The clients were made from the harness, so they go first and the harness last.
    delete admin_;
    delete other_;
    delete other_id_;
    delete second_branch_;
    delete h_;
  }

  // A clean table with: one for the admin, one for the other user, a broadcast, one for the admin in
  // the second branch and one for the admin read long ago, each an hour apart.
  void SetUp() override {
    db::Conn& c = h_->DB();
    c.Exec(ctx_, "DELETE FROM notifications");
    // Inserts one row and keeps its id under its name, which is also its title. A null user makes
    // a broadcast. Only "mine" gets a body and an entity, so that one list shows these columns
    // both filled and null.
    auto add = [&](const std::string& name, const std::string& branch, const db::Param& user, int hours_ago,
                   const db::Param& read_at) {
      ids_[name] =
          c.QueryRow(ctx_,
                     "INSERT INTO notifications (branch_id, user_id, kind, title, body, entity_type, "
                     "entity_id, read_at, created_at) VALUES ($1, $2, 'low_stock', $3, $4, $5, $6, $7, "
                     "now() - make_interval(hours => $8::int)) RETURNING id",
                     branch, user, name, name == "mine" ? db::Param("Flour is low") : db::Param(),
                     name == "mine" ? db::Param("ingredient") : db::Param(),
                     name == "mine" ? db::Param("00000000-0000-0000-0000-00000000abcd") : db::Param(),
                     read_at, hours_ago)
              .Text(0);
    };
    const std::string first(db::kSeedBranchID);
    // Rows go in oldest first, from 5 hours ago to 1, so insertion order is the reverse of the
    // order the list must give. Distinct times keep that order definite.
    add("old_read", first, kAdminID, 5, db::Param("2024-01-01 00:00:00+00"));
    add("mine", first, kAdminID, 4, std::nullopt);
    add("theirs", first, *other_id_, 3, std::nullopt);
    add("broadcast", first, std::nullopt, 2, std::nullopt);
    add("annex", *second_branch_, kAdminID, 1, std::nullopt);
  }
  // An unread row gives the empty text, because COALESCE turns its null read_at into ''.
  std::string ReadAt(const std::string& name) {
    return h_->DB()
        .QueryRow(ctx_, "SELECT COALESCE(read_at::text, '') FROM notifications WHERE id = $1", ids_[name])
        .Text(0);
  }
  static std::vector<std::string> Titles(const Json& list) {
    std::vector<std::string> t;
    for (const Json& n : list["data"]) t.push_back(n["title"].get<std::string>());
    return t;
  }

  static Harness* h_;
  static Client* admin_;
  static Client* other_;
  static std::string* other_id_;
  static std::string* second_branch_;
  base::Context ctx_;
  std::map<std::string, std::string> ids_;
};
Harness* NotificationsTest::h_ = nullptr;
Client* NotificationsTest::admin_ = nullptr;
Client* NotificationsTest::other_ = nullptr;
std::string* NotificationsTest::other_id_ = nullptr;
std::string* NotificationsTest::second_branch_ = nullptr;

TEST_F(NotificationsTest, EmptyList) {
  // Takes away the rows SetUp has just added.
  h_->DB().Exec(ctx_, "DELETE FROM notifications");
  HTTPResponse r = admin_->Get("/api/v1/notifications");
  ASSERT_EQ(r.status, 200) << r.body;
  // The whole body is compared, so this also fixes the order of the members, the closing newline,
  // the defaults of page 1 and 25 rows, and an empty array rather than null.
  EXPECT_EQ(r.body, "{\"data\":[],\"page\":1,\"per_page\":25,\"total\":0}\n");
}

TEST_F(NotificationsTest, ListsOwnAndBroadcastOfFirstBranchNewestFirst) {
  HTTPResponse r = admin_->Get("/api/v1/notifications");
  ASSERT_EQ(r.status, 200) << r.body;
  Json list = Json::parse(r.body);
  // Of the five rows two are left out, both here and in the total: "theirs" belongs to the other
  // user and "annex" to the second branch.
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"broadcast", "mine", "old_read"}));
  EXPECT_EQ(list["total"], 3);

  const Json& mine = list["data"][1];
  std::vector<std::string> keys;
  for (const auto& [k, v] : mine.items()) keys.push_back(k);
  // The order of the members is checked too; it is the order of Notification::Fields().
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "title", "body", "entity_type", "entity_id",
                                            "read_at", "created_at"}));
  EXPECT_EQ(mine["id"], ids_["mine"]);
  EXPECT_EQ(mine["kind"], "low_stock");
  EXPECT_EQ(mine["body"], "Flour is low");
  EXPECT_EQ(mine["entity_type"], "ingredient");
  EXPECT_EQ(mine["entity_id"], "00000000-0000-0000-0000-00000000abcd");
  EXPECT_TRUE(mine["read_at"].is_null());
  // The time reaches the client exactly as PostgreSQL writes it as text.
  EXPECT_EQ(mine["created_at"],
            h_->DB()
                .QueryRow(ctx_, "SELECT created_at::text FROM notifications WHERE id = $1", ids_["mine"])
                .Text(0));
  const Json& broadcast = list["data"][0];
  EXPECT_TRUE(broadcast["body"].is_null());
  EXPECT_TRUE(broadcast["entity_type"].is_null());
  EXPECT_TRUE(broadcast["entity_id"].is_null());
  EXPECT_EQ(list["data"][2]["read_at"], "2024-01-01 00:00:00+00");

  Json theirs = Json::parse(other_->Get("/api/v1/notifications").body);
  EXPECT_EQ(Titles(theirs), (std::vector<std::string>{"broadcast", "theirs"}));

  struct Case {
    const char* query;
    int64_t page, per_page;
    std::vector<std::string> titles;
  };
  // Page 2 of size 1 skips one row and gives "mine"; page 2 of size 2 skips two and gives
  // "old_read". Page 9 lies past the end: no rows, but still the full total. A zero or unreadable
  // number falls back to page 1 and 25 rows, and a size of 900 is cut to 200.
  for (const Case& c :
       std::vector<Case>{{"?page=2&per_page=1", 2, 1, {"mine"}},
                         {"?page=2&per_page=2", 2, 2, {"old_read"}},
                         {"?page=9&per_page=2", 9, 2, {}},
                         {"?page=0&per_page=0", 1, 25, {"broadcast", "mine", "old_read"}},
                         {"?page=x&per_page=900", 1, 200, {"broadcast", "mine", "old_read"}}}) {
    SCOPED_TRACE(c.query);
    HTTPResponse p = admin_->Get(std::string("/api/v1/notifications") + c.query);
    ASSERT_EQ(p.status, 200) << p.body;
    Json j = Json::parse(p.body);
    EXPECT_EQ(Titles(j), c.titles);
    EXPECT_EQ(j["page"], c.page);
    EXPECT_EQ(j["per_page"], c.per_page);
    EXPECT_EQ(j["total"], 3);
  }
}

TEST_F(NotificationsTest, MarkOne) {
  // Another user's notification stays unread; the answer is the same.
  HTTPResponse r = admin_->Post("/api/v1/notifications/" + ids_["theirs"] + "/read", "");
  EXPECT_EQ(r.status, 204) << r.body;
  EXPECT_TRUE(r.body.empty());
  // The user condition in the UPDATE matched no row, and the handler answers 204 without knowing
  // it.
  EXPECT_EQ(ReadAt("theirs"), "");

  // A broadcast marked by one user is read for everybody.
  ASSERT_EQ(admin_->Post("/api/v1/notifications/" + ids_["broadcast"] + "/read", "").status, 204);
  // A broadcast is one row with one read_at, so the time set by the admin is the one the other
  // user must see.
  std::string first = ReadAt("broadcast");
  EXPECT_NE(first, "");
  Json theirs = Json::parse(other_->Get("/api/v1/notifications").body);
  EXPECT_EQ(theirs["data"][0]["title"], "broadcast");
  EXPECT_EQ(theirs["data"][0]["read_at"], first);
  // The second mark finds read_at already set and so updates nothing; the time saved above must
  // survive.
  ASSERT_EQ(other_->Post("/api/v1/notifications/" + ids_["broadcast"] + "/read", "").status, 204);
  EXPECT_EQ(ReadAt("broadcast"), first);

  // Already read: the first read_at stays.
  ASSERT_EQ(admin_->Post("/api/v1/notifications/" + ids_["old_read"] + "/read", "").status, 204);
  EXPECT_EQ(ReadAt("old_read"), "2024-01-01 00:00:00+00");

  ASSERT_EQ(admin_->Post("/api/v1/notifications/" + ids_["mine"] + "/read", "").status, 204);
  EXPECT_NE(ReadAt("mine"), "");
  // A well-formed id that no row has is answered like a successful mark.
  EXPECT_EQ(admin_->Post("/api/v1/notifications/00000000-0000-0000-0000-000000000999/read", "").status, 204);

  // The handler passes the id on unchecked; the statement's cast to uuid refuses this text, which
  // the client sees as a validation error.
  r = admin_->Post("/api/v1/notifications/not-a-uuid/read", "");
  EXPECT_EQ(r.status, 422) << r.body;
  EXPECT_EQ(Json::parse(r.body)["error"]["code"], "validation");
  EXPECT_EQ(Json::parse(r.body)["error"]["message"], "Invalid value format");
}

TEST_F(NotificationsTest, MarkAll) {
  HTTPResponse r = admin_->Post("/api/v1/notifications/read-all", "");
  EXPECT_EQ(r.status, 204) << r.body;
  EXPECT_NE(ReadAt("mine"), "");
  EXPECT_NE(ReadAt("broadcast"), "");
  EXPECT_NE(ReadAt("annex"), "");  // other branches too, though the list shows only the first
  EXPECT_EQ(ReadAt("theirs"), "");
  // A row read earlier is skipped by the read_at IS NULL condition, so its old time stays.
  EXPECT_EQ(ReadAt("old_read"), "2024-01-01 00:00:00+00");

  // The same call from the owner does mark "theirs", which shows that only the user condition
  // spared it above.
  ASSERT_EQ(other_->Post("/api/v1/notifications/read-all", "").status, 204);
  EXPECT_NE(ReadAt("theirs"), "");
}

}  // namespace
}  // namespace mirevo::notifications
