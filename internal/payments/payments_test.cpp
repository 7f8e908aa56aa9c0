// Taking payments over HTTP: the cash and card figures, every refusal, idempotency keys, split legs,
// refunds, the day's ledger and two captures racing for the last of the due.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "internal/payments/test_support.h"

namespace mirevo::payments {
namespace {

using testing::Answer;
using testing::IsError;

// Drives the payment endpoints over HTTP, then reads the database to see what each request left
// behind. A typical test makes an order of 23.70, sends captures or refunds, and compares the
// answer with the order's state, payment rows, events, audit entries and stored keys. A capture
// sent without a key gets one derived from order, method and amount, so a test that wants two
// equal payments has to pass its own keys. A second suite runs the server in another time zone and
// inserts payments at chosen instants to pin down where a ledger day begins and ends.
class Payments : public testing::PaymentsSuite {
 protected:
  // googletest runs this once, before the suite's first test, so the tests share what it sets up.
  // Checks therefore filter by order id or key, or compare a state before and after, instead of
  // expecting empty tables.
  static void SetUpTestSuite() { Start("payments"); }
  static void TearDownTestSuite() { Stop(); }
};

// The tender of 50 covers the requested 30, and 30 is more than the 23.70 due, so Capture lowers
// the amount to 23.70 and gives 50 - 23.70 = 26.30 back. Without a covering tender the same 30
// would be refused.
TEST_F(Payments, CashTakesWhatIsOwedAndGivesChange) {
  std::string id = DineIn();
  Answer a = Pay(id, {{"method", "cash"}, {"amount", 30}, {"amount_tendered", 50}});
  ASSERT_EQ(a.status, 200) << a.raw;
  const Json& d = a.body["data"];
  EXPECT_EQ(d["amount"], 23.7);
  EXPECT_EQ(d["change_due"], 26.3);
  EXPECT_EQ(d["total_paid"], 23.7);
  EXPECT_EQ(d["order_total"], 23.7);
  EXPECT_EQ(d["tip"], 0);
  EXPECT_EQ(d["status"], "completed");
  EXPECT_EQ(d["payment_status"], "paid");
  EXPECT_EQ(d["method"], "cash");
  EXPECT_EQ(d["order_id"], id);
  EXPECT_EQ(d["id"], Scalar("SELECT id::text FROM payments WHERE order_id = $1", id));
  // The payment reached the total, so the order is completed in the same statement that inserts
  // the payment; closed_at is set with it.
  EXPECT_EQ(OrderState(id), "completed 23.7000");
  EXPECT_EQ(Scalar("SELECT (closed_at IS NOT NULL)::text FROM orders WHERE id = $1", id), "true");
  EXPECT_EQ(PaymentRows(id), "cash:23.7000:26.3000:completed");
  // Keys appear as PostgreSQL's jsonb prints them, shorter names first and equal lengths
  // alphabetically, not in the order the service built them. A new field in the payload has to be
  // placed here by that rule.
  EXPECT_EQ(Topics(id), "payment.completed{\"amount\": 23.7, \"method\": \"cash\", \"order_id\": \"" + id +
                            "\"} order.paid{\"total\": 23.7, \"order_id\": \"" + id + "\"}");
  // The audit entry holds the amount taken, 23.70, not the 30 requested, and what had been paid
  // before this capture.
  EXPECT_EQ(
      Scalar("SELECT before::text || ' ' || after::text FROM audit_log WHERE action = 'payment.capture' "
             "AND entity_id = $1",
             id),
      "{\"paid_before\": 0} {\"amount\": 23.7, \"method\": \"cash\"}");
  // The stored response carries the payment's figures.
  EXPECT_EQ(
      Scalar("SELECT response::text FROM idempotency_keys WHERE key = $1", "pay-" + id + "-cash-3000"),
      "{\"id\": \"" + d["id"].get<std::string>() +
          "\", \"total\": 23.7, \"new_paid\": 23.7, \"change_due\": 26.3, \"payment_status\": \"paid\"}");
}

// The tip is kept on the payment and does not count towards the bill: after 20 with a tip of 1.50,
// the order has 20 paid and 3.70 due.
TEST_F(Payments, PartPaymentsThenTheRest) {
  std::string id = DineIn();
  Answer first = Pay(id, {{"method", "cash"}, {"amount", 20}, {"amount_tendered", 20}, {"tip", 1.5}});
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.body["data"]["change_due"], 0);
  EXPECT_EQ(first.body["data"]["tip"], 1.5);
  EXPECT_EQ(first.body["data"]["payment_status"], "partially_paid");
  EXPECT_EQ(OrderState(id), "open 20.0000");
  EXPECT_EQ(Scalar("SELECT (closed_at IS NULL)::text FROM orders WHERE id = $1", id), "true");
  // A part payment publishes both events as well.
  EXPECT_EQ(Scalar("SELECT string_agg(topic, ',' ORDER BY id) FROM outbox_events WHERE aggregate_id = $1 "
                   "AND topic <> 'order.created'",
                   id),
            "payment.completed,order.paid");

  // No tender is sent, which counts as zero, so no change is worked out; cash is still accepted
  // because 3.70 does not exceed the due. The amount differs from the first payment's, so the
  // derived key differs too and this is not taken for a repeat.
  Answer rest = Pay(id, {{"method", "cash"}, {"amount", 3.7}});
  ASSERT_EQ(rest.status, 200) << rest.raw;
  EXPECT_EQ(rest.body["data"]["total_paid"], 23.7);
  EXPECT_EQ(rest.body["data"]["payment_status"], "paid");
  EXPECT_EQ(OrderState(id), "completed 23.7000");
  EXPECT_EQ(PaymentRows(id), "cash:20.0000:0.0000:completed cash:3.7000:0.0000:completed");
}

// Each refusal gets a fresh order, so no case can hide what another wrote. Capture throws inside
// the idempotent transaction for most of these, and the payment, the events and the key must all
// be absent afterwards.
TEST_F(Payments, RefusalsLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::string status;  // the order's status before, "" to keep it open
    Json body;
    long code;
    std::string error, message;
  };
  // A tender counts only if it reaches the requested amount: 25 against 30 does not, even though
  // 25 would cover the 23.70 due, so the amount is not lowered and 30 is refused. A card has no
  // such lowering, so 24 is refused outright. An amount of exactly 0 passes the first check in
  // Capture, because it may close an order with nothing due, and is refused once the locked row
  // shows 23.70 owing.
  std::vector<Case> cases = {
      {"cash above the due without tender",
       "",
       {{"method", "cash"}, {"amount", 30}},
       422,
       "validation",
       "Cash amount exceeds remaining due"},
      {"cash tender below the amount",
       "",
       {{"method", "cash"}, {"amount", 30}, {"amount_tendered", 25}},
       422,
       "validation",
       "Cash amount exceeds remaining due"},
      {"card above the due",
       "",
       {{"method", "card"}, {"amount", 24}},
       422,
       "validation",
       "Amount exceeds remaining due of 23.70"},
      {"nothing", "", {{"method", "card"}, {"amount", 0}}, 422, "validation", "amount must be positive"},
      {"negative", "", {{"method", "card"}, {"amount", -5}}, 422, "validation", "amount must be positive"},
      {"0 at four decimals",
       "",
       {{"method", "card"}, {"amount", 0.00001}},
       422,
       "validation",
       "Value is not allowed for this field"},

      {"split group not a UUID",
       "",
       {{"method", "card"}, {"amount", 5}, {"split_group", "g1"}},
       422,
       "validation",
       "Invalid value format"},
      {"cancelled",
       "cancelled",
       {{"method", "card"}, {"amount", 5}},
       409,
       "invalid_state",
       "Order cannot be paid in status cancelled"},
      {"refunded",
       "refunded",
       {{"method", "card"}, {"amount", 5}},
       409,
       "invalid_state",
       "Order cannot be paid in status refunded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = DineIn();
    // The status is set after the order is made and before the payment, so the refusal comes from
    // the state Capture reads under its lock.
    if (!c.status.empty()) SetStatus(id, c.status);
    EXPECT_TRUE(IsError(Pay(id, c.body), c.code, c.error, c.message));
    EXPECT_EQ(PaymentRows(id), "");
    EXPECT_EQ(Topics(id), "");
    // These requests carry no key of their own, so the prefix matches the derived key whatever the
    // method and amount.
    EXPECT_EQ(Scalar("SELECT count(*)::text FROM idempotency_keys WHERE key LIKE $1", "pay-" + id + "%"),
              "0");
  }

  // The second payment asks for 1, not 23.70 again: the same amount would derive the same key and
  // be answered as a repeat with 200 instead of reaching the check for a paid order.
  std::string paid = DineIn();
  ASSERT_EQ(Pay(paid, {{"method", "card"}, {"amount", 23.7}}).status, 200);
  EXPECT_TRUE(IsError(Pay(paid, {{"method", "card"}, {"amount", 1}}), 409, "invalid_state",
                      "Order is already fully paid"));
  // The nil UUID is well formed, so it gets as far as the order lookup and finds no row; the
  // malformed id after it is a validation error instead.
  EXPECT_TRUE(IsError(Pay("00000000-0000-0000-0000-000000000000", {{"method", "card"}, {"amount", 1}}), 404,
                      "not_found", "Resource not found"));
  EXPECT_TRUE(IsError(Pay("not-an-id", {{"method", "card"}, {"amount", 1}}), 422, "validation",
                      "Invalid value format"));
  // A field the request does not know is refused with 400, while a known field with a bad value
  // gives 422.
  EXPECT_EQ(Pay(paid, {{"method", "card"}, {"amount", 1}, {"extra", 1}}).status, 400);
}

TEST_F(Payments, KeysMakeACaptureHappenOnce) {
  // One key sent twice: one payment, and the repeat answers the order's summary.
  std::string id = DineIn();
  Json leg = {{"method", "card"}, {"amount", 10}};
  Answer first = Pay(id, leg, "key-" + id);
  ASSERT_EQ(first.status, 200) << first.raw;
  // Same key, user and figures, so the request hash matches and the capture is not run again.
  Answer again = Pay(id, leg, "key-" + id);
  ASSERT_EQ(again.status, 200) << again.raw;
  // A repeat is answered by currentState, which fills in the order id, the two totals and the
  // payment status. The payment's own fields keep their defaults, so a client cannot read the
  // first payment's id or amount from it.
  EXPECT_EQ(again.body["data"], (Json{{"id", ""},
                                      {"order_id", id},
                                      {"method", ""},
                                      {"amount", 0},
                                      {"tip", 0},
                                      {"change_due", 0},
                                      {"status", "completed"},
                                      {"total_paid", 10},
                                      {"order_total", 23.7},
                                      {"payment_status", "partially_paid"}}));
  EXPECT_EQ(PaymentRows(id), "card:10.0000:0.0000:completed");
  // The same key with another request is refused and records nothing.
  EXPECT_TRUE(IsError(Pay(id, {{"method", "card"}, {"amount", 11}}, "key-" + id), 422, "validation",
                      "Idempotency key reused with a different request"));
  // The row is still the first payment of 10; the refused 11 neither replaced it nor added to it.
  EXPECT_EQ(PaymentRows(id), "card:10.0000:0.0000:completed");

  // Split legs of equal amounts, each under its own key, are two payments of one group.
  std::string group = Scalar("SELECT gen_random_uuid()::text");
  for (const char* guest : {"Guest 1", "Guest 2"}) {
    // The payer label is not part of the request hash or of the derived key. With no key given,
    // both legs would derive the same one from card and 5, and the second guest's payment would be
    // answered as a repeat of the first and never recorded.
    Answer a = Pay(id, {{"method", "card"}, {"amount", 5}, {"split_group", group}, {"payer_label", guest}},
                   std::string("split-") + guest + id);
    ASSERT_EQ(a.status, 200) << a.raw;
  }
  EXPECT_EQ(Scalar("SELECT string_agg(payer_label || '/' || amount::text, ',' ORDER BY payer_label) FROM "
                   "payments WHERE split_group = $1::uuid",
                   group),
            "Guest 1/5.0000,Guest 2/5.0000");
  // 10 from the keyed payment plus 5 for each guest: 20 paid, 3.70 due.
  EXPECT_EQ(OrderState(id), "open 20.0000");
  // A failed capture leaves its key free for a second try.
  EXPECT_EQ(Pay(id, {{"method", "card"}, {"amount", 9}}, "retry-" + id).status, 422);
  // The retry sends another amount than the failed 9. Had the failure stored its key, the hashes
  // would differ and this would be refused as a reused key.
  EXPECT_EQ(Pay(id, {{"method", "card"}, {"amount", 3.7}}, "retry-" + id).status, 200);
  EXPECT_EQ(OrderState(id), "completed 23.7000");
}

// Covers captures sent without a key, where the service builds one from the order, the method and
// the amount.
TEST_F(Payments, DerivedKeys) {
  std::string id = DineIn();
  ASSERT_EQ(Pay(id, {{"method", "card"}, {"amount", 19.99}}).status, 200);
  // The hundredths of the decoded number, cut: 19.99 names 1998.
  EXPECT_EQ(Scalar("SELECT idempotency_key FROM payments WHERE order_id = $1", id),
            "pay-" + id + "-card-1998");
  // The same payment again by the same user is the same request; by another user the key is taken.
  Answer again = Pay(id, {{"method", "card"}, {"amount", 19.99}});
  // Only 3.71 is still due, so a second real capture of 19.99 would be refused; the 200 with an
  // empty id shows that the request was recognised as a repeat.
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["data"]["id"], "");
  // The second user is an admin as well, so the refusal below comes from the key and not from
  // missing rights.
  h_->CreateUser("cashier-derived", "cashier-password-1", {"admin"});
  testutil::Client other = h_->Login("cashier-derived", "cashier-password-1");
  // The derived key does not contain the user, so both users arrive at the same one. Capture's own
  // check would answer 422, since 19.99 exceeds the 3.71 due; the 409 shows that the key is
  // refused before that check runs.
  EXPECT_TRUE(IsError(Pay(id, {{"method", "card"}, {"amount", 19.99}}, "", &other), 409, "conflict",
                      "Duplicate value violates a unique constraint"));
  EXPECT_EQ(PaymentRows(id), "card:19.9900:0.0000:completed");
}

// The payment of 23.70 goes back as 10 and then 13.70. The payment's row keeps its amount
// throughout; what has been returned lives in the refunds table and shows here only through the
// status.
TEST_F(Payments, RefundsPartialThenFullThenOver) {
  std::string id = DineIn();
  Answer paid = Pay(id, {{"method", "card"}, {"amount", 23.7}});
  ASSERT_EQ(paid.status, 200) << paid.raw;
  std::string payment = paid.body["data"]["id"];

  Answer part = Refund(id, payment, 10);
  ASSERT_EQ(part.status, 200) << part.raw;
  EXPECT_EQ(part.body["data"]["total_paid"], 13.7);
  // Refund answers with currentState, the same order summary a repeated capture gets, so the id is
  // empty.
  EXPECT_EQ(part.body["data"]["id"], "");
  EXPECT_EQ(part.body["data"]["payment_status"], "partially_paid");
  // The order stays completed after a partial refund, although its payment status in the answer is
  // partially_paid again: that one is computed from total and paid amount, not from the order's
  // status.
  EXPECT_EQ(OrderState(id), "completed 13.7000");
  EXPECT_EQ(PaymentRows(id), "card:23.7000:0.0000:partially_refunded");

  ASSERT_EQ(Refund(id, payment, 13.7).status, 200);
  // The order becomes refunded when its paid amount falls to zero and it had once been paid up to
  // its total; both hold here.
  EXPECT_EQ(OrderState(id), "refunded 0.0000");
  EXPECT_EQ(PaymentRows(id), "card:23.7000:0.0000:refunded");
  // Even one cent is refused: 0.01 exceeds the 0 left on this payment by more than the tolerance
  // of 0.001. This check precedes the one on the order's paid amount, which would refuse too but
  // with another message.
  EXPECT_TRUE(IsError(Refund(id, payment, 0.01), 422, "validation",
                      "Refund exceeds refundable amount of this payment"));

  EXPECT_EQ(Scalar("SELECT string_agg(amount::text || ' ' || reason, ',' ORDER BY created_at) FROM refunds "
                   "WHERE payment_id = $1",
                   payment),
            "10.0000 guest unhappy,13.7000 guest unhappy");
  // Two events for two accepted refunds; the refused 0.01 published nothing.
  EXPECT_EQ(
      Scalar("SELECT string_agg(payload::text, ' ' ORDER BY id) FROM outbox_events WHERE aggregate_id = "
             "$1 AND topic = 'payment.refunded'",
             id),
      "{\"amount\": 10, \"order_id\": \"" + id + "\"} {\"amount\": 13.7, \"order_id\": \"" + id + "\"}");
  // Refunds store their details in the before column and leave after NULL. COALESCE is needed
  // because joining text with NULL gives NULL, and string_agg would then skip the whole entry.
  EXPECT_EQ(Scalar("SELECT string_agg(before::text || ' ' || COALESCE(after::text, 'null'), ',' ORDER BY id) "
                   "FROM audit_log WHERE action = 'payment.refund' AND entity_id = $1",
                   id),
            "{\"amount\": 10, \"payment_id\": \"" + payment +
                "\"} null,{\"amount\": 13.7, \"payment_id\": \"" + payment + "\"} null");
}

// The order is left partly paid, 20 of 23.70, so a limit on one payment and a limit on the order's
// paid amount can be told apart.
TEST_F(Payments, RefundRefusals) {
  std::string id = DineIn();
  Answer paid = Pay(id, {{"method", "card"}, {"amount", 20}});
  ASSERT_EQ(paid.status, 200) << paid.raw;
  std::string payment = paid.body["data"]["id"];
  std::string other = DineIn();

  EXPECT_TRUE(IsError(Refund(id, payment, 0), 422, "validation", "amount must be positive"));
  EXPECT_TRUE(IsError(Refund(id, payment, 5, ""), 422, "validation", "A required field is missing"));
  // The payment exists but belongs to the first order. The lookup takes both ids, so a payment
  // cannot be refunded through another order.
  EXPECT_TRUE(IsError(Refund(other, payment, 5), 404, "not_found", "Resource not found"));
  EXPECT_TRUE(IsError(Refund(id, "nope", 5), 422, "validation", "Invalid value format"));
  // One cent over is enough, since the tolerance is 0.001: 20.01 is more than 20.001.
  EXPECT_TRUE(IsError(Refund(id, payment, 20.01), 422, "validation",
                      "Refund exceeds refundable amount of this payment"));
  // Paid amount lowered by other means: the refund may not take it below zero.
  Exec("UPDATE orders SET paid_amount = 4 WHERE id = $1", id);
  // The 5 fits within this payment's 20 and so passes the first limit; the second stops it, as the
  // order now counts only 4 as paid.
  EXPECT_TRUE(IsError(Refund(id, payment, 5), 422, "validation", "Refund exceeds paid amount"));
  EXPECT_EQ(Scalar("SELECT count(*)::text FROM refunds WHERE order_id = $1", id), "0");
  EXPECT_EQ(OrderState(id), "open 4.0000");

  // A partial refund of an order the kitchen holds leaves its status.
  Exec("UPDATE orders SET paid_amount = 20, status = 'in_kitchen' WHERE id = $1", id);
  ASSERT_EQ(Refund(id, payment, 5).status, 200);
  // 20 - 5 leaves 15 paid. Only a paid amount of zero can change the order's status in a refund.
  EXPECT_EQ(OrderState(id), "in_kitchen 15.0000");
}

// Every row leaves a bill that adds up: a refund taken back from a bill still being paid keeps it
// payable, and a finished order's lines stay as they were.
TEST_F(Payments, RefundsAndLineEditsLeaveABillThatAddsUp) {
  using Step = std::function<void(const std::string&)>;
  // These helpers build steps to be run later on an order not yet known. The inner lambda copies
  // its arguments, because the outer call has returned by the time the step runs. ASSERT macros
  // need a function returning void, and a failure leaves only that step, not the test.
  auto pay = [](double amount) {
    return [=](const std::string& order) {
      ASSERT_EQ(Pay(order, {{"method", "card"}, {"amount", amount}}).status, 200);
    };
  };
  // Takes the newest payment, so a refund step aims at the payment made by the step before it.
  auto last_payment = [](const std::string& order) {
    return Scalar("SELECT id::text FROM payments WHERE order_id = $1 ORDER BY created_at DESC LIMIT 1",
                  order);
  };
  // Returns the answer unjudged, for use as the step under test; the variant below it insists on
  // 200 and serves as preparation.
  auto refund = [&](double amount) {
    return [=](const std::string& order) { return Refund(order, last_payment(order), amount); };
  };
  auto refunded = [&](double amount) {
    return
        [=](const std::string& order) { ASSERT_EQ(Refund(order, last_payment(order), amount).status, 200); };
  };
  auto post = [](const std::string& action, Json body = Json::object()) {
    return [=](const std::string& order) { ASSERT_EQ(Post("/orders/" + order + action, body).status, 200); };
  };
  // LIMIT 1 without an order is enough because the cases that use this have a single line on the
  // order.
  auto change_line = [](double quantity) {
    return [=](const std::string& order) {
      std::string line = Scalar("SELECT id::text FROM order_items WHERE order_id = $1 LIMIT 1", order);
      return Put("/orders/" + order + "/items", Json{{"item_id", line}, {"quantity", quantity}});
    };
  };
  auto mark = [](const std::string& status) {
    return [=](const std::string& order) { SetStatus(order, status); };
  };
  // On a dine-in order a product of 10 adds 11.85 to the bill, which takes 23.70 to 35.55 in the
  // case that adds it.
  std::string ten = Product("10");

  struct Case {
    const char* name;
    std::vector<Step> before;
    std::function<Answer(const std::string&)> step;
    long code;
    std::string message;  // of the refusal; "" for success
    std::string after;    // status, paid, total, line quantities, line history entries
    long pay_rest;        // the answer to a card payment of what is still due; 0 when nothing is due
  };
  const char* not_open = "Order is not open";
  // The four refund cases each bring the paid amount to 0, yet only one ends as refunded. Refund
  // also asks whether the order had ever been paid up to its present total: a part payment of 2 or
  // 5 had not, and 23.70 no longer suffices once the bill has grown to 35.55. Those three keep
  // their status and can be paid again.
  std::vector<Case> cases = {
      {"a part payment on the wrong card given back",
       {pay(2)},
       refund(2),
       200,
       "",
       "open 0.0000 23.7000 2.00 0",
       200},
      // Delivered before it was paid (the delivery completes it).
      {"a part payment of a completed order given back",
       {mark("completed"), pay(5)},
       refund(5),
       200,
       "",
       "completed 0.0000 23.7000 2.00 0",
       200},
      {"a settled bill given back in full",
       {pay(23.7)},
       refund(23.7),
       200,
       "",
       "refunded 0.0000 23.7000 2.00 0",
       409},
      {"a settled bill reopened and grown, then given back",
       {pay(23.7), post("/reopen"), post("/items", Json{{"items", {Line(ten, 1)}}})},
       refund(23.7),
       200,
       "",
       "open 0.0000 35.5500 2.00,1.00 0",
       200},
      {"a raised line of an order paid in part",
       {pay(2)},
       change_line(3),
       200,
       "",
       "open 2.0000 35.5500 3.00 1",
       200},
      {"a raised line of a completed order",
       {pay(23.7)},
       change_line(3),
       409,
       not_open,
       "completed 23.7000 23.7000 2.00 0",
       0},
      {"a removed line of a completed order",
       {pay(23.7)},
       change_line(0),
       409,
       not_open,
       "completed 23.7000 23.7000 2.00 0",
       0},
      {"a raised line of a cancelled order",
       {post("/cancel")},
       change_line(3),
       409,
       not_open,
       "cancelled 0.0000 23.7000 2.00 0",
       409},
      {"a removed line of a refunded order",
       {pay(23.7), refunded(23.7)},
       change_line(-1),
       409,
       not_open,
       "refunded 0.0000 23.7000 2.00 0",
       409},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = DineIn();
    // Preparation runs in the listed order on a fresh order, since later steps build on earlier
    // ones: reopening, for instance, needs the payment that completed it.
    for (const Step& s : c.before) s(id);
    Answer a = c.step(id);
    if (c.message.empty()) {
      EXPECT_EQ(a.status, c.code) << a.raw;
    } else {
      EXPECT_TRUE(IsError(a, c.code, c.code == 409 ? "invalid_state" : "validation", c.message));
    }
    // Reads the whole outcome as one line of text, so a refused edit that still changed a
    // quantity, the total or the line history fails the comparison. The last number is 1 only
    // where a line was really changed.
    EXPECT_EQ(Scalar("SELECT o.status || ' ' || o.paid_amount || ' ' || o.total || ' ' || "
                     "(SELECT string_agg(quantity::text, ',' ORDER BY created_at) FROM order_items "
                     "WHERE order_id = o.id) || ' ' || "
                     "(SELECT count(*) FROM order_events WHERE order_id = o.id AND event IN "
                     "('item_updated', 'item_removed')) FROM orders o WHERE o.id = $1",
                     id),
              c.after);
    if (c.pay_rest != 0) {
      std::string due = Scalar("SELECT (total - paid_amount)::text FROM orders WHERE id = $1", id);
      // The unique key matters where the rest equals an earlier payment. After 23.70 by card is
      // given back in full, the same 23.70 would derive the first payment's key and get 200 as a
      // repeat instead of the expected 409.
      EXPECT_EQ(Pay(id, {{"method", "card"}, {"amount", std::stod(due)}}, Unique("rest")).status, c.pay_rest);
    }
  }
}

// Values no bill can hold are refused before anything is written: prices and costs below zero, a tip or
// a cash tender below zero, an amount or a refund that rounds to 0.00.
TEST_F(Payments, ValuesThatMustBeRefused) {
  std::string product = NewProduct({{"name", Unique("Burger")}, {"price", "10.00"}});
  std::string order = DineIn();
  // Gives the refund case a payment to aim at and leaves 18.70 due, so the amounts of 5 below fail
  // for their bad field and not for lack of anything to pay.
  Answer paid = Pay(order, {{"method", "card"}, {"amount", 5}});
  ASSERT_EQ(paid.status, 200) << paid.raw;
  std::string payment = paid.body["data"]["id"];
  // Everything the refused requests could have written.
  auto written = [&] {
    // Counts whole tables instead of filtering, so a row written under an unexpected name or order
    // is noticed as well.
    return Scalar(
        "SELECT (SELECT count(*) FROM products) || ' ' || (SELECT price || ' ' || cost FROM products WHERE "
        "id = "
        "$1) || ' ' || (SELECT count(*) FROM payments) || ' ' || (SELECT count(*) FROM refunds) || ' ' || "
        "(SELECT count(*) FROM idempotency_keys) || ' ' || (SELECT status || ' ' || paid_amount FROM orders "
        "WHERE id = $2)",
        product, order);
  };

  struct Case {
    const char* name;
    std::string method, path;
    Json body;
    std::string message;
  };
  const std::string not_allowed = "Value is not allowed for this field";
  const std::string products = "/products", payments = "/orders/" + order + "/payments";
  // The two messages show where a value is stopped. Capture's own check on small amounts says that
  // the amount must be positive, so the tiny amounts answered with the other message are refused
  // before they reach it. The plain 0 gets through to the locked order and is refused there
  // because money is still due.
  std::vector<Case> cases = {
      {"a negative price", "POST", products, {{"name", "Minus"}, {"price", "-100.00"}}, not_allowed},
      {"a negative takeaway price",
       "POST",
       products,
       {{"name", "Minus"}, {"price", "10"}, {"takeaway_price", "-1"}},
       not_allowed},
      {"a negative delivery price",
       "POST",
       products,
       {{"name", "Minus"}, {"price", "10"}, {"delivery_price", "-0.01"}},
       not_allowed},
      {"a negative cost",
       "POST",
       products,
       {{"name", "Minus"}, {"price", "10"}, {"cost", "-2"}},
       not_allowed},
      {"a negative price written with spaces",
       "POST",
       products,
       {{"name", "Minus"}, {"price", " -1e2 "}},
       not_allowed},
      {"a negative price by replacement",
       "PUT",
       products + "/" + product,
       {{"name", "Burger"}, {"price", "-100"}},
       not_allowed},
      {"a negative cost by replacement",
       "PUT",
       products + "/" + product,
       {{"name", "Burger"}, {"price", "10"}, {"cost", "-4"}},
       not_allowed},
      {"a negative tip", "POST", payments, {{"method", "card"}, {"amount", 5}, {"tip", -50}}, not_allowed},
      {"a negative cash tender",
       "POST",
       payments,
       {{"method", "cash"}, {"amount", 5}, {"amount_tendered", -10}},
       not_allowed},
      // Above zero as sent, nothing once in cents: what the column's CHECK (amount > 0) would refuse.
      {"an amount that rounds to 0.00",
       "POST",
       payments,
       {{"method", "card"}, {"amount", 0.004}},
       not_allowed},
      {"an amount that is 0 at four decimals",
       "POST",
       payments,
       {{"method", "card"}, {"amount", 0.00001}},
       not_allowed},
      {"an amount of 0 on an order that still owes",
       "POST",
       payments,
       {{"method", "card"}, {"amount", 0}},
       "amount must be positive"},
      // A split bill is paid part by part, each by its own tender.
      {"the method split",
       "POST",
       payments,
       {{"method", "split"}, {"amount", 5}, {"split_group", "5b4f5c64-1d8a-4f0e-9c1e-2b7a4d9e0c11"}},
       "A split bill is paid one part at a time, each by its own method"},
      {"a refund that rounds to 0.00",
       "POST",
       payments + "/refund",
       {{"payment_id", payment}, {"amount", 0.004}, {"reason", "typo"}},
       not_allowed},
  };
  // Taken once for the whole loop: a row that writes something fails its own comparison and those
  // of the rows after it.
  const std::string before = written();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = c.method == "PUT" ? Put(c.path, c.body) : Post(c.path, c.body);
    EXPECT_TRUE(IsError(a, 422, "validation", c.message));
    EXPECT_EQ(written(), before);
  }
}

// Money is taken in cents, rounded half away from zero before anything is checked: what is recorded is
// a sum of money, and the rest of the bill can always be paid by card in cents.
TEST_F(Payments, AmountsAreTakenInCents) {
  struct Case {
    const char* name;
    Json first;
    std::string recorded;  // method:amount:change:status of the first payment
    std::string tip;
  };
  // In the cash case each figure is rounded before the subtraction: 10.004 becomes 10.00, 20.005
  // becomes 20.01, and the change is 10.01. Subtracting first would give 10.001 and a change of
  // 10.00.
  const std::vector<Case> cases = {
      {"half a cent is a cent",
       {{"method", "card"}, {"amount", 0.005}},
       "card:0.0100:0.0000:completed",
       "0.0000"},
      {"half of 23.71", {{"method", "card"}, {"amount", 11.855}}, "card:11.8600:0.0000:completed", "0.0000"},
      {"a tip and a tender with fractions of a cent",
       {{"method", "cash"}, {"amount", 10.004}, {"amount_tendered", 20.005}, {"tip", 1.555}},
       "cash:10.0000:10.0100:completed",
       "1.5600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = DineIn();
    Answer first = Pay(id, c.first);
    ASSERT_EQ(first.status, 200) << first.raw;
    EXPECT_EQ(PaymentRows(id), c.recorded);
    EXPECT_EQ(Scalar("SELECT tip::text FROM payments WHERE order_id = $1", id), c.tip);
    // The answer says what was recorded; what is left is whole cents and a card pays it.
    std::string due = Scalar("SELECT (total - paid_amount)::text FROM orders WHERE id = $1", id);
    // The database prints four decimals, so a remainder in whole cents ends in 00, as 23.70 -
    // 11.86 = 11.8400 does.
    EXPECT_EQ(due.substr(due.size() - 2), "00") << due;
    // No key is needed: the rest differs from the first payment in amount or in method, so the
    // derived keys differ.
    Answer rest = Pay(id, {{"method", "card"}, {"amount", std::stod(due)}});
    ASSERT_EQ(rest.status, 200) << rest.raw;
    EXPECT_EQ(OrderState(id), "completed 23.7000");
  }

  // 23.71 split in two halves of 11.855: the first is taken as 11.86, the second would pass the bill and
  // is refused with the due it may take, leaving nothing; the bill is then settled in cents.
  Json view = NewOrder({{"dining_option", "takeaway"}, {"items", {Line(Product("21.39"))}}});
  // Stops the test if the bill is not 23.71, because the halves and remainders below are worked
  // out from that total.
  ASSERT_EQ(view.value("total", ""), "23.7100");
  std::string split = view["id"];
  // Both halves have the same method and amount, so they need keys of their own; otherwise the
  // second would be answered as a repeat with 200 and never reach the check on the due.
  Answer one = Pay(split, {{"method", "card"}, {"amount", 11.855}}, "half-1-" + split);
  ASSERT_EQ(one.status, 200) << one.raw;
  EXPECT_EQ(one.body["data"]["amount"], 11.86);
  // 23.71 - 11.86 leaves 11.85, and the second half, rounded to 11.86, passes that by a full cent,
  // more than the tolerance of 0.001.
  EXPECT_TRUE(IsError(Pay(split, {{"method", "card"}, {"amount", 11.855}}, "half-2-" + split), 422,
                      "validation", "Amount exceeds remaining due of 11.85"));
  EXPECT_EQ(PaymentRows(split), "card:11.8600:0.0000:completed");
  EXPECT_EQ(Pay(split, {{"method", "card"}, {"amount", 11.85}}, "half-3-" + split).status, 200);
  EXPECT_EQ(OrderState(split), "completed 23.7100");

  // Refunds in cents too: half a cent back is a cent, and the rest of that payment goes back in cents.
  std::string payment = Scalar("SELECT id::text FROM payments WHERE order_id = $1 AND amount = 11.85", split);
  ASSERT_EQ(Refund(split, payment, 0.005).status, 200);
  // 0.005 is returned as 0.01, so the paid amount goes from 23.71 to 23.70; the order stays
  // completed because money is still held on it.
  EXPECT_EQ(OrderState(split), "completed 23.7000");
  ASSERT_EQ(Refund(split, payment, 11.84).status, 200);
  // 0.01 and 11.84 add up to the payment's 11.85, so this payment is refunded in full while the
  // other, of 11.86, still stands.
  EXPECT_EQ(Scalar("SELECT status::text FROM payments WHERE id = $1", payment), "refunded");
}

// After 13.70 exactly 10 is due, and both threads ask for all of it under different keys, so the
// keys cannot decide the race. The order row's lock does: whoever comes second reads the new paid
// amount and finds nothing due.
TEST_F(Payments, TwoCapturesRaceForTheLastOfTheDue) {
  // Repeated because the scheduling differs from run to run, and either thread may win.
  for (int round = 0; round < 3; ++round) {
    std::string id = DineIn();
    ASSERT_EQ(Pay(id, {{"method", "card"}, {"amount", 13.7}}, "first-" + id).status, 200);
    Answer a, b;
    // Each thread writes its own Answer, and neither is read until both threads are joined.
    std::thread one([&] { a = Pay(id, {{"method", "card"}, {"amount", 10}}, "one-" + id); });
    std::thread two([&] { b = Pay(id, {{"method", "cash"}, {"amount", 10}}, "two-" + id); });
    one.join();
    two.join();
    // Compared as a multiset, so the test does not depend on which capture won.
    std::multiset<long> statuses = {a.status, b.status};
    EXPECT_EQ(statuses, (std::multiset<long>{200, 409})) << a.raw << " " << b.raw;
    const Answer& lost = a.status == 409 ? a : b;
    // The loser hears that the order is paid, not that its amount is too high, because a due of
    // zero is checked before the amount.
    EXPECT_TRUE(IsError(lost, 409, "invalid_state", "Order is already fully paid"));
    EXPECT_EQ(OrderState(id), "completed 23.7000");
    // The opening payment and the winner's; the loser left no row.
    EXPECT_EQ(Scalar("SELECT count(*)::text FROM payments WHERE order_id = $1", id), "2");
  }
}

// The ledger runs in the server's own zone, far from the database connection's UTC.
class Ledger : public testing::PaymentsSuite {
 protected:
  // Builds the harness itself instead of calling Start, so as to give the server its time zone.
  // The zone matters because the service works out a day's bounds from its own local midnights.
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("payments_ledger", {{"TZ", "Asia/Tokyo"}});
    admin_ = std::make_unique<testutil::Client>(h_->Admin());
  }
  static void TearDownTestSuite() { Stop(); }

  // A payment at a local time in Tokyo.
  static void PaymentAt(const std::string& order, const std::string& method, const std::string& amount,
                        const std::string& tokyo_time) {
    // Inserted directly, because a payment made over HTTP could not be given a chosen time. The
    // order's paid amount is not touched. Each row gets a random key, as payments need distinct
    // ones, and the time is read as a Tokyo wall clock: 00:00:30 on the 10th is stored as 15:00:30
    // UTC on the 9th.
    Exec(
        "INSERT INTO payments (branch_id, order_id, idempotency_key, method, amount, received_by, "
        "created_at) "
        "SELECT branch_id, id, gen_random_uuid()::text, $2, $3::numeric, "
        "(SELECT id FROM users WHERE username = 'admin'), ($4::timestamp AT TIME ZONE 'Asia/Tokyo') "
        "FROM orders WHERE id = $1",
        order, method, amount, tokyo_time);
  }
};

// The day asked for runs from 15:00 UTC on the 9th to 15:00 UTC on the 10th. The payments sit just
// outside and just inside those bounds, on a far-off date that payments made during the run do not
// share.
TEST_F(Ledger, OneDayByMethodAndTaker) {
  std::string order = DineIn();
  std::string admin = Scalar("SELECT id::text FROM users WHERE username = 'admin'");
  PaymentAt(order, "cash", "5", "2031-03-09 23:59:59");
  PaymentAt(order, "cash", "2.5", "2031-03-10 00:00:30");  // just after local midnight: UTC says the 9th
  PaymentAt(order, "cash", "1.25", "2031-03-10 12:00:00");
  PaymentAt(order, "card", "7", "2031-03-10 23:59:00");  // UTC says the 10th, local too
  PaymentAt(order, "card", "9", "2031-03-11 00:00:00");

  Answer a = Get("/payments/ledger?day=2031-03-10");
  ASSERT_EQ(a.status, 200) << a.raw;
  // Cash is 2.5 + 1.25 = 3.75 in two payments, and card is the single 7. The 5 falls a second
  // before the day and the 9 exactly on the next midnight, which belongs to the next day. Counting
  // by UTC days would leave out the 2.5 and take in the 9.
  EXPECT_EQ(a.body["data"], Json::parse(R"([{"method":"card","received_by":")" + admin +
                                        R"(","count":1,"amount":7},{"method":"cash","received_by":")" +
                                        admin + R"(","count":2,"amount":3.75}])"));
  Answer empty = Get("/payments/ledger?day=2031-04-01");
  ASSERT_EQ(empty.status, 200) << empty.raw;
  // Compares the raw body, so a day without payments has to be an empty list and not null or a
  // missing field.
  EXPECT_EQ(empty.raw, "{\"data\":[]}\n");
  EXPECT_TRUE(IsError(Get("/payments/ledger?day=yesterday-ish"), 422, "validation", "Invalid numeric value"));

  // Without a day: today in Tokyo.
  std::string order_today = DineIn();
  // No other payment in this suite uses this method, so finding it in the ledger means that this
  // payment was counted today.
  ASSERT_EQ(Pay(order_today, {{"method", "house_account"}, {"amount", 4}}).status, 200);
  Answer today = Get("/payments/ledger");
  ASSERT_EQ(today.status, 200) << today.raw;
  bool found = false;
  for (const Json& row : today.body["data"]) found = found || row["method"] == "house_account";
  EXPECT_TRUE(found) << today.raw;
}

}  // namespace
}  // namespace mirevo::payments
