#include "internal/dashboard/handlers.h"

#include "internal/apierr/reply.h"
#include "internal/reports/handlers.h"

namespace mirevo::dashboard {

using apierr::Request;
using apierr::Response;

Response Handlers::HandleOverview(Request& r) {
  return apierr::OK(svc_.GetOverview(r.ctx, reports::PeriodOf(r)));
}

Response Handlers::HandleManager(Request& r) {
  return apierr::OK(svc_.GetManager(r.ctx, reports::PeriodOf(r)));
}

}  // namespace mirevo::dashboard
