// The kitchen's endpoints: decode, call, encode.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/kitchen/kitchen.h"

namespace mirevo::kitchen {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response List(httpserver::Request& r);
  httpserver::Response UpdateStatus(httpserver::Request& r);
  // Also answers GET /products/stations.
  httpserver::Response Stations(httpserver::Request& r);
  httpserver::Response PickupBoard(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::kitchen
