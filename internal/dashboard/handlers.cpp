/*
 * Turns the date range of a request into a Period, has the Service build the view and wraps it in
 * an OK reply; exceptions are not caught here.
 */
#include "internal/dashboard/handlers.h"

#include "internal/apierr/reply.h"
#include "internal/reports/read.h"

namespace mirevo::dashboard {

using apierr::Request;
using apierr::Response;

namespace {

Period PeriodOf(const Request& r) {
  apierr::Range range = apierr::DateRange(r);
  return reports::WindowOf(range.from, range.to);
}

}  // namespace

Response Handlers::Overview(Request& r) {
  return apierr::OK(svc_.GetOverview(r.ctx, PeriodOf(r)));
}

Response Handlers::Manager(Request& r) {
  return apierr::OK(svc_.GetManager(r.ctx, PeriodOf(r)));
}

}  // namespace mirevo::dashboard
