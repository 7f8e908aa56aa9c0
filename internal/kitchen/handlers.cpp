/*
 * Passes each request to one call on the shared service and wraps what comes back in a reply.
 * Nothing here checks a value or catches an exception.
 */
#include "internal/kitchen/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::kitchen {

using apierr::Request;
using apierr::Response;

namespace {

// Fields lists what the body may hold: one more key, such as x, is answered with 400 before the
// service runs.
struct StatusBody {
  std::string status;
  static constexpr auto Fields() { return std::tuple{F("status", &StatusBody::status)}; }
};

}  // namespace

Response Handlers::List(Request& r) {
  TicketFilter f{r.query.Get("station_id"), r.query.Get("status"), r.query.Get("dining_option"),
                 r.query.Get("priority")};
  return apierr::OK(svc_.List(r.ctx, f));
}

Response Handlers::UpdateStatus(Request& r) {
  auto body = apierr::Body<StatusBody>(r);
  svc_.UpdateStatus(r.ctx, apierr::ActorOf(r), r.Param("id"), body.status);
  return apierr::NoContent();
}

Response Handlers::Stations(Request& r) {
  return apierr::OK(svc_.Stations(r.ctx));
}

Response Handlers::PickupBoard(Request& r) {
  return apierr::OK(svc_.PickupBoard(r.ctx));
}

}  // namespace mirevo::kitchen
