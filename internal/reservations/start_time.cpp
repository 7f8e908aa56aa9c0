// The start of a booking as the client writes it.
#include <chrono>

#include <fmt/format.h>

#include "internal/reservations/reservations.h"

namespace mirevo::reservations {

namespace {

namespace chr = std::chrono;

// Exactly `n` digits at text[at]; nullopt otherwise.
std::optional<int> Digits(std::string_view text, size_t at, size_t n) {
  // Refused before a character past the end could be read.
  if (at + n > text.size()) return std::nullopt;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

// Separators are checked first, then digits, then ranges; what follows position 19 must be used up
// exactly, so trailing text refuses the whole value.
std::optional<StartTime> ParseStartAt(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The chrono types hold impossible dates without complaint: 2030-02-30 is built here and caught
  // by ok() below, before sys_days would turn it into a day count.
  chr::year_month_day date{chr::year(*year), chr::month(static_cast<unsigned>(*month)),
                           chr::day(static_cast<unsigned>(*day))};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  size_t at = 19;
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    size_t digits = at + 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // A separator needs at least one digit after it, so "18:00:00.Z" is refused.
    if (digits == at + 1) return std::nullopt;
    at = digits;  // the fraction is dropped
  }
  int offset = 0;
  if (at == text.size()) {
    offset = 0;  // no zone: UTC
  } else if (text[at] == 'Z' && at + 1 == text.size()) {
    offset = 0;
  } else if ((text[at] == '+' || text[at] == '-') && at + 6 == text.size() && text[at + 3] == ':') {
    auto oh = Digits(text, at + 1, 2), om = Digits(text, at + 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    // Signed minutes east of UTC: -04:30 gives (4 * 60 + 30) * -1 = -270.
    offset = (*oh * 60 + *om) * (text[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  int64_t local =
      chr::sys_days(date).time_since_epoch().count() * 86400 + *hour * 3600 + *minute * 60 + *second;
  // The wall clock was counted as if it were UTC, so the offset comes off: 00:10 minus (-270 * 60)
  // seconds is 04:40 UTC.
  return StartTime{local - static_cast<int64_t>(offset) * 60, offset};
}

// The offset is added back, so the text shows the client's own wall clock again.
std::string RFC3339(const StartTime& t, int64_t plus_minutes) {
  int64_t local = t.unix_seconds + plus_minutes * 60 + static_cast<int64_t>(t.offset_minutes) * 60;
  int64_t days = local / 86400, rest = local % 86400;
  // Division truncates toward zero, so times before 1970 borrow a day: -1 gives day 0 and rest -1,
  // corrected to day -1 and rest 86399, which is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  chr::year_month_day date{chr::sys_days(chr::days(days))};
  std::string zone = "Z";
  if (t.offset_minutes != 0) {
    // The sign is printed on its own, since -30 / 60 is 0 and would lose it.
    int off = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
    zone = fmt::format("{}{:02d}:{:02d}", t.offset_minutes < 0 ? '-' : '+', off / 60, off % 60);
  }
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), rest / 3600,
                     rest % 3600 / 60, rest % 60, zone);
}

}  // namespace mirevo::reservations
