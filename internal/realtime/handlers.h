// The event-stream endpoint: each signed-in client's stream joins the hub until it ends.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/realtime/realtime.h"

namespace mirevo::realtime {

class Handlers {
 public:
  explicit Handlers(Hub& hub) : hub_(hub) {}
  httpserver::Response Events(httpserver::Request& r);

 private:
  Hub& hub_;
};

}  // namespace mirevo::realtime
