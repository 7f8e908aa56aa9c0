/*
 * Builds route guards that pass a request on when the user in its context holds at least one of
 * the given codes, and otherwise throw the matching API error.
 */
#include "internal/rbac/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::rbac {

httpserver::Middleware Require(Service& svc, std::string code) {
  return AnyRequire(svc, {std::move(code)});
}

httpserver::Middleware AnyRequire(Service& svc, std::vector<std::string> codes) {
  // The service is captured by reference and must outlive the routes; an empty code list refuses
  // every signed-in user.
  return [&svc, codes = std::move(codes)](httpserver::Handler next) -> httpserver::Handler {
    return [&svc, codes, next = std::move(next)](httpserver::Request& r) {
      const apierr::UserInfo* user = apierr::CurrentUser(r.ctx);
      if (!user) throw apierr::ErrUnauthorized("Not authenticated");
      for (const auto& code : codes) {
        if (svc.Has(r.ctx, user->id, code)) return next(r);
      }
      throw apierr::ErrForbidden("You do not have permission to perform this action");
    };
  };
}

}  // namespace mirevo::rbac
