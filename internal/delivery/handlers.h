// The delivery endpoints: decode, call, encode.
#pragma once

#include "internal/delivery/delivery.h"
#include "internal/httpserver/http.h"

namespace mirevo::delivery {

// Holds no state of its own beyond the service reference, so each request's data stays in locals.
class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response List(httpserver::Request& r);
  httpserver::Response KPI(httpserver::Request& r);
  httpserver::Response Assign(httpserver::Request& r);
  httpserver::Response Transition(httpserver::Request& r);

 private:
  // Not owned: the service must outlive this object.
  Service& svc_;
};

}  // namespace mirevo::delivery
