// One run of requests through the real server over two suppliers, with the ledger, the balances, the
// invoices and the stock read after every request: what belongs to one supplier stays with it, credit
// notes and returns only lower what is owed, and a key books a payment or a receipt once.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "internal/base/json.h"
#include "internal/purchasing/fixture_test.h"
#include "internal/testutil/api.h"
#include "internal/testutil/harness.h"

namespace mirevo::purchasing {
namespace {

using testing::Fixture;
using testutil::Answer;

// Compared in full with the 422 answer to a known key that arrives with a different body, for
// payments and receipts alike.
constexpr const char* kReused = "Idempotency key reused with a different request";

// Both tests share one server and database, so each makes its own suppliers, location and
// ingredient. Figures counted over a whole table hold only while no other test here adds to it.
class AccountsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("purchasing_accounts");
    admin_ = new testutil::Client(h_->Admin());
  }
  // The client goes first because it was made from the harness.
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }

  // An empty key sends no Idempotency-Key header at all, which is how the rows without a key reach
  // the service's own handling of that case.
  Answer Call(const std::string& path, const Json& body, const std::string& key = "") {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!key.empty()) headers.emplace_back("Idempotency-Key", key);
    return testutil::Parse(
        admin_->Call("POST", "/api/v1/purchases" + path, body.dump(), testutil::CSRFHeader::kSend, headers));
  }
  // One line of quantity 1 with no charges, so the invoice's total is exactly the figure passed
  // in.
  static Json InvoiceBody(const std::string& supplier, double total) {
    return {{"supplier_id", supplier},
            {"kind", "credit"},
            {"issue_date", "2025-03-01"},
            {"charges", "0"},
            {"lines", Json::array({{{"description", "goods"}, {"quantity", 1}, {"unit_price", total}}})}};
  }
  // A posted invoice of one line for the total, through the routes.
  std::string Posted(const std::string& supplier, double total) {
    Answer a = Call("/invoices", InvoiceBody(supplier, total));
    EXPECT_EQ(a.status, 201) << a.raw;
    std::string id = a.body["data"]["id"];
    // EXPECT and not ASSERT, since gtest's fatal checks return without a value and can't be used
    // in a function that returns a string.
    EXPECT_EQ(Call("/invoices/" + id + "/post", Json::object()).status, 200);
    return id;
  }
  // A sent order of `quantity` kg of the ingredient at 5; its line's id.
  struct Order {
    std::string id, line;
  };
  // The order has to be sent before the tests receive against it. The unit cost of 5 is the one
  // the receipts repeat.
  Order SentOrder(const std::string& supplier, const std::string& location, const std::string& ingredient,
                  double quantity) {
    Answer a = Call(
        "",
        {{"supplier_id", supplier},
         {"location_id", location},
         {"items",
          Json::array(
              {{{"ingredient_id", ingredient}, {"quantity", quantity}, {"unit", "kg"}, {"unit_cost", 5}}})}});
    EXPECT_EQ(a.status, 201) << a.raw;
    std::string po = a.body["data"]["id"];
    EXPECT_EQ(Call("/" + po + "/send", Json::object()).status, 200);
    // The line's id is taken from the creation's answer, so the receipts also rely on sending the
    // order leaving that id as it was.
    return {po, a.body["data"]["items"][0]["id"].get<std::string>()};
  }

  static testutil::Harness* h_;
  static testutil::Client* admin_;
  // Built anew for each test, after SetUpTestSuite has set h_, so the pointer is never null here.
  Fixture f_{h_->DB()};
};
testutil::Harness* AccountsTest::h_ = nullptr;
testutil::Client* AccountsTest::admin_ = nullptr;

// The requests run in order on one set of rows, and each expectation builds on those before it.
// A's debt goes 200, 190 after the return, 140, 90 and 120 after three credit notes, 60 after a
// payment, 20 after a fourth credit note and -5 after the last payment, which leaves A in credit.
TEST_F(AccountsTest, MoneyStaysWithItsSupplierAndKeysBookOnce) {
  std::string a = f_.Supplier(), b = f_.Supplier();
  std::string loc = f_.Location(), ing = f_.Ingredient();
  Order order = SentOrder(a, loc, ing, 10);
  const std::string po = order.id, po_line = order.line;
  std::string inv = Posted(a, 100), paid_in_part = Posted(a, 100), theirs = Posted(b, 80);
  // B's draft naming A's order, as creation let it be recorded before it compared the suppliers.
  std::string crossed = f_.Invoice(b, "draft", "50");
  // The fixture's Invoice sets no po_id, so the link is written here. Being a draft put straight
  // into its table, the invoice adds no ledger row, and B still starts at one row of 80.
  f_.Rows("UPDATE supplier_invoices SET po_id = $2 WHERE id = $1", crossed, po);

  // Status, paid amount and match status in one string, such as "partially_paid 60.0000 -".
  // concat_ws drops NULLs, so the dash keeps a missing match status visible.
  auto invoice = [&](const std::string& id) {
    return f_.Text(
        "SELECT concat_ws(' ', status, paid_amount, COALESCE(match_status, '-')) FROM supplier_invoices "
        "WHERE id = $1",
        id);
  };
  // The row count stands beside the sum because two rows that cancel out would leave the sum
  // unchanged.
  auto ledger = [&](const std::string& supplier) {
    return f_.Text(
        "SELECT count(*) || ' rows, ' || COALESCE(sum(amount), 0) FROM supplier_ledger_entries "
        "WHERE supplier_id = $1",
        supplier);
  };
  // Every figure the requests below may change.
  auto state = [&] {
    // The keys are the names that a row's changes use. Amendments and returns are counted over
    // their whole tables, so the literals 1 to 4 below need both to start empty.
    return std::map<std::string, std::string>{
        {"A", ledger(a)},
        {"B", ledger(b)},
        {"invoices",
         f_.Text("SELECT count(*)::text FROM supplier_invoices WHERE supplier_id IN ($1, $2)", a, b)},
        {"inv", invoice(inv)},
        {"paid_in_part", invoice(paid_in_part)},
        {"crossed", invoice(crossed)},
        {"amendments", f_.Text("SELECT count(*)::text FROM supplier_invoice_amendments")},
        {"returns", f_.Text("SELECT count(*)::text FROM purchase_returns")},
        {"payments", f_.Text("SELECT count(*)::text FROM supplier_payments WHERE supplier_id = $1", a)},
        {"receipts", f_.Text("SELECT count(*)::text FROM purchase_receipts WHERE po_id = $1", po)},
        {"po", f_.Text("SELECT o.status || ' ' || i.received_qty FROM purchase_orders o "
                       "JOIN purchase_order_items i ON i.po_id = o.id WHERE o.id = $1",
                       po)},
        {"stock", f_.OnHand(ing, loc)},
        {"movements", f_.Text("SELECT count(*)::text FROM stock_movements WHERE ingredient_id = $1", ing)},
    };
  };

  auto credit = [](double delta) {
    return Json{{"kind", "credit_note"}, {"reason", "short delivery"}, {"amount_delta", delta}};
  };
  // The supplier is A in every return, so passing B's invoice makes the mismatch. Without an
  // invoice the field is left out and not sent as null.
  auto ret = [&](const std::optional<std::string>& invoice_id, Json lines) {
    Json body = {{"supplier_id", a}, {"reason", "damaged"}, {"lines", lines}};
    if (invoice_id) body["invoice_id"] = *invoice_id;
    return body;
  };
  auto line = [](double quantity, double unit_cost) {
    return Json{{"quantity", quantity}, {"unit_cost", unit_cost}};
  };
  // Amount and allocation are separate so that a row can change one of them alone: 70/60 and 60/30
  // must each be told apart from the first 60/60.
  auto pay = [&](double amount, double allocated) {
    return Json{{"supplier_id", a},
                {"method", "bank"},
                {"amount", amount},
                {"allocations", Json::array({{{"invoice_id", paid_in_part}, {"amount", allocated}}})}};
  };
  auto receive = [&](double quantity) {
    return Json{
        {"lines", Json::array({{{"po_item_id", po_line}, {"quantity", quantity}, {"unit_cost", 5}}})}};
  };
  // Both bodies name A's order and differ only in the supplier. The accepted one is created but
  // not posted, so the invoices go from 4 to 5 while A's ledger stays still.
  Json own_order = InvoiceBody(a, 50), their_order = InvoiceBody(b, 50);
  own_order["po_id"] = po;
  their_order["po_id"] = po;

  // An accepted request is expected to have an empty message, and that is checked too.
  struct Row {
    std::string name, path;
    Json body;
    std::string key;
    long status;
    std::string message;                         // the error's, when refused
    std::map<std::string, std::string> changes;  // every other figure stays as it was
  };
  // The figures in changes are absolute, so moving or dropping a row shifts those after it. The
  // return of 10 names inv and lowers A's balance, yet leaves inv's full 100 open, which is why
  // two credit notes of 50 still fit. The allocated payment adds two ledger rows that together
  // take off 60, while the unallocated 25 adds one.
  std::vector<Row> rows{
      {"an invoice of B against A's order",
       "/invoices",
       their_order,
       "",
       422,
       "Purchase order belongs to another supplier",
       {}},
      {"an invoice of A against its own order", "/invoices", own_order, "", 201, "", {{"invoices", "5"}}},
      {"posting B's earlier draft against A's order, even forced",
       "/invoices/" + crossed + "/post",
       {{"override", true}},
       "",
       422,
       "Purchase order belongs to another supplier",
       {}},

      {"a return of A naming B's invoice",
       "/returns",
       ret(theirs, {line(2, 5)}),
       "",
       422,
       "Invoice belongs to another supplier",
       {}},
      {"a return of A naming its own invoice",
       "/returns",
       ret(inv, {line(2, 5)}),
       "",
       204,
       "",
       {{"A", "3 rows, 190.0000"}, {"returns", "1"}}},
      {"a return line of −1 × 10",
       "/returns",
       ret(std::nullopt, {line(-1, 10)}),
       "",
       422,
       "return lines must not be negative",
       {}},
      {"a return line at a negative cost beside a sound one",
       "/returns",
       ret(std::nullopt, {line(2, 5), line(1, -3)}),
       "",
       422,
       "return lines must not be negative",
       {}},
      // A return worth nothing lowers no debt; its value is money, in cents.
      {"a return worth 0", "/returns", ret(inv, {line(0, 5)}), "", 422, "return total must be positive", {}},
      {"a return worth 0.001, nothing in cents",
       "/returns",
       ret(std::nullopt, {line(0.001, 1)}),
       "",
       422,
       "return total must be positive",
       {}},

      // A credit of nothing would take the unpaid invoice out of aging and of payments for good.
      {"a credit note of 0",
       "/invoices/" + inv + "/amend",
       credit(0),
       "",
       422,
       "credit note amount_delta must not be 0",
       {}},
      {"a credit note of -0.004, nothing in cents",
       "/invoices/" + inv + "/amend",
       credit(-0.004),
       "",
       422,
       "credit note amount_delta must not be 0",
       {}},

      {"a credit note of −50 on an invoice of 100",
       "/invoices/" + inv + "/amend",
       credit(-50),
       "",
       200,
       "",
       {{"A", "4 rows, 140.0000"}, {"inv", "credit_adjusted 0.0000 -"}, {"amendments", "1"}}},
      {"a second one takes what is open to 0",
       "/invoices/" + inv + "/amend",
       credit(-50),
       "",
       200,
       "",
       {{"A", "5 rows, 90.0000"}, {"amendments", "2"}}},
      {"a third one would go below 0",
       "/invoices/" + inv + "/amend",
       credit(-50),
       "",
       422,
       "Credit note exceeds remaining balance of invoice",
       {}},
      {"a positive credit note raises the debt with the caller's sign",
       "/invoices/" + inv + "/amend",
       credit(30),
       "",
       200,
       "",
       {{"A", "6 rows, 120.0000"}, {"amendments", "3"}}},
      {"a credit note a cent past what that reopened",
       "/invoices/" + inv + "/amend",
       credit(-30.01),
       "",
       422,
       "Credit note exceeds remaining balance of invoice",
       {}},

      {"a payment allocating 60 under a header key",
       "/payments",
       pay(60, 60),
       "pay-key-1",
       201,
       "",
       {{"A", "8 rows, 60.0000"}, {"paid_in_part", "partially_paid 60.0000 -"}, {"payments", "1"}}},
      {"the same key and body", "/payments", pay(60, 60), "pay-key-1", 201, "", {}},
      {"the same key with another amount", "/payments", pay(70, 60), "pay-key-1", 422, kReused, {}},
      {"the same key with another allocation", "/payments", pay(60, 30), "pay-key-1", 422, kReused, {}},
      {"a credit note beyond the 40 a paid part leaves",
       "/invoices/" + paid_in_part + "/amend",
       credit(-50),
       "",
       422,
       "Credit note exceeds remaining balance of invoice",
       {}},
      {"a credit note of exactly those 40",
       "/invoices/" + paid_in_part + "/amend",
       credit(-40),
       "",
       200,
       "",
       {{"A", "9 rows, 20.0000"}, {"paid_in_part", "credit_adjusted 60.0000 -"}, {"amendments", "4"}}},
      {"a payment of 25 without a key",
       "/payments",
       {{"supplier_id", a}, {"method", "cash"}, {"amount", 25}},
       "",
       201,
       "",
       {{"A", "10 rows, -5.0000"}, {"payments", "2"}}},
      // Without the header the key is the supplier and the whole cents: another body is a repeat.
      {"25.001 without a key is that payment",
       "/payments",
       {{"supplier_id", a}, {"method", "bank"}, {"amount", 25.001}},
       "",
       201,
       "",
       {}},

      {"receiving 2 kg under a key",
       "/" + po + "/receive",
       receive(2),
       "receipt-key-1",
       200,
       "",
       {{"receipts", "1"}, {"po", "partially_received 2.0000"}, {"stock", "2.0000"}, {"movements", "1"}}},
      {"the same key and lines", "/" + po + "/receive", receive(2), "receipt-key-1", 200, "", {}},
      {"and a third time", "/" + po + "/receive", receive(2), "receipt-key-1", 200, "", {}},
      {"the same key with 3 kg", "/" + po + "/receive", receive(3), "receipt-key-1", 422, kReused, {}},
      {"receiving 1 kg without a key",
       "/" + po + "/receive",
       receive(1),
       "",
       200,
       "",
       {{"receipts", "2"}, {"po", "partially_received 3.0000"}, {"stock", "3.0000"}, {"movements", "2"}}},
  };

  std::map<std::string, std::string> expected = state();
  // These stop the test at once, because every later literal counts from them. The four invoices
  // are the three posted ones and the crossed draft.
  ASSERT_EQ(expected["A"], "2 rows, 200.0000");
  ASSERT_EQ(expected["B"], "1 rows, 80.0000");
  ASSERT_EQ(expected["invoices"], "4");
  std::string last_payment;
  for (const Row& row : rows) {
    Answer got = Call(row.path, row.body, row.key);
    EXPECT_EQ(got.status, row.status) << row.name << ": " << got.raw;
    EXPECT_EQ(got.Message(), row.message) << row.name;
    // A payment that books nothing is a repeat: it answers the payment its key recorded.
    if (row.path == "/payments" && got.status == 201) {
      // Each repeat follows its original with no other accepted payment in between, so the last id
      // is the right one to compare: the 60 for the repeated key, the 25 for 25.001.
      if (row.changes.empty()) {
        EXPECT_EQ(got.body["data"]["id"], last_payment) << row.name;
      } else {
        last_payment = got.body["data"]["id"];
      }
    }
    // At most 3 of the 10 kg ever arrive, so the order is never complete, and a repeated receipt
    // must answer with that same status.
    if (row.path.find("/receive") != std::string::npos && got.status == 200) {
      EXPECT_EQ(got.body["data"]["status"], "partially_received") << row.name;
    }
    // Only the named figures move; all the others are compared with what they were before this
    // request, so a side effect on B or on the stock fails the row that caused it.
    for (const auto& [figure, value] : row.changes) expected[figure] = value;
    std::map<std::string, std::string> now = state();
    for (const auto& [figure, value] : expected) EXPECT_EQ(now[figure], value) << row.name << ": " << figure;
    expected = now;  // a row that went wrong is reported once, not again by every row after it
  }
}

// Twenty threads send the same receipt under one key. However they interleave, the receipts, the
// stock, the order line and the audit log must show it once.
TEST_F(AccountsTest, TwentyReceiptsAtOnceUnderOneKeyBookOne) {
  std::string loc = f_.Location(), ing = f_.Ingredient();
  Order order = SentOrder(f_.Supplier(), loc, ing, 10);
  const std::string po = order.id, po_line = order.line;
  // Taking 2 of 10 kg leaves room for more, so a second booking would show up as 4.0000 in stock.
  Json body = {{"lines", Json::array({{{"po_item_id", po_line}, {"quantity", 2}, {"unit_cost", 5}}})}};
  // Sized before any thread starts, so the elements never move and each thread writes its own
  // without a lock.
  std::vector<Answer> answers(20);
  std::vector<std::thread> threads;
  for (Answer& out : answers) {
    // The slot's address is copied into each thread, while the body and the order id are shared by
    // reference; they outlive the threads because of the joins below. The order's id in the key
    // keeps it apart from other tests' keys.
    threads.emplace_back([&, out = &out] { *out = Call("/" + po + "/receive", body, "van-" + po); });
  }
  for (std::thread& t : threads) t.join();
  // Counts every 200, the one that booked and the later repeats alike. How many there are depends
  // on timing, so below it is only required to be at least 1, and the database shows what was
  // really booked.
  int booked = 0;
  for (const Answer& got : answers) {
    // Requests that meet the key still in progress are refused as the key's conflict; later ones repeat.
    if (got.status == 409) {
      EXPECT_EQ(got.Message(), "Duplicate value violates a unique constraint");
    } else {
      EXPECT_EQ(got.status, 200) << got.raw;
      ++booked;
    }
  }
  EXPECT_GE(booked, 1);
  EXPECT_EQ(f_.Int("SELECT count(*) FROM purchase_receipts WHERE po_id = $1", po), 1);
  EXPECT_EQ(f_.OnHand(ing, loc), "2.0000");
  EXPECT_EQ(f_.Text("SELECT received_qty::text FROM purchase_order_items WHERE id = $1", po_line), "2.0000");
  // A repeat must not write an audit entry either, though it answers 200.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM audit_log WHERE action = 'purchase.receive' AND entity_id = $1", po),
            1);
}

}  // namespace
}  // namespace mirevo::purchasing
