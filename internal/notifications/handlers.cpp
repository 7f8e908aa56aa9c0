#include "internal/notifications/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::notifications {

using apierr::Request;
using apierr::Response;

namespace {

std::string UserOf(const Request& r) {
  const apierr::UserInfo* u = apierr::CurrentUser(r.ctx);
  if (!u) throw apierr::ErrUnauthorized("Not authenticated");
  return u->id;
}

}  // namespace

Response Handlers::List(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  Page found = svc_.List(r.ctx, UserOf(r), page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::Read(Request& r) {
  svc_.MarkRead(r.ctx, r.Param("id"), UserOf(r));
  return apierr::NoContent();
}

Response Handlers::ReadAll(Request& r) {
  svc_.MarkAllRead(r.ctx, UserOf(r));
  return apierr::NoContent();
}

}  // namespace mirevo::notifications
