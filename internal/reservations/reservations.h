// Bookings of a party for a time window on a table, table suggestions, seating, and the waitlist of
// walk-in parties.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/decimal.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::reservations {

using base::F;

// A booking as answered; also the body of a new booking, whose id, table_name and end_at are accepted
// and ignored, as is deposit_amount, which a body may only carry as text or null (its decode-only
// twin). An empty optional text is stored as the empty text; an empty table or customer id is refused
// as no UUID. Times are the database's text rendering.
struct Reservation {
  std::string id;
  std::string guest_name;
  std::optional<std::string> phone;
  int64_t party_size = 0;
  std::optional<std::string> table_id, table_name, section_pref;
  std::string start_at, end_at;
  std::string status;
  std::optional<std::string> special_requests, occasion;
  std::string source;
  std::optional<std::string> customer_id;
  base::Money deposit_amount;
  std::optional<std::string> deposit_sent;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Reservation::id),
                      F("guest_name", &Reservation::guest_name),
                      F("phone", &Reservation::phone),
                      F("party_size", &Reservation::party_size),
                      F("table_id", &Reservation::table_id),
                      F("table_name", &Reservation::table_name),
                      F("section_pref", &Reservation::section_pref),
                      F("start_at", &Reservation::start_at),
                      F("end_at", &Reservation::end_at),
                      F("status", &Reservation::status),
                      F("special_requests", &Reservation::special_requests),
                      F("occasion", &Reservation::occasion),
                      F("source", &Reservation::source),
                      F("customer_id", &Reservation::customer_id),
                      F("deposit_amount", &Reservation::deposit_amount, base::kNoDecode),
                      F("deposit_amount", &Reservation::deposit_sent, base::kNoEncode | base::kNoRow)};
  }
};

struct TableSuggestion {
  std::string id;
  std::string name;
  int64_t capacity = 0;
  std::string shape;
  std::string section;

  static constexpr auto Fields() {
    return std::tuple{F("id", &TableSuggestion::id), F("name", &TableSuggestion::name),
                      F("capacity", &TableSuggestion::capacity), F("shape", &TableSuggestion::shape),
                      F("section", &TableSuggestion::section)};
  }
};

// A waiting party as answered; also the body of a new entry, whose id, status and added_at are
// accepted and ignored.
struct WaitlistEntry {
  std::string id;
  std::string guest_name;
  std::optional<std::string> phone;
  int64_t party_size = 0;
  std::optional<std::string> table_pref;
  std::string status;
  int64_t priority = 0;
  std::optional<int64_t> quoted_wait_min;
  std::string added_at;

  static constexpr auto Fields() {
    return std::tuple{F("id", &WaitlistEntry::id),
                      F("guest_name", &WaitlistEntry::guest_name),
                      F("phone", &WaitlistEntry::phone),
                      F("party_size", &WaitlistEntry::party_size),
                      F("table_pref", &WaitlistEntry::table_pref),
                      F("status", &WaitlistEntry::status),
                      F("priority", &WaitlistEntry::priority),
                      F("quoted_wait_min", &WaitlistEntry::quoted_wait_min),
                      F("added_at", &WaitlistEntry::added_at)};
  }
};

// Booking length and the gap kept between two bookings of one table, in minutes.
struct Settings {
  int64_t duration_min = 90;
  int64_t buffer_min = 15;
};

// A booking's start as given: the instant and the offset it was written in.
struct StartTime {
  int64_t unix_seconds = 0;  // whole seconds; a fraction is dropped
  int offset_minutes = 0;
};

// RFC 3339 with a zone (Z or ±HH:MM, fraction allowed), else YYYY-MM-DDTHH:MM:SS[.fraction] taken as
// UTC; nullopt otherwise.
std::optional<StartTime> ParseStartAt(std::string_view text);
// The instant plus the minutes, as RFC 3339 text in the start's own offset, whole seconds.
std::string RFC3339(const StartTime& t, int64_t plus_minutes = 0);

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // The stored reservation_settings; an absent, zero or negative member takes its default, a document
  // whose members are not integers takes both.
  Settings ReadSettings(const base::Context& ctx);

  // The day's bookings (in the database's time zone), or those from a day ago on when `day` is empty;
  // `status` filters unless empty or "all".
  std::vector<Reservation> List(const base::Context& ctx, const std::string& day, const std::string& status);
  // 404 "Resource not found" when there is no such booking.
  Reservation Get(const base::Context& ctx, const std::string& id);
  // Creations for one table run one after the other and keep the buffer to every active booking.
  Reservation Create(const base::Context& ctx, const base::Actor& actor, const Reservation& in);
  // Any of the seven statuses from any status; the booking's table follows the target.
  Reservation UpdateStatus(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                           const std::string& status, const std::string& reason);
  // Occupies the table and opens a dine-in order for the party on it.
  Reservation Seat(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                   const std::string& table_id, int64_t guests);
  // Up to 6 available tables seating the party, smallest first; only the named section when given.
  std::vector<TableSuggestion> SuggestTables(const base::Context& ctx, int64_t party_size,
                                             const std::string& section_name);

  // Open entries (waiting, notified, offered), highest priority first, then the longest waiting.
  std::vector<WaitlistEntry> Waitlist(const base::Context& ctx);
  WaitlistEntry AddWaitlist(const base::Context& ctx, const base::Actor& actor, const WaitlistEntry& in);
  WaitlistEntry GetWaitlist(const base::Context& ctx, const std::string& id);
  // No table clears the entry's table; notified and seated stamp their times.
  WaitlistEntry UpdateWaitlist(const base::Context& ctx, const std::string& id, const std::string& status,
                               const std::optional<std::string>& table_id);

 private:
  db::DB& db_;
};

}  // namespace mirevo::reservations
