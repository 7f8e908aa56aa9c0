// The two dashboard endpoints.
#pragma once

#include "internal/dashboard/dashboard.h"
#include "internal/httpserver/http.h"

namespace mirevo::dashboard {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response HandleOverview(httpserver::Request& r);
  httpserver::Response HandleManager(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::dashboard
