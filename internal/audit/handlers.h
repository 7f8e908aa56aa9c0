// GET /api/v1/audit-log.
#pragma once

#include "internal/audit/audit.h"
#include "internal/httpserver/http.h"

namespace mirevo::audit {

httpserver::Response HandleList(db::DB& db, httpserver::Request& r);

}  // namespace mirevo::audit
