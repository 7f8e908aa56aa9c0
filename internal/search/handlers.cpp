/*
 * Answers a search request by passing the query text, a limit of six and the current user's
 * permissions to the service.
 */
#include "internal/search/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::search {

httpserver::Response Handlers::Search(httpserver::Request& r) {
  const apierr::UserInfo* user = apierr::CurrentUser(r.ctx);
  static const std::vector<std::string> kNone;
  return apierr::OK(Answer{svc_.Find(r.ctx, r.query.Get("q"), 6, user ? user->permissions : kNone)});
}

}  // namespace mirevo::search
