// The delivery endpoints: decode, call, encode.
#pragma once

#include "internal/delivery/delivery.h"
#include "internal/httpserver/http.h"

namespace mirevo::delivery {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response HandleList(httpserver::Request& r);
  httpserver::Response HandleKPI(httpserver::Request& r);
  httpserver::Response HandleAssign(httpserver::Request& r);
  httpserver::Response HandleTransition(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::delivery
