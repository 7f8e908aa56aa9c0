// The orders' endpoints: decode, call, encode.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/orders/orders.h"

namespace mirevo::orders {

// Handlers share nothing but the service reference, so what one request decodes cannot reach
// another through this object.
class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response List(httpserver::Request& r);
  httpserver::Response Create(httpserver::Request& r);
  httpserver::Response Get(httpserver::Request& r);
  httpserver::Response AddItems(httpserver::Request& r);
  httpserver::Response UpdateItem(httpserver::Request& r);
  httpserver::Response Fire(httpserver::Request& r);
  httpserver::Response Hold(httpserver::Request& r);
  httpserver::Response Unhold(httpserver::Request& r);
  httpserver::Response Cancel(httpserver::Request& r);
  httpserver::Response Reopen(httpserver::Request& r);

 private:
  // Borrowed, not owned: the Service must outlive this object. As a reference member it also rules
  // out assigning one Handlers to another.
  Service& svc_;
};

}  // namespace mirevo::orders
