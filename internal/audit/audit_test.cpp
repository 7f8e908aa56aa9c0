// The audit-log list over HTTP: filters, paging and newest-first order.
#include "internal/audit/audit.h"

#include <gtest/gtest.h>

#include "internal/testutil/harness.h"

namespace mirevo::audit {
namespace {

// Seven rows are inserted once for the suite, and the tests only read them, so they can run in any
// order.
class AuditList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("audit");
    base::Context ctx;
    admin_ = h_->DB().QueryRow(ctx, "SELECT id FROM users WHERE username = 'admin'").Text(0);
    // Times in the connection's zone, as the list compares them.
    const char* rows[][4] = {
        {"order.created", "order", "2024-04-30 23:59:59", "o-1"},
        {"order.fired", "order", "2024-05-01 00:00:00", "o-1"},
        {"payment.capture", "order", "2024-05-01 12:00:00", "o-1"},
        {"settings.save", "settings", "2024-05-01 23:59:59", ""},
        {"order.cancelled", "order", "2024-05-01 23:59:59.5", "o-2"},
        {"order.created", "order", "2024-05-02 08:00:00", "o-3"},
    };
    // Inserted from oldest to newest, so that ids rise along with the times; the list sorts by id.
    // The fourth text is the entity id, and an empty one is stored as NULL.
    for (auto& r : rows) {
      h_->DB().Exec(ctx,
                    "INSERT INTO audit_log (actor_id, action, entity_type, entity_id, ip, created_at) "
                    "VALUES ($1, $2, $3, NULLIF($5, ''), '10.1.1.1:4000', $4::timestamptz)",
                    admin_, r[0], r[1], r[2], r[3]);
    }
    // A row with no actor, entity id or explicit time. Being inserted last it heads the list, and
    // its default created_at puts it after the 2024 dates.
    h_->DB().Exec(ctx,
                  "INSERT INTO audit_log (action, entity_type, ip) VALUES ('supplier.save', 'supplier', '')");
  }
  static void TearDownTestSuite() {
    delete h_;
    h_ = nullptr;
  }
  static Json List(const std::string& query, long want_status = 200) {
    // Made on the first call and reused by the later ones, so the harness must be up by then.
    static const testutil::Client admin = h_->Admin();
    auto r = admin.Get("/api/v1/audit-log" + query);
    EXPECT_EQ(r.status, want_status) << query << " " << r.body;
    return Json::parse(r.body);
  }
  static std::vector<std::string> Actions(const Json& page) {
    std::vector<std::string> out;
    for (const auto& e : page["data"]) out.push_back(e["action"]);
    return out;
  }
  static testutil::Harness* h_;
  static std::string admin_;
};
testutil::Harness* AuditList::h_ = nullptr;
std::string AuditList::admin_;

// Checks the default page and the shape of a row, with NULLs shown as null and an empty ip kept as
// "".
TEST_F(AuditList, NewestFirstWithTheListPayload) {
  Json all = List("");
  EXPECT_EQ(all["page"], 1);
  EXPECT_EQ(all["per_page"], 25);
  // Six rows from the loop and the supplier row; the exact total also means that nothing else has
  // written to the log.
  EXPECT_EQ(all["total"], 7);
  EXPECT_EQ(Actions(all),
            (std::vector<std::string>{"supplier.save", "order.created", "order.cancelled", "settings.save",
                                      "payment.capture", "order.fired", "order.created"}));
  const Json& supplier = all["data"][0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : supplier.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "actor_id", "action", "entity_type", "entity_id", "before",
                                            "after", "ip", "created_at"}));
  EXPECT_TRUE(supplier["actor_id"].is_null());
  EXPECT_TRUE(supplier["before"].is_null());
  EXPECT_EQ(supplier["ip"], "");
  EXPECT_TRUE(all["data"][3]["entity_id"].is_null());  // settings.save
}

// Each filter alone and some combined, where all conditions must hold. Actions match by exact
// case, so "Order.Created" finds nothing.
TEST_F(AuditList, Filters) {
  struct Case {
    std::string query;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"?action=order.created", {"order.created", "order.created"}},
      {"?entity_type=settings", {"settings.save"}},
      {"?actor_id=" + admin_ + "&entity_type=order&action=order.fired", {"order.fired"}},
      // One whole day: from its midnight to 23:59:59, the last half second left out.
      {"?from=2024-05-01&to=2024-05-01", {"settings.save", "payment.capture", "order.fired"}},
      {"?to=2024-04-30", {"order.created"}},
      {"?from=2024-05-02", {"supplier.save", "order.created"}},
      {"?action=Order.Created", {}},
  };
  for (const auto& tc : cases) EXPECT_EQ(Actions(List(tc.query)), tc.actions) << tc.query;
}

TEST_F(AuditList, PagingAndBadInput) {
  // Page 2 of three skips the three newest rows and shows the fourth to the sixth.
  Json p2 = List("?per_page=3&page=2");
  EXPECT_EQ(Actions(p2), (std::vector<std::string>{"settings.save", "payment.capture", "order.fired"}));
  EXPECT_EQ(p2["total"], 7);
  // Page 9 starts after 24 rows, well past the seven: the data is empty but the total still counts
  // every match.
  Json beyond = List("?per_page=3&page=9");
  EXPECT_EQ(beyond["data"], Json::array());
  EXPECT_EQ(beyond["total"], 7);
  // A page size above the limit is cut down to 200 and not refused.
  EXPECT_EQ(List("?per_page=500")["per_page"], 200);
  // A malformed actor id or date is refused with a 422, not treated as a filter that matches
  // nothing.
  Json bad = List("?actor_id=abc", 422);
  EXPECT_EQ(bad["error"]["message"], "Invalid value format");
  EXPECT_EQ(List("?from=not-a-date", 422)["error"]["code"], "validation");
}

}  // namespace
}  // namespace mirevo::audit
