#include "internal/db/conn.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/db/scan.h"
#include "internal/db/sql.h"
#include "internal/testutil/clock.h"
#include "internal/testutil/testutil.h"

namespace mirevo::db {
namespace {

using namespace std::chrono_literals;

class ConnTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new testutil::TempDatabase("conn"); }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  void SetUp() override { conn_ = db_->Connect(); }

  static testutil::TempDatabase* db_;
  std::unique_ptr<Conn> conn_;
  base::Context ctx_;
};
testutil::TempDatabase* ConnTest::db_ = nullptr;

template <class T>
bool Is(const PgError& e) {
  return dynamic_cast<const T*>(&e) != nullptr;
}

bool IsOfNoKind(const PgError& e) {
  return !Is<IntegrityViolation>(e) && !Is<DataException>(e) && !Is<SerializationFailure>(e) &&
         !Is<ConnError>(e);
}

struct Scanned {
  std::string id;
  std::optional<std::string> note;
  int64_t n = 0;
  base::Money amount;
  std::optional<base::UnitCost> cost;
  std::vector<std::string> tags;
  bool flag = false;
  std::string computed = "kept";
  static constexpr auto Fields() {
    using base::F;
    return std::tuple{F("id", &Scanned::id),     F("note", &Scanned::note),
                      F("n", &Scanned::n),       F("amount", &Scanned::amount),
                      F("cost", &Scanned::cost), F("tags", &Scanned::tags),
                      F("flag", &Scanned::flag), F("computed", &Scanned::computed, base::kNoRow)};
  }
};

TEST_F(ConnTest, RecordsReadTheirColumnsByName) {
  Result rows = conn_->Exec(ctx_, R"sql(
    SELECT 'a' AS id, NULL::text AS note, 7 AS n, 12.5::numeric(18,4) AS amount, 1.25::numeric AS cost,
           '["x","y"]' AS tags, TRUE AS flag, 'column' AS computed
    UNION ALL
    SELECT 'b', 'hello', -1, -0.00005, NULL, '[]', FALSE, 'column')sql");
  std::vector<Scanned> got = ScanAll<Scanned>(rows);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, "a");
  EXPECT_FALSE(got[0].note);
  EXPECT_EQ(got[0].n, 7);
  EXPECT_EQ(got[0].amount.Text(), "12.5000");
  EXPECT_EQ(got[0].cost->Text(), "1.250000");
  EXPECT_EQ(got[0].tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(got[0].flag);
  EXPECT_EQ(got[0].computed, "kept");  // not a column of the record
  EXPECT_EQ(got[1].note, "hello");
  EXPECT_EQ(got[1].amount.Text(), "-0.0001");
  EXPECT_FALSE(got[1].cost);
  // Columns the query does not select leave their fields as they were.
  Scanned partial = ScanRow<Scanned>(conn_->QueryRow(ctx_, "SELECT 'only' AS id"));
  EXPECT_EQ(partial.id, "only");
  EXPECT_EQ(partial.n, 0);
  // A stored value no decimal holds is an error, not a zero.
  EXPECT_THROW(ScanRow<Scanned>(conn_->QueryRow(ctx_, "SELECT 'NaN'::numeric AS amount")),
               base::NumericError);
}

// Lists of texts as the database writes them: plain ones are split where they stand, anything with an
// escape or of another shape goes through the JSON parser, and what is no list of texts reads as empty.
TEST_F(ConnTest, ListsOfTextsReadAsTheJSONSays) {
  struct Case {
    std::string sql;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"SELECT array_to_json(ARRAY['orders.view','menu.edit'])::text AS tags", {"orders.view", "menu.edit"}},
      {"SELECT array_to_json(ARRAY[]::text[])::text AS tags", {}},
      {"SELECT json_agg(x)::text AS tags FROM unnest(ARRAY['a','b']) x", {"a", "b"}},
      {"SELECT array_to_json(ARRAY['say \"hi\"', E'tab\\there', 'back\\slash'])::text AS tags",
       {"say \"hi\"", "tab\there", "back\\slash"}},
      {"SELECT array_to_json(ARRAY['caf\u00e9', '<&>'])::text AS tags", {"caf\u00e9", "<&>"}},
      {"SELECT '[\"x\", 1, null]' AS tags", {"x", "", ""}},
      {"SELECT '[\"x\"' AS tags", {}},
      {"SELECT '[\"x\",]' AS tags", {}},
      {"SELECT '\"x\"' AS tags", {}},
      {"SELECT '' AS tags", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(ScanRow<Scanned>(conn_->QueryRow(ctx_, c.sql)).tags, c.want);
  }
}

TEST(Where, NumbersItsParametersAfterTheLeadingOnes) {
  Where w({std::string("branch")});
  EXPECT_EQ(w.Sql(), "");
  w.And("a = $?", "x").And("(b ILIKE $? OR c ILIKE $?)", "%y%", "%y%").And("d IS NULL");
  EXPECT_EQ(w.Sql(), " WHERE a = $2 AND (b ILIKE $3 OR c ILIKE $4) AND d IS NULL");
  EXPECT_EQ(w.Bind(std::string("25")), "$5");
  ASSERT_EQ(w.Params().size(), 5u);
  EXPECT_EQ(*w.Params()[3], "%y%");
  // A clause and its values that do not match are the caller's bug: the process ends.
  EXPECT_DEATH(w.And("e = $?"), "assertion failed: .*filter clause has more placeholders than values");
  EXPECT_DEATH(w.And("e = 1", "extra"),
               "assertion failed: .*filter clause has fewer placeholders than values");
  EXPECT_EQ(Sql("x = {branch} AND y = {branch}"),
            "x = " + std::string(kBranch) + " AND y = " + std::string(kBranch));
  EXPECT_EQ(ArrayLiteral({"a\"b", "c\\d"}), R"({"a\"b","c\\d"})");
}

TEST_F(ConnTest, ParametersTravelAsValuesNeverAsSQL) {
  // A value that would be harmful as SQL text arrives as plain text.
  std::string hostile = "x'); DROP TABLE t; --";
  Row row = conn_->QueryRow(
      ctx_, "SELECT $1::text AS v, $2::int AS n, $3::numeric AS d, $4::bool AS b, $5::text AS z", hostile, 42,
      12.5, true, std::nullopt);
  EXPECT_EQ(row.Text("v"), hostile);
  EXPECT_EQ(row.Int("n"), 42);
  EXPECT_DOUBLE_EQ(row.Double("d"), 12.5);
  EXPECT_TRUE(row.Bool("b"));
  EXPECT_TRUE(row.IsNull("z"));
  EXPECT_FALSE(row.Opt("z").has_value());
  EXPECT_EQ(row.Text("z"), "");
}

TEST_F(ConnTest, NulInAValueIsRefusedNotCut) {
  // Sent as a C string, "admin\0x" would arrive as "admin".
  try {
    conn_->Exec(ctx_, "SELECT $1::text", std::string("admin\0anything", 14));
    FAIL() << "a value holding NUL was sent";
  } catch (const PgError& e) {
    EXPECT_EQ(e.SQLState(), "22021");
  }
  EXPECT_EQ(conn_->QueryRow(ctx_, "SELECT 1").Int(0), 1);
}

TEST_F(ConnTest, EmptyOptionalTextTravelsAsNull) {
  Row row = conn_->QueryRow(ctx_, "SELECT $1::text IS NULL AS a, $2::text IS NULL AS b", NullIfEmpty(""),
                            NullIfEmpty("note"));
  EXPECT_TRUE(row.Bool("a"));
  EXPECT_FALSE(row.Bool("b"));
}

TEST_F(ConnTest, ResultsAndAffectedRows) {
  conn_->ExecScript(
      ctx_, "CREATE TABLE r (id int PRIMARY KEY, name text); INSERT INTO r VALUES (1,'a'),(2,'b'),(3,'c')");
  Result res = conn_->Exec(ctx_, "SELECT id, name FROM r ORDER BY id");
  ASSERT_EQ(res.Rows(), 3);
  std::vector<std::string> names;
  for (Row row : res) names.push_back(row.Text(1));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(conn_->Exec(ctx_, "UPDATE r SET name = upper(name) WHERE id > $1", 1).Affected(), 2);
  EXPECT_THROW(conn_->QueryRow(ctx_, "SELECT 1 FROM r WHERE id = $1", 99), NoRowsError);
  EXPECT_THROW(res[0].Text("missing"), base::Error);
  conn_->Exec(ctx_, "DROP TABLE r");
}

TEST_F(ConnTest, ServerErrorsKeepSQLStateAndConstraint) {
  conn_->ExecScript(ctx_,
                    "CREATE TABLE u (code text CONSTRAINT u_code_key UNIQUE); INSERT INTO u VALUES ('a')");
  try {
    conn_->Exec(ctx_, "INSERT INTO u VALUES ($1)", "a");
    FAIL() << "duplicate accepted";
  } catch (const PgError& e) {
    EXPECT_EQ(e.SQLState(), "23505");
    EXPECT_EQ(e.ConstraintName(), "u_code_key");
    EXPECT_EQ(std::string(e.what()),
              "ERROR: duplicate key value violates unique constraint \"u_code_key\" (SQLSTATE 23505)");
  }
  // The connection stays usable after an error.
  EXPECT_EQ(conn_->QueryRow(ctx_, "SELECT count(*) FROM u").Int(0), 1);
  conn_->Exec(ctx_, "DROP TABLE u");
}

// Each failure is thrown as the type of its SQLSTATE class, from single statements and pipelines alike.
TEST_F(ConnTest, FailuresAreTypedByTheirSQLStateClass) {
  conn_->ExecScript(ctx_, R"sql(
    CREATE TABLE kinds_parent (id int PRIMARY KEY);
    CREATE TABLE kinds (id int UNIQUE, parent int REFERENCES kinds_parent, n int CHECK (n > 0), t text NOT NULL,
                        during tsrange, EXCLUDE USING gist (during WITH &&));
    INSERT INTO kinds_parent VALUES (1);
    INSERT INTO kinds VALUES (1, 1, 1, 'a', '[2025-01-01 10:00, 2025-01-01 12:00)'))sql");
  auto raise = [](const char* code) {
    return std::string("DO $$ BEGIN RAISE EXCEPTION 'raised' USING ERRCODE = '") + code + "'; END $$";
  };
  struct Case {
    std::string sql, sqlstate;
    bool (*is)(const PgError&);
    const char* kind;
  };
  const Case cases[] = {
      {"INSERT INTO kinds (id, t) VALUES (1, 'b')", "23505", &Is<UniqueViolation>, "unique"},
      {"INSERT INTO kinds (id, t, during) VALUES (2, 'b', '[2025-01-01 11:00, 2025-01-01 13:00)')", "23P01",
       &Is<ExclusionViolation>, "exclusion"},
      {"INSERT INTO kinds (id, parent, t) VALUES (2, 9, 'b')", "23503", &Is<ForeignKeyViolation>,
       "foreign key"},
      {"INSERT INTO kinds (id, n, t) VALUES (2, 0, 'b')", "23514", &Is<CheckViolation>, "check"},
      {"INSERT INTO kinds (id) VALUES (2)", "23502", &Is<IntegrityViolation>, "not null"},
      {"SELECT 1 / 0", "22012", &Is<DataException>, "division by zero"},
      {"SELECT 'x'::int", "22P02", &Is<DataException>, "bad text"},
      {raise("40001"), "40001", &Is<SerializationFailure>, "serialisation"},
      {raise("40P01"), "40P01", &Is<SerializationFailure>, "deadlock"},
      {raise("08P01"), "08P01", &Is<ConnError>, "connection class"},
      {"SELECT * FROM no_such_table", "42P01", &IsOfNoKind, "any other"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.kind);
    for (int way : {0, 1, 2, 3}) {
      try {
        if (way == 1) {
          conn_->Pipeline(ctx_, {Stmt("SELECT 1"), Stmt(tc.sql)});
        } else if (way >= 2) {
          const RowsPlan plan = way == 2 ? RowsPlan::kForItsValues : RowsPlan::kKept;
          conn_->Each(ctx_, {Stmt("SELECT 1"), Stmt(tc.sql)}, plan)[1].Get();
        } else {
          conn_->Exec(ctx_, tc.sql);
        }
        ADD_FAILURE() << "no error";
      } catch (const PgError& e) {
        EXPECT_EQ(e.SQLState(), tc.sqlstate);
        EXPECT_TRUE(tc.is(e)) << e.what();
      }
    }
  }
  // An integrity violation is not a data exception, nor the other way round.
  EXPECT_THROW(conn_->Exec(ctx_, "INSERT INTO kinds (id, t) VALUES (1, 'b')"), IntegrityViolation);
  EXPECT_THROW(conn_->Exec(ctx_, "SELECT 1 / 0"), DataException);
  conn_->ExecScript(ctx_, "DROP TABLE kinds; DROP TABLE kinds_parent");
}

// Reads sent together each stand alone: one that fails leaves those after it their results, and the
// connection goes on outside any transaction. Planned for their values, nothing of them stays prepared;
// kept, each is prepared once.
TEST_F(ConnTest, ReadsSentTogetherFailEachOnItsOwn) {
  for (RowsPlan plan : {RowsPlan::kForItsValues, RowsPlan::kKept, RowsPlan::kKept}) {
    std::vector<Answer> answers = conn_->Each(
        ctx_,
        {Stmt("SELECT $1::int + 1", 1), Stmt("SELECT 1 / $1::int", 0), Stmt("SELECT $1::text", "after"),
         Stmt("SELECT g FROM generate_series(1, $1::int) g", 3)},
        plan);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].Get()[0].Text(0), "2");
    EXPECT_THROW(answers[1].Get(), DataException);
    EXPECT_EQ(answers[2].Get()[0].Text(0), "after");
    EXPECT_EQ(answers[3].Get().Rows(), 3);
    EXPECT_FALSE(conn_->InTransaction());
    EXPECT_EQ(conn_
                  ->QueryRow(
                      ctx_, "SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE 'SELECT 1 / %'")
                  .Text(0),
              plan == RowsPlan::kKept ? "1" : "0");
    EXPECT_EQ(conn_->QueryRow(ctx_, "SELECT 5").Text(0), "5");
  }
}

// A session the server ends is a connection error, and the connection is no longer healthy; one given
// up by its holder is closed the same way.
TEST_F(ConnTest, AnEndedSessionIsAConnectionError) {
  std::string pid = conn_->QueryRow(ctx_, "SELECT pg_backend_pid()").Text(0);
  auto other = db_->Connect();
  other->Exec(ctx_, "SELECT pg_terminate_backend($1::int)", pid);
  try {
    conn_->Exec(ctx_, "SELECT 1");
    FAIL() << "a statement ran on an ended session";
  } catch (const ConnError& e) {
    EXPECT_NE(std::string(e.what()).find("terminating connection"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(conn_->Healthy());
  EXPECT_THROW(conn_->Exec(ctx_, "SELECT 1"), ConnError);

  ASSERT_TRUE(other->Healthy());
  other->MarkBroken();
  EXPECT_FALSE(other->Healthy());
  EXPECT_FALSE(other->InTransaction());
  EXPECT_THROW(other->Exec(ctx_, "SELECT 1"), ConnError);
}

TEST_F(ConnTest, ScriptIsAllOrNothing) {
  EXPECT_THROW(conn_->ExecScript(ctx_, "CREATE TABLE s1 (x int); SELECT nope; CREATE TABLE s2 (x int)"),
               PgError);
  // A script outside a transaction runs as one: nothing of it stays.
  EXPECT_EQ(conn_->QueryRow(ctx_, "SELECT to_regclass('s1') IS NULL AND to_regclass('s2') IS NULL").Text(0),
            "t");
  conn_->ExecScript(ctx_, "CREATE TABLE s1 (x int); INSERT INTO s1 VALUES (1); DROP TABLE s1");
}

TEST_F(ConnTest, PreparedStatementsSurviveSchemaChanges) {
  conn_->ExecScript(ctx_, "CREATE TABLE p (a int); INSERT INTO p VALUES (1)");
  EXPECT_EQ(conn_->Exec(ctx_, "SELECT * FROM p").Columns(), 1);
  conn_->ExecScript(ctx_, "ALTER TABLE p ADD COLUMN b int");
  // The cached plan's result type changed: prepared again transparently, alone or among others.
  EXPECT_EQ(conn_->Exec(ctx_, "SELECT * FROM p").Columns(), 2);
  EXPECT_EQ(
      conn_->Each(ctx_, {Stmt("SELECT * FROM p"), Stmt("SELECT 1")}, RowsPlan::kKept)[0].Get().Columns(), 2);
  conn_->ExecScript(ctx_, "ALTER TABLE p ADD COLUMN c int");
  EXPECT_EQ(
      conn_->Each(ctx_, {Stmt("SELECT * FROM p"), Stmt("SELECT 1")}, RowsPlan::kKept)[0].Get().Columns(), 3);
  conn_->ExecScript(ctx_, "DISCARD ALL");
  EXPECT_EQ(conn_->Exec(ctx_, "SELECT * FROM p").Rows(), 1);
  // A statement that does not parse is not kept.
  EXPECT_THROW(conn_->Exec(ctx_, "SELEC 1"), PgError);
  EXPECT_THROW(conn_->Exec(ctx_, "SELEC 1"), PgError);
  conn_->Exec(ctx_, "DROP TABLE p");
}

// Planned for its values on every run: nothing is kept on the connection that could turn into one
// generic plan, and the values are still bound, never written into the text.
TEST_F(ConnTest, CustomPlanStatementsAreNotPreparedAndBindTheirValues) {
  const std::string hostile = "x'); DROP TABLE nothing; --";
  for (int run = 0; run < 8; ++run) {
    Result r = conn_->ExecParamsCustomPlan(ctx_, "SELECT $1::text AS v, $2::int + 1 AS n",
                                           {Param(hostile), Param(std::to_string(run))});
    ASSERT_EQ(r.Rows(), 1);
    EXPECT_EQ(r[0].Text("v"), hostile);
    EXPECT_EQ(r[0].Int("n"), run + 1);
  }
  EXPECT_EQ(conn_->ExecParamsCustomPlan(ctx_, "SELECT $1::text IS NULL", {Param()})[0].Text(0), "t");
  conn_->Exec(ctx_, "SELECT $1::int", 1);
  // The pattern is built at run time, so that this query's own text does not match it.
  EXPECT_EQ(conn_
                ->QueryRow(ctx_,
                           "SELECT count(*) FILTER (WHERE strpos(statement, 'AS v, ' || '$2') > 0) || '/' || "
                           "count(*) FILTER (WHERE statement = 'SELECT $1::int') FROM pg_prepared_statements")
                .Text(0),
            "0/1")
      << "only the cached statement is prepared";
  EXPECT_THROW(conn_->ExecParamsCustomPlan(ctx_, "SELECT $1::text", {Param(std::string("a\0b", 3))}),
               DataException);
  EXPECT_THROW(conn_->ExecParamsCustomPlan(ctx_, "SELEC 1", {}), PgError);
  EXPECT_EQ(conn_->QueryRow(ctx_, "SELECT 2").Int(0), 2);
}

TEST_F(ConnTest, DeadlineCancelsTheStatementOnTheServer) {
  auto ctx = base::WithTimeout(ctx_, 200ms);
  try {
    conn_->Exec(ctx, "SELECT pg_sleep(30)");
    FAIL() << "sleep was not cut short";
  } catch (const base::ContextError& e) {
    EXPECT_TRUE(e.DeadlineExceeded());
  }
  // The server stopped the statement: the connection answers at once.
  EXPECT_TRUE(conn_->Healthy());
  EXPECT_EQ(conn_->QueryRow(ctx_, "SELECT 7").Int(0), 7);
}

TEST_F(ConnTest, CancelledContextStopsWork) {
  auto [ctx, cancel] = base::WithCancel(ctx_);
  // Cancelled once the statement runs on the server.
  std::thread t([c = cancel] {
    auto watcher = db_->Connect();
    EXPECT_TRUE(testutil::Eventually([&] {
      return watcher
                 ->QueryRow(base::Context(),
                            "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                            "AND state = 'active' AND query = 'SELECT pg_sleep(30)'")
                 .Int(0) > 0;
    }));
    c();
  });
  EXPECT_THROW(conn_->Exec(ctx, "SELECT pg_sleep(30)"), base::ContextError);
  t.join();
  // Nothing is sent once the context has ended.
  EXPECT_THROW(conn_->Exec(ctx, "SELECT 1"), base::ContextError);
  EXPECT_EQ(conn_->QueryRow(ctx_, "SELECT 1").Int(0), 1);
}

TEST(ConnOpen, UnreachableServerFailsWithinTheDeadline) {
  auto start = base::Clock::now();
  // A port nothing listens on refuses at once; an address that drops packets hits the deadline.
  EXPECT_THROW(
      Conn::Open(base::WithTimeout(base::Context(), 2s), "postgres://u:p@127.0.0.1:1/db?sslmode=disable"),
      base::Error);
  EXPECT_THROW(Conn::Open(base::WithTimeout(base::Context(), 300ms), "postgres://u:p@10.255.255.1:5432/db"),
               base::Error);
  // Far short of the system's own connect timeout (minutes): the deadlines ended the attempts.
  EXPECT_LT(base::Clock::now() - start, 30s);
}

}  // namespace
}  // namespace mirevo::db
