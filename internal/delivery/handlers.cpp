/*
 * Turns HTTP requests into calls on the delivery service and wraps the results as replies. The two
 * writing endpoints decode a body and add the actor taken from the request, while the reading ones
 * need no body. Business rules and errors such as a refused status step come from the service.
 */
#include "internal/delivery/handlers.h"

#include "internal/apierr/reply.h"
#include "internal/db/scan.h"

namespace mirevo::delivery {

using apierr::Request;
using apierr::Response;

namespace {

struct AssignBody {
  std::string order_id, driver_id, address, phone;
  std::optional<std::string> eta;
  std::string notes;

  static constexpr auto Fields() {
    return std::tuple{F("order_id", &AssignBody::order_id), F("driver_id", &AssignBody::driver_id),
                      F("address", &AssignBody::address),   F("phone", &AssignBody::phone),
                      F("eta", &AssignBody::eta),           F("notes", &AssignBody::notes)};
  }
};

struct TransitionBody {
  std::string status, issue_reason;

  static constexpr auto Fields() {
    return std::tuple{F("status", &TransitionBody::status), F("issue_reason", &TransitionBody::issue_reason)};
  }
};

}  // namespace

Response Handlers::List(Request& r) {
  // The shared pointer takes over the service's unique one, so the rows can outlive this call.
  return apierr::StreamedList(
      std::shared_ptr(svc_.List(r.ctx, r.query.Get("driver_id"), r.query.Get("status"))));
}

Response Handlers::KPI(Request& r) {
  return apierr::OK(svc_.Indicators(r.ctx));
}

Response Handlers::Assign(Request& r) {
  AssignBody b = apierr::Body<AssignBody>(r);
  // The braces fill the input by position; two swapped strings would still compile.
  return apierr::Created(
      svc_.Assign(r.ctx, apierr::ActorOf(r), {b.order_id, b.driver_id, b.address, b.phone, b.eta, b.notes}));
}

Response Handlers::Transition(Request& r) {
  TransitionBody b = apierr::Body<TransitionBody>(r);
  return apierr::OK(svc_.Transition(r.ctx, apierr::ActorOf(r), r.Param("id"), b.status, b.issue_reason));
}

}  // namespace mirevo::delivery
