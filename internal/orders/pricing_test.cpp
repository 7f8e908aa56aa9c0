// Compute and the rounding functions on their own: the seeded settings and every variation of the rules.
#include <gtest/gtest.h>

#include <array>

#include "internal/orders/orders.h"

namespace mirevo::orders {
namespace {

// Checks the pricing arithmetic on values built in memory, with no database behind it. Decimal
// texts are parsed by M, small builders turn them into items and tax rules, and Seeded assembles a
// baseline input that a case then alters before Compute runs on it. The table compares six
// resulting figures per case. The remaining tests cover the numeric errors, the rounding functions
// and the payment status derived from an order's amounts.
Money M(const char* text) {
  return Money::Read(text);
}

// Price and quantity are the two item fields Compute reads, so the rest keep their defaults.
PricedItem Unit(const char* price, const char* quantity) {
  PricedItem item;
  item.unit_price = M(price);
  item.quantity = Quantity::Read(quantity);
  return item;
}

TaxRule Tax(const char* rate, const char* type, std::vector<std::string> applies_to) {
  TaxRule r;
  r.id = "t";
  r.rate = Rate::Read(rate);
  r.type = type;
  r.applies_to = std::move(applies_to);
  return r;
}

// The seeded documents: 8.5 % sales tax on every option, 10 % service on dine-in, 0.50 packaging.
PricingInput Seeded(const std::string& option, std::vector<PricedItem> items) {
  // rounding_places is not set, so the expected figures rest on its default: 0.84915 coming out as
  // 0.85 needs two places.
  PricingInput in;
  in.dining_option = option;
  in.items = std::move(items);
  in.tax_rules = {Tax("8.5", "exclusive", {"dine_in", "takeaway", "delivery"})};
  in.service_charge.enabled = true;
  in.service_charge.rate = Rate::Read("10");
  in.service_charge.applies_to = {"dine_in"};
  // Set for every dining option, but Compute charges it for takeaway alone, so dine-in and
  // delivery cases expect 0.
  in.packaging_fee = M("0.5");
  return in;
}

// The order of want must match the indices read in the loop below. Its texts are parsed to Money
// before comparing, so trailing zeros make no difference.
struct Case {
  const char* name;
  PricingInput in;
  // subtotal, discount, service, tax, packaging, total
  std::array<const char*, 6> want;
};

TEST(Compute, TotalsOverTheRules) {
  auto two_tens = [] { return std::vector<PricedItem>{Unit("10", "2")}; };
  std::vector<Case> cases;
  // Service is 10 % of 20. Tax is 8.5 % of 20 and not of 22, because the service is not taxable
  // here.
  cases.push_back({"dine-in", Seeded("dine_in", two_tens()), {"20", "0", "2", "1.7", "0", "23.7"}});
  cases.push_back({"takeaway", Seeded("takeaway", two_tens()), {"20", "0", "0", "1.7", "0.5", "22.2"}});
  cases.push_back({"delivery", Seeded("delivery", two_tens()), {"20", "0", "0", "1.7", "0", "21.7"}});
  {
    PricingInput in = Seeded("dine_in", two_tens());
    // The tax base becomes 20 + 2, and 8.5 % of 22 is 1.87.
    in.service_charge.taxable = true;
    cases.push_back({"taxable service joins the tax base", in, {"20", "0", "2", "1.87", "0", "23.87"}});
  }
  cases.push_back({"3 x 3.33: 0.999 and 0.84915 round up",
                   Seeded("dine_in", {Unit("3.33", "3")}),
                   {"9.99", "0", "1", "0.85", "0", "11.84"}});
  cases.push_back({"no lines, dine-in", Seeded("dine_in", {}), {"0", "0", "0", "0", "0", "0"}});
  cases.push_back(
      {"no lines, takeaway keeps its packaging", Seeded("takeaway", {}), {"0", "0", "0", "0", "0.5", "0.5"}});
  {
    PricingInput in = Seeded("dine_in", {});
    // A set amount takes the place of the 10 % rate, which would give 0 on an empty order. The
    // rule must still be enabled and list the dining option.
    in.service_charge.amount = M("5");
    cases.push_back({"a fixed service amount needs no lines", in, {"0", "0", "5", "0", "0", "5"}});
  }
  {
    PricingInput in = Seeded("takeaway", two_tens());
    in.discount_amount = M("25");
    cases.push_back({"a discount above the subtotal is cut to it", in, {"20", "20", "0", "0", "0.5", "0.5"}});
  }
  {
    PricingInput in = Seeded("dine_in", two_tens());
    in.discount_amount = M("25");
    cases.push_back({"the cut discount leaves no service either", in, {"20", "20", "0", "0", "0", "0"}});
  }
  {
    PricingInput in = Seeded("delivery", two_tens());
    in.tax_rules = {Tax("5", "exclusive", {"all"})};
    // Compute looks for the word "all" in tax rules only; a service charge has to list the dining
    // option itself.
    in.service_charge.applies_to = {"all"};
    cases.push_back({"\"all\" reaches every tax but no service", in, {"20", "0", "0", "1", "0", "21"}});
  }
  {
    PricingInput in = Seeded("dine_in", two_tens());
    // The type is compared case-sensitively, so 10 % of 20 is added to the bill: 20 + 2 + 2 = 24.
    in.tax_rules = {Tax("10", "Inclusive", {"dine_in"})};
    cases.push_back({"\"Inclusive\" is an exclusive rule", in, {"20", "0", "2", "2", "0", "24"}});
  }
  {
    PricingInput in = Seeded("takeaway", two_tens());
    in.tax_rules = {Tax("10", "inclusive", {"takeaway"}), Tax("5", "exclusive", {"takeaway"})};
    // 20 × 10/110 = 1.8181…, reported with the 1.00 of the exclusive rule; only the 1.00 is charged.
    cases.push_back(
        {"an inclusive share is reported, not charged again", in, {"20", "0", "0", "2.82", "0.5", "21.5"}});
  }
  {
    PricingInput in = Seeded("dine_in", two_tens());
    in.service_charge.enabled = false;
    in.tax_rules.clear();
    cases.push_back({"no rules at all", in, {"20", "0", "0", "0", "0", "20"}});
  }
  {
    // Exactly 0.00495: a rounding through four places first would make it 0.01.
    PricingInput in = Seeded("delivery", {Unit("0.0099", "0.5")});
    in.tax_rules.clear();
    cases.push_back({"rounded once, from the exact figure", in, {"0", "0", "0", "0", "0", "0"}});
  }
  {
    PricingInput in = Seeded("dine_in", {Unit("1.005", "1")});
    in.service_charge.enabled = false;
    in.tax_rules.clear();
    cases.push_back({"1.005 is 1.01, not a binary 1.00", in, {"1.01", "0", "0", "0", "0", "1.01"}});
  }
  {
    PricingInput in = Seeded("dine_in", {Unit("12.34", "1"), Unit("0.66", "2.5")});
    // The discount is only capped from above, so -1 raises the net to 14.99. Service is then
    // 1.499, rounded to 1.5, and tax 1.27415, rounded to 1.27.
    in.discount_amount = M("-1");
    cases.push_back({"a negative discount is not bounded", in, {"13.99", "-1", "1.5", "1.27", "0", "17.76"}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PricingTotals t = Compute(c.in);
    EXPECT_EQ(t.subtotal, M(c.want[0]));
    EXPECT_EQ(t.discount, M(c.want[1]));
    EXPECT_EQ(t.service, M(c.want[2]));
    EXPECT_EQ(t.tax, M(c.want[3]));
    EXPECT_EQ(t.packaging, M(c.want[4]));
    EXPECT_EQ(t.total, M(c.want[5]));
    // The parts are already rounded to the same places as the total, so their sum leaves nothing
    // to round.
    EXPECT_TRUE(t.rounding.IsZero());
  }
}

TEST(Compute, FiguresBeyondTheColumnsAreNumericErrors) {
  // Both factors are near 10^18 units. Their product, about 10^36, still fits 128 bits; scaling it
  // by 10^4 to twelve places overflows and throws.
  PricingInput in = Seeded("dine_in", {Unit("99999999999999", "99999999999999")});
  EXPECT_THROW(Compute(in), base::NumericError);
  PricingInput inclusive = Seeded("dine_in", {Unit("10", "1")});
  // A rate of -100 makes the divisor 100 + rate zero, which is caught before dividing.
  inclusive.tax_rules = {Tax("-100", "inclusive", {"dine_in"})};
  EXPECT_THROW(Compute(inclusive), base::NumericError);
}

TEST(Rounding, HalfAwayFromZero) {
  struct R {
    const char* in;
    int places;
    const char* want;
  };
  // Places are clamped to the range 0 to 4, so -1 rounds to whole units and 9 acts as 4. Money
  // holds four places, so 0.12345 is already 0.1235 once M has read it.
  for (const R& r : std::vector<R>{{"2.125", 2, "2.13"},
                                   {"-2.125", 2, "-2.13"},
                                   {"1.005", 2, "1.01"},
                                   {"2.5", 0, "3"},
                                   {"-2.5", 0, "-3"},
                                   {"2.4999", 0, "2"},
                                   {"7.77", -1, "8"},
                                   {"0.12345", 9, "0.1235"}}) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(rnd(M(r.in), r.places), M(r.want));
  }
  EXPECT_EQ(mathRound(M("-0.5")), M("-1"));
  EXPECT_EQ(mathRound(M("0.4999")), M("0"));
}

TEST(PaymentStatus, FromStatusAndAmounts) {
  struct P {
    const char* status;
    const char* total;
    const char* paid;
    const char* want;
  };
  // A shortfall of 0.001 still counts as paid, while 0.0011 does not. A zero total with nothing
  // paid stays unpaid, and a cancelled order reports cancelled even when paid in full.
  for (const P& p : std::vector<P>{{"open", "0", "0", "unpaid"},
                                   {"open", "23.7", "0", "unpaid"},
                                   {"open", "23.7", "23.699", "paid"},
                                   {"open", "23.7", "23.6989", "partially_paid"},
                                   {"completed", "23.7", "30", "paid"},
                                   {"cancelled", "23.7", "23.7", "cancelled"}}) {
    Order o;
    o.status = p.status;
    o.total = M(p.total);
    o.paid_amount = M(p.paid);
    EXPECT_EQ(paymentStatus(o), p.want) << p.status << " " << p.total << " " << p.paid;
  }
}

}  // namespace
}  // namespace mirevo::orders
