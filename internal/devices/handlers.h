// The devices endpoint.
#pragma once

#include "internal/devices/devices.h"
#include "internal/httpserver/http.h"

namespace mirevo::devices {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}
  httpserver::Response List(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::devices
