// Exact decimals for money, quantities and costs: a 64-bit count of units at a fixed number of decimal
// places (the scale of the database columns), with 128-bit intermediates. Never binary floating point.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal/base/errors.h"

namespace mirevo::base {

// A value that is not a finite number, or one beyond what the widest column of its scale holds. The API
// edge answers it 422 "Invalid numeric value", as it answers PostgreSQL's own range errors.
class NumericError : public Error {
 public:
  using Error::Error;
};

enum class Rounding {
  kHalfAwayFromZero,  // 2.5 -> 3, -2.5 -> -3 (PostgreSQL's NUMERIC rounding)
  kHalfUp,            // 2.5 -> 3, -2.5 -> -2 (ties toward positive infinity)
};

// PostgreSQL's NUMERIC takes "NaN" and the infinities as input, and NaN even compares above 0; such
// a value would poison every total computed from it. NumericError for those texts.
void RequireFiniteText(std::string_view text);

namespace decimal {

__extension__ typedef __int128 int128;

constexpr int64_t Pow10(int n) {
  int64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// 18 significant digits: NUMERIC(18,4) and NUMERIC(18,6), the widest money and cost columns.
inline constexpr int64_t kMaxUnits = 999'999'999'999'999'999;

// value / 10^shift, rounded.
int128 Shift(int128 value, int shift, Rounding mode);
// a / b, rounded; b != 0.
int128 Divide(int128 a, int128 b, Rounding mode);
// Throws NumericError when the units do not fit.
int64_t Checked(int128 units);

// Reads "-12.345", "12", "1e-3" or ".5" at the scale (rounding further digits); nullopt when the text is
// not a finite decimal number or does not fit.
std::optional<int64_t> Parse(std::string_view text, int scale, Rounding mode);
// "-12.3450" with exactly `places` decimals (none and no point when places is 0).
std::string Format(int64_t units, int scale, int places, Rounding mode);
// The shortest exact text: "5", "2.5", "-0.125".
std::string FormatShortest(int64_t units, int scale);
// The sign of a decimal text that Parse reads, however small the number: 1 for "1e-30", 0 for "-0.0".
int SignOf(std::string_view text);
// Writes the text with all `scale` decimals; behind PrintTo, so that this header needs no <ostream>.
void Print(int64_t units, int scale, std::ostream* os);

}  // namespace decimal

template <int S>
class Fixed {
  static_assert(S >= 0 && S <= 9, "scale out of range");

 public:
  static constexpr int kScale = S;
  static constexpr int64_t kOne = decimal::Pow10(S);

  constexpr Fixed() = default;
  // A whole number, exactly: `Quantity q = 3;`.
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Fixed(I whole) : units_(decimal::Checked(static_cast<decimal::int128>(whole) * kOne)) {}  // NOLINT

  // Throws NumericError beyond the range.
  static Fixed FromUnits(decimal::int128 units) { return Fixed(decimal::Checked(units)); }
  static Fixed FromInt(int64_t whole) { return FromUnits(static_cast<decimal::int128>(whole) * kOne); }
  static std::optional<Fixed> Parse(std::string_view text, Rounding mode = Rounding::kHalfAwayFromZero) {
    auto u = decimal::Parse(text, S, mode);
    if (!u) return std::nullopt;
    return Fixed(*u);
  }
  // Parse, or NumericError.
  static Fixed Read(std::string_view text, Rounding mode = Rounding::kHalfAwayFromZero) {
    auto v = Parse(text, mode);
    if (!v) throw NumericError("invalid numeric value: " + std::string(text.substr(0, 40)));
    return *v;
  }
  // From another scale, rounding when this one is coarser.
  template <int T>
  static Fixed From(Fixed<T> other, Rounding mode = Rounding::kHalfAwayFromZero) {
    if constexpr (T <= S) {
      return FromUnits(static_cast<decimal::int128>(other.Units()) * decimal::Pow10(S - T));
    } else {
      return FromUnits(decimal::Shift(other.Units(), T - S, mode));
    }
  }

  constexpr int64_t Units() const { return units_; }
  constexpr bool IsZero() const { return units_ == 0; }
  constexpr int Sign() const { return (units_ > 0) - (units_ < 0); }

  // The column's text: exactly S decimals ("5.000000").
  std::string Text() const { return decimal::Format(units_, S, S, Rounding::kHalfAwayFromZero); }
  // Rounded to fewer places for display ("%.2f" without binary error).
  std::string Text(int places, Rounding mode = Rounding::kHalfAwayFromZero) const {
    return decimal::Format(units_, S, places, mode);
  }
  // The exact value in its shortest form, as a JSON number is written ("5", "2.5").
  std::string Number() const { return decimal::FormatShortest(units_, S); }

  // Rounded to `places` decimals, keeping the scale.
  Fixed Round(int places, Rounding mode = Rounding::kHalfAwayFromZero) const {
    if (places >= S) return *this;
    int shift = S - places;
    return FromUnits(decimal::Shift(units_, shift, mode) * decimal::Pow10(shift));
  }

  Fixed operator-() const { return FromUnits(-static_cast<decimal::int128>(units_)); }
  Fixed operator+(Fixed o) const { return FromUnits(static_cast<decimal::int128>(units_) + o.units_); }
  Fixed operator-(Fixed o) const { return FromUnits(static_cast<decimal::int128>(units_) - o.units_); }
  Fixed& operator+=(Fixed o) { return *this = *this + o; }
  Fixed& operator-=(Fixed o) { return *this = *this - o; }
  Fixed operator*(int64_t n) const { return FromUnits(static_cast<decimal::int128>(units_) * n); }
  friend constexpr auto operator<=>(Fixed a, Fixed b) = default;

 private:
  constexpr explicit Fixed(int64_t units) : units_(units) {}
  int64_t units_ = 0;
};

// GoogleTest prints a failed comparison's decimals through this, as their text rather than as bytes.
template <int S>
void PrintTo(const Fixed<S>& value, std::ostream* os) {
  decimal::Print(value.Units(), S, os);
}

// a × b at scale R, rounded once from the exact product.
template <int R, int A, int B>
Fixed<R> Mul(Fixed<A> a, Fixed<B> b, Rounding mode = Rounding::kHalfAwayFromZero) {
  decimal::int128 exact = static_cast<decimal::int128>(a.Units()) * b.Units();  // scale A + B
  constexpr int from = A + B;
  if constexpr (from >= R) {
    return Fixed<R>::FromUnits(decimal::Shift(exact, from - R, mode));
  } else {
    return Fixed<R>::FromUnits(exact * decimal::Pow10(R - from));
  }
}

// a ÷ b at scale R, rounded once; NumericError when b is zero.
template <int R, int A, int B>
Fixed<R> Div(Fixed<A> a, Fixed<B> b, Rounding mode = Rounding::kHalfAwayFromZero) {
  if (b.IsZero()) throw NumericError("division by zero");
  // a/10^A ÷ b/10^B = a·10^(R+B-A) / b at scale R.
  constexpr int up = R + B - A;
  decimal::int128 num = a.Units();
  decimal::int128 den = b.Units();
  if constexpr (up >= 0) {
    num *= decimal::Pow10(up);
  } else {
    den *= decimal::Pow10(-up);
  }
  return Fixed<R>::FromUnits(decimal::Divide(num, den, mode));
}

// Σ aᵢ × bᵢ, summed exactly and rounded once, at the end.
template <int A, int B>
class SumOfProducts {
 public:
  void Add(Fixed<A> a, Fixed<B> b) { sum_ += static_cast<decimal::int128>(a.Units()) * b.Units(); }
  // The sum at scale R.
  template <int R>
  Fixed<R> Value(Rounding mode = Rounding::kHalfAwayFromZero) const {
    constexpr int from = A + B;
    if constexpr (from >= R) {
      return Fixed<R>::FromUnits(decimal::Shift(sum_, from - R, mode));
    } else {
      return Fixed<R>::FromUnits(sum_ * decimal::Pow10(R - from));
    }
  }
  // The exact sum ÷ d at scale R, rounded once (a weighted average).
  template <int R, int T>
  Fixed<R> DividedBy(Fixed<T> d, Rounding mode = Rounding::kHalfAwayFromZero) const {
    if (d.IsZero()) throw NumericError("division by zero");
    constexpr int up = R + T - (A + B);
    decimal::int128 num = sum_;
    decimal::int128 den = d.Units();
    if constexpr (up >= 0) {
      num *= decimal::Pow10(up);
    } else {
      den *= decimal::Pow10(-up);
    }
    return Fixed<R>::FromUnits(decimal::Divide(num, den, mode));
  }

 private:
  decimal::int128 sum_ = 0;
};

// Money and quantities are stored with four decimals, unit and average costs with six.
using Money = Fixed<4>;
using Quantity = Fixed<4>;
using UnitCost = Fixed<6>;

}  // namespace mirevo::base
