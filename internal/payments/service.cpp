// Capturing payments with change, refunds and the day's ledger. Every operation locks the order row
// before it reads the paid amount, so payments and refunds of one order run one after the other.
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/ops/ops.h"
#include "internal/ops/tx.h"
#include "internal/payments/payments.h"
#include "internal/payments/sql.h"

namespace mirevo::payments {

namespace {

// Amounts within a tenth of a cent count as equal.
const Money kSlack = Money::FromUnits(10);

// Money changes hands in cents: an amount that rounds to 0.00 moves nothing.
void RequirePositive(Money amount) {
  if (amount.Round(2).Sign() <= 0) throw apierr::ErrValidation("amount must be positive");
}

std::string PaymentStatus(Money total, Money paid) {
  return total > paid + kSlack ? "partially_paid" : "paid";
}

// "pay-<order>-<method>-<amount × 100>": the hundredths are taken from the decoded number and cut, so
// 19.99 gives 1998. The key names a request; it is not a sum of money.
std::string DerivedKey(const std::string& order_id, const PaymentInput& in) {
  double hundredths = std::trunc(std::strtod(in.amount.Number().c_str(), nullptr) * 100);
  return "pay-" + order_id + "-" + in.method + "-" + std::to_string(static_cast<long long>(hundredths));
}

// The request a key stands for: a key sent again with other figures is a different payment.
std::string RequestHash(const std::string& order_id, const PaymentInput& in) {
  return ops::HashOf(base::Marshal(Json{{"order_id", order_id},
                                        {"method", in.method},
                                        {"amount", in.amount.Text()},
                                        {"amount_tendered", in.amount_tendered.Text()},
                                        {"split_group", in.split_group}}));
}

const char* const kSplitIsNoMethod = "A split bill is paid one part at a time, each by its own method";

// Completes an order whose paid amount already covers its total, taking nothing: the answer and the
// stored response are the order's state.
Json CloseOrder(db::Tx& tx, ops::KeyCompletion& completion, const base::Actor& actor,
                const std::string& order_id, const std::string& method, Money total, Money paid,
                PaymentResult& result) {
  const std::string stored = base::ToJSONText(StoredCapture{"", Money(), paid, "paid", total});
  db::Statement writes =
      ops::Combined(db::Stmt(sql::kCloseOrder, order_id),
                    {{ops::PublishStatement("", "order.paid", order_id,
                                            base::JSONObject({{"order_id", order_id}, {"total", total}}))},
                     {audit::Statement(actor, {"payment.capture", "order", order_id,
                                               base::JSONObject({{"paid_before", paid}}),
                                               base::JSONObject({{"amount", Money()}, {"method", method}})})},
                     completion.Completes(stored)});
  tx.ExecParams(writes.sql, writes.params);
  result = PaymentResult{"", order_id, "", Money(), Money(), Money(), "completed", paid, total, "paid"};
  return base::RawJSON(stored);
}

// Seconds since the epoch of local midnight at the start of the day, `days_later` days on.
int64_t LocalMidnight(int year, int month, int day, int days_later) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day + days_later;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

std::string LocalToday() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

}  // namespace

PaymentResult Service::Capture(const base::Context& ctx, const base::Actor& actor,
                               const std::string& order_id, const std::string& idempotency_key,
                               const PaymentInput& in) {
  // An amount of 0 may close an order left with nothing to pay, which only the order's row can tell.
  if (!in.amount.IsZero()) RequirePositive(in.amount);
  // A split bill is several payments, each by the tender that paid it: no drawer holds a "split".
  if (in.method == "split") throw apierr::ErrValidation(kSplitIsNoMethod);
  if (in.tip.Sign() < 0 || in.amount_tendered.Sign() < 0) {
    throw apierr::ErrValidation("Value is not allowed for this field");
  }
  const std::string key = idempotency_key.empty() ? DerivedKey(order_id, in) : idempotency_key;

  PaymentResult result;
  ops::Idempotency op{.key = key,
                      .endpoint = "payments.capture",
                      .user_id = actor.user_id,
                      .request_hash = RequestHash(order_id, in)};
  ops::Outcome out = ops::RunIdempotent(ctx, db_, op, [&](db::Tx& tx, ops::KeyCompletion& completion) {
    db::Result locked = tx.Exec(sql::kLockOrder, order_id);
    if (locked.Empty()) throw apierr::ErrNotFound("Resource not found");
    Money total = Money::Read(locked[0].Text("total"));
    Money paid = Money::Read(locked[0].Text("paid_amount"));
    std::string status = locked[0].Text("status");
    bool payable = status != "cancelled" && status != "refunded";
    Money due = total - paid;
    // Reopened and left at what it had paid: a capture of nothing completes it again, as its last
    // payment did (so does one of a paid order the kitchen moved on). A tip needs a payment to be kept on.
    bool completed = status == "completed" || status == "paid";
    if (in.amount.IsZero() && in.tip.IsZero() && payable && !completed && due.Sign() <= 0) {
      return CloseOrder(tx, completion, actor, order_id, in.method, total, paid, result);
    }
    RequirePositive(in.amount);
    if (!payable) throw apierr::ErrState("Order cannot be paid in status " + status);
    if (due.Sign() <= 0) throw apierr::ErrState("Order is already fully paid");

    Money amount = in.amount;
    Money change;
    if (in.method == "cash") {
      Money tendered = in.amount_tendered;
      bool covers = tendered.Sign() > 0 && tendered >= amount;
      // The payment takes what is owed; the rest of the tender is change.
      if (covers && amount > due + kSlack) amount = due;
      if (covers) change = (tendered - amount).Round(2, base::Rounding::kHalfUp);
      if (amount > due + kSlack) throw apierr::ErrValidation("Cash amount exceeds remaining due");
    } else if (amount > due + kSlack) {
      throw apierr::ErrValidation("Amount exceeds remaining due of " + due.Text(2));
    }

    Money new_paid = paid + amount;
    std::string payment_status = PaymentStatus(total, new_paid);
    // Every write of the capture, and the key's completion, in one statement; the stored answer takes
    // the payment's id from its insert.
    const std::string stored = base::ToJSONText(StoredCapture{"", change, new_paid, payment_status, total});
    db::Statement writes = ops::Combined(
        db::Stmt(sql::kInsertPayment, order_id, key, in.method, amount.Text(), in.tip.Text(), change.Text(),
                 db::NullIfEmpty(in.reference), db::NullIfEmpty(in.split_group),
                 db::NullIfEmpty(in.payer_label), db::NullIfEmpty(actor.user_id)),
        {{db::Stmt(sql::kPayOrder, order_id, new_paid.Text(), payment_status == "paid")},
         {ops::PublishStatement(
             "", {{"payment.completed", order_id,
                   base::JSONObject({{"order_id", order_id}, {"amount", amount}, {"method", in.method}})},
                  {"order.paid", order_id, base::JSONObject({{"order_id", order_id}, {"total", total}})}})},
         {audit::Statement(actor,
                           {"payment.capture", "order", order_id, base::JSONObject({{"paid_before", paid}}),
                            base::JSONObject({{"amount", amount}, {"method", in.method}})})},
         completion.Completes(stored, {"id"})});
    db::Result wrote = tx.ExecParams(writes.sql, writes.params);
    if (wrote.Empty()) throw db::NoRowsError();
    const std::string payment_id = wrote[0].Text(0);

    result = PaymentResult{payment_id, order_id,    in.method, amount, in.tip,
                           change,     "completed", new_paid,  total,  payment_status};
    return base::RawJSON(
        base::ToJSONText(StoredCapture{payment_id, change, new_paid, payment_status, total}));
  });
  if (out.already_completed) return currentState(ctx, order_id);
  return result;
}

PaymentResult Service::Refund(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                              const RefundInput& in) {
  RequirePositive(in.amount);
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Result locked = tx.Exec(sql::kLockOrder, order_id);
    if (locked.Empty()) throw apierr::ErrNotFound("Resource not found");
    Money total = Money::Read(locked[0].Text("total"));
    Money paid = Money::Read(locked[0].Text("paid_amount"));
    db::Result payment = tx.Exec(sql::kRefundablePayment, in.payment_id, order_id);
    if (payment.Empty()) throw apierr::ErrNotFound("Resource not found");
    Money amount = Money::Read(payment[0].Text("amount"));
    Money refunded = Money::Read(payment[0].Text("refunded"));
    Money peak_paid = Money::Read(payment[0].Text("peak_paid"));

    if (in.amount > amount - refunded + kSlack) {
      throw apierr::ErrValidation("Refund exceeds refundable amount of this payment");
    }
    if (in.amount > paid + kSlack) throw apierr::ErrValidation("Refund exceeds paid amount");

    // An empty reason meets the column's NOT NULL: 422 "A required field is missing".
    tx.Exec(sql::kInsertRefund, in.payment_id, order_id, in.amount.Text(), db::NullIfEmpty(in.reason),
            db::NullIfEmpty(actor.user_id));
    Money new_paid = paid - in.amount;
    if (new_paid.Sign() < 0) new_paid = Money();
    // Only a bill that was settled becomes refunded; one still being paid (a part payment taken back)
    // keeps its status and can be paid again.
    bool refunded_in_full = new_paid.Sign() == 0 && peak_paid + kSlack >= total;
    tx.Exec(sql::kRefundOrder, order_id, new_paid.Text(), refunded_in_full);
    tx.Exec(sql::kSetPaymentStatus, in.payment_id,
            amount <= refunded + in.amount + kSlack ? "refunded" : "partially_refunded");

    ops::Publish(tx, "", "payment.refunded", order_id,
                 base::JSONObject({{"order_id", order_id}, {"amount", in.amount}}));
    audit::Log(tx, actor,
               {"payment.refund", "order", order_id,
                base::JSONObject({{"amount", in.amount}, {"payment_id", in.payment_id}}), std::nullopt});
  });
  return currentState(ctx, order_id);
}

PaymentResult Service::currentState(const base::Context& ctx, const std::string& order_id) {
  db::Result r = db_.Exec(ctx, sql::kOrderState, order_id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  PaymentResult out;
  out.order_id = order_id;
  out.total_paid = Money::Read(r[0].Text("paid_amount"));
  out.order_total = Money::Read(r[0].Text("total"));
  out.payment_status = PaymentStatus(out.order_total, out.total_paid);
  return out;
}

std::vector<LedgerRow> Service::LedgerForDay(const base::Context& ctx, const std::string& day) {
  // The database reads the day (an unreadable one is its 422); the bounds are the server's own local
  // midnights, whatever zone the connection runs in.
  std::string text = db_.QueryRow(ctx, sql::kReadDay, day.empty() ? LocalToday() : day).Text(0);
  int year = 0, month = 0, mday = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d", &year, &month, &mday) != 3) {
    throw apierr::ErrValidation("Invalid numeric value");
  }
  return db::ScanAll<LedgerRow>(
      db_.Exec(ctx, sql::kLedger, LocalMidnight(year, month, mday, 0), LocalMidnight(year, month, mday, 1)));
}

}  // namespace mirevo::payments
