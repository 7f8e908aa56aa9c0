/*
 * Turns requests on bookings and the waitlist into calls on the shared Service, one call per
 * handler, and wraps the result as an OK or Created reply. Inputs come from the path id, the query
 * or a body decoded into a struct through its Fields() list. Nothing is caught here, so an
 * exception from decoding or from the service passes to the caller.
 */
#include "internal/reservations/handlers.h"

#include <algorithm>
#include <limits>

#include "internal/apierr/reply.h"
#include "internal/base/strings.h"

namespace mirevo::reservations {

using apierr::Request;
using apierr::Response;

namespace {

struct StatusBody {
  std::string status;
  std::string reason;
  static constexpr auto Fields() {
    return std::tuple{F("status", &StatusBody::status), F("reason", &StatusBody::reason)};
  }
};

struct SeatBody {
  std::string table_id;
  int64_t guests = 0;
  static constexpr auto Fields() {
    return std::tuple{F("table_id", &SeatBody::table_id), F("guests", &SeatBody::guests)};
  }
};

struct WaitlistStatusBody {
  std::string status;
  // Left unset, this reaches UpdateWaitlist as nullopt and clears the entry's table, so a change
  // of status alone must send the table again to keep it.
  std::optional<std::string> table_id;
  static constexpr auto Fields() {
    return std::tuple{F("status", &WaitlistStatusBody::status), F("table_id", &WaitlistStatusBody::table_id)};
  }
};

// A decimal integer, 0 when absent or not one; beyond what a capacity holds it seats no table.
int64_t PartySize(const Request& r) {
  int64_t n = base::ParseInt(r.query.Get("party_size")).value_or(0);
  // Clamping keeps the sign where a narrowing cast would wrap: 3000000000 becomes 2147483647, not
  // -1294967296.
  return std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

}  // namespace

Response Handlers::List(Request& r) {
  // Both filters go on as plain text; the service decides what an empty one means.
  return apierr::OK(svc_.List(r.ctx, r.query.Get("day"), r.query.Get("status")));
}

Response Handlers::Create(Request& r) {
  return apierr::Created(svc_.Create(r.ctx, apierr::ActorOf(r), apierr::Body<Reservation>(r)));
}

Response Handlers::Status(Request& r) {
  auto body = apierr::Body<StatusBody>(r);
  return apierr::OK(svc_.UpdateStatus(r.ctx, apierr::ActorOf(r), r.Param("id"), body.status, body.reason));
}

Response Handlers::Seat(Request& r) {
  auto body = apierr::Body<SeatBody>(r);
  return apierr::OK(svc_.Seat(r.ctx, apierr::ActorOf(r), r.Param("id"), body.table_id, body.guests));
}

Response Handlers::Suggest(Request& r) {
  return apierr::OK(svc_.SuggestTables(r.ctx, PartySize(r), r.query.Get("section_pref")));
}

Response Handlers::Waitlist(Request& r) {
  return apierr::OK(svc_.Waitlist(r.ctx));
}

Response Handlers::AddWaitlist(Request& r) {
  return apierr::Created(svc_.AddWaitlist(r.ctx, apierr::ActorOf(r), apierr::Body<WaitlistEntry>(r)));
}

Response Handlers::WaitlistStatus(Request& r) {
  auto body = apierr::Body<WaitlistStatusBody>(r);
  return apierr::OK(svc_.UpdateWaitlist(r.ctx, r.Param("id"), body.status, body.table_id));
}

}  // namespace mirevo::reservations
