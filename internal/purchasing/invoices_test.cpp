// Supplier invoices through the real server: totals and refusals of a new invoice, posting with and
// without the three-way match (at the tolerance's edges), amendments and the list.
#include <gtest/gtest.h>

#include "internal/base/json.h"
#include "internal/purchasing/fixture_test.h"
#include "internal/testutil/api.h"
#include "internal/testutil/harness.h"
#include "internal/testutil/pattern.h"

namespace mirevo::purchasing {
namespace {

using testing::Fixture;
using testutil::Answer;

// Drives the invoice endpoints over HTTP as an admin and checks the answers against the rows left
// in the database, which the fixture reads and alters by SQL. One server and one client serve the
// whole suite, so the tests share a database: each works on suppliers of its own, and counts over
// whole tables are compared before and after. A typical path is Draft, then Post or Amend, then
// Column or the supplier's ledger balance. States that are awkward to reach through the endpoints
// are set by UPDATE. The supplier settings are shared too, so the test that changes them puts a
// known document back.
class InvoicesTest : public ::testing::Test {
 protected:
  // Runs once, before the first test object exists. The harness must come first: the client is
  // made from it, and each test's f_ takes its database.
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("purchasing_invoices");
    admin_ = new testutil::Client(h_->Admin());
  }
  // The client goes before the harness whose server it talks to.
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }

  // The discount comes before the tax: Line(10, 10, 0, 250) is a tax of 250 %, Line(10, 10, -50,
  // 0) a discount of −50.
  static Json Line(double quantity, double unit_price, double discount = 0, double tax_pct = 0) {
    return {{"description", "line"},
            {"quantity", quantity},
            {"unit_price", unit_price},
            {"discount", discount},
            {"tax_pct", tax_pct}};
  }
  // The least a creation accepts, so a test can drop or change one key and know what caused the
  // refusal. The charges are text; a JSON number there is answered with 400.
  static Json Body(const std::string& supplier, Json lines) {
    return {{"supplier_id", supplier},
            {"kind", "credit"},
            {"issue_date", "2025-03-01"},
            {"charges", "0"},
            {"lines", lines}};
  }
  // Expects no particular status, so that refusals can go through it as well.
  Answer Create(const Json& body) {
    return testutil::Parse(admin_->Post("/api/v1/purchases/invoices", body.dump()));
  }
  // A draft of one line for the total, through the route.
  std::string Draft(const std::string& supplier, double total, std::optional<std::string> po = std::nullopt) {
    // Quantity 1 without discount or tax makes the unit price the invoice's total.
    Json body = Body(supplier, Json::array({Line(1, total)}));
    if (po) body["po_id"] = *po;
    Answer a = Create(body);
    // EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns a string.
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["data"]["id"];
  }
  // Without a body the post carries no override.
  Answer Post(const std::string& id, const std::string& body = "") {
    return testutil::Parse(admin_->Post("/api/v1/purchases/invoices/" + id + "/post", body));
  }
  Answer Amend(const std::string& id, const Json& body) {
    return testutil::Parse(admin_->Post("/api/v1/purchases/invoices/" + id + "/amend", body.dump()));
  }
  // `expr` is pasted into the statement, so it can be any SQL over the row, such as "status || '
  // v' || version"; only the id is bound. The parentheses make the cast cover the whole
  // expression.
  std::string Column(const std::string& id, const std::string& expr) {
    return f_.Text("SELECT (" + expr + ")::text FROM supplier_invoices WHERE id = $1", id);
  }
  // Takes the whole settings document, not just the tolerance. The rows of every branch go first,
  // so that nullopt leaves none and ReadTolerance falls back to its default.
  void SetTolerance(const std::optional<std::string>& value_json) {
    f_.Rows("DELETE FROM settings WHERE key = 'supplier_settings'");
    if (value_json) {
      f_.Rows(
          "INSERT INTO settings (branch_id, key, value) VALUES ((SELECT id FROM branches LIMIT 1), "
          "'supplier_settings', $1::jsonb)",
          *value_json);
    }
  }

  // Static because gtest builds a new test object for each test, while the server is to start
  // once.
  static testutil::Harness* h_;
  static testutil::Client* admin_;
  Fixture f_{h_->DB()};
};
testutil::Harness* InvoicesTest::h_ = nullptr;
testutil::Client* InvoicesTest::admin_ = nullptr;

TEST_F(InvoicesTest, CreateComputesExactTotalsAndLeavesChargesOut) {
  std::string supplier = f_.Supplier(), ing = f_.Ingredient();
  Json lines = Json::array({Line(2, 10, 1, 10), Line(3, 0.1, 0, 6.5)});
  // Only the first line gets an ingredient, which lets the loop below tell the lines apart without
  // relying on their order in the answer.
  lines[0]["ingredient_id"] = ing;
  Json body = Body(supplier, lines);
  // Were the charges added, the total would come out as 26.22 instead of 21.22.
  body["charges"] = "5";
  body["due_date"] = "2025-04-01";
  body["supplier_inv_no"] = "S-77";
  body["status"] = "paid";  // accepted and not used
  body["total"] = "1";
  body["remaining"] = "0.00";  // the answer's figures sent back: taken as text, and not used
  body["paid_amount"] = "21.22";
  // Compared after the refused creation and again after the accepted one: creating a draft leaves
  // no audit entry, unlike posting and amending.
  int64_t audits = f_.Int("SELECT count(*) FROM audit_log");
  Json as_number = body;
  as_number["total"] = 1;
  EXPECT_EQ(Create(as_number).status, 400) << "a figure is sent back as the text it was answered in";
  EXPECT_EQ(f_.Int("SELECT count(*) FROM audit_log"), audits);
  Answer a = Create(body);
  ASSERT_EQ(a.status, 201) << a.raw;
  Json inv = a.body["data"];
  // 2 × 10 − 1 = 19 at 10 %, and 3 × 0.1 = 0.3 at 6.5 %: 19.3 + 1.9195, charges apart. What is billed is in
  // cents, as everything paid against it: the tax 1.92 and the total 21.22.
  EXPECT_EQ(inv["status"], "draft");
  EXPECT_EQ(inv["subtotal"], "19.3000");
  EXPECT_EQ(inv["tax_total"], "1.9200");
  EXPECT_EQ(inv["total"], "21.2200");
  EXPECT_EQ(inv["charges"], "5.0000");
  EXPECT_EQ(inv["paid_amount"], "0.0000");
  // FillRemaining works this out from the stored figures, 21.22 − 0, in cents and hence with two
  // decimals. Had the paid_amount sent above been used, it would be 0.00.
  EXPECT_EQ(inv["remaining"], "21.22");
  EXPECT_EQ(inv["issue_date"], "2025-03-01");
  EXPECT_EQ(inv["due_date"], "2025-04-01");
  EXPECT_EQ(inv["supplier_inv_no"], "S-77");
  // Creation compares nothing; the match result is first written when an invoice with an order is
  // posted.
  EXPECT_TRUE(inv["match_status"].is_null());
  // The year follows the server's clock, and the sequence is padded to four digits but may grow
  // past them, so only the shape is checked.
  EXPECT_TRUE(testutil::Match(inv["internal_no"].get<std::string>(), R"(INV-\d{4}-\d{4,})"))
      << inv["internal_no"];
  // ASSERT, since the loop would pass without checking anything on an empty list.
  ASSERT_EQ(inv["lines"].size(), 2u);
  for (const Json& l : inv["lines"]) {
    if (l["ingredient_id"] == ing) {
      EXPECT_EQ(l["line_total"].dump(), "19");
      EXPECT_EQ(l["discount"].dump(), "1");
      EXPECT_EQ(l["tax_pct"].dump(), "10");
    } else {
      EXPECT_TRUE(l["ingredient_id"].is_null());
      // In doubles 3 × 0.1 is 0.30000000000000004; comparing the dumped text shows that the line
      // was computed in decimals.
      EXPECT_EQ(l["line_total"].dump(), "0.3");
      EXPECT_EQ(l["unit_price"].dump(), "0.1");
    }
  }
  EXPECT_EQ(f_.Int("SELECT count(*) FROM audit_log"), audits);
}

TEST_F(InvoicesTest, RefusedCreationsWriteNothing) {
  std::string supplier = f_.Supplier();
  // Both helpers build a fresh body on each call, so no case sees another's change.
  auto without = [&](const std::string& key) {
    Json b = Body(supplier, Json::array({Line(1, 1)}));
    b.erase(key);
    return b;
  };
  auto with = [&](const std::string& key, Json value) {
    Json b = Body(supplier, Json::array({Line(1, 1)}));
    b[key] = std::move(value);
    return b;
  };
  Json bad_tax = Body(supplier, Json::array({Line(1, 1, 0, 1000)}));
  Json unknown_line_key = Body(supplier, Json::array({Line(1, 1)}));
  unknown_line_key["lines"][0]["price"] = 1;
  struct Case {
    std::string name;
    Json body;
    long status;
    std::string message;  // the start of it
  };
  // The 400s come from decoding the JSON. Among the 422s, a missing supplier, an empty list of
  // lines and a tax or discount out of range are refused before the transaction opens, while a
  // missing kind is refused inside it, after the number is drawn.
  std::vector<Case> cases{
      {"no supplier", without("supplier_id"), 422, "supplier is required"},
      {"no lines", with("lines", Json::array()), 422, "invoice needs lines"},
      {"no kind", without("kind"), 422, "Value is not allowed for this field"},
      {"other kind", with("kind", "barter"), 422, "Value is not allowed for this field"},
      {"no charges", without("charges"), 422, "Invalid value format"},
      {"charges not a number", with("charges", "five"), 422, "Invalid value format"},
      {"charges NaN", with("charges", "NaN"), 422, "Invalid numeric value"},
      {"charges as a number", with("charges", 5), 400, "Invalid JSON body: "},
      {"no issue date", without("issue_date"), 422, "Invalid numeric value"},
      {"bad due date", with("due_date", "2025-02-30"), 422, "Invalid numeric value"},
      // A line's tax lies within 0–100 % and its discount is not below zero.
      {"a tax of 1000 %", bad_tax, 422, "Value is not allowed for this field"},
      {"a tax of 250 %", Body(supplier, Json::array({Line(10, 10, 0, 250)})), 422,
       "Value is not allowed for this field"},
      {"a tax of -50 %", Body(supplier, Json::array({Line(1, 1), Line(10, 10, 0, -50)})), 422,
       "Value is not allowed for this field"},
      {"a discount of -50", Body(supplier, Json::array({Line(10, 10, -50, 0)})), 422,
       "Value is not allowed for this field"},
      {"unknown supplier", with("supplier_id", "00000000-0000-0000-0000-000000000001"), 422,
       "Referenced record does not exist"},
      {"order not an id", with("po_id", "po-1"), 422, "Invalid value format"},
      {"unknown key", with("colour", "red"), 400, "Invalid JSON body: "},
      {"unknown line key", unknown_line_key, 400, "Invalid JSON body: "},
  };
  int64_t before = f_.Int("SELECT count(*) FROM supplier_invoices");
  int64_t lines = f_.Int("SELECT count(*) FROM supplier_invoice_lines");
  for (const Case& c : cases) {
    Answer a = Create(c.body);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.raw;
    // rfind from position 0 finds the text only at the very start, so this tests for a prefix; the
    // decoder's messages go on with details after "Invalid JSON body: ".
    EXPECT_EQ(a.Message().rfind(c.message, 0), 0u) << c.name << ": " << a.Message();
  }
  // Taken after all the cases, so this also shows that a failure inside the transaction rolled
  // back whatever it had inserted.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM supplier_invoices"), before);
  EXPECT_EQ(f_.Int("SELECT count(*) FROM supplier_invoice_lines"), lines);

  // A refusal inside the transaction has used up its number; one before it has not.
  int64_t last = f_.Int("SELECT last_value FROM seq_invoice");
  // CreateInvoice does not check the kind itself, so NextNumber runs before the insert fails, and
  // a sequence does not roll back. The exact + 1 holds because the cases above have already drawn
  // numbers: in PostgreSQL the first draw from a fresh sequence leaves last_value as it was.
  Create(without("kind"));
  EXPECT_EQ(f_.Int("SELECT last_value FROM seq_invoice"), last + 1);
  // Refused at the top of CreateInvoice, before WithTx, so the sequence stays where the previous
  // call left it.
  Create(without("supplier_id"));
  EXPECT_EQ(f_.Int("SELECT last_value FROM seq_invoice"), last + 1);
}

TEST_F(InvoicesTest, PostingWithoutAnOrderEntersTheLedgerOnce) {
  std::string supplier = f_.Supplier();
  std::string id = Draft(supplier, 120.5);
  // The body is read leniently: garbage is no override, and no match runs without an order anyway.
  Answer a = Post(id, "{not json");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["status"], "posted");
  EXPECT_TRUE(a.body["data"]["match_status"].is_null());
  EXPECT_EQ(a.body["data"]["lines"].size(), 1u);
  // A draft starts at version 1 and posting raises it by one.
  EXPECT_EQ(Column(id, "version"), "2");
  EXPECT_EQ(Column(id, "posted_by IS NOT NULL AND posted_at IS NOT NULL"), "true");
  // The supplier is new, so the first row is its only entry; the count further down confirms that
  // the refused posts added none.
  db::Row led = f_.Rows(
      "SELECT kind, amount::text, reference_type, reference_id::text, note FROM supplier_ledger_entries "
      "WHERE supplier_id = $1",
      supplier)[0];
  EXPECT_EQ(led.Text(0), "invoice_posted");
  EXPECT_EQ(led.Text(1), "120.5000");
  EXPECT_EQ(led.Text(2), "supplier_invoice");
  EXPECT_EQ(led.Text(3), id);
  EXPECT_EQ(led.Text(4), "Invoice posted");
  db::Row audit = f_.Rows(
      "SELECT before::text, after::text, ip FROM audit_log WHERE action = 'invoice.post' AND entity_id = $1",
      id)[0];
  EXPECT_EQ(audit.Text(0), R"({"status": "draft"})");
  EXPECT_EQ(audit.Text(1), R"({"status": "posted"})");
  EXPECT_EQ(audit.Text(2), "127.0.0.1");

  // Only drafts and invoices awaiting approval post.
  for (const std::string status : {"posted", "paid", "credit_adjusted", "partially_paid"}) {
    // Set by SQL, since the point is the status check alone: PostInvoice reads the status from the
    // locked row and throws before it writes anything.
    f_.Rows("UPDATE supplier_invoices SET status = $2 WHERE id = $1", id, status);
    a = Post(id);
    EXPECT_EQ(a.status, 409) << status;
    EXPECT_EQ(a.Code(), "invalid_state");
    EXPECT_EQ(a.Message(), "Only draft invoices can be posted");
  }
  EXPECT_EQ(f_.Int("SELECT count(*) FROM supplier_ledger_entries WHERE supplier_id = $1", supplier), 1);
  std::string pending = Draft(supplier, 10);
  f_.Rows("UPDATE supplier_invoices SET status = 'pending_approval' WHERE id = $1", pending);
  EXPECT_EQ(Post(pending).status, 200);
  // 120.5 from the first invoice and 10 from the one that awaited approval.
  EXPECT_EQ(f_.Balance(supplier), "130.5000");

  // A well-formed id that names no row finds nothing to lock and is a 404; "nope" is no UUID and
  // is refused as a malformed value instead.
  EXPECT_EQ(Post("00000000-0000-0000-0000-000000000002").status, 404);
  EXPECT_EQ(Post("nope").Message(), "Invalid value format");
}

TEST_F(InvoicesTest, ThreeWayMatchAtTheEdgesOfTheTolerance) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  // The match compares the invoice with the value received, received_qty × unit_cost, or with the
  // order's total when nothing was received. 106.5 against 10 × 10 = 100 is off by 0.065 and fails
  // at 5 %; with nothing received it is compared with 106.5 and matches.
  struct Case {
    std::string name;
    std::optional<std::string> settings;  // the supplier_settings document; none: no row
    std::string po_total;                 // with tax
    std::string received_qty, unit_cost;  // of the order's one line
    double invoice;
    bool matched;
  };
  // Posting reads only the price tolerance from this document.
  const std::string seeded = R"({"match_tolerance_price_pct": 0.05, "match_tolerance_qty_pct": 0.05})";
  // The edge itself still matches: (105 − 100) / 100 = 0.05 is not above 0.05, while 105.01 gives
  // 0.0501. A tolerance of 0.0499999 already refuses 105. With a base of 0 there is no fraction to
  // take, and even 999 matches.
  std::vector<Case> cases{
      {"nothing received: the order's total with tax", seeded, "106.5", "0", "10", 106.5, true},
      {"received at cost, invoiced with tax", seeded, "106.5", "10", "10", 106.5, false},
      {"exactly 5 % above", seeded, "0", "10", "10", 105, true},
      {"exactly 5 % below", seeded, "0", "10", "10", 95, true},
      // An invoice's total is in cents: a cent past the edge is the nearest.
      {"a cent above 5 %", seeded, "0", "10", "10", 105.01, false},
      {"a cent below −5 %", seeded, "0", "10", "10", 94.99, false},
      // (0.63 − 0.6) / 0.6 in doubles is 0.050000000000000044: the decision is exact.
      {"exactly 5 % where doubles drift", seeded, "0", "1", "0.6", 0.63, true},
      {"tolerance 10 %", R"({"match_tolerance_price_pct": 0.1})", "0", "10", "10", 110, true},
      {"tolerance 0 is 5 %", R"({"match_tolerance_price_pct": 0})", "0", "10", "10", 105.01, false},
      {"tolerance 0 is 5 %, within", R"({"match_tolerance_price_pct": 0})", "0", "10", "10", 105, true},
      {"negative tolerance is 5 %", R"({"match_tolerance_price_pct": -1})", "0", "10", "10", 105, true},
      {"text tolerance is 5 %", R"({"match_tolerance_price_pct": "0.5"})", "0", "10", "10", 106, false},
      // The tolerance keeps the places it was written with: neither rounded up to 5 % nor down to 0.
      {"a tolerance of seven places", R"({"match_tolerance_price_pct": 0.0499999})", "0", "10", "10", 105,
       false},
      {"a tolerance of 1e-7", R"({"match_tolerance_price_pct": 1e-7})", "0", "10", "10", 100.01, false},
      {"no settings row is 5 %", std::nullopt, "0", "10", "10", 105, true},
      {"order of 0 with nothing received", seeded, "0", "0", "10", 999, true},
  };
  for (const Case& c : cases) {
    // Must precede the post, which reads the tolerance inside its own transaction.
    SetTolerance(c.settings);
    std::string supplier = f_.Supplier();
    std::string po = f_.Order(supplier, loc, "partially_received", "2025-01-01",
                              {{ing, "10", c.unit_cost, "100", c.received_qty}});
    // Set apart from the order's line, so that a case can choose the order's total and the value
    // received independently.
    f_.Rows("UPDATE purchase_orders SET total = $2::numeric WHERE id = $1", po, c.po_total);
    std::string id = Draft(supplier, c.invoice, po);
    Answer a = Post(id, R"({"override": false})");
    if (c.matched) {
      EXPECT_EQ(a.status, 200) << c.name << ": " << a.raw;
      EXPECT_EQ(Column(id, "match_status"), "matched") << c.name;
      EXPECT_EQ(Column(id, "status"), "posted") << c.name;
    } else {
      // The match result survives because this refusal commits first; an ordinary throw would roll
      // it back and leave match_status null.
      EXPECT_EQ(a.status, 409) << c.name << ": " << a.raw;
      EXPECT_EQ(a.Code(), "conflict") << c.name;
      EXPECT_EQ(a.Message(), "Three-way match failed: price_variance. Use override to force post.") << c.name;
      // The refusal keeps its result, and nothing else.
      EXPECT_EQ(Column(id, "match_status"), "price_variance") << c.name;
      EXPECT_EQ(Column(id, "status || ' v' || version"), "draft v1") << c.name;
      // A supplier without ledger entries reads "0"; one with entries has four decimals, as
      // "106.5000" below.
      EXPECT_EQ(f_.Balance(supplier), "0") << c.name;
    }
  }
  // The figures below expect a tolerance of 0.05, and later tests use the same database.
  SetTolerance(seeded);

  // The refused case's figures, then the post forced through.
  std::string supplier = f_.Supplier();
  std::string po = f_.Order(supplier, loc, "fully_received", "2025-01-01", {{ing, "10", "10", "100", "10"}});
  f_.Rows("UPDATE purchase_orders SET total = 106.5 WHERE id = $1", po);
  std::string id = Draft(supplier, 106.5, po);
  ASSERT_EQ(Post(id).status, 409);
  // Received 10 × 10 = 100 against an invoice of 106.5 gives the difference 6.5 / 100 = 0.065.
  // That the invoice equals the order's total does not help once goods have arrived.
  Json details = Json::parse(Column(id, "match_details"));
  EXPECT_NEAR(details["diff_pct"].get<double>(), 0.065, 1e-12);
  EXPECT_EQ(details["invoice_total"].dump(), "106.5");
  EXPECT_EQ(details["po_total"].dump(), "106.5");
  EXPECT_EQ(details["received_total"].dump(), "100");
  EXPECT_EQ(details["tolerance_pct"].dump(), "0.05");
  EXPECT_EQ(details["diff_pct"].dump(), "0.065");
  // The refusal is thrown before the audit entry is written, so the commit holds only the match
  // result.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM audit_log WHERE entity_id = $1", id), 0);
  // The refused invoice is still a draft and can be posted again. The match runs anew with the
  // same outcome; the override only skips the refusal, which is why match_status stays
  // price_variance.
  Answer a = Post(id, R"({"override": true})");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["status"], "posted");
  EXPECT_EQ(a.body["data"]["match_status"], "price_variance");
  EXPECT_EQ(a.body["data"]["po_id"], po);
  EXPECT_EQ(f_.Balance(supplier), "106.5000");
}

// A stored figure that is no number is answered as an error, never read as 0 into what is still owed.
TEST_F(InvoicesTest, AStoredFigureThatIsNoNumberIsRefused) {
  std::string id = Draft(f_.Supplier(), 10);
  // Put there by SQL; PostgreSQL's numeric type accepts NaN.
  f_.Rows("UPDATE supplier_invoices SET total = 'NaN' WHERE id = $1", id);
  Answer a = testutil::Parse(admin_->Get("/api/v1/purchases/invoices/" + id));
  EXPECT_EQ(a.status, 422) << a.raw;
  EXPECT_EQ(a.Message(), "Invalid numeric value");
}

TEST_F(InvoicesTest, AmendmentsBesideAPostedInvoice) {
  std::string supplier = f_.Supplier();
  // Leaves an invoice at version 2 with its total in the ledger.
  auto posted = [&](double total) {
    std::string id = Draft(supplier, total);
    EXPECT_EQ(Post(id).status, 200);
    return id;
  };
  std::string credit = posted(100);
  std::string base_balance = f_.Balance(supplier);
  // The invoice owes 100, so 50 may be credited. The ledger takes the delta with its sign: 100 −
  // 50 = 50.
  Answer a = Amend(credit, {{"kind", "credit_note"}, {"reason", "damaged"}, {"amount_delta", -50}});
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["data"]["status"], "credit_adjusted");
  // The credit lives in the amendment and the ledger; the invoice's own total is not rewritten.
  EXPECT_EQ(a.body["data"]["total"], "100.0000");
  EXPECT_EQ(Column(credit, "version"), "3");
  EXPECT_EQ(f_.Balance(supplier), "50.0000");
  db::Row row = f_.Rows(
      "SELECT before::text, after::text, amount_delta::text, reason FROM supplier_invoice_amendments "
      "WHERE invoice_id = $1",
      credit)[0];
  // The service writes the status first; PostgreSQL's jsonb puts shorter keys first, so "total"
  // precedes "status".
  EXPECT_EQ(row.Text(0), R"({"total": "100.0000", "status": "posted"})");
  // Computed because the request gave no snapshot: 100 + (−50) = 50.
  EXPECT_EQ(row.Text(1), R"({"total": "50.0000", "status": "credit_adjusted"})");
  EXPECT_EQ(row.Text(2), "-50.0000");
  EXPECT_EQ(row.Text(3), "damaged");
  EXPECT_EQ(
      f_.Text("SELECT after::text FROM audit_log WHERE action = 'invoice.amend' AND entity_id = $1", credit),
      row.Text(1));
  // A credit-adjusted invoice takes a further note; the sign stays the caller's.
  ASSERT_EQ(Amend(credit, {{"kind", "credit_note"}, {"reason", ""}, {"amount_delta", 50}}).status, 200);
  // −50 and +50 cancel out. Only a negative delta is held against what the invoice still owes.
  EXPECT_EQ(f_.Balance(supplier), base_balance);

  // An amendment and a debit note change neither the invoice nor the ledger; given snapshots are kept.
  std::string other = posted(80);
  std::string balance = f_.Balance(supplier);
  a = Amend(other, {{"kind", "amendment"}, {"reason", "typo"}, {"amount_delta", 5}});
  ASSERT_EQ(a.status, 200) << a.raw;
  a = Amend(other, {{"kind", "debit_note"},
                    {"reason", "freight"},
                    {"before", {{"note", "none"}}},
                    {"after", {{"note", "freight", "n"}}}});
  EXPECT_EQ(a.status, 400) << a.raw;  // not an object: ["note", "freight", "n"] is an array
  // A zero delta is refused for a credit note only, so this debit note may leave it out. The
  // snapshots given are stored in place of the computed ones.
  a = Amend(other, {{"kind", "debit_note"},
                    {"reason", "freight"},
                    {"before", {{"note", "none"}}},
                    {"after", {{"freight", 12.5}, {"lines", {1, 2}}}}});
  ASSERT_EQ(a.status, 200) << a.raw;
  // Still version 2, from the posting alone; the 85.0000 below exists only in the amendment's
  // snapshot.
  EXPECT_EQ(Column(other, "status || ' v' || version || ' ' || total"), "posted v2 80.0000");
  EXPECT_EQ(f_.Balance(supplier), balance);
  // Two entries, not three: the debit note answered with 400 stored nothing.
  EXPECT_EQ(f_.Text("SELECT string_agg(after::text, ' | ' ORDER BY created_at, kind) FROM "
                    "supplier_invoice_amendments WHERE invoice_id = $1",
                    other),
            R"({"total": "85.0000", "status": "amended"} | {"lines": [1, 2], "freight": 12.5})");

  struct Refusal {
    std::string name, id;
    Json body;
    long status;
    std::string message;
  };
  std::string draft = Draft(supplier, 10);
  std::string cancelled = Draft(supplier, 10);
  f_.Rows("UPDATE supplier_invoices SET status = 'cancelled' WHERE id = $1", cancelled);
  const std::string state = "Draft invoices are edited directly; amendments apply to posted invoices";
  // The draft's credit note has no amount_delta either, yet gets 409: the status is checked before
  // the delta.
  std::vector<Refusal> refusals{
      {"draft", draft, {{"kind", "credit_note"}, {"reason", "x"}}, 409, state},
      {"cancelled", cancelled, {{"kind", "amendment"}, {"reason", "x"}}, 409, state},
      {"other kind",
       other,
       {{"kind", "refund"}, {"reason", "x"}},
       422,
       "Value is not allowed for this field"},
      {"before as text", other, {{"kind", "amendment"}, {"before", "was 80"}}, 400, "Invalid JSON body: "},
      {"unknown key", other, {{"kind", "amendment"}, {"colour", 1}}, 400, "Invalid JSON body: "},
      {"no invoice",
       "00000000-0000-0000-0000-000000000003",
       {{"kind", "amendment"}},
       404,
       "Resource not found"},
      {"not an id", "x", {{"kind", "amendment"}}, 422, "Invalid value format"},
  };
  int64_t amendments = f_.Int("SELECT count(*) FROM supplier_invoice_amendments");
  for (const Refusal& r : refusals) {
    a = Amend(r.id, r.body);
    EXPECT_EQ(a.status, r.status) << r.name << ": " << a.raw;
    EXPECT_EQ(a.Message().rfind(r.message, 0), 0u) << r.name << ": " << a.Message();
  }
  EXPECT_EQ(f_.Int("SELECT count(*) FROM supplier_invoice_amendments"), amendments);
  EXPECT_EQ(Column(draft, "status"), "draft");
}

TEST_F(InvoicesTest, ListFiltersAndRemaining) {
  std::string supplier = f_.Supplier(), empty = f_.Supplier();
  std::string open = f_.Invoice(supplier, "partially_paid", "100", "40");
  // Overpaid by a fraction of a cent: 100 − 100.0001 is below 0, and the remaining amount stops at
  // 0.00.
  std::string over = f_.Invoice(supplier, "paid", "100", "100.0001");
  std::string draft = Draft(supplier, 7);
  auto list = [&](const std::string& query) {
    return testutil::Parse(admin_->Get("/api/v1/purchases/invoices?" + query));
  };
  Answer a = list("supplier_id=" + supplier);
  ASSERT_EQ(a.status, 200) << a.raw;
  // Here "total" counts the invoices that match the filter, whatever the page holds.
  EXPECT_EQ(a.body["total"], 3);
  std::map<std::string, std::string> remaining;
  for (const Json& inv : a.body["data"]) {
    // Only GetInvoice loads the lines; the list leaves them out.
    EXPECT_FALSE(inv.contains("lines"));
    remaining[inv["id"]] = inv["remaining"];
  }
  EXPECT_EQ(remaining[open], "60.00");
  EXPECT_EQ(remaining[over], "0.00");
  EXPECT_EQ(remaining[draft], "7.00");

  EXPECT_EQ(list("supplier_id=" + supplier + "&status=all").body["total"], 3);
  a = list("supplier_id=" + supplier + "&status=paid");
  ASSERT_EQ(a.body["data"].size(), 1u);
  EXPECT_EQ(a.body["data"][0]["id"], over);
  a = list("supplier_id=" + empty);
  // No match is an empty array, not null.
  EXPECT_EQ(a.body["data"], Json::array());
  EXPECT_EQ(a.body["total"], 0);
  EXPECT_EQ(list("supplier_id=nope").Message(), "Invalid value format");
  // Newest issue date first.
  f_.Rows("UPDATE supplier_invoices SET issue_date = '2020-01-01' WHERE id = $1", open);
  // Three invoices at two a page leave one for the second page, and the date of 2020 puts this one
  // last.
  a = list("supplier_id=" + supplier + "&per_page=2&page=2");
  ASSERT_EQ(a.body["data"].size(), 1u);
  EXPECT_EQ(a.body["data"][0]["id"], open);
}

}  // namespace
}  // namespace mirevo::purchasing
