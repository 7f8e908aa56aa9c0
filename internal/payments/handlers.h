// The payments' and corrections' endpoints: decode, call, encode.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/payments/payments.h"

namespace mirevo::payments {

// Keeps no state between calls: what a method needs comes from its request or from the service.
class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response Capture(httpserver::Request& r);
  httpserver::Response Refund(httpserver::Request& r);
  httpserver::Response Ledger(httpserver::Request& r);
  httpserver::Response VoidItem(httpserver::Request& r);
  httpserver::Response CompItem(httpserver::Request& r);
  httpserver::Response Discount(httpserver::Request& r);

 private:
  // Held by reference and not owned, so the Service must outlive this object.
  Service& svc_;
};

}  // namespace mirevo::payments
