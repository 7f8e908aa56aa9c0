/*
 * Turns staff and role requests into Service calls and wraps the results in replies. Paging,
 * filters, path ids and JSON bodies are read from the Request, and the rules and SQL stay in the
 * service. Nothing is caught here, so an exception from decoding or from the service passes
 * through to the caller.
 */
#include "internal/employees/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::employees {

using apierr::Request;
using apierr::Response;

Response Handlers::List(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  StaffPage found = svc_.List(r.ctx, StaffFilter{r.query.Get("q"), r.query.Get("department")}, page.Offset(),
                              page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::KPI(Request& r) {
  return apierr::OK(svc_.KPI(r.ctx));
}

Response Handlers::Shifts(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  ShiftPage found = svc_.ListShifts(r.ctx, page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::ClockIn(Request& r) {
  return apierr::OK(svc_.ClockIn(r.ctx, apierr::Body<ClockInInput>(r)));
}

Response Handlers::ClockOut(Request& r) {
  auto body = apierr::Body<ClockOutInput>(r);
  return apierr::OK(svc_.ClockOut(r.ctx, r.Param("id"), body.closing_cash));
}

Response Handlers::Roles(Request& r) {
  RolesAndCatalogue out;
  out.roles = svc_.ListRoles(r.ctx);
  out.permissions = svc_.ListPermissions(r.ctx);
  return apierr::OK(out);
}

Response Handlers::RolePerms(Request& r) {
  return apierr::OK(svc_.PermissionsForRole(r.ctx, r.Param("id")));
}

Response Handlers::CreateRole(Request& r) {
  return apierr::Created(svc_.CreateRole(r.ctx, apierr::Body<RoleInput>(r)));
}

Response Handlers::SaveRolePerms(Request& r) {
  // Decoded before the service is called, so a body whose codes is not a list, or one with an
  // extra member, is answered 400 before any transaction starts.
  auto body = apierr::Body<GrantsInput>(r);
  svc_.SaveRolePermissions(r.ctx, r.Param("id"), body.codes);
  return apierr::NoContent();
}

}  // namespace mirevo::employees
