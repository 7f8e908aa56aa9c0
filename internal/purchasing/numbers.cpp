// Document numbers, local dates and exact document totals.
#include <fmt/format.h>

#include <ctime>

#include "internal/purchasing/internal.h"

namespace mirevo::purchasing::detail {

namespace {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

constexpr int kLineScale = Quantity::kScale + UnitCost::kScale;  // 10
constexpr int kTaxScale = kLineScale + TaxPct::kScale + 2;       // 15: the percentage ÷ 100
constexpr int64_t kMaxTaxUnits = 999'999;                        // 999.999

// Rounded once to `places`, held at the money column's scale.
Money AtMoneyScale(base::decimal::int128 units, int scale, int places = Money::kScale) {
  return Money::FromUnits(base::decimal::Shift(units, scale - places, base::Rounding::kHalfAwayFromZero) *
                          base::decimal::Pow10(Money::kScale - places));
}

}  // namespace

std::string LocalToday() {
  std::tm tm = LocalNow();
  return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string NextNumber(db::Tx& tx, std::string_view next_value_sql, std::string_view prefix) {
  int64_t value = tx.QueryRow(next_value_sql).Int(0);
  return fmt::format("{}-{}-{:04d}", prefix, LocalNow().tm_year + 1900, value);
}

Money Totals::Add(Quantity quantity, UnitCost unit_cost, TaxPct tax_pct, Money discount) {
  // NUMERIC(6,3) refuses the same; refused here first, since the product below must stay in range.
  if (tax_pct.Units() > kMaxTaxUnits || tax_pct.Units() < -kMaxTaxUnits) {
    throw base::NumericError("tax percentage out of range");
  }
  base::decimal::int128 line =
      static_cast<base::decimal::int128>(quantity.Units()) * unit_cost.Units() -
      static_cast<base::decimal::int128>(discount.Units()) * base::decimal::Pow10(kLineScale - Money::kScale);
  // Checked first: a line that fits its column keeps the sums below well within 128 bits.
  Money rounded = AtMoneyScale(line, kLineScale);
  subtotal_ += line;
  tax_ += line * tax_pct.Units();
  return rounded;
}

Money Totals::Subtotal(int places) const {
  return AtMoneyScale(subtotal_, kLineScale, places);
}

Money Totals::Tax(int places) const {
  return AtMoneyScale(tax_, kTaxScale, places);
}

Money Totals::Total() const {
  return AtMoneyScale(subtotal_ * base::decimal::Pow10(kTaxScale - kLineScale) + tax_, kTaxScale);
}
}  // namespace mirevo::purchasing::detail
