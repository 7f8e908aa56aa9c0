/*
 * Turns each floor plan request into one service call, with arguments from the query, the path or
 * the decoded body, and wraps what the service returns as the reply.
 */
#include "internal/restaurant/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::restaurant {

using apierr::Request;
using apierr::Response;

namespace {

struct StateBody {
  std::string status;
  static constexpr auto Fields() { return std::tuple{F("status", &StateBody::status)}; }
};

}  // namespace

Response Handlers::List(Request& r) {
  return apierr::OK(svc_.ListTables(r.ctx, r.query.Get("section_id"), r.query.Get("status")));
}

Response Handlers::Get(Request& r) {
  return apierr::OK(svc_.GetTable(r.ctx, r.Param("id")));
}

Response Handlers::AddTable(Request& r) {
  return apierr::Created(svc_.AddTable(r.ctx, apierr::Body<NewTable>(r)));
}

// The body supplies only the new status; the table comes from the path and the actor from the
// request.
Response Handlers::State(Request& r) {
  return apierr::OK(
      svc_.UpdateTableState(r.ctx, apierr::ActorOf(r), r.Param("id"), apierr::Body<StateBody>(r).status));
}

Response Handlers::Layout(Request& r) {
  // Any method other than PUT falls through to the read.
  if (r.method == "PUT") {
    LayoutInput in = apierr::Body<LayoutInput>(r);
    svc_.SaveLayout(r.ctx, in.tables, in.fixtures);
    return apierr::NoContent();
  }
  return apierr::OK(svc_.GetLayout(r.ctx, r.query.Get("section_id")));
}

}  // namespace mirevo::restaurant
