// The transaction wrapper, idempotent operations, the outbox and the audit trail against a real
// database.
#include "internal/ops/ops.h"
#include "internal/audit/audit.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "internal/auth/password.h"
#include "internal/db/seed.h"
#include "internal/testutil/testutil.h"

namespace mirevo::ops {
namespace {

using namespace std::chrono_literals;

// One migrated and seeded database serves the whole suite, and rows left by one test are still
// there for the next. The tests therefore use keys and topics of their own, compare counts before
// and after, or read only the newest row.
class OpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new testutil::TempDatabase("ops");
    // release() takes the connection object out of its smart pointer; the suite owns it from here
    // until TearDownTestSuite deletes it.
    db_ = db::DB::Connect(base::Context(), tmp_->URL()).release();
    db_->Migrate(base::Context());
    db_->Bootstrap(base::Context(), "seed-password", auth::HashPassword);
    // The clerk is put in the seeded branch, so this must come after Migrate and Bootstrap. It
    // serves as the second user who tries keys held by the admin.
    other_user_ = db_->QueryRow(base::Context(),
                                "INSERT INTO users (branch_id, username, display_name, password_hash) "
                                "VALUES ($1, 'clerk', 'Clerk', 'x') RETURNING id",
                                db::kSeedBranchID)
                      .Text(0);
  }
  static void TearDownTestSuite() {
    // The reverse of the setup: the connections are closed before the temporary database they lead
    // to is given up.
    db_->Close();
    delete db_;
    delete tmp_;
  }
  int64_t Count(const std::string& sql) { return db_->QueryRow(ctx_, sql).Int(0); }

  static testutil::TempDatabase* tmp_;
  static db::DB* db_;
  static std::string other_user_;
  base::Context ctx_;
  const std::string admin_ = std::string(db::kSeedAdminUserID);
};
testutil::TempDatabase* OpsTest::tmp_ = nullptr;
db::DB* OpsTest::db_ = nullptr;
std::string OpsTest::other_user_;

TEST_F(OpsTest, RolledBackOperationLeavesNeitherAuditRowNorEvent) {
  // The tables may already hold rows, so the check is against these counts and not against zero.
  int64_t audits = Count("SELECT count(*) FROM audit_log");
  int64_t events = Count("SELECT count(*) FROM outbox_events");
  struct Refused {};
  EXPECT_THROW(WithTx(ctx_, *db_,
                      [&](db::Tx& tx) {
                        // Both writes are made before the throw, so unchanged counts show that
                        // they were rolled back and not merely never reached.
                        audit::Log(tx, base::Actor{admin_, "10.0.0.9:5000", ""},
                                   {"order.cancelled", "order", "o-1", R"({"status":"open"})",
                                    R"({"status":"cancelled"})"});
                        Publish(tx, "", "order.cancelled", "o-1", Json{{"order_id", "o-1"}});
                        throw Refused{};
                      }),
               Refused);
  EXPECT_EQ(Count("SELECT count(*) FROM audit_log"), audits);
  EXPECT_EQ(Count("SELECT count(*) FROM outbox_events"), events);

  // The same two writes without the throw are kept. This time the aggregate id is empty and the
  // payload a JSON null, to see how each is stored.
  WithTx(ctx_, *db_, [&](db::Tx& tx) {
    audit::Log(tx, base::Actor{admin_, "10.0.0.9:5000", ""},
               {"order.cancelled", "order", "o-1", R"({"status":"open"})", R"({"status":"cancelled"})"});
    Publish(tx, "", "order.cancelled", "", Json(nullptr));
  });
  db::Row a = db_->QueryRow(
      ctx_,
      "SELECT actor_id, entity_id, before::text, after::text, ip, branch_id IS NULL, metadata::text "
      "FROM audit_log ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(a.Text(0), admin_);
  EXPECT_EQ(a.Text(1), "o-1");
  // The space after the colon comes from PostgreSQL's own way of writing jsonb; the text given
  // above had none.
  EXPECT_EQ(a.Text(2), R"({"status": "open"})");
  EXPECT_EQ(a.Text(3), R"({"status": "cancelled"})");
  EXPECT_EQ(a.Text(4), "10.0.0.9:5000");
  EXPECT_TRUE(a.Bool(5));
  EXPECT_EQ(a.Text(6), "{}");
  db::Row e = db_->QueryRow(
      ctx_,
      "SELECT aggregate_id IS NULL, payload::text, attempts, published_at IS NULL, branch_id IS NULL "
      "FROM outbox_events ORDER BY id DESC LIMIT 1");
  EXPECT_TRUE(e.Bool(0));  // empty aggregate id
  // A null payload is stored as the JSON value null, whose text is "null", and not as a missing
  // SQL value.
  EXPECT_EQ(e.Text(1), "null");
  EXPECT_EQ(e.Int(2), 0);
  EXPECT_TRUE(e.Bool(3));
  EXPECT_TRUE(e.Bool(4));
}

TEST_F(OpsTest, AuditWithoutTransactionAndEmptyValues) {
  // This form of Log takes the database itself and needs no transaction. The empty actor id and
  // entity id are stored as NULL, as are the two absent states.
  audit::Log(ctx_, *db_, base::Actor{}, {"supplier.save", "supplier", "", std::nullopt, std::nullopt});
  db::Row a = db_->QueryRow(ctx_,
                            "SELECT actor_id IS NULL, entity_id IS NULL, before IS NULL, after IS NULL, ip "
                            "FROM audit_log ORDER BY id DESC LIMIT 1");
  EXPECT_TRUE(a.Bool(0));
  EXPECT_TRUE(a.Bool(1));
  EXPECT_TRUE(a.Bool(2));
  EXPECT_TRUE(a.Bool(3));
  // Ruling out NULL first tells an empty address apart from a missing one.
  EXPECT_FALSE(a.IsNull(4));
  EXPECT_EQ(a.Text(4), "");  // an empty address stays an empty text
}

TEST_F(OpsTest, RepeatedKeyRunsOnce) {
  int runs = 0;
  // The run's number goes into the response, so a stored answer (1) can be told from that of a
  // second run (2).
  auto op = [&](db::Tx& tx) {
    ++runs;
    tx.Exec("SELECT 1");
    return Json{{"paid", 12.5}, {"runs", runs}};
  };
  Outcome first =
      RunIdempotent(ctx_, *db_, {.key = "key-once", .endpoint = "payments.capture", .user_id = admin_}, op);
  EXPECT_FALSE(first.already_completed);
  EXPECT_EQ(base::Marshal(first.result), R"({"paid":12.5,"runs":1})");
  Outcome again =
      RunIdempotent(ctx_, *db_, {.key = "key-once", .endpoint = "payments.capture", .user_id = admin_}, op);
  EXPECT_TRUE(again.already_completed);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(again.result["runs"], 1);  // the stored response of the first run
  db::Row rec =
      db_->QueryRow(ctx_, "SELECT status, request_hash FROM idempotency_keys WHERE key = 'key-once'");
  EXPECT_EQ(rec.Text(0), "completed");
  // No request hash was given, so the default of Idempotency, the hash of the empty text, is what
  // the record holds.
  EXPECT_EQ(rec.Text(1), HashOf(""));

  // The same key from another user or for another endpoint: the unique violation.
  try {
    RunIdempotent(ctx_, *db_, {.key = "key-once", .endpoint = "payments.capture", .user_id = other_user_},
                  op);
    FAIL() << "another user's repeat ran";
  } catch (const db::PgError& e) {
    EXPECT_EQ(e.SQLState(), "23505");
  }
  EXPECT_THROW(
      RunIdempotent(ctx_, *db_, {.key = "key-once", .endpoint = "orders.fire", .user_id = admin_}, op),
      db::PgError);
  // Neither of the two refused calls reached the operation: ClaimKey threw first.
  EXPECT_EQ(runs, 1);
}

// The writes of an operation as one statement: parameters renumbered across the steps, a quoted "$1"
// left alone, a step's values taken from the head's row, and a failing step undoing the head.
TEST_F(OpsTest, CombinedWritesRunAsOneStatement) {
  const std::string topic = "combined.test";
  db::Statement head = db::Stmt(
      "INSERT INTO outbox_events (topic, aggregate_id, payload) VALUES ($1, $2, '{}') RETURNING id, "
      "aggregate_id",
      topic, "agg-1");
  // In the step's own numbering $1 is the branch, $2 to $4 the first event and $5 to $7 the
  // second. So 3 replaces the first event's aggregate id with the head's, and 4 merges the head's
  // id into its payload. The value of $3 is then no longer sent, and the other six follow the
  // head's two as $3 to $8.
  Step merged{PublishStatement("", {{topic, "", R"({"from":"step"})"}, {topic, "second", "{}"}}),
              {{3, "aggregate_id || '-copy'"}, {4, MergedWithHead(4, {"id"})}}};
  Step plain{audit::Statement(base::Actor{admin_, "", ""},
                              {"combined.test", "thing", "t-1", std::nullopt, R"({"n": 1})"})};
  // Only the $1 outside the literal is a parameter. The double quotes within the single-quoted
  // text must not be taken for the start of a quoted name.
  Step quoted{
      db::Stmt("INSERT INTO outbox_events (topic, payload) VALUES ($1, '{\"note\": \"costs $1\"}')", topic)};
  db::Statement one = Combined(head, {merged, plain, quoted});
  db::Result r = db_->ExecParams(ctx_, one.sql, one.params);
  // Three steps wrote rows too, but the statement answers only with the head's single row.
  ASSERT_EQ(r.Rows(), 1);
  const std::string id = r[0].Text("id");
  EXPECT_EQ(r[0].Text("aggregate_id"), "agg-1");

  db::Result rows = db_->Exec(
      ctx_, "SELECT aggregate_id, payload::text FROM outbox_events WHERE topic = $1 ORDER BY id", topic);
  ASSERT_EQ(rows.Rows(), 4);
  EXPECT_EQ(rows[0].Text(1), "{}");
  EXPECT_EQ(rows[1].Text(0), "agg-1-copy");
  // The id was appended last yet stands first, because jsonb orders its members by the length of
  // their names before their letters.
  EXPECT_EQ(rows[1].Text(1), R"({"id": )" + id + R"(, "from": "step"})");
  EXPECT_EQ(rows[2].Text(0), "second");  // stored in the order given
  EXPECT_EQ(rows[2].Text(1), "{}");
  EXPECT_EQ(rows[3].Text(1), R"({"note": "costs $1"})");
  EXPECT_EQ(Count("SELECT count(*) FROM audit_log WHERE action = 'combined.test' AND entity_id = 't-1'"), 1);

  // A step that fails leaves no row of the head either.
  db::Statement failing = Combined(
      head, {{db::Stmt("INSERT INTO outbox_events (topic, payload) VALUES ($1, '{}')", std::nullopt)}});
  // The step's topic is null, which makes the whole statement fail. Had the head been a statement
  // of its own, its row would have stayed and the count below would be 5.
  EXPECT_THROW(db_->ExecParams(ctx_, failing.sql, failing.params), db::PgError);
  EXPECT_EQ(Count("SELECT count(*) FROM outbox_events WHERE topic = 'combined.test'"), 4);
}

// An operation that stores its key's completion in its own last statement: the response takes the
// head's column, and a repeat answers with it without running.
TEST_F(OpsTest, KeyCompletedByTheOperationsOwnStatement) {
  int runs = 0;
  auto op = [&](db::Tx& tx, KeyCompletion& completion) {
    ++runs;
    // The head has no parameters, so the key and the response keep their numbers $1 and $2 in the
    // joined statement. Casting the id to text leaves the column's name as id, which the
    // completion refers to, and makes the stored member a string like the one returned below.
    db::Statement writes = Combined(
        db::Stmt("INSERT INTO outbox_events (topic, payload) VALUES ('keyed.test', '{}') RETURNING id::text"),
        {completion.Completes(R"({"paid":12.5})", {"id"})});
    return Json{{"id", tx.ExecParams(writes.sql, writes.params)[0].Text(0)}};
  };
  const Idempotency key{.key = "key-in-step", .endpoint = "payments.capture", .user_id = admin_};
  Outcome first = RunIdempotent(ctx_, *db_, key, op);
  EXPECT_FALSE(first.already_completed);
  Outcome again = RunIdempotent(ctx_, *db_, key, op);
  EXPECT_TRUE(again.already_completed);
  EXPECT_EQ(runs, 1);
  // The operation's return value has no "paid", so this member can only come from the response
  // stored by the step. It also shows that CompleteKey did not overwrite that response afterwards.
  EXPECT_EQ(again.result["paid"], 12.5);
  EXPECT_EQ(again.result["id"], first.result["id"]);
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT status FROM idempotency_keys WHERE key = 'key-in-step'").Text(0),
            "completed");
}

TEST_F(OpsTest, FailedOperationLeavesNoKey) {
  int runs = 0;
  struct Declined {};
  EXPECT_THROW(
      RunIdempotent(ctx_, *db_, {.key = "key-fail", .endpoint = "payments.capture", .user_id = admin_},
                    [&](db::Tx&) -> Json {
                      // The lambda states its return type because a body that only throws would be
                      // deduced as void, which RunIdempotent cannot assign to its result.
                      ++runs;
                      throw Declined{};
                    }),
      Declined);
  // The claim was made in the transaction that the throw rolled back, so the key is free again and
  // the next call starts afresh.
  EXPECT_EQ(Count("SELECT count(*) FROM idempotency_keys WHERE key = 'key-fail'"), 0);
  Outcome ok = RunIdempotent(
      ctx_, *db_, {.key = "key-fail", .endpoint = "payments.capture", .user_id = admin_}, [&](db::Tx&) {
        ++runs;
        return Json("done");
      });
  EXPECT_FALSE(ok.already_completed);
  EXPECT_EQ(runs, 2);
}

TEST_F(OpsTest, RecordsLeftInOtherStatesRunAgain) {
  for (const char* status : {"processing", "failed"}) {
    std::string key = std::string("key-left-") + status;
    // The record is inserted by hand for the same user and endpoint as the call below. ClaimKey
    // finds a status other than completed and returns false, so the operation runs and its
    // response completes the old record.
    db_->Exec(ctx_,
              "INSERT INTO idempotency_keys (key, user_id, endpoint, request_hash, status) VALUES ($1, $2, "
              "'x', '', $3)",
              key, admin_, status);
    Outcome out = RunIdempotent(ctx_, *db_, {.key = key, .endpoint = "x", .user_id = admin_}, [](db::Tx&) {
      return Json{{"v", 2}};
    });
    EXPECT_FALSE(out.already_completed) << status;
    db::Row rec =
        db_->QueryRow(ctx_, "SELECT status, response::text FROM idempotency_keys WHERE key = $1", key);
    EXPECT_EQ(rec.Text(0), "completed");
    EXPECT_EQ(rec.Text(1), R"({"v": 2})");
  }
}

TEST_F(OpsTest, EmptyKeyIsRefusedBeforeAnything) {
  try {
    // The operation would succeed if it were called, so an empty key that got through would end at
    // FAIL.
    RunIdempotent(ctx_, *db_, {.key = "", .endpoint = "payments.capture", .user_id = admin_},
                  [](db::Tx&) { return Json(); });
    FAIL();
  } catch (const apierr::APIError& e) {
    // RunIdempotent throws this before it borrows a connection, so no transaction is opened.
    EXPECT_EQ(e.Status(), 422);
    EXPECT_EQ(e.Message(), "Idempotency-Key header is required for this operation");
  }
}

TEST_F(OpsTest, ConcurrentNewKeyRunsOnceAndTheOtherConflicts) {
  // The two promises fix the order of the race: "inside" tells that the first call has claimed the
  // key and is in its open transaction, and "release" lets it finish.
  std::promise<void> inside;
  std::promise<void> release;
  // Both calls need threads of their own. With a deferred start neither would run until get(), and
  // the wait for "inside" would never end.
  auto slow = std::async(std::launch::async, [&] {
    return RunIdempotent(ctx_, *db_, {.key = "key-race", .endpoint = "payments.capture", .user_id = admin_},
                         [&](db::Tx&) {
                           // Signalled from within the operation, which runs after ClaimKey: the
                           // key is taken by now but not committed.
                           inside.set_value();
                           release.get_future().wait();
                           return Json("first");
                         });
  });
  inside.get_future().wait();
  // The key made by a statement: the loser is told which one it collided with.
  std::string claimed;
  auto second = std::async(std::launch::async, [&]() -> std::string {
    try {
      // The statement joins 'key-' and "race" into the key the first call holds. The key field may
      // stay empty because key_of is set.
      RunIdempotent(ctx_, *db_,
                    {.endpoint = "payments.capture",
                     .user_id = admin_,
                     .key_of = db::Stmt("SELECT 'key-' || $1::text AS key", "race"),
                     .claimed = &claimed},
                    [](db::Tx&) { return Json("second"); });
      return "ran";
    } catch (const db::UniqueViolation& e) {
      // The outcome is returned as text, so that it is checked in the test's own thread.
      return e.SQLState() + " " + e.Detail();
    }
  });
  // The second waits on the first's uncommitted insert.
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
  // Must come after the timeout check: once the first call commits, the second stops waiting and
  // meets the committed key.
  release.set_value();
  EXPECT_EQ(slow.get().result, "first");
  EXPECT_EQ(second.get(), "23505 Key (key)=(key-race) already exists.");
  // ClaimKey hands the key over before it throws, so the caller knows it even though the claim
  // failed.
  EXPECT_EQ(claimed, "key-race");
  EXPECT_EQ(Count("SELECT count(*) FROM idempotency_keys WHERE key = 'key-race'"), 1);

  // The same key held by another user is the same collision, not that user's answer.
  try {
    RunIdempotent(ctx_, *db_, {.key = "key-race", .endpoint = "payments.capture", .user_id = other_user_},
                  [](db::Tx&) { return Json("third"); });
    ADD_FAILURE() << "another user's key ran";
  } catch (const db::UniqueViolation& e) {
    EXPECT_EQ(e.Detail(), "Key (key)=(key-race) already exists.");
  }
}

TEST_F(OpsTest, OutboxReadAndMark) {
  // Earlier tests left unpublished events behind. Marking them all first makes the sizes and the
  // order below depend on this test's three rows alone.
  db_->Exec(ctx_, "UPDATE outbox_events SET published_at = now(), attempts = 1 WHERE published_at IS NULL");
  WithTx(ctx_, *db_, [&](db::Tx& tx) {
    for (int i = 0; i < 3; ++i) Publish(tx, "", "order.held", "agg-" + std::to_string(i), Json{{"n", i}});
  });
  // With a limit of 2 out of 3 the two oldest come back, "agg-0" and "agg-1".
  std::vector<Event> events = UnpublishedEvents(ctx_, *db_, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_LT(events[0].id, events[1].id);
  EXPECT_EQ(events[0].topic, "order.held");
  EXPECT_EQ(events[0].aggregate_id, "agg-0");
  EXPECT_EQ(events[0].payload, R"({"n": 0})");
  // One id is given twice and one belongs to no event. The repeated one is still counted once, as
  // its attempts go from 0 to 1, and the unknown one does no harm to the rest.
  MarkPublished(ctx_, *db_, {events[0].id, events[1].id, events[0].id, 999999999});
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT attempts FROM outbox_events WHERE id = $1", events[0].id).Int(0), 1);
  std::vector<Event> rest = UnpublishedEvents(ctx_, *db_, 200);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].aggregate_id, "agg-2");
}

// A refusal keeps what its step wrote and is thrown after the commit; any other failure keeps nothing, and
// a step that finishes answers its value.
TEST_F(OpsTest, RefusableTransactionCommitsBeforeItsRefusal) {
  // Leaves a row whose presence afterwards tells whether the transaction was committed. The table
  // is only a convenient place to write; no key is claimed here.
  auto mark = [&](db::Tx& tx, const std::string& key) {
    tx.Exec(
        "INSERT INTO idempotency_keys (key, user_id, endpoint, request_hash, status) "
        "VALUES ($1, $2, 'refusal', '', 'failed')",
        key, admin_);
  };
  try {
    WithTxRefusable(ctx_, *db_, [&](db::Tx& tx) {
      mark(tx, "kept-by-refusal");
      // The wrapper asks for the commit first. What the caller then catches is the error inside
      // it, not the wrapper.
      throw CommitThenRefuse{apierr::ErrState("Request has expired")};
    });
    FAIL() << "no refusal";
  } catch (const apierr::APIError& e) {
    EXPECT_EQ(e.Status(), 409);
    EXPECT_EQ(e.Code(), "invalid_state");
    EXPECT_EQ(e.Message(), "Request has expired");
  }
  EXPECT_EQ(Count("SELECT count(*) FROM idempotency_keys WHERE key = 'kept-by-refusal'"), 1);

  EXPECT_THROW(WithTxRefusable(ctx_, *db_,
                               [&](db::Tx& tx) -> int {
                                 mark(tx, "lost-by-error");
                                 // The same kind of error thrown without the wrapper rolls the
                                 // transaction back, so the mark is gone.
                                 throw apierr::ErrState("Request is no longer pending");
                               }),
               apierr::APIError);
  EXPECT_EQ(Count("SELECT count(*) FROM idempotency_keys WHERE key = 'lost-by-error'"), 0);

  int value = WithTxRefusable(ctx_, *db_, [&](db::Tx& tx) {
    mark(tx, "kept-by-success");
    return 7;
  });
  EXPECT_EQ(value, 7);
  EXPECT_EQ(Count("SELECT count(*) FROM idempotency_keys WHERE key = 'kept-by-success'"), 1);
}

TEST(HashOf, KnownDigest) {
  // The published test value for "abc" checks both the digest and its form, 64 lower-case digits.
  EXPECT_EQ(HashOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The digest of no bytes, which is also what a key sent without a request hash is stored with.
  EXPECT_EQ(HashOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace mirevo::ops
