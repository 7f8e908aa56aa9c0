#include "internal/audit/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::audit {

httpserver::Response HandleList(db::DB& db, httpserver::Request& r) {
  apierr::Page page = apierr::PageParams(r);
  apierr::Range range = apierr::DateRange(r);
  Filter f{r.query.Get("actor_id"), r.query.Get("action"), r.query.Get("entity_type"), range.from, range.to};
  ListResult found = List(r.ctx, db, f, page.Offset(), page.per_page);
  return apierr::ListReply(found.entries, page, found.total);
}

}  // namespace mirevo::audit
