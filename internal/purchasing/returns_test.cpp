// Purchase returns, the supplier statement and aging through the real server: a return's total and
// ledger row, its refusals, statement windows with their running balance, and the aging buckets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/apierr/reply.h"
#include "internal/base/json.h"
#include "internal/base/strings.h"
#include "internal/db/scan.h"
#include "internal/httpserver/test_support.h"
#include "internal/purchasing/fixture_test.h"
#include "internal/purchasing/purchasing.h"
#include "internal/purchasing/sql.h"
#include "internal/testutil/api.h"
#include "internal/testutil/clock.h"
#include "internal/testutil/harness.h"

namespace mirevo::purchasing {
namespace {

using testing::Fixture;
using testutil::Answer;

// Runs purchase returns, supplier statements and aging through a server and database shared by the
// suite. Tests lay down invoices and ledger rows through the fixture f_, call the API with
// Return() and Get(), and check the answers against the rows in the database. Most expectations
// hang on a supplier made for the test, since rows of earlier tests stay behind. The two tests of
// long statements also compare the streamed answer with WholeAnswer(), which builds the same bytes
// in one go, and look at the database's open transactions.
class ReturnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("purchasing_returns");
    admin_ = new testutil::Client(h_->Admin());
  }
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }

  // The ingredient is plain text here, no id: a return is valued from quantity and unit cost
  // alone.
  static Json Line(double quantity, double unit_cost) {
    return {{"ingredient_id", "any"}, {"quantity", quantity}, {"unit_cost", unit_cost}};
  }
  // Gives back the raw response, so that a test can see that a 204 has an empty body.
  testutil::HTTPResponse Return(const Json& body) {
    return admin_->Post("/api/v1/purchases/returns", body.dump());
  }
  Answer Get(const std::string& path) { return testutil::Parse(admin_->Get("/api/v1/purchases/" + path)); }

  static testutil::Harness* h_;
  static testutil::Client* admin_;
  Fixture f_{h_->DB()};
};
testutil::Harness* ReturnsTest::h_ = nullptr;
testutil::Client* ReturnsTest::admin_ = nullptr;

TEST_F(ReturnsTest, AReturnLowersTheBalanceByItsTotal) {
  std::string supplier = f_.Supplier();
  std::string inv = f_.Invoice(supplier, "partially_paid", "100", "40");
  // The ledger entry is written separately from the invoice. The balance is the sum of the ledger,
  // so the 40 already paid on the invoice plays no part in it.
  f_.Ledger(supplier, "invoice_posted", "100");
  testutil::HTTPResponse r = Return({{"supplier_id", supplier},
                                     {"invoice_id", inv},
                                     {"reason", "spoiled"},
                                     {"lines", Json::array({Line(2, 5.5), Line(1, 4)})}});
  ASSERT_EQ(r.status, 204) << r.body;
  EXPECT_EQ(r.body, "");
  // 2 x 5.5 + 1 x 4 = 15, and 100 - 15 = 85.
  EXPECT_EQ(f_.Balance(supplier), "85.0000");
  db::Row ret = f_.Rows(
      "SELECT id::text, status, total::text, reason, invoice_id::text, created_by IS NOT NULL FROM "
      "purchase_returns "
      "WHERE supplier_id = $1",
      supplier)[0];
  // A return is approved as soon as it is created.
  EXPECT_EQ(ret.Text(1), "approved");
  EXPECT_EQ(ret.Text(2), "15.0000");
  EXPECT_EQ(ret.Text(3), "spoiled");
  EXPECT_EQ(ret.Text(4), inv);
  EXPECT_EQ(ret.Text(5), "t");
  db::Row led = f_.Rows(
      "SELECT amount::text, reference_type, reference_id::text, note FROM supplier_ledger_entries "
      "WHERE supplier_id = $1 AND kind = 'return'",
      supplier)[0];
  // Stored with a minus sign, because a return lowers what the supplier is owed.
  EXPECT_EQ(led.Text(0), "-15.0000");
  EXPECT_EQ(led.Text(1), "purchase_return");
  // The ledger row points back to the return, which is how the two are tied together.
  EXPECT_EQ(led.Text(2), ret.Text(0));
  EXPECT_EQ(led.Text(3), "Purchase return");
  // The audit holds the total as a bare JSON number, while the column prints four decimals.
  EXPECT_EQ(
      f_.Text("SELECT after::text FROM audit_log WHERE action = 'purchase_return.create' AND entity_id = $1",
              ret.Text(0)),
      R"({"total": 15})");
  // The invoice it names is not touched.
  EXPECT_EQ(
      f_.Text("SELECT status || ' ' || paid_amount || ' v' || version FROM supplier_invoices WHERE id = $1",
              inv),
      "partially_paid 40.0000 v1");

  // An empty reason is accepted.
  r = Return({{"supplier_id", supplier}, {"reason", ""}, {"lines", Json::array({Line(1, 10)})}});
  ASSERT_EQ(r.status, 204) << r.body;
  // 85 - 10; this return names no invoice.
  EXPECT_EQ(f_.Balance(supplier), "75.0000");

  Answer list = Get("returns?per_page=200");
  ASSERT_EQ(list.status, 200) << list.raw;
  // Compared with the table's own count, since returns of other tests may be listed too.
  EXPECT_EQ(list.body["total"], f_.Int("SELECT count(*) FROM purchase_returns"));
  // Newest first.
  Json newest = list.body["data"][0];
  // The list gives the total as a string with four decimals, not as a number.
  EXPECT_EQ(newest["total"], "10.0000");
  EXPECT_EQ(newest["status"], "approved");
  EXPECT_EQ(newest["supplier_name"], f_.Text("SELECT name FROM suppliers WHERE id = $1", supplier));
  // A return made without an invoice is stored with NULL, which the list passes on as null.
  EXPECT_TRUE(newest["invoice_id"].is_null());
  EXPECT_EQ(list.body["data"][1]["invoice_id"], inv);
}

TEST_F(ReturnsTest, RefusedReturnsWriteNothing) {
  std::string supplier = f_.Supplier();
  Json lines = Json::array({Line(1, 2)});
  // Uses unit_price where a line has unit_cost. The body is refused while it is read, so this
  // gives 400 and not the 422 of a bad value.
  Json priced = Json::array({{{"quantity", 1}, {"unit_price", 2}}});
  struct Case {
    std::string name;
    Json body;
    long status;
    // The start of the message; what follows it is not compared.
    std::string message;
  };
  // The empty list of lines is refused before a transaction is opened. The unknown supplier and
  // the unknown invoice are both answered with 422, as a reference that does not exist, and not
  // with 404.
  std::vector<Case> cases{
      {"no lines",
       {{"supplier_id", supplier}, {"reason", "x"}, {"lines", Json::array()}},
       422,
       "return needs lines"},
      {"a line with unit_price", {{"supplier_id", supplier}, {"lines", priced}}, 400, "Invalid JSON body: "},
      {"supplier empty", {{"supplier_id", ""}, {"lines", lines}}, 422, "Invalid value format"},
      {"invoice not an id",
       {{"supplier_id", supplier}, {"invoice_id", "inv"}, {"lines", lines}},
       422,
       "Invalid value format"},
      {"unknown supplier",
       {{"supplier_id", "00000000-0000-0000-0000-000000000001"}, {"lines", lines}},
       422,
       "Referenced record does not exist"},
      {"unknown invoice",
       {{"supplier_id", supplier}, {"invoice_id", "00000000-0000-0000-0000-000000000001"}, {"lines", lines}},
       422,
       "Referenced record does not exist"},
  };
  // Counted over the whole table, because a refused return has no id to look for.
  int64_t returns = f_.Int("SELECT count(*) FROM purchase_returns");
  int64_t audits = f_.Int("SELECT count(*) FROM audit_log WHERE action = 'purchase_return.create'");
  for (const Case& c : cases) {
    Answer a = testutil::Parse(Return(c.body));
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.raw;
    EXPECT_EQ(a.Message().rfind(c.message, 0), 0u) << c.name << ": " << a.Message();
  }
  EXPECT_EQ(f_.Int("SELECT count(*) FROM purchase_returns"), returns);
  EXPECT_EQ(f_.Int("SELECT count(*) FROM audit_log WHERE action = 'purchase_return.create'"), audits);
  // The supplier is new, so a balance of 0 means that no refused return reached the ledger.
  EXPECT_EQ(f_.Balance(supplier), "0");
}

TEST_F(ReturnsTest, StatementWindowsAndTheRunningBalance) {
  std::string supplier = f_.Supplier();
  // Two rows before March, three in it (one late on its last day), one the day after.
  f_.Ledger(supplier, "invoice_posted", "100", "2024-01-15 10:00");
  f_.Ledger(supplier, "payment", "-30", "2024-02-20 09:00");
  f_.Ledger(supplier, "invoice_posted", "50.25", "2024-03-01 00:00");
  f_.Ledger(supplier, "return", "-0.25", "2024-03-15 12:00");
  // In the last second of 31 March: a window that ends on that day must include it, so "to" covers
  // its whole day.
  f_.Ledger(supplier, "credit_note", "-20", "2024-03-31 23:59:59");
  // The first moment after that day, which the same window must leave out.
  f_.Ledger(supplier, "invoice_posted", "7", "2024-04-01 00:00");
  struct Case {
    std::string query;
    std::vector<std::string> running;  // each row's balance after it
    std::string closing;
  };
  // A window opens with the sum of what lies before it. From 1 March that is 100 - 30 = 70, so the
  // first row stands at 70 + 50.25 = 120.25; from 2 March it is 120.25, and the first row stands
  // at 120. A window without rows closes on its opening balance: 107 in May 2024, 0 in 2023 before
  // the first entry.
  std::vector<Case> cases{
      {"", {"100", "70", "120.25", "120", "100", "107"}, "107"},
      {"&from=2024-03-01&to=2024-03-31", {"120.25", "120", "100"}, "100"},
      {"&from=2024-03-02&to=2024-03-31", {"120", "100"}, "100"},
      {"&to=2024-02-20", {"100", "70"}, "70"},
      {"&from=2024-05-01&to=2024-05-31", {}, "107"},
      {"&from=2023-01-01&to=2023-12-31", {}, "0"},
  };
  for (const Case& c : cases) {
    Answer a = Get("statement?supplier_id=" + supplier + c.query);
    ASSERT_EQ(a.status, 200) << c.query << ": " << a.raw;
    std::vector<std::string> running;
    // Compared as printed, so a change in number format, such as 100.0000 for 100, fails as well.
    for (const Json& row : a.body["data"]["rows"]) running.push_back(row["running"].dump());
    EXPECT_EQ(running, c.running) << c.query;
    EXPECT_EQ(a.body["data"]["closing"].dump(), c.closing) << c.query;
    // A window without rows must still answer with an array.
    EXPECT_TRUE(a.body["data"]["rows"].is_array()) << c.query;
  }
  Answer all = Get("statement?supplier_id=" + supplier);
  Json first = all.body["data"]["rows"][0];
  EXPECT_EQ(first["kind"], "invoice_posted");
  // A missing reference comes out as an empty string, a missing author as null.
  EXPECT_EQ(first["reference"], "");
  EXPECT_EQ(first["amount"].dump(), "100");
  EXPECT_TRUE(first["created_by"].is_null());
  // Only the start is compared, so whatever follows the seconds is left open.
  EXPECT_EQ(first["date"].get<std::string>().rfind("2024-01-15 10:00:00", 0), 0u) << first["date"];
  // The whole statement closes on what the supplier is owed.
  EXPECT_EQ(f_.Text("SELECT ($1::numeric = $2::numeric)::text", all.body["data"]["closing"].dump(),
                    f_.Balance(supplier)),
            "true");
  // An unknown supplier gets an empty statement, not an error.
  EXPECT_EQ(Get("statement?supplier_id=00000000-0000-0000-0000-000000000001").body["data"],
            Json::parse(R"({"rows": [], "closing": 0})"));

  struct Refusal {
    std::string query, message;
  };
  // A missing and an empty supplier_id are the same refusal, made before a query runs. The opening
  // balance is read with supplier and "from" only, so a bad "to" first shows in the query for the
  // rows; it must still become a 422, which means that it is found before the answer has begun.
  for (const Refusal& r :
       std::vector<Refusal>{{"", "supplier_id is required"},
                            {"supplier_id=", "supplier_id is required"},
                            {"supplier_id=acme", "Invalid value format"},
                            {"supplier_id=" + supplier + "&from=2024-13-01", "Invalid numeric value"},
                            {"supplier_id=" + supplier + "&to=soon", "Invalid numeric value"}}) {
    Answer a = Get("statement?" + r.query);
    EXPECT_EQ(a.status, 422) << r.query;
    EXPECT_EQ(a.Message(), r.message) << r.query;
  }
}

// The statement as one answer built whole: what the streamed one must equal byte for byte.
struct WholeStatement {
  std::vector<StatementRow> rows;
  base::Money closing;
  // The closing balance comes after the rows, since a streamed answer knows it only once the last
  // row has been read.
  static constexpr auto Fields() {
    return std::tuple{base::F("rows", &WholeStatement::rows),
                      base::F("closing", &WholeStatement::closing, base::kNumber)};
  }
};

// Uses the two statements that SupplierStatement uses, but loads the rows before it adds up the
// balance, so a difference from the server's answer lies in the streaming and not in the query.
std::string WholeAnswer(db::Conn& conn, const std::string& supplier, const std::string& from,
                        const std::string& to) {
  base::Money running =
      base::Money::Read(conn.QueryRow(base::Context(), sql::kOpeningBalance, supplier, from).Text(0));
  WholeStatement whole;
  whole.rows = db::ScanAll<StatementRow>(conn.Exec(base::Context(), sql::kStatementRows, supplier, from, to));
  for (StatementRow& row : whole.rows) {
    // Added first and then stored, as StatementReader::Next does: a row's balance includes its own
    // amount.
    running += row.amount;
    row.running = running;
  }
  // Without rows this is still the opening balance.
  whole.closing = running;
  return apierr::Reply(200, whole).body;
}

// A ledger far larger than one piece of an answer goes out chunked as it is read; a short one goes out
// whole. Either way the bytes are those of the answer built whole, windows and running balance included.
TEST_F(ReturnsTest, LongStatementIsStreamedWithTheSameBytes) {
  std::string supplier = f_.Supplier();
  std::string user = f_.Text("SELECT id::text FROM users WHERE username = 'admin'");
  // 12000 entries two minutes apart, running from 1 January for a little under 17 days. The
  // amounts cycle from -40 to 78.512, so the balance goes up and down. Every fifth row has a
  // reference and every second one an author, so both the filled and the empty form of these
  // members are compared.
  f_.Rows(
      "INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount, reference_type, "
      "created_by, "
      "created_at) "
      "SELECT (SELECT id FROM branches LIMIT 1), $1, (ARRAY['invoice_posted','payment','credit_note'])[1 + i "
      "% 3], "
      "((i % 97) * 1.2345 - 40)::numeric(18,4), CASE WHEN i % 5 = 0 THEN 'supplier_invoice' END, "
      "CASE WHEN i % 2 = 0 THEN $2::uuid END, timestamptz '2024-01-01 08:00:00+00' + i * interval '2 "
      "minutes' "
      "FROM generate_series(1, 12000) AS i",
      supplier, user);
  struct Case {
    std::string from, to;
    bool chunked;
  };
  // The first window holds the whole ledger. The second spans eight full days at 720 rows a day
  // and starts from an opening balance that is not trivial. The third has only the few hundred
  // rows of the first day and the last has none, so these two must go out whole.
  const Case cases[] = {
      {"2000-01-01", "2099-12-31", true},
      {"2024-01-05", "2024-01-12", true},
      {"2024-01-01", "2024-01-01", false},
      {"2030-01-01", "2030-12-31", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + ".." + c.to);
    testutil::HTTPResponse r = admin_->Get("/api/v1/purchases/statement?supplier_id=" + supplier +
                                           "&from=" + c.from + "&to=" + c.to);
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    EXPECT_EQ(r.body, WholeAnswer(h_->DB(), supplier, c.from, c.to));
    EXPECT_EQ(r.Header("transfer-encoding") == "chunked", c.chunked);
    // The headers must be the same whether the answer is streamed or sent whole.
    EXPECT_EQ(r.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.Header("x-content-type-options"), "nosniff");
  }
  // Many at once, each on a connection that the answer holds while it is sent.
  std::string want = WholeAnswer(h_->DB(), supplier, "2000-01-01", "2099-12-31");
  std::vector<std::thread> readers;
  // Atomic, because the reader threads add to it at the same time.
  std::atomic<int> same{0};
  for (int i = 0; i < 12; ++i) {
    // Sent without dates, yet it must equal the answer for 2000 to 2099, as the entries all lie in
    // between.
    readers.emplace_back(
        [&] { same += admin_->Get("/api/v1/purchases/statement?supplier_id=" + supplier).body == want; });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(same.load(), 12);
  // Every connection came back, its transaction ended.
  EXPECT_EQ(f_.Text("SELECT count(*)::text FROM pg_stat_activity WHERE datname = current_database() AND "
                    "state LIKE 'idle in transaction%'"),
            "0");
}

// Twice as many clients as the server has workers (and pool connections) ask for a long statement and
// read none of it: the ledger is read to its end and every transaction ended all the same, and a
// signed-in request is answered while they wait. Then they read it, whole.
TEST_F(ReturnsTest, ClientsThatReadNothingHoldNoConnectionOfThePool) {
  std::string supplier = f_.Supplier("slow-readers");
  // 60000 entries one minute apart, about 42 days of 2023, so they fall inside the window that the
  // expected answer is built for.
  f_.Rows(
      "INSERT INTO supplier_ledger_entries (branch_id, supplier_id, kind, amount, reference_type, "
      "created_at) "
      "SELECT (SELECT id FROM branches LIMIT 1), $1, 'invoice_posted', (i % 89 + 1)::numeric(18,4), "
      "'supplier_invoice', timestamptz '2023-01-01 08:00:00+00' + i * interval '1 minute' "
      "FROM generate_series(1, 60000) AS i",
      supplier);
  std::string path = "/api/v1/purchases/statement?supplier_id=" + supplier;
  // Raw connections need the bare port, so the scheme is cut off the server's URL and the rest is
  // split.
  int port = std::stoi(base::SplitHostPort(h_->URL("").substr(std::string("http://").size()))->port);
  std::vector<std::unique_ptr<httpserver::testing::RawConn>> readers;
  // Forty terminals: one address may hold only a share of the long answers at once.
  for (int i = 0; i < 40; ++i) {
    readers.push_back(
        std::make_unique<httpserver::testing::RawConn>(port, "127.0.1." + std::to_string(i + 1)));
    ASSERT_TRUE(readers.back()->Send(
        "GET " + path + " HTTP/1.1\r\nHost: t\r\nCookie: mrv_session=" + admin_->Session() + "\r\n\r\n"));
  }
  // The answers have begun: their first pieces are out.
  for (auto& c : readers) ASSERT_TRUE(c->ReadUntil("\"rows\":[", std::chrono::milliseconds(60000)));
  // Leaves out the connection that asks, which would otherwise always count itself as active.
  auto open_transactions = [&] {
    return f_.Text(
        "SELECT count(*)::text FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
        "pg_backend_pid() AND (state LIKE 'idle in transaction%' OR state = 'active')");
  };
  // Polled while the clients still read nothing. The count can reach 0 only if the server finishes
  // with the ledger without waiting for them.
  EXPECT_TRUE(testutil::Eventually([&] { return open_transactions() == "0"; }, std::chrono::seconds(15)))
      << open_transactions() << " transactions open";
  int answered = 0;
  // Asked before a reader goes on, so the answers come while forty long ones are still
  // outstanding.
  for (int i = 0; i < 5; ++i) answered += admin_->Get("/api/v1/auth/me").status == 200;
  EXPECT_EQ(answered, 5);
  std::string want = WholeAnswer(h_->DB(), supplier, "2000-01-01", "2099-12-31");
  int whole = 0;
  for (auto& c : readers) {
    // The start of the body was already taken in by ReadUntil above; the comparison with the whole
    // answer needs it to be part of this response too.
    auto res = c->ReadResponse(std::chrono::milliseconds(60000));
    // A response that did not arrive in time is empty, so it is tested before its status and body
    // are used.
    whole += res && res->status == 200 && res->body == want;
  }
  EXPECT_EQ(whole, 40);
  // None was cut off on the way.
  EXPECT_EQ(h_->Process().Stderr().find("http answer cut off"), std::string::npos);
}

TEST_F(ReturnsTest, AgingBucketsOpenAmountsByDaysPastDue) {
  // "aging-b" is made before "aging-a", so the order by name checked at the end cannot come from
  // the order of creation.
  std::string supplier = f_.Supplier("aging-b"), second = f_.Supplier("aging-a"), settled = f_.Supplier();
  struct Case {
    // Days from today to the due date: negative is past due, and no value means an invoice without
    // a due date.
    std::optional<int> due_in_days;
    // Empty where the amount counts in the total but in no bucket.
    std::string bucket;
  };
  // One invoice of a distinct amount per case, so that each bucket's sum names its invoices.
  std::vector<Case> cases{{0, "current"},      {5, "current"},      {-1, "days_1_30"},
                          {-30, "days_1_30"},  {-31, "days_31_60"}, {-60, "days_31_60"},
                          {-61, "days_61_90"}, {-90, "days_61_90"}, {-91, "days_90_plus"},
                          {std::nullopt, ""}};
  std::map<std::string, int64_t> expect;
  // Amounts double from 1 to 512, so a sum shows exactly which invoices are in it: current is 1 +
  // 2 = 3, days_1_30 is 4 + 8 = 12, and days_90_plus is 256. The 512 has no due date and goes into
  // the total alone.
  int64_t total = 0, amount = 1;
  for (const Case& c : cases) {
    f_.Invoice(supplier, "posted", std::to_string(amount), "0", c.due_in_days);
    if (!c.bucket.empty()) expect[c.bucket] += amount;
    total += amount;
    amount *= 2;
  }
  // Counted with what is open; not counted once paid, nor in other statuses.
  f_.Invoice(supplier, "partially_paid", "100", "40", -3);
  f_.Invoice(supplier, "overdue", "1000", "0", -200);
  // Posted but paid in full, so nothing of it is open.
  f_.Invoice(supplier, "posted", "5000", "5000", -3);
  f_.Invoice(supplier, "credit_adjusted", "5000", "0", -3);
  f_.Invoice(supplier, "draft", "5000", "0", -3);
  // 100 - 40 = 60 is still open, which brings this bucket to 72; the overdue 1000 brings
  // days_90_plus to 1256.
  expect["days_1_30"] += 60;
  expect["days_90_plus"] += 1000;
  total += 1060;
  f_.Invoice(second, "posted", "1.5", "0", 0);
  f_.Invoice(settled, "paid", "10", "10", -3);

  Answer a = Get("aging?supplier_id=" + supplier);
  ASSERT_EQ(a.status, 200) << a.raw;
  // One row per supplier, however many invoices are open.
  ASSERT_EQ(a.body["data"].size(), 1u);
  Json row = a.body["data"][0];
  EXPECT_EQ(row["supplier_id"], supplier);
  EXPECT_EQ(row["supplier_name"], "aging-b");
  for (const char* bucket : {"current", "days_1_30", "days_31_60", "days_61_90", "days_90_plus"}) {
    EXPECT_EQ(row[bucket].get<int64_t>(), expect[bucket]) << bucket;
  }
  // 1023 from the cases and 1060 from the two added invoices make 2083. That is 512 more than the
  // five buckets together, the invoice without a due date.
  EXPECT_EQ(row["total"].get<int64_t>(), total);

  // A supplier with nothing open is left out, not listed with zeros.
  EXPECT_EQ(Get("aging?supplier_id=" + settled).body["data"], Json::array());
  EXPECT_EQ(Get("aging?supplier_id=nope").Message(), "Invalid value format");
  // Every supplier with something open, by name.
  std::vector<std::string> order;
  Answer all = Get("aging");
  for (const Json& r : all.body["data"]) {
    // Other tests leave open invoices behind, so only the suppliers of this test are looked at.
    if (r["supplier_id"] == supplier || r["supplier_id"] == second || r["supplier_id"] == settled) {
      order.push_back(r["supplier_name"]);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"aging-a", "aging-b"}));
  EXPECT_EQ(Get("aging?supplier_id=" + second).body["data"][0]["current"].dump(), "1.5");
}

}  // namespace
}  // namespace mirevo::purchasing
