/*
 * Passes the signed-in actor and the page window on to the service; both marking handlers answer
 * with no content whether or not a row changed, since the service reports nothing back to them.
 */
#include "internal/notifications/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::notifications {

using apierr::Request;
using apierr::Response;

Response Handlers::List(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  Page found = svc_.List(r.ctx, apierr::SignedInActor(r), page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::Read(Request& r) {
  svc_.MarkRead(r.ctx, apierr::SignedInActor(r), r.Param("id"));
  return apierr::NoContent();
}

Response Handlers::ReadAll(Request& r) {
  svc_.MarkAllRead(r.ctx, apierr::SignedInActor(r));
  return apierr::NoContent();
}

}  // namespace mirevo::notifications
