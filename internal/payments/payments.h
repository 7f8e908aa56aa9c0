// Payments against orders (capture with change, split legs, refunds, the day's ledger) and the
// corrections of an order's money that staff make with their own right: voids, comps and discounts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/decimal.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"
#include "internal/orders/orders.h"

namespace mirevo::payments {

using base::F;
using base::Money;

// Money entered by a client, as a JSON number rounded half away from zero to cents before anything is
// checked: a bill is paid, tipped and refunded in cents, never in fractions of one.
inline constexpr unsigned kCents = base::kNumber | base::kTwoPlaces;

// The capture body; absent numbers are 0 and absent texts empty.
struct PaymentInput {
  std::string method;
  Money amount, tip, amount_tendered;
  std::string payer_label, split_group, reference;

  static constexpr auto Fields() {
    return std::tuple{F("method", &PaymentInput::method),
                      F("amount", &PaymentInput::amount, kCents | base::kNoVanish),
                      F("tip", &PaymentInput::tip, kCents),
                      F("amount_tendered", &PaymentInput::amount_tendered, kCents),
                      F("payer_label", &PaymentInput::payer_label),
                      F("split_group", &PaymentInput::split_group),
                      F("reference", &PaymentInput::reference)};
  }
};

struct RefundInput {
  std::string payment_id;
  Money amount;
  std::string reason;

  static constexpr auto Fields() {
    return std::tuple{F("payment_id", &RefundInput::payment_id),
                      F("amount", &RefundInput::amount, kCents | base::kNoVanish),
                      F("reason", &RefundInput::reason)};
  }
};

// The answer of a capture and of a refund; a summary of the order alone has empty id and method.
struct PaymentResult {
  std::string id, order_id, method;
  Money amount, tip, change_due;
  std::string status = "completed";
  Money total_paid, order_total;
  std::string payment_status;

  static constexpr auto Fields() {
    return std::tuple{F("id", &PaymentResult::id),
                      F("order_id", &PaymentResult::order_id),
                      F("method", &PaymentResult::method),
                      F("amount", &PaymentResult::amount, base::kNumber),
                      F("tip", &PaymentResult::tip, base::kNumber),
                      F("change_due", &PaymentResult::change_due, base::kNumber),
                      F("status", &PaymentResult::status),
                      F("total_paid", &PaymentResult::total_paid, base::kNumber),
                      F("order_total", &PaymentResult::order_total, base::kNumber),
                      F("payment_status", &PaymentResult::payment_status)};
  }
};

// What a capture stores with its idempotency record.
struct StoredCapture {
  std::string id;
  Money change_due, new_paid;
  std::string payment_status;
  Money total;

  static constexpr auto Fields() {
    return std::tuple{F("id", &StoredCapture::id), F("change_due", &StoredCapture::change_due, base::kNumber),
                      F("new_paid", &StoredCapture::new_paid, base::kNumber),
                      F("payment_status", &StoredCapture::payment_status),
                      F("total", &StoredCapture::total, base::kNumber)};
  }
};

struct LedgerRow {
  std::string method;
  std::optional<std::string> received_by;
  int64_t count = 0;
  Money amount;

  static constexpr auto Fields() {
    return std::tuple{F("method", &LedgerRow::method), F("received_by", &LedgerRow::received_by),
                      F("count", &LedgerRow::count), F("amount", &LedgerRow::amount, base::kNumber)};
  }
};

// The line is item_id, else order_item_id.
struct VoidInput {
  std::string item_id, order_item_id, reason;
  bool as_waste = false;

  static constexpr auto Fields() {
    return std::tuple{F("item_id", &VoidInput::item_id), F("order_item_id", &VoidInput::order_item_id),
                      F("reason", &VoidInput::reason), F("as_waste", &VoidInput::as_waste)};
  }
};

struct CompInput {
  std::string item_id, order_item_id, reason;

  static constexpr auto Fields() {
    return std::tuple{F("item_id", &CompInput::item_id), F("order_item_id", &CompInput::order_item_id),
                      F("reason", &CompInput::reason)};
  }
};

// An empty item_id discounts the whole order; a non-empty discount_type decides over amount and pct. A
// percentage is taken to two places as an amount is.
struct DiscountInput {
  std::string item_id;
  Money amount;
  bool pct = false;
  std::string reason, discount_type;
  Money value;

  static constexpr auto Fields() {
    return std::tuple{F("item_id", &DiscountInput::item_id),
                      F("amount", &DiscountInput::amount, kCents | base::kNoVanish),
                      F("pct", &DiscountInput::pct),
                      F("reason", &DiscountInput::reason),
                      F("discount_type", &DiscountInput::discount_type),
                      F("value", &DiscountInput::value, kCents | base::kNoVanish)};
  }
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db), orders_(db) {}

  // An empty key is derived from the order, the method and the amount.
  PaymentResult Capture(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                        const std::string& idempotency_key, const PaymentInput& in);
  PaymentResult Refund(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                       const RefundInput& in);
  // The order's paid amount and total alone.
  PaymentResult currentState(const base::Context& ctx, const std::string& order_id);
  // Payments whose time falls on the day in the server's local zone; an empty day is today there.
  std::vector<LedgerRow> LedgerForDay(const base::Context& ctx, const std::string& day);

  orders::Order VoidItem(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                         const std::string& item_id, const std::string& reason, bool as_waste);
  orders::Order CompItem(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                         const std::string& item_id, const std::string& reason);
  orders::Order ApplyDiscount(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                              Money amount, const std::string& item_id, bool pct, const std::string& reason);

 private:
  db::DB& db_;
  orders::Service orders_;  // repricing and the order view
};

}  // namespace mirevo::payments
