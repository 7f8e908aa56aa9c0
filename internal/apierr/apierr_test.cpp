/*
 * Checks the exact bytes, statuses and log lines that the error edge, the writers and the body
 * decoder produce. The PostgreSQL cases raise real errors in a temporary database and pass them
 * through WriteError, instead of building error objects by hand. Most answers are compared with
 * Envelope's text, while CaptureStderr keeps the log line out of the test output or returns it for
 * comparison. The decoder tests use small structs that between them cover defaults, optional
 * members, nesting and money.
 */
#include "internal/apierr/apierr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <thread>

#include "internal/base/strings.h"
#include "internal/db/conn.h"
#include "internal/testutil/locks.h"
#include "internal/testutil/testutil.h"

namespace mirevo::apierr {
namespace {

using namespace std::chrono_literals;

// Runs fn with standard error sent to a temporary file and returns what was written.
template <class F>
std::string CaptureStderr(F&& fn) {
  // Text already buffered belongs to the real standard error, so it is flushed before the switch.
  std::fflush(stderr);
  FILE* tmp = std::tmpfile();
  // The switch is made on the descriptor, because WriteError's log line goes out by write() and
  // replacing the stdio stream would miss it. The saved copy is what restores it afterwards.
  int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(tmp), STDERR_FILENO);
  // Must return normally: the restore below is ordinary code that an exception would skip.
  fn();
  // Anything fn left in the stdio buffer has to reach the temporary file before the descriptor is
  // switched back.
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string out;
  // The duplicated descriptor shares its file position with tmp, so after the writes it stands at
  // the end.
  std::rewind(tmp);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

Response Answer(const std::exception_ptr& e) {
  Response w;
  // The log line is captured and dropped; tests that care about it call CaptureStderr themselves.
  CaptureStderr([&] { WriteError(w, e); });
  return w;
}

std::string Envelope(const std::string& code, const std::string& message) {
  // The arguments are inserted without escaping, so they must not contain quotes or backslashes.
  // The line feed is part of the expected body.
  return R"({"error":{"code":")" + code + R"(","message":")" + message + "\"}}\n";
}

// --- the PostgreSQL mapping, against errors the server really raises ---

class PgMapping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new testutil::TempDatabase("apierr");
    auto conn = db_->Connect();
    // One small schema for the whole suite. The btree_gist extension is needed because the
    // exclusion constraint compares a plain int with = inside a gist index. The constraint name
    // resv_no_overlap matters, since it appears in an expected message, and acct holds two rows so
    // that two transactions can block each other.
    conn->ExecScript(base::Context(), R"(
      CREATE EXTENSION IF NOT EXISTS btree_gist;
      CREATE TABLE parent (id int PRIMARY KEY);
      CREATE TABLE child (
        id int PRIMARY KEY,
        parent_id int REFERENCES parent(id),
        qty int CHECK (qty > 0),
        name text NOT NULL DEFAULT 'x',
        code text CONSTRAINT child_code_key UNIQUE);
      CREATE TABLE resv (
        table_id int, start_at timestamptz, end_at timestamptz,
        CONSTRAINT resv_no_overlap EXCLUDE USING gist (table_id WITH =, tstzrange(start_at, end_at) WITH &&));
      CREATE TABLE acct (id int PRIMARY KEY, balance int);
      INSERT INTO acct VALUES (1, 0), (2, 0);
    )");
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }

  // The error a statement raises on the server.
  static std::exception_ptr Raise(const std::string& sql) {
    // A new connection for each statement, so an error in one case cannot affect the next.
    auto conn = db_->Connect();
    try {
      conn->ExecScript(base::Context(), sql);
    } catch (...) {
      return std::current_exception();
    }
    // A statement that succeeds is a mistake in the test; the null result then stops the caller at
    // its own assertion.
    ADD_FAILURE() << "no error from: " << sql;
    return nullptr;
  }

  // Static because the suite-level set-up and tear-down, which create and delete it, run without a
  // fixture object.
  static testutil::TempDatabase* db_;
};
testutil::TempDatabase* PgMapping::db_ = nullptr;

TEST_F(PgMapping, EverySQLStateMapsOnce) {
  const std::string retry = "Concurrent update conflict \u2014 please retry";
  struct Case {
    const char* sqlstate;
    std::string sql;
    int status;
    std::string code;
    std::string message;
  };
  // Each row pairs a statement with the SQLSTATE it must raise and the answer expected for it. The
  // last row, an unknown table, is the one that must stay unmapped: the client did nothing wrong,
  // so it gets the generic 500.
  const Case cases[] = {
      {"23503", "INSERT INTO child (id, parent_id) VALUES (1, 99)", 422, "validation",
       "Referenced record does not exist"},
      {"23505", "INSERT INTO child (id, code) VALUES (2, 'a'), (3, 'a')", 409, "conflict",
       "Duplicate value violates a unique constraint"},
      {"23514", "INSERT INTO child (id, qty) VALUES (4, -1)", 422, "validation",
       "Value is not allowed for this field"},
      {"23502", "INSERT INTO child (id, name) VALUES (5, NULL)", 422, "validation",
       "A required field is missing"},
      {"22P02", "SELECT 'abc'::int", 422, "validation", "Invalid value format"},
      {"22021", "SELECT convert_from('\\xff'::bytea, 'UTF8')", 422, "validation", "Invalid value format"},
      {"22003", "SELECT 40000::smallint", 422, "validation", "Invalid numeric value"},
      {"22007", "SELECT 'not a date'::date", 422, "validation", "Invalid numeric value"},
      {"22008", "SELECT '2025-02-30'::date", 422, "validation", "Invalid numeric value"},
      {"22012", "SELECT 1 / 0", 422, "validation", "Invalid numeric value"},
      {"22009", "SELECT '-9223372036854775808'::timestamptz", 422, "validation", "Invalid numeric value"},
      // Values the server cannot hold as text: a NUL in a JSON document, bytes that are not UTF-8.
      {"22P05", "SELECT '\"a\\u0000b\"'::jsonb", 422, "validation", "Invalid value format"},
      {"22021", "SELECT convert_from('\\xff'::bytea, 'UTF8')", 422, "validation", "Invalid value format"},
      // Any other data exception is the client's value too.
      {"22025", "SELECT 'ab' LIKE 'a\\'", 422, "validation", "Invalid value format"},
      {"23P01",
       "INSERT INTO resv VALUES (1, '2025-03-09 19:00+00', '2025-03-09 21:00+00'),"
       " (1, '2025-03-09 20:00+00', '2025-03-09 22:00+00')",
       422, "validation", "Invalid data: resv_no_overlap"},
      // An integrity error that names no constraint: nothing after the colon and blank.
      {"23000", "DO $$ BEGIN RAISE EXCEPTION 'integrity' USING ERRCODE = '23000'; END $$", 422, "validation",
       "Invalid data: "},
      {"42P01", "SELECT * FROM no_such_table", 500, "internal_error", "Internal server error"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.sqlstate);
    auto err = Raise(tc.sql);
    auto pg = base::FindInChain<db::PgError>(err);
    ASSERT_TRUE(pg);
    // Confirms that the server raised the state the row is about; otherwise a row could pass
    // through another error that happens to share its answer.
    ASSERT_EQ(pg->SQLState(), tc.sqlstate);
    Response w = Answer(err);
    EXPECT_EQ(w.status, tc.status);
    EXPECT_EQ(w.body, Envelope(tc.code, tc.message));
    EXPECT_EQ(w.Header("Content-Type"), "application/json; charset=utf-8");
    auto mapped = PgErrorToAPI(err);
    // PgErrorToAPI is empty just for the row answered with 500, which shows that the 500 comes
    // from WriteError's fallback and not from the mapping.
    EXPECT_EQ(mapped.has_value(), tc.status != 500);
  }
}

TEST_F(PgMapping, SerializationFailureAndDeadlockAskForARetry) {
  const std::string want = Envelope("conflict", "Concurrent update conflict \u2014 please retry");
  base::Context ctx;

  // Serialization failure: a repeatable-read transaction updates a row that another committed.
  auto a = db_->Connect();
  auto b = db_->Connect();
  // The SELECT is needed: at this isolation level the snapshot is taken by the first query, not by
  // BEGIN. Without it the later update would see b's change and succeed.
  a->ExecScript(ctx, "BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT balance FROM acct WHERE id = 1");
  // Sent outside a transaction block, so it commits at once and changes the row behind a's
  // snapshot.
  b->ExecScript(ctx, "UPDATE acct SET balance = balance + 1 WHERE id = 1");
  std::exception_ptr serial;
  try {
    a->ExecScript(ctx, "UPDATE acct SET balance = balance + 1 WHERE id = 1");
  } catch (...) {
    serial = std::current_exception();
  }
  // The failed statement leaves the transaction aborted, and the session accepts new work only
  // after a rollback.
  a->ExecScript(ctx, "ROLLBACK");
  ASSERT_TRUE(serial);
  EXPECT_EQ(base::FindInChain<db::PgError>(serial)->SQLState(), "40001");
  Response w = Answer(serial);
  EXPECT_EQ(w.status, 409);
  EXPECT_EQ(w.body, want);

  // Deadlock: each transaction holds one row and waits for the other's.
  a->ExecScript(ctx, "BEGIN; UPDATE acct SET balance = 1 WHERE id = 1");
  // The two transactions lock different rows, so neither waits yet.
  b->ExecScript(ctx, "BEGIN; UPDATE acct SET balance = 1 WHERE id = 2");
  // This update blocks on b's row, so it needs a thread of its own while the test goes on with b.
  auto first = std::async(std::launch::async, [&]() -> std::exception_ptr {
    try {
      a->ExecScript(ctx, "UPDATE acct SET balance = 2 WHERE id = 2");
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  });
  // Until the first waits for the second's row; only then can the second close the cycle.
  EXPECT_TRUE(testutil::WaitForALockWaiter(db_->URL()));
  std::exception_ptr second;
  try {
    // Closes the cycle: b now waits for a, which waits for b. The server ends one of the two, and
    // the test does not assume which.
    b->ExecScript(ctx, "UPDATE acct SET balance = 2 WHERE id = 1");
  } catch (...) {
    second = std::current_exception();
  }
  // Waits for the other thread to finish with connection a before this one uses it again.
  std::exception_ptr first_err = first.get();
  // Both are rolled back, since the survivor still has its transaction open and the victim's is
  // aborted.
  a->ExecScript(ctx, "ROLLBACK");
  b->ExecScript(ctx, "ROLLBACK");
  std::exception_ptr deadlock = first_err ? first_err : second;
  ASSERT_TRUE(deadlock);
  EXPECT_EQ(base::FindInChain<db::PgError>(deadlock)->SQLState(), "40P01");
  w = Answer(deadlock);
  EXPECT_EQ(w.status, 409);
  EXPECT_EQ(w.body, want);
}

// A database that cannot be reached is 503, whether the session ended under a statement, the connection
// could not be opened or the pool is closed.
TEST_F(PgMapping, AnUnreachableDatabaseIs503) {
  const std::string want = Envelope("unavailable", "Service unavailable");
  auto ended = db_->Connect();
  // The backend's id is read first so that another session can end exactly this one, leaving the
  // client object with a dead connection.
  std::string pid = ended->QueryRow(base::Context(), "SELECT pg_backend_pid()").Text(0);
  db_->Connect()->Exec(base::Context(), "SELECT pg_terminate_backend($1::int)", pid);
  std::exception_ptr lost;
  try {
    ended->Exec(base::Context(), "SELECT 1");
  } catch (...) {
    lost = std::current_exception();
  }
  std::exception_ptr refused;
  try {
    // Port 1 is expected to have no listener, and the short timeout bounds the wait if the attempt
    // is not refused at once.
    db::Conn::Open(base::Context(), "postgresql://mrv@127.0.0.1:1/none?connect_timeout=1");
  } catch (...) {
    refused = std::current_exception();
  }
  // The closed pool is represented by the error alone, built by hand; the other two come from real
  // connections.
  for (const auto& [name, error] :
       {std::pair{"ended", lost}, std::pair{"refused", refused},
        std::pair{"closed pool", std::make_exception_ptr(db::ConnError("closed pool"))}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(error);
    Response w = Answer(error);
    EXPECT_EQ(w.status, 503);
    EXPECT_EQ(w.body, want);
  }
}

TEST_F(PgMapping, WrappedErrors) {
  // A wrapped PostgreSQL error is still found and mapped.
  auto wrapped_pg =
      base::Wrap("save product: ", Raise("INSERT INTO child (id, code) VALUES (7, 'b'), (8, 'b')"));
  // Values 'b' and 'b' collide on the unique code, and the 409 shows that the wrapper did not hide
  // the cause.
  Response w = Answer(wrapped_pg);
  EXPECT_EQ(w.status, 409);

  // An API error inside another error is not answered as itself.
  auto wrapped_api = base::Wrap("handler: ", std::make_exception_ptr(ErrNotFound("Resource not found")));
  // Here the wrapped error is an APIError, so the opposite holds: the client gets a 500, and only
  // the log line shows the whole chain with the 404 inside it.
  std::string line = CaptureStderr([&] {
    Response w2;
    WriteError(w2, wrapped_api);
    EXPECT_EQ(w2.status, 500);
    EXPECT_EQ(w2.body, Envelope("internal_error", "Internal server error"));
  });
  EXPECT_EQ(line, "APIERROR: handler: not_found: Resource not found\n");
}

TEST(WriteError, LineOnStandardErrorAndEnvelope) {
  Response w;
  std::string line =
      CaptureStderr([&] { WriteError(w, std::make_exception_ptr(ErrState("Order is not open"))); });
  EXPECT_EQ(line, "APIERROR: invalid_state: Order is not open\n");
  EXPECT_EQ(w.status, 409);
  EXPECT_EQ(w.body, Envelope("invalid_state", "Order is not open"));

  // Internal details stay on standard error.
  Response w2;
  line = CaptureStderr(
      [&] { WriteError(w2, std::make_exception_ptr(std::runtime_error("disk /var/x failed"))); });
  EXPECT_EQ(line, "APIERROR: disk /var/x failed\n");
  EXPECT_EQ(w2.status, 500);
  // Searches the whole body for the path, so the text would be noticed wherever it leaked.
  EXPECT_EQ(w2.body.find("/var/x"), std::string::npos);

  // Details appear only when there are some.
  Response w3;
  // The two answers above had no details and their envelopes lack the member; this one has a field
  // and must show it.
  Json details = Json::object();
  details["field"] = "name";
  CaptureStderr(
      [&] { WriteError(w3, std::make_exception_ptr(APIError(422, "validation", "Bad", details))); });
  EXPECT_EQ(w3.body, R"({"error":{"code":"validation","message":"Bad","details":{"field":"name"}}})"
                     "\n");
}

TEST(Endpoint, EveryThrownErrorBecomesItsEnvelope) {
  struct Case {
    // A function rather than a stored exception, because the cases throw different types, one of
    // them a plain int.
    std::function<void()> thrower;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {[] { throw ErrNotFound("Resource not found"); }, 404, Envelope("not_found", "Resource not found")},
      {[] { throw base::NumericError("numeric value out of range: 1e300"); }, 422,
       Envelope("validation", "Invalid numeric value")},
      // Whatever else escapes answers the generic 500, its text kept off the answer.
      {[] { throw std::runtime_error("connection to 10.0.0.5 secret=hunter2 lost"); }, 500,
       Envelope("internal_error", "Internal server error")},
      {[] { throw 42; }, 500, Envelope("internal_error", "Internal server error")},
  };
  for (const Case& c : cases) {
    // Captures the case by reference, which is enough because the handler is used only within the
    // same turn of the loop.
    httpserver::Handler h = Endpoint([&c](Request&) -> Response {
      c.thrower();
      return Response();
    });
    Request r;
    Response w;
    CaptureStderr([&] { w = h(r); });
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.body);
    EXPECT_EQ(w.Header("Content-Type"), "application/json; charset=utf-8");
  }
  // An answer passes through untouched.
  httpserver::Handler ok = Endpoint([](Request&) { return OK(std::vector<std::string>{"a"}); });
  Request r;
  EXPECT_EQ(ok(r).body, R"({"data":["a"]})"
                        "\n");
}

TEST(WriteError, ConstructorsAndTheirStatuses) {
  struct Case {
    APIError e;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {ErrBadRequest("m"), 400, "bad_request"},  {ErrUnauthorized("m"), 401, "unauthorized"},
      {ErrForbidden("m"), 403, "forbidden"},     {ErrNotFound("m"), 404, "not_found"},
      {ErrConflict("m"), 409, "conflict"},       {ErrState("m"), 409, "invalid_state"},
      {ErrValidation("m"), 422, "validation"},   {ErrRateLimited("m"), 429, "rate_limited"},
      {ErrInternal("m"), 500, "internal_error"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(tc.e.Status(), tc.status);
    EXPECT_EQ(tc.e.Code(), tc.code);
    // The text is the code, a colon and the message; this is also what the log line prints after
    // its prefix.
    EXPECT_EQ(tc.e.Error(), std::string(tc.code) + ": m");
  }
}

TEST(ErrNoRows, OnlyTheClientsOwnValueBecomes404) {
  auto none = std::make_exception_ptr(db::NoRowsError());
  std::exception_ptr mapped = ErrNoRows(none);
  Response w;
  std::string line = CaptureStderr([&] { WriteError(w, mapped); });
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, Envelope("not_found", "Resource not found"));
  EXPECT_EQ(line, "APIERROR: not_found: Resource not found\n");

  // Wrapped, it stays what it was: a 500.
  auto wrapped = base::Wrap("load: ", none);
  // Comparing exception pointers tests identity: the very same exception object must come back,
  // not an equal copy.
  EXPECT_EQ(ErrNoRows(wrapped), wrapped);
  EXPECT_EQ(Answer(ErrNoRows(wrapped)).status, 500);
  auto other = std::make_exception_ptr(std::runtime_error("x"));
  EXPECT_EQ(ErrNoRows(other), other);
}

// --- writers ---

TEST(WriteJSON, HeaderStatusAndTrailingNewline) {
  Response w;
  Json v = Json::object();
  v["name"] = "Fish & Chips <large>";
  v["price"] = 12.0;
  WriteJSON(w, 201, Data(v));
  EXPECT_EQ(w.status, 201);
  // Looked up in lower case on purpose: header names do not depend on case.
  EXPECT_EQ(w.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(w.body, R"({"data":{"name":"Fish \u0026 Chips \u003clarge\u003e","price":12}})"
                    "\n");
}

TEST(WriteList, Payload) {
  Response w;
  // The figures agree with each other: of 27 rows at 25 a page, the second page holds the last
  // two.
  WriteList(w, 200, Json::array({1, 2}), 2, 25, 27);
  EXPECT_EQ(w.body, R"({"data":[1,2],"page":2,"per_page":25,"total":27})"
                    "\n");
}

TEST(CSVResponse, AttachmentWithByteOrderMark) {
  Response w;
  CSVResponse(w, "sales \"march\".csv", "");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(w.Header("Content-Disposition"), "attachment; filename=\"sales march.csv\"");
  EXPECT_EQ(w.body, "\xEF\xBB\xBF");
  // Writes to the same response again; the body must be replaced, with one byte order mark and not
  // two.
  CSVResponse(w, "a.csv", "x,y\n1,2\n");
  EXPECT_EQ(w.body, "\xEF\xBB\xBFx,y\n1,2\n");
}

// --- query parameters ---

Request WithQuery(const std::string& raw) {
  Request r;
  r.raw_query = raw;
  // Both forms of the query are set, because PageParams and DateRange read the parsed one.
  r.query = httpserver::Query::Parse(raw);
  return r;
}

TEST(PageParams, Clamps) {
  struct Case {
    const char* query;
    int64_t page, per_page;
  };
  // Values below 1 and text that is no whole number fall back to the defaults, while 500 is
  // lowered to 200 and 200 itself is kept. The last row shows that a large page number is not
  // capped.
  const Case cases[] = {
      {"", 1, 25},
      {"per_page=0", 1, 25},
      {"per_page=500", 1, 200},
      {"per_page=200", 1, 200},
      {"per_page=-4", 1, 25},
      {"page=-2", 1, 25},
      {"page=abc", 1, 25},
      {"page=1.5", 1, 25},
      {"page=999999&per_page=10", 999999, 10},
  };
  for (const auto& tc : cases) {
    Page p = PageParams(WithQuery(tc.query));
    EXPECT_EQ(p.page, tc.page) << tc.query;
    EXPECT_EQ(p.per_page, tc.per_page) << tc.query;
  }
  // Two full pages of 10 come before page 3.
  EXPECT_EQ(PageParams(WithQuery("page=3&per_page=10")).Offset(), 20);
  // A page far past the end clamps its offset instead of overflowing.
  EXPECT_EQ(PageParams(WithQuery("page=9223372036854775807&per_page=200")).Offset(),
            std::numeric_limits<int64_t>::max());
}

TEST(DateRange, Defaults) {
  Range none = DateRange(WithQuery(""));
  EXPECT_FALSE(none.given);
  EXPECT_EQ(none.from, "");
  EXPECT_EQ(none.to, "");
  // Parameters that are present but empty count as not given.
  EXPECT_FALSE(DateRange(WithQuery("from=&to=")).given);

  Range from_only = DateRange(WithQuery("from=2025-03-01"));
  EXPECT_TRUE(from_only.given);
  EXPECT_EQ(from_only.from, "2025-03-01");
  EXPECT_EQ(from_only.to, base::TodayUTC());

  Range to_only = DateRange(WithQuery("to=2025-03-31"));
  EXPECT_EQ(to_only.from, "1970-01-01");
  EXPECT_EQ(to_only.to, "2025-03-31");

  // Not validated here.
  EXPECT_EQ(DateRange(WithQuery("from=yesterday")).from, "yesterday");
}

// --- bodies ---

struct Line {
  std::string product_id;
  // The default differs from zero, so a test can tell an absent member from one that was decoded
  // as zero.
  double quantity = 1;
  std::optional<std::string> notes;
  static constexpr auto Fields() {
    return std::tuple{base::F("product_id", &Line::product_id), base::F("quantity", &Line::quantity),
                      base::F("notes", &Line::notes)};
  }
};

// Brings the kinds of target together: a string and a flag with defaults, an optional integer, a
// list of nested objects and a free-form value. Fields ties each JSON name to its member, and a
// name not listed there is refused.
struct CreateOrder {
  std::string dining_option = "dine_in";
  std::optional<int64_t> guest_count;
  bool rush = false;
  std::vector<Line> items;
  Json meta;
  static constexpr auto Fields() {
    return std::tuple{base::F("dining_option", &CreateOrder::dining_option),
                      base::F("guest_count", &CreateOrder::guest_count), base::F("rush", &CreateOrder::rush),
                      base::F("items", &CreateOrder::items), base::F("meta", &CreateOrder::meta)};
  }
};

Request WithBody(std::string body) {
  Request r;
  r.body = std::move(body);
  return r;
}

std::string BodyError(const std::string& body) {
  // Starts from a new target each time. An accepted body returns the empty text, which matches
  // none of the messages expected by the callers.
  CreateOrder dest;
  try {
    JSONBody(WithBody(body), dest);
  } catch (const APIError& e) {
    EXPECT_EQ(e.Status(), 400);
    EXPECT_EQ(e.Code(), "bad_request");
    return e.Message();
  }
  return "";
}

TEST(JSONBody, DecodesDeclaredMembers) {
  CreateOrder o;
  JSONBody(WithBody(R"({"dining_option":"takeaway","guest_count":4,"rush":true,
    "items":[{"product_id":"p1","quantity":2.5},{"product_id":"p2","notes":null}],"meta":{"any":[1]}})"),
           o);
  EXPECT_EQ(o.dining_option, "takeaway");
  EXPECT_EQ(o.guest_count, 4);
  EXPECT_TRUE(o.rush);
  ASSERT_EQ(o.items.size(), 2u);
  EXPECT_DOUBLE_EQ(o.items[0].quantity, 2.5);
  EXPECT_DOUBLE_EQ(o.items[1].quantity, 1);  // absent: default kept
  EXPECT_FALSE(o.items[1].notes);
  EXPECT_EQ(base::Marshal(o.meta), R"({"any":[1]})");
}

TEST(JSONBody, Failures) {
  struct Case {
    std::string body;
    std::string want;
  };
  // Paths in the messages lead to the faulty place, such as items[0].quantity, but an unknown
  // member is named by its key alone. The last row has no path because the body itself has the
  // wrong type.
  const Case cases[] = {
      {"", "Invalid JSON body: EOF"},
      {"  \n", "Invalid JSON body: EOF"},
      {R"({"dining_option":"x","tip":1})", "Invalid JSON body: json: unknown field \"tip\""},
      {R"({"items":[{"product_id":"p","qty":1}]})", "Invalid JSON body: json: unknown field \"qty\""},
      {R"({"guest_count":"4"})",
       "Invalid JSON body: json: cannot unmarshal string into field \"guest_count\" of type integer"},
      {R"({"guest_count":2.5})",
       "Invalid JSON body: json: cannot unmarshal number 2.5 into field \"guest_count\" of type integer"},
      {R"({"items":[{"quantity":"2"}]})",
       "Invalid JSON body: json: cannot unmarshal string into field \"items[0].quantity\" of type number"},
      {R"({"items":{}})",
       "Invalid JSON body: json: cannot unmarshal object into field \"items\" of type array"},
      {"[1,2]", "Invalid JSON body: json: cannot unmarshal array into value of type object"},
  };
  for (const auto& tc : cases) EXPECT_EQ(BodyError(tc.body), tc.want) << tc.body;
  // Nesting deep enough to exhaust a thread's stack is refused before the value is built.
  EXPECT_EQ(BodyError(R"({"meta":)" + std::string(10001, '[') + std::string(10001, ']') + "}"),
            "Invalid JSON body: exceeded max depth");
  CreateOrder deep;
  // Moderate nesting is accepted, so the bound refuses excess and not arrays within arrays as
  // such.
  JSONBody(WithBody(R"({"meta":)" + std::string(500, '[') + std::string(500, ']') + "}"), deep);
  EXPECT_TRUE(deep.meta.is_array());
  // Brackets inside strings do not count.
  JSONBody(WithBody(R"({"dining_option":")" + std::string(20000, '[') + "\"}"), deep);
  EXPECT_EQ(deep.dining_option.size(), 20000u);
  // A number no double holds is out of range, as the database would say.
  try {
    CreateOrder o;
    // The syntax is valid, so this is answered with 422 like other out-of-range numbers, and not
    // with the 400 of a malformed body.
    JSONBody(WithBody(R"({"items":[{"product_id":"p","quantity":1e400}]})"), o);
    ADD_FAILURE() << "1e400 accepted";
  } catch (const APIError& e) {
    EXPECT_EQ(e.Status(), 422);
    EXPECT_EQ(e.Message(), "Invalid numeric value");
  }
  // Syntax errors carry the parser's description.
  EXPECT_EQ(BodyError(R"({"dining_option": )").rfind("Invalid JSON body: parse error", 0), 0u);
}

TEST(JSONBody, SizeLimit) {
  // The string alone fills the limit, so its closing quote lies beyond it and the value is cut.
  std::string big = R"({"dining_option":")" + std::string(kMaxBodyBytes, 'x') + "\"}";
  EXPECT_EQ(BodyError(big), "Invalid JSON body: http: request body too large");
  // A value that ends within the limit is read; what follows is never looked at.
  std::string tail = R"({"dining_option":"delivery"})" + std::string(kMaxBodyBytes, ' ') + "junk";
  CreateOrder o;
  JSONBody(WithBody(tail), o);
  EXPECT_EQ(o.dining_option, "delivery");
  // The server marks a body it cut off.
  Request cut = WithBody(std::string(kMaxBodyBytes, ' '));
  // The body is exactly as long as the limit allows, so only this flag tells the decoder that more
  // was sent.
  cut.body_truncated = true;
  CreateOrder o2;
  EXPECT_THROW(JSONBody(cut, o2), APIError);
  // Digits cut at the limit still form a valid number, so completeness cannot be judged from the
  // syntax.
  std::string number(kMaxBodyBytes + 10, '1');
  EXPECT_EQ(BodyError(number), "Invalid JSON body: http: request body too large");
}

TEST(JSONBody, NullAndTrailingValues) {
  CreateOrder o;
  o.dining_option = "delivery";
  // A body of null is valid and changes nothing, so the value set above stays.
  JSONBody(WithBody("null"), o);
  EXPECT_EQ(o.dining_option, "delivery");

  // Only the first value is read; the second object's unknown member "bogus" is never noticed. The
  // same target is used throughout, so later expectations build on what earlier calls left in it.
  JSONBody(WithBody(R"({"dining_option":"takeaway"} {"dining_option":"dine_in","bogus":1})"), o);
  EXPECT_EQ(o.dining_option, "takeaway");
  JSONBody(WithBody(R"({"guest_count":3} trailing garbage)"), o);
  EXPECT_EQ(o.guest_count, 3);
  // A null member leaves a plain field alone and empties an optional one.
  JSONBody(WithBody(R"({"dining_option":null,"guest_count":null})"), o);
  EXPECT_EQ(o.dining_option, "takeaway");
  EXPECT_FALSE(o.guest_count);
}

// Money entered in a body: rounded once to cents from the number as written, and a positive entry that
// rounds to nothing refused.
struct Entry {
  // Both amounts are rounded to cents, but only the first refuses a positive entry that rounds to
  // zero; the tip quietly becomes 0.
  base::Money amount, tip;
  static constexpr auto Fields() {
    return std::tuple{base::F("amount", &Entry::amount, base::kTwoPlaces | base::kNoVanish),
                      base::F("tip", &Entry::tip, base::kTwoPlaces)};
  }
};

TEST(JSONBody, EnteredMoneyIsTakenInCents) {
  struct Case {
    std::string body, amount, tip, refused;
  };
  // Halves go away from zero on both sides: 11.855 becomes 11.86 and -2.125 becomes -2.13. Results
  // are printed with four places. An absent tip stays zero, and a row with a refusal has no
  // amounts to compare.
  const Case cases[] = {
      {R"({"amount":11.855,"tip":1.005})", "11.8600", "1.0100", ""},
      // One rounding: 0.00495 is below half a cent, though at four places it would be 0.0050.
      {R"({"amount":2.00495,"tip":0.00495})", "2.0000", "0.0000", ""},
      {R"({"amount":-2.125})", "-2.1300", "0.0000", ""},
      {R"({"amount":0})", "0.0000", "0.0000", ""},
      {R"({"amount":-0.004})", "0.0000", "0.0000", ""},
      {R"({"amount":0.004})", "", "", "Value is not allowed for this field"},
      {R"({"amount":1e-30})", "", "", "Value is not allowed for this field"},
  };
  for (const Case& c : cases) {
    Entry e;
    try {
      JSONBody(WithBody(c.body), e);
      // Reaching this line means the body was accepted, so a row that expects a refusal fails
      // here.
      EXPECT_EQ(c.refused, "") << c.body;
      EXPECT_EQ(e.amount.Text(), c.amount) << c.body;
      EXPECT_EQ(e.tip.Text(), c.tip) << c.body;
    } catch (const APIError& err) {
      EXPECT_EQ(err.Status(), 422) << c.body;
      EXPECT_EQ(err.Message(), c.refused) << c.body;
    }
  }
}

TEST(JSONBody, MapsAcceptAnyMember) {
  // A map has no declared names, so no member is unknown to it. The plain Json target below goes
  // further and takes any kind of value, here an array at the top.
  std::map<std::string, Json> m;
  JSONBody(WithBody(R"({"anything":1,"else":{"x":true}})"), m);
  EXPECT_EQ(m.size(), 2u);
  Json raw;
  JSONBody(WithBody(R"([1,"two"])"), raw);
  EXPECT_EQ(base::Marshal(raw), R"([1,"two"])");
}

// --- the signed-in user ---

TEST(UserInfo, TravelsInTheContextOnly) {
  base::Context ctx;
  EXPECT_EQ(CurrentUser(ctx), nullptr);
  UserInfo u{"u-1", "admin", "Owner", {}, {}, "b-1"};
  // The user is added on top of a context with a deadline and then read through another deadline
  // laid over it, so the lookup has to reach through derived contexts in both directions of
  // nesting.
  base::Context with = WithUser(base::WithTimeout(ctx, 1h), u);
  ASSERT_NE(CurrentUser(with), nullptr);
  EXPECT_EQ(CurrentUser(with)->username, "admin");
  EXPECT_EQ(CurrentUser(base::WithTimeout(with, 1s))->id, "u-1");
  // Empty lists are arrays, not null.
  EXPECT_EQ(
      base::ToJSONText(u),
      R"({"id":"u-1","username":"admin","display_name":"Owner","roles":[],"permissions":[],"branch_id":"b-1"})");
}

}  // namespace
}  // namespace mirevo::apierr
