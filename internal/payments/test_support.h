// Shared pieces of the payments' HTTP tests: orders opened over HTTP at the seeded prices, put into the
// status a case needs straight in the database.
#pragma once

#include <string>

#include "internal/orders/test_support.h"

namespace mirevo::payments::testing {

using orders::testing::Answer;
using orders::testing::IsError;

// Opens an order over HTTP, pays or refunds it through the API, and reads the outcome back from
// the database as flat strings that a case can compare in one line. DineIn yields the order id
// that the other helpers take. SetStatus writes the status column directly, past the endpoints,
// and its statement leaves paid_amount alone, so a case can hold a status that its payments do not
// explain.
class PaymentsSuite : public orders::testing::OrdersSuite {
 protected:
  // A dine-in order of 2 × 10.00: 23.70 under the seeded settings.
  static std::string DineIn() {
    Json view =
        NewOrder({{"dining_option", "dine_in"}, {"table_id", Table()}, {"items", {Line(Product("10"), 2)}}});
    // The payment amounts in the cases rest on this total, so a changed seed shows up here first.
    EXPECT_EQ(view.value("total", ""), "23.7000");
    return view.value("id", "");
  }
  static void SetStatus(const std::string& order, const std::string& status) {
    Exec("UPDATE orders SET status = $2 WHERE id = $1", order, status);
  }
  static Answer Pay(const std::string& order, const Json& body, const std::string& key = "",
                    const testutil::Client* as = nullptr) {
    std::vector<std::pair<std::string, std::string>> headers;
    // An empty key leaves the header out altogether instead of sending it blank.
    if (!key.empty()) headers.emplace_back("Idempotency-Key", key);
    const testutil::Client& c = as ? *as : *admin_;
    return products::testing::Parse(c.Call("POST", "/api/v1/orders/" + order + "/payments", body.dump(),
                                           testutil::CSRFHeader::kSend, headers));
  }
  static Answer Refund(const std::string& order, const std::string& payment, double amount,
                       const std::string& reason = "guest unhappy") {
    return Post("/orders/" + order + "/payments/refund",
                Json{{"payment_id", payment}, {"amount", amount}, {"reason", reason}});
  }
  // "<status> <paid_amount>" of the order.
  static std::string OrderState(const std::string& order) {
    return Scalar("SELECT status || ' ' || paid_amount::text FROM orders WHERE id = $1", order);
  }
  static std::string Topics(const std::string& order) {
    return Scalar(
        "SELECT COALESCE(string_agg(topic || payload::text, ' ' ORDER BY id), '') FROM outbox_events "
        "WHERE aggregate_id = $1 AND topic NOT LIKE 'order.created'",
        order);
  }
  static std::string PaymentRows(const std::string& order) {
    // Payments inserted in one transaction can share created_at, so id settles their order and
    // keeps the string repeatable. No payments gives an empty string, not NULL.
    return Scalar(
        "SELECT COALESCE(string_agg(method || ':' || amount::text || ':' || change_due::text || ':' || "
        "status, "
        "' ' ORDER BY created_at, id), '') FROM payments WHERE order_id = $1",
        order);
  }
};

}  // namespace mirevo::payments::testing
