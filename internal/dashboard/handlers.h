// The two dashboard endpoints.
#pragma once

#include "internal/dashboard/dashboard.h"
#include "internal/httpserver/http.h"

namespace mirevo::dashboard {

class Handlers {
 public:
  // Keeps a reference, so the service must outlive the handlers; they hold no other state between
  // requests.
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response Overview(httpserver::Request& r);
  httpserver::Response Manager(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::dashboard
