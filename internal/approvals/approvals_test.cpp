// Approval requests over HTTP: the pending list, and decisions with their checks in order, the expiry
// mark that outlives its refusal, and two decisions racing on one request.
#include "internal/approvals/approvals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "internal/base/json.h"
#include "internal/db/seed.h"
#include "internal/testutil/api.h"
#include "internal/testutil/harness.h"
#include "internal/testutil/pattern.h"

namespace mirevo::approvals {
namespace {

using namespace std::chrono_literals;

using testutil::Answer;
using testutil::Parse;

// One harness and its users serve the whole suite, since they are set up once; only the request
// table is emptied between tests. The admin decides, the clerk is the usual requester, and the
// viewer holds nothing but approvals.view.
class Approvals : public ::testing::Test {
 protected:
  // The role has to exist before the viewer is created with it. The clerk needs no session, only
  // an id to put in requested_by.
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("approvals");
    admin_ = new testutil::Client(h_->Admin());
    clerk_id_ = h_->CreateUser("clerk", "clerk-pass-1");
    h_->CreateRole("viewer_only", {"approvals.view"});
    viewer_ =
        new testutil::Client(h_->SessionFor(h_->CreateUser("viewer", "viewer-pass-1", {"viewer_only"})));
  }
  // The clients came from the harness, so they go before it.
  static void TearDownTestSuite() {
    delete viewer_;
    delete admin_;
    delete h_;
  }
  // Lets each test count on an empty list and exact totals, whatever ran before it.
  void SetUp() override { Exec("DELETE FROM approval_requests"); }

  // Runs on the harness's own connection, past the HTTP layer, so a test can check what was really
  // stored.
  template <class... A>
  static std::string Scalar(const std::string& sql, const A&... args) {
    return testutil::Scalar(h_->DB(), sql, args...);
  }
  template <class... A>
  static void Exec(const std::string& sql, const A&... args) {
    h_->DB().Exec(base::Context(), sql, args...);
  }

  // A pending request as outside tooling leaves it: by the clerk unless said, made `age` ago, expiring at
  // `expires` from now (never when empty).
  static std::string Request(const std::string& age = "0 seconds", const std::string& expires = "",
                             const std::string& by = "") {
    // No status is given, so the column's default applies, which the tests rely on being pending.
    // An empty `expires` is sent as NULL, and now() plus a NULL interval is NULL: no expiry. A
    // negative one such as "-1 second" makes a request that is already past its time. With `by`
    // empty the clerk is the requester, which leaves the admin free to decide.
    return Scalar(
        "INSERT INTO approval_requests (branch_id, action, entity_type, entity_id, payload, reason, "
        "requested_by, expires_at, created_at) "
        "SELECT id, 'discount.apply', 'order', gen_random_uuid(), '{\"pct\": 10, \"items\": [1, 2]}', "
        "'regular guest', $1, now() + $2::interval, now() - $3::interval FROM branches LIMIT 1 RETURNING id",
        by.empty() ? clerk_id_ : by, expires.empty() ? db::Param() : db::Param(expires), age);
  }
  // Acts as the admin unless another client is given.
  static Answer Decide(const std::string& id, const std::string& body, const testutil::Client* as = nullptr) {
    return Parse((as ? as : admin_)->Post("/api/v1/approvals/" + id + "/decide", body));
  }
  static std::string Status(const std::string& id) {
    return Scalar("SELECT status FROM approval_requests WHERE id = $1", id);
  }

  static inline testutil::Harness* h_ = nullptr;
  static inline testutil::Client* admin_ = nullptr;
  static inline testutil::Client* viewer_ = nullptr;
  static inline std::string clerk_id_;
};

// Covers which requests are listed, their order and paging, and the exact shape of a row.
TEST_F(Approvals, PendingListIsNewestFirstAndPaged) {
  // Compared as raw text to pin what parsed JSON would hide: the key order, the closing newline,
  // and an empty list written as [] and not null.
  EXPECT_EQ(Parse(admin_->Get("/api/v1/approvals")).raw,
            "{\"data\":[],\"page\":1,\"per_page\":25,\"total\":0}\n");
  // Created out of age order on purpose: by created_at the newest is `fresh` (1 minute), then
  // `done` (30 minutes), `mid` (1 hour) and `old` (2 hours). `done` is approved below and drops
  // out, leaving three.
  std::string old = Request("2 hours");
  std::string mid = Request("1 hour", "1 day");
  std::string fresh = Request("1 minute");
  std::string done = Request("30 minutes");
  Exec("UPDATE approval_requests SET status = 'approved' WHERE id = $1", done);
  // Past its expiry but not yet decided: still listed.
  Exec("UPDATE approval_requests SET expires_at = now() - interval '1 minute' WHERE id = $1", old);

  // The viewer reads the list here, showing that approvals.view is enough for it.
  Answer a = Parse(viewer_->Get("/api/v1/approvals?per_page=2"));
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["total"], 3);
  EXPECT_EQ(a.body["per_page"], 2);
  ASSERT_EQ(a.body["data"].size(), 2u);
  EXPECT_EQ(a.body["data"][0]["id"], fresh);
  EXPECT_EQ(a.body["data"][1]["id"], mid);
  // Page 2 at two per page skips two of the three rows, so only the oldest is left.
  Answer rest = Parse(viewer_->Get("/api/v1/approvals?per_page=2&page=2"));
  ASSERT_EQ(rest.body["data"].size(), 1u);
  EXPECT_EQ(rest.body["data"][0]["id"], old);

  // Row 1 is `mid`, the one made with an expiry; row 0 is `fresh`, which has none and so shows
  // null.
  const Json& r = a.body["data"][1];
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "action", "entity_type", "entity_id", "payload", "reason",
                                      "requested_by", "status", "decided_by", "expires_at", "created_at"}));
  // Compared as parsed JSON, so the spacing and key order of the stored payload do not matter.
  EXPECT_EQ(r["payload"], Json::parse(R"({"pct":10,"items":[1,2]})"));
  EXPECT_EQ(r["reason"], "regular guest");
  EXPECT_EQ(r["requested_by"], clerk_id_);
  EXPECT_EQ(r["status"], "pending");
  EXPECT_EQ(r["decided_by"], nullptr);
  EXPECT_EQ(a.body["data"][0]["expires_at"], nullptr);
  // Fractional seconds are optional but may not end in a zero: ".25" matches and ".250" does not.
  // The zone is either Z or a numeric offset.
  const testutil::Pattern rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d*[1-9])?(Z|[+-]\d\d:\d\d))");
  EXPECT_TRUE(testutil::Match(r["created_at"].get<std::string>(), rfc3339)) << r["created_at"];
  EXPECT_TRUE(testutil::Match(r["expires_at"].get<std::string>(), rfc3339)) << r["expires_at"];
}

// Each body is posted against a fresh request. The cases show `approve` winning over `decision`, a
// null `approve` counting as absent, and `decision` matched by exact case. An unknown field, a
// wrong type or broken JSON is a 400, whereas a well-formed body that says neither yes nor no is a
// 422.
TEST_F(Approvals, TheDecisionIsReadStrictly) {
  struct Case {
    std::string body;
    long status;
    std::string outcome;  // the stored status, or the message
  };
  const std::string misread = R"(decision must be "approved" or "rejected" (or use approve: true/false))";
  const std::vector<Case> cases = {
      {R"({"approve":false,"decision":"approved"})", 204, "rejected"},
      {R"({"approve":true,"decision":"nonsense","note":"ok"})", 204, "approved"},
      {R"({"decision":"approved","note":"fine"})", 204, "approved"},
      {R"({"decision":"rejected"})", 204, "rejected"},
      {R"({"approve":null,"decision":"rejected"})", 204, "rejected"},
      {R"({"note":"only a note"})", 422, misread},
      {R"({"decision":"Approved"})", 422, misread},
      {R"({})", 422, misread},
      {R"({"decision":"approved","comment":"x"})", 400, ""},
      {R"({"approve":"yes"})", 400, ""},
      {R"({"decision":)", 400, ""},
  };
  // Audit rows and outbox events are summed before the loop and again after it; an equal sum shows
  // that no decision added to either.
  int64_t trail =
      std::stoll(Scalar("SELECT (SELECT count(*) FROM audit_log) + (SELECT count(*) FROM outbox_events)"));
  for (const Case& c : cases) {
    // A new request every time, because a decided one would answer 409 to the next body.
    std::string id = Request();
    Answer a = Decide(id, c.body);
    EXPECT_EQ(a.status, c.status) << c.body << " " << a.raw;
    if (c.status == 204) {
      EXPECT_EQ(Status(id), c.outcome) << c.body;
      EXPECT_EQ(Scalar("SELECT (decided_by = $2 AND decided_at IS NOT NULL)::text FROM approval_requests "
                       "WHERE id = $1",
                       id, std::string(db::kSeedAdminUserID)),
                "true")
          << c.body;
    } else {
      // For a 400 only the prefix is compared, as the rest of the message varies with the parse
      // error. For a 422 the whole message must match.
      std::string expected = c.status == 400 ? "Invalid JSON body: " : c.outcome;
      EXPECT_EQ(c.status == 400 ? a.Message().substr(0, expected.size()) : a.Message(), expected) << a.raw;
      // A refused body must leave the request open for a later, valid decision.
      EXPECT_EQ(Status(id), "pending") << c.body;
    }
  }
  // A decision writes nothing but the request row.
  EXPECT_EQ(
      std::stoll(Scalar("SELECT (SELECT count(*) FROM audit_log) + (SELECT count(*) FROM outbox_events)")),
      trail);
}

// Walks through the refusals one at a time: own request, already decided, unknown id, malformed
// id, missing permission.
TEST_F(Approvals, ChecksRunInOrderAndRefusalsLeaveTheRequest) {
  // Requested by the seeded admin, the same user `admin_` decides as.
  std::string own = Request("0 seconds", "", std::string(db::kSeedAdminUserID));
  for (const char* body : {R"({"approve":true})", R"({"approve":false})"}) {
    Answer a = Decide(own, body);
    EXPECT_EQ(a.status, 422) << body;
    EXPECT_EQ(a.Message(), "You cannot approve your own request") << body;
  }
  // One's own request is refused as such even when it is decided already.
  Exec("UPDATE approval_requests SET status = 'rejected' WHERE id = $1", own);
  // The request is now both the admin's own and rejected, so the message tells which check comes
  // first.
  EXPECT_EQ(Decide(own, R"({"approve":true})").Message(), "You cannot approve your own request");

  std::string decided = Request();
  ASSERT_EQ(Decide(decided, R"({"approve":true})").status, 204);
  // The second decision is the opposite of the first, so an overwrite would show up in the stored
  // status.
  Answer twice = Decide(decided, R"({"approve":false})");
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(twice.Code(), "invalid_state");
  EXPECT_EQ(twice.Message(), "Request is no longer pending");
  EXPECT_EQ(Status(decided), "approved");

  // A well-formed UUID with no row is a 404, while text that is no UUID is a 422.
  Answer unknown = Decide("6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab", R"({"approve":true})");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.Message(), "Resource not found");
  Answer bad = Decide("req-1", R"({"approve":true})");
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(bad.Message(), "Invalid value format");

  // Viewing is not deciding.
  std::string other = Request();
  Answer viewer = Decide(other, R"({"approve":true})", viewer_);
  EXPECT_EQ(viewer.status, 403);
  EXPECT_EQ(viewer.Message(), "You do not have permission to perform this action");
  EXPECT_EQ(Status(other), "pending");
}

TEST_F(Approvals, AnExpiredRequestIsMarkedAndTheMarkStays) {
  // The expiry is set from the database's clock but judged by the server's, so this holds only
  // while the server runs less than a second behind the database.
  std::string late = Request("1 hour", "-1 second");
  Answer a = Decide(late, R"({"approve":true})");
  EXPECT_EQ(a.status, 409) << a.raw;
  EXPECT_EQ(a.Code(), "invalid_state");
  EXPECT_EQ(a.Message(), "Request has expired");
  EXPECT_EQ(Status(late), "expired");
  // Expiring is nobody's decision: the mark changes the status alone and leaves both decision
  // columns NULL.
  EXPECT_EQ(
      Scalar("SELECT (decided_by IS NULL AND decided_at IS NULL)::text FROM approval_requests WHERE id = $1",
             late),
      "true");
  EXPECT_EQ(Parse(admin_->Get("/api/v1/approvals")).body["total"], 0);
  // The stored mark now answers: the status check comes before the expiry check, so the message
  // differs from the first refusal.
  EXPECT_EQ(Decide(late, R"({"approve":false})").Message(), "Request is no longer pending");

  // Not yet expired, and never expiring, both decide.
  std::string soon = Request("1 hour", "1 minute");
  EXPECT_EQ(Decide(soon, R"({"approve":true})").status, 204);
  // Ten years old but without an expiry, so age alone never closes a request.
  std::string never = Request("3650 days");
  EXPECT_EQ(Decide(never, R"({"approve":false})").status, 204);
  EXPECT_EQ(Status(never), "rejected");
}

// Both decisions pass their guards and wait on the request's row; the second then finds it decided.
TEST_F(Approvals, TwoDecisionsRacingOnOneRequest) {
  std::string id = Request();
  // Each thread gets a client of its own.
  testutil::Client second_admin = h_->Admin();
  db::Conn& c = h_->DB();
  // Holding the row lock in an open transaction stops both decisions at their own SELECT ... FOR
  // UPDATE, so they truly overlap instead of running one after the other.
  c.ExecScript(base::Context(), "BEGIN");
  c.Exec(base::Context(), "SELECT 1 FROM approval_requests WHERE id = $1 FOR UPDATE", id);
  auto approve = std::async(std::launch::async, [&] { return Decide(id, R"({"approve":true})"); });
  auto reject =
      std::async(std::launch::async, [&] { return Decide(id, R"({"approve":false})", &second_admin); });
  // A timeout is the wanted result: after half a second neither call has returned. The second wait
  // can be 0ms because both calls have had that time already.
  EXPECT_EQ(approve.wait_for(500ms), std::future_status::timeout);
  EXPECT_EQ(reject.wait_for(0ms), std::future_status::timeout);
  // Frees the row. Without this commit both get() calls below would be left waiting on the lock.
  c.ExecScript(base::Context(), "COMMIT");
  Answer first = approve.get(), other = reject.get();
  // Either call may win the lock, so the statuses are sorted before comparing: 204 and 409 in
  // whichever order.
  std::vector<long> statuses = {first.status, other.status};
  std::sort(statuses.begin(), statuses.end());
  ASSERT_EQ(statuses, (std::vector<long>{204, 409}));
  const Answer& loser = first.status == 409 ? first : other;
  EXPECT_EQ(loser.Message(), "Request is no longer pending");
  // The stored status must be the winner's: approved if the approving call got the 204, rejected
  // otherwise.
  EXPECT_EQ(Status(id), first.status == 204 ? "approved" : "rejected");
}

}  // namespace
}  // namespace mirevo::approvals
