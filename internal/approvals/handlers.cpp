/*
 * Turns approval requests over HTTP into service calls, passing the page window or the decision on
 * and wrapping the result as a reply.
 */
#include "internal/approvals/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::approvals {

using apierr::Response;

Response Handlers::List(httpserver::Request& r) {
  apierr::Page page = apierr::PageParams(r);
  PendingPage found = svc_.Pending(r.ctx, page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::Decide(httpserver::Request& r) {
  // Read before the service is called, so an unusable body is refused without touching the request
  // row.
  bool approve = Approves(apierr::Body<DecideInput>(r));
  svc_.Decide(r.ctx, apierr::ActorOf(r), r.Param("id"), approve);
  return apierr::NoContent();
}

}  // namespace mirevo::approvals
