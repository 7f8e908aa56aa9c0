#include "internal/base/decimal.h"

#include <limits>

#include <cctype>
#include <ostream>
#include <string>

#include "internal/base/strings.h"

namespace mirevo::base {

void RequireFiniteText(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (EqualFold(text, "nan") || EqualFold(text, "inf") || EqualFold(text, "infinity")) {
    throw NumericError("non-finite numeric value");
  }
}

}  // namespace mirevo::base

namespace mirevo::base::decimal {

namespace {

// Whether a remainder r of a division by d rounds the quotient's magnitude up.
bool RoundsAway(int128 r, int128 d, bool negative, Rounding mode) {
  if (r < 0) r = -r;
  if (d < 0) d = -d;
  int128 twice = r * 2;
  if (twice < d) return false;
  if (twice > d) return true;
  // A tie.
  return mode == Rounding::kHalfAwayFromZero || !negative;
}

}  // namespace

int128 Divide(int128 a, int128 b, Rounding mode) {
  int128 q = a / b;
  int128 r = a % b;
  if (r == 0) return q;
  bool negative = (a < 0) != (b < 0);
  if (RoundsAway(r, b, negative, mode)) q += negative ? -1 : 1;
  return q;
}

int128 Shift(int128 value, int shift, Rounding mode) {
  if (shift <= 0) return value;
  int128 d = 1;
  for (int i = 0; i < shift; ++i) d *= 10;
  return Divide(value, d, mode);
}

int64_t Checked(int128 units) {
  if (units > kMaxUnits || units < -kMaxUnits) throw NumericError("numeric value out of range");
  return static_cast<int64_t>(units);
}

std::optional<int64_t> Parse(std::string_view text, int scale, Rounding mode) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The digits as written, without the point; `point` digits of them are decimals.
  int128 digits = 0;
  int significant = 0;
  int decimals = 0;
  int dropped_exp = 0;  // digits left out of `digits` because they are too many to matter
  bool any = false, seen_point = false, dropped_nonzero = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      if (seen_point) return std::nullopt;
      seen_point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    any = true;
    if (significant < 36) {
      digits = digits * 10 + (c - '0');
      if (digits != 0) ++significant;
      if (seen_point) ++decimals;
    } else {
      // Beyond 36 digits only integer digits still count (as a power of ten); decimals only say
      // whether the value lies above the rounding tie.
      if (!seen_point) ++dropped_exp;
      if (c != '0') dropped_nonzero = true;
    }
  }
  if (!any) return std::nullopt;
  int exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return std::nullopt;
      if (exponent < 100000) exponent = exponent * 10 + (c - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  // value = digits × 10^(exponent + dropped_exp - decimals); units = value × 10^scale.
  int shift = exponent + dropped_exp - decimals + scale;
  if (digits == 0) return 0;
  int128 units;
  if (shift >= 0) {
    if (shift > 19) return std::nullopt;
    units = digits;
    for (int k = 0; k < shift; ++k) {
      units *= 10;
      if (units > kMaxUnits) return std::nullopt;
    }
  } else if (-shift > 38) {
    units = 0;
  } else {
    int128 d = 1;
    for (int k = 0; k < -shift; ++k) d *= 10;
    int128 q = digits / d;
    int128 r = digits % d;
    // Digits dropped past the 36th break a tie upwards.
    bool away = false;
    int128 twice = r * 2;
    if (twice > d || (twice == d && (dropped_nonzero || mode == Rounding::kHalfAwayFromZero || !negative))) {
      away = true;
    }
    units = q + (away ? 1 : 0);
  }
  if (units > kMaxUnits) return std::nullopt;
  return static_cast<int64_t>(negative ? -units : units);
}

std::string Format(int64_t units, int scale, int places, Rounding mode) {
  int128 v = units;
  if (places < scale) v = Shift(v, scale - places, mode);
  for (int k = scale; k < places; ++k) v *= 10;
  bool negative = v < 0;
  int128 magnitude = negative ? -v : v;
  // Digits from the last, with the point after `places` of them and a zero before it at least.
  char buf[64];
  char* end = buf + sizeof buf;
  char* at = end;
  int written = 0;
  auto digits = [&](auto u) {
    do {
      if (places > 0 && written == places) *--at = '.';
      *--at = static_cast<char>('0' + static_cast<int>(u % 10));
      u /= 10;
      ++written;
    } while (u != 0 || written <= places);
  };
  // The common case fits 64 bits, whose division is far cheaper.
  if (magnitude <= static_cast<int128>(std::numeric_limits<uint64_t>::max())) {
    digits(static_cast<uint64_t>(magnitude));
  } else {
    digits(magnitude);
  }
  if (negative) *--at = '-';
  return std::string(at, end);
}

int SignOf(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] >= '1' && text[i] <= '9') return negative ? -1 : 1;
  }
  return 0;
}

std::string FormatShortest(int64_t units, int scale) {
  std::string text = Format(units, scale, scale, Rounding::kHalfAwayFromZero);
  if (scale == 0) return text;
  size_t end = text.find_last_not_of('0');
  if (text[end] == '.') --end;
  text.erase(end + 1);
  if (text == "-0") text = "0";
  return text;
}

void Print(int64_t units, int scale, std::ostream* os) {
  *os << Format(units, scale, scale, Rounding::kHalfAwayFromZero);
}

}  // namespace mirevo::base::decimal
