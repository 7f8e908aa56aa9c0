/*
 * Serves the audit list by turning the query string into a filter and a page window for the
 * service.
 */
#include "internal/audit/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::audit {

httpserver::Response Handlers::List(httpserver::Request& r) {
  apierr::Page page = apierr::PageParams(r);
  apierr::Range range = apierr::DateRange(r);
  // Filled by position, so the order must follow Filter's fields.
  Filter f{r.query.Get("actor_id"), r.query.Get("action"), r.query.Get("entity_type"), range.from, range.to};
  ListResult found = svc_.List(r.ctx, f, page.Offset(), page.per_page);
  return apierr::ListReply(found.entries, page, found.total);
}

}  // namespace mirevo::audit
