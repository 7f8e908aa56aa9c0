// Supplier payments through the real server: allocations at the edges of their tolerances, what a
// refused payment leaves (nothing), idempotent repeats with given and derived keys, the list, and
// twenty payments racing for one invoice.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/base/json.h"
#include "internal/purchasing/fixture_test.h"
#include "internal/testutil/api.h"
#include "internal/testutil/harness.h"

namespace mirevo::purchasing {
namespace {

using testing::Fixture;
using testutil::Answer;

// Sends supplier payments through the HTTP route and reads their effects back with SQL, since the
// answer alone does not show what reached the invoices, the ledger and the key table. Alloc and
// Body build the JSON, Pay posts it, and Invoice and Footprint turn the stored rows into text that
// compares in one step. The harness and its admin client are shared by the whole suite, so rows of
// earlier tests stay around; tests make their own suppliers and look at rows by supplier or by id.
class PaymentsTest : public ::testing::Test {
 protected:
  // Must run before a test object exists: the client comes from the harness, and the initializer
  // of f_ dereferences h_.
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("purchasing_payments");
    admin_ = new testutil::Client(h_->Admin());
  }
  // The reverse of the set-up order, so the client is gone before the harness it was made from.
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }

  static Json Alloc(const std::string& invoice, double amount) {
    return {{"invoice_id", invoice}, {"amount", amount}};
  }
  static Json Body(const std::string& supplier, double amount, Json allocations = Json::array()) {
    return {{"supplier_id", supplier}, {"method", "bank"}, {"amount", amount}, {"allocations", allocations}};
  }
  // An empty key sends no Idempotency-Key header at all, which makes the server derive one; a null
  // `as` means the admin client.
  Answer Pay(const Json& body, const std::string& key = "", const testutil::Client* as = nullptr) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!key.empty()) headers.emplace_back("Idempotency-Key", key);
    return testutil::Parse(
        (as ? as : admin_)
            ->Call("POST", "/api/v1/purchases/payments", body.dump(), testutil::CSRFHeader::kSend, headers));
  }
  // `expr` is pasted into the statement, because a column expression cannot be a bound parameter;
  // pass fixed text from the tests only. The cast to text lets a boolean or a number be compared
  // as a string.
  std::string Invoice(const std::string& id, const std::string& expr) {
    return f_.Text("SELECT (" + expr + ")::text FROM supplier_invoices WHERE id = $1", id);
  }
  // Every row a payment of the supplier writes.
  std::string Footprint(const std::string& supplier) {
    // Two footprints are equal only if the row counts and each invoice's status, paid amount and
    // version are. concat_ws skips NULL, so a supplier without invoices simply has no invoice
    // part. The last count sees derived keys only: they start with 'sp-' and the supplier's id,
    // while a key given in the header need not.
    return f_.Text(
        "SELECT concat_ws(' ', (SELECT count(*) FROM supplier_payments WHERE supplier_id = $1), "
        "(SELECT count(*) FROM supplier_payment_allocations a JOIN supplier_invoices v ON v.id = "
        "a.invoice_id "
        " WHERE v.supplier_id = $1), "
        "(SELECT count(*) FROM supplier_ledger_entries WHERE supplier_id = $1), "
        "(SELECT string_agg(status || ':' || paid_amount || ':' || version, ',' ORDER BY id) "
        "   FROM supplier_invoices WHERE supplier_id = $1), "
        "(SELECT count(*) FROM idempotency_keys WHERE key LIKE 'sp-' || $1 || '%'))",
        supplier);
  }

  static testutil::Harness* h_;
  static testutil::Client* admin_;
  // Built anew for each test, after SetUpTestSuite has set h_.
  Fixture f_{h_->DB()};
};
testutil::Harness* PaymentsTest::h_ = nullptr;
testutil::Client* PaymentsTest::admin_ = nullptr;

TEST_F(PaymentsTest, AllocationsMoveInvoicesAndTheBalanceFallsByTheAmount) {
  struct Case {
    std::string name;
    std::vector<std::string> invoices;  // totals of posted invoices
    double amount;
    std::vector<double> allocations;  // to the invoices in order
    std::vector<std::string> after;   // status:paid of each invoice
    std::string unapplied;
    std::string recorded = "";  // the amount as taken in cents, when it is not the one sent
  };
  // In the last case 5 + 5.0005 is more than 10 as sent, but 5.0005 is taken as 5.00, so the sum
  // is exactly 10 and nothing stays unapplied.
  std::vector<Case> cases{
      {"no allocations", {}, 100, {}, {}, "100"},
      {"one paid, one in part", {"60", "80"}, 100, {60, 40}, {"paid:60.0000", "partially_paid:40.0000"}, "0"},
      {"part allocated", {"80"}, 50, {30}, {"partially_paid:30.0000"}, "20"},
      // Money is taken in cents before anything is checked: 9.9995 is 10.00.
      {"an allocation of 9.9995 pays 10", {"10"}, 9.9995, {9.9995}, {"paid:10.0000"}, "0", "10"},
      {"exactly what is open", {"10"}, 10, {10}, {"paid:10.0000"}, "0"},
      {"allocations that are the amount once in cents",
       {"10", "10"},
       10,
       {5, 5.0005},
       {"partially_paid:5.0000", "partially_paid:5.0000"},
       "0"},
  };
  for (const Case& c : cases) {
    std::string supplier = f_.Supplier();
    std::vector<std::string> ids;
    Json allocs = Json::array();
    for (size_t i = 0; i < c.invoices.size(); ++i) {
      ids.push_back(f_.Invoice(supplier, "posted", c.invoices[i]));
      allocs.push_back(Alloc(ids.back(), c.allocations[i]));
    }
    // Gives the new supplier a debt of 500 to pay from, the figure the balance check below
    // subtracts from.
    f_.Ledger(supplier, "invoice_posted", "500");
    Answer a = Pay(Body(supplier, c.amount, allocs), f_.Unique("key"));
    ASSERT_EQ(a.status, 201) << c.name << ": " << a.raw;
    Json p = a.body["data"];
    EXPECT_EQ(p["unapplied"].dump(), c.unapplied) << c.name;
    EXPECT_EQ(p["status"], "posted") << c.name;
    // An empty allocation list is left out of the answer, so a missing member counts as size 0.
    EXPECT_EQ(p.contains("allocations") ? p["allocations"].size() : 0u, c.allocations.size()) << c.name;
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(Invoice(ids[i], "status || ':' || paid_amount"), c.after[i]) << c.name;
      // The payment raises the version by one step, to 2, and leaves updated_at as it was on
      // creation.
      EXPECT_EQ(Invoice(ids[i], "version || ' ' || (updated_at = created_at)"), "2 true") << c.name;
    }
    // − amount in all, however it is split: allocation rows − their amounts, the payment row the rest.
    std::string amount = c.recorded.empty() ? base::FormatFloat(c.amount) : c.recorded, id = p["id"];
    EXPECT_EQ(p["amount"].dump(), amount) << c.name;
    // Compared as numerics, so a different number of decimals does not matter: paying 100 must
    // leave 400, and 500 − 400 = 100.
    EXPECT_EQ(f_.Text("SELECT (500 - $1::numeric = $2::numeric)::text", f_.Balance(supplier), amount), "true")
        << c.name;
    // For 50 with 30 allocated the payment's own ledger rows must sum to −20. With nothing
    // unapplied a row of 0 is still needed: the sum over no rows is NULL, which would not read as
    // "true".
    EXPECT_EQ(f_.Text("SELECT (sum(amount) = -$2::numeric)::text FROM supplier_ledger_entries "
                      "WHERE kind = 'payment' AND reference_id = $1",
                      id, c.unapplied),
              "true")
        << c.name;
  }
}

TEST_F(PaymentsTest, RefusedPaymentsLeaveNothing) {
  std::string supplier = f_.Supplier(), other = f_.Supplier();
  std::string open = f_.Invoice(supplier, "posted", "10");
  std::string draft = f_.Invoice(supplier, "draft", "10");
  std::string paid = f_.Invoice(supplier, "paid", "10", "10");
  std::string adjusted = f_.Invoice(supplier, "credit_adjusted", "10");
  std::string theirs = f_.Invoice(other, "posted", "10");
  // Recorded before totals were kept in cents: a fraction of a cent that no allocation in cents meets.
  std::string odd = f_.Invoice(supplier, "posted", "9.9995");
  const std::string exceeds = "Allocation exceeds remaining balance of invoice";
  struct Case {
    std::string name;
    Json body;
    long status;
    // Compared as a prefix, because the JSON errors go on with detail that is not pinned here.
    std::string message;
  };
  // Starts from a complete body, so the missing amount is the one thing wrong with it.
  Json no_amount = Body(supplier, 0);
  no_amount.erase("amount");
  Json text_amount = Body(supplier, 0);
  text_amount["amount"] = "5";
  // Messages tell which check refused. Against 10 open, 10.01 is a cent over and gets `exceeds`;
  // 10 against 9.9995 is over by 0.0005 and gets the database's message instead. The invoice named
  // twice asks for 2 + 3, within both the payment and the open amount, so only the unique
  // constraint stops it.
  std::vector<Case> cases{
      {"amount 0", Body(supplier, 0), 422, "amount must be positive"},
      {"amount negative", Body(supplier, -5), 422, "amount must be positive"},
      {"no amount", no_amount, 422, "amount must be positive"},
      {"allocation of 0", Body(supplier, 5, {Alloc(open, 0)}), 422, "allocation amount must be positive"},
      {"amount 0 at four decimals", Body(supplier, 0.00001), 422, "Value is not allowed for this field"},
      {"an allocation that rounds to 0.00", Body(supplier, 5, {Alloc(open, 0.004)}), 422,
       "Value is not allowed for this field"},
      {"over what is open by a cent", Body(supplier, 20, {Alloc(open, 10.01)}), 422, exceeds},
      {"over what is open by 0.0005: the database's check", Body(supplier, 20, {Alloc(odd, 10)}), 422,
       "Value is not allowed for this field"},
      {"a draft", Body(supplier, 5, {Alloc(draft, 5)}), 422, exceeds},
      {"a paid invoice", Body(supplier, 5, {Alloc(paid, 5)}), 422, exceeds},
      {"a credit-adjusted invoice", Body(supplier, 5, {Alloc(adjusted, 5)}), 422, exceeds},
      {"no such invoice", Body(supplier, 5, {Alloc("00000000-0000-0000-0000-000000000009", 5)}), 422,
       exceeds},
      {"an invoice id that is no id", Body(supplier, 5, {Alloc("inv-1", 5)}), 422, exceeds},
      {"the first failure in the order given", Body(supplier, 5, {Alloc(draft, 5), Alloc(open, 0)}), 422,
       exceeds},
      {"another supplier's invoice", Body(supplier, 5, {Alloc(theirs, 5)}), 422,
       "Invoice belongs to another supplier"},
      {"allocations over the amount", Body(supplier, 5, {Alloc(open, 5.01)}), 422,
       "Allocations exceed payment amount"},
      {"one invoice twice", Body(supplier, 10, {Alloc(open, 2), Alloc(open, 3)}), 409,
       "Duplicate value violates a unique constraint"},
      {"supplier not an id", Body("acme", 5), 422, "Invalid value format"},
      {"unknown key", Body(supplier, 5, {{{"invoice_id", open}, {"amount", 1}, {"note", "x"}}}), 400,
       "Invalid JSON body: "},
      {"amount as text", text_amount, 400, "Invalid JSON body: "},
  };
  // Taken once the invoices exist. The other supplier is watched too, since one case aims at its
  // invoice.
  std::string before = Footprint(supplier), theirs_before = Footprint(other);
  // Counts the whole table, because a key derived for "acme" would show in neither footprint.
  int64_t keys = f_.Int("SELECT count(*) FROM idempotency_keys");
  for (const Case& c : cases) {
    // No key is given, so the cases with amount 5 for this supplier share one derived key; a
    // refusal that kept it would disturb the cases after it.
    Answer a = Pay(c.body);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.raw;
    EXPECT_EQ(a.Message().rfind(c.message, 0), 0u) << c.name << ": " << a.Message();
    EXPECT_EQ(Footprint(supplier), before) << c.name;
  }
  EXPECT_EQ(Footprint(other), theirs_before);
  EXPECT_EQ(f_.Int("SELECT count(*) FROM idempotency_keys"), keys);
  // A refused key may be tried again.
  Answer a = Pay(Body(supplier, 5, {Alloc(open, 5)}));
  EXPECT_EQ(a.status, 201) << a.raw;
  // 5 is 500 cents, so this is the very key the refused payments of 5 used.
  EXPECT_EQ(f_.Text("SELECT 'sp-' || $1 || '-500'", supplier),
            f_.Text("SELECT idempotency_key FROM supplier_payments WHERE supplier_id = $1", supplier));
  // A well-formed id with no supplier behind it fails on the reference, where "acme" above fails
  // on the format.
  EXPECT_EQ(Pay(Body("00000000-0000-0000-0000-00000000000a", 5)).Message(),
            "Referenced record does not exist");
}

TEST_F(PaymentsTest, RepeatsAnswerTheFirstPayment) {
  std::string supplier = f_.Supplier();
  std::string inv = f_.Invoice(supplier, "posted", "100");
  Json body = Body(supplier, 40, {Alloc(inv, 40)});
  // Both are sent empty but stored differently: the reference becomes NULL, the method stays an
  // empty string.
  body["reference"] = "";
  body["method"] = "";
  Answer first = Pay(body, "given-key-1");
  ASSERT_EQ(first.status, 201) << first.raw;
  Answer again = Pay(body, "given-key-1");
  ASSERT_EQ(again.status, 201) << again.raw;
  EXPECT_EQ(again.body["data"]["id"], first.body["data"]["id"]);
  EXPECT_EQ(again.body["data"]["allocations"], first.body["data"]["allocations"]);
  // A repeat that was booked again would show 80 here.
  EXPECT_EQ(Invoice(inv, "paid_amount"), "40.0000");
  db::Row stored =
      f_.Rows("SELECT method, reference IS NULL FROM supplier_payments WHERE supplier_id = $1", supplier)[0];
  EXPECT_EQ(stored.Text(0), "");
  EXPECT_EQ(stored.Text(1), "t");
  // The same key by another user, or for another operation, is refused.
  h_->CreateRole("ap-clerk", {"supplier_payment.create"});
  h_->CreateUser("ap-clerk", "clerk-password-1", {"ap-clerk"});
  testutil::Client other = h_->Login("ap-clerk", "clerk-password-1");
  EXPECT_EQ(Pay(body, "given-key-1", &other).status, 409);

  // Without the header the key is the supplier and the whole cents of the amount.
  struct Case {
    double amount;
    std::string cents;
  };
  // The amount is rounded to cents before the key is built: 125.679 becomes 125.68 and gives
  // 12568, and 100.001 becomes 100.00 and gives the key of 100.
  std::vector<Case> cases{
      {100, "10000"}, {100.001, "10000"}, {100.01, "10001"}, {0.29, "28"}, {125.679, "12568"}};
  for (const Case& c : cases) {
    Answer a = Pay(Body(supplier, c.amount));
    ASSERT_EQ(a.status, 201) << c.amount << ": " << a.raw;
    EXPECT_EQ(f_.Text("SELECT idempotency_key FROM supplier_payments WHERE id = $1",
                      a.body["data"]["id"].get<std::string>()),
              "sp-" + supplier + "-" + c.cents)
        << c.amount;
  }
  // 100.001 repeats the payment of 100: the first payment and four of the five.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM supplier_payments WHERE supplier_id = $1", supplier), 5);

  Answer list = testutil::Parse(admin_->Get("/api/v1/purchases/payments?supplier_id=" + supplier));
  ASSERT_EQ(list.status, 200) << list.raw;
  EXPECT_EQ(list.body["total"], 5);
  // The payment of 40 does have an allocation, but the list leaves allocations out.
  for (const Json& p : list.body["data"]) EXPECT_FALSE(p.contains("allocations"));
  list = testutil::Parse(admin_->Get("/api/v1/purchases/payments?supplier_id=" + f_.Supplier()));
  // No match answers an empty array, not null or a missing member.
  EXPECT_EQ(list.body["data"], Json::array());
  EXPECT_EQ(list.body["total"], 0);
  EXPECT_EQ(testutil::Parse(admin_->Get("/api/v1/purchases/payments?supplier_id=x")).Message(),
            "Invalid value format");
  db::Row audit = f_.Rows(
      "SELECT after::text, ip FROM audit_log WHERE action = 'supplier_payment.create' AND entity_id = $1",
      first.body["data"]["id"].get<std::string>())[0];
  EXPECT_EQ(audit.Text(0), R"({"amount": 40})");
  EXPECT_EQ(audit.Text(1), "127.0.0.1");
}

TEST_F(PaymentsTest, TwentyPaymentsRaceForOneInvoice) {
  std::string supplier = f_.Supplier();
  std::string inv = f_.Invoice(supplier, "posted", "100");
  std::string balance = f_.Balance(supplier);
  // Threads only count their outcomes; `other` catches any unexpected answer, such as a server
  // error under contention, which must not pass as a refusal.
  std::atomic<int> created{0}, refused{0}, other{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&, i] {
      // Each thread needs its own key. With the same supplier and amount the derived keys would be
      // equal, and the later payments would be repeats of the first instead of rivals.
      Answer a = Pay(Body(supplier, 30, {Alloc(inv, 30)}), "race-" + supplier + "-" + std::to_string(i));
      if (a.status == 201) {
        ++created;
      } else if (a.status == 422 && a.Message() == "Allocation exceeds remaining balance of invoice") {
        ++refused;
      } else {
        ++other;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Three payments of 30 take 90 of the 100; the 10 left cannot hold a fourth, so the other 17 are
  // refused whatever the order.
  EXPECT_EQ(created, 3);
  EXPECT_EQ(refused, 17);
  EXPECT_EQ(other, 0);
  // Version 1 plus one step for each of the three payments booked; a lost update would show as a
  // lower paid amount or version.
  EXPECT_EQ(Invoice(inv, "paid_amount || ' ' || status || ' v' || version"), "90.0000 partially_paid v4");
  // Measured against the balance read before the race, so only the payments count: 3 × 30, with
  // nothing from the refused ones.
  EXPECT_EQ(f_.Text("SELECT ($1::numeric - $2::numeric)::text", balance, f_.Balance(supplier)), "90.0000");
}

}  // namespace
}  // namespace mirevo::purchasing
