// The customer directory's endpoints: decode, call, encode.
#pragma once

#include "internal/customers/customers.h"
#include "internal/httpserver/http.h"

namespace mirevo::customers {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response List(httpserver::Request& r);
  httpserver::Response KPI(httpserver::Request& r);
  httpserver::Response Get(httpserver::Request& r);
  httpserver::Response History(httpserver::Request& r);
  // POST creates, even when the body names an id; PUT replaces the customer the path names.
  httpserver::Response Save(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::customers
