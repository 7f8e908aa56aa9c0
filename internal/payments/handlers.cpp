/*
 * Turns requests about payments and order corrections into calls on the payments service and wraps
 * what it returns in an OK reply. The actor, the id parameter and the decoded body go along as
 * arguments, and the ledger needs just a day from the query. Nothing is caught here, so a thrown
 * error leaves the method before any reply is built.
 */
#include "internal/payments/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::payments {

using apierr::Request;
using apierr::Response;

namespace {

// Returns a reference to one of its arguments, so both must outlive its use; the callers pass
// fields of their local body.
const std::string& LineOf(const std::string& item_id, const std::string& order_item_id) {
  return item_id.empty() ? order_item_id : item_id;
}

}  // namespace

Response Handlers::Capture(Request& r) {
  return apierr::OK(svc_.Capture(r.ctx, apierr::ActorOf(r), r.Param("id"), r.Header("Idempotency-Key"),
                                 apierr::Body<PaymentInput>(r)));
}

Response Handlers::Refund(Request& r) {
  return apierr::OK(svc_.Refund(r.ctx, apierr::ActorOf(r), r.Param("id"), apierr::Body<RefundInput>(r)));
}

Response Handlers::Ledger(Request& r) {
  return apierr::OK(svc_.LedgerForDay(r.ctx, r.query.Get("day")));
}

Response Handlers::VoidItem(Request& r) {
  auto b = apierr::Body<VoidInput>(r);
  return apierr::OK(svc_.VoidItem(r.ctx, apierr::ActorOf(r), r.Param("id"),
                                  LineOf(b.item_id, b.order_item_id), b.reason, b.as_waste));
}

Response Handlers::CompItem(Request& r) {
  auto b = apierr::Body<CompInput>(r);
  return apierr::OK(
      svc_.CompItem(r.ctx, apierr::ActorOf(r), r.Param("id"), LineOf(b.item_id, b.order_item_id), b.reason));
}

Response Handlers::Discount(Request& r) {
  auto b = apierr::Body<DiscountInput>(r);
  Money amount = b.amount;
  bool pct = b.pct;
  // With discount_type "percent", value 10 and amount 5, the discount is 10 percent and the 5 is
  // ignored. The checks below run on the chosen pair.
  if (!b.discount_type.empty()) {
    amount = b.value;
    pct = b.discount_type == "percent";
  }
  if (amount.Sign() <= 0) throw apierr::ErrValidation("discount amount must be positive");
  if (pct && amount > Money(100)) throw apierr::ErrValidation("percentage discount cannot exceed 100%");
  return apierr::OK(
      svc_.ApplyDiscount(r.ctx, apierr::ActorOf(r), r.Param("id"), amount, b.item_id, pct, b.reason));
}

}  // namespace mirevo::payments
