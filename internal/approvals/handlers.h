// The approval endpoints: decode, call, encode.
#pragma once

#include "internal/approvals/approvals.h"
#include "internal/httpserver/http.h"

namespace mirevo::approvals {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response List(httpserver::Request& r);
  httpserver::Response Decide(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::approvals
