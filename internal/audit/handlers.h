// The audit log's endpoint.
#pragma once

#include "internal/audit/audit.h"
#include "internal/httpserver/http.h"

namespace mirevo::audit {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}
  httpserver::Response List(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::audit
