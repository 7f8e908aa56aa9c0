// The customer directory's endpoints: decode, call, encode.
#pragma once

#include "internal/customers/customers.h"
#include "internal/httpserver/http.h"

namespace mirevo::customers {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response HandleList(httpserver::Request& r);
  httpserver::Response HandleKPI(httpserver::Request& r);
  httpserver::Response HandleGet(httpserver::Request& r);
  httpserver::Response HandleHistory(httpserver::Request& r);
  // POST creates, even when the body names an id; PUT replaces the customer the path names.
  httpserver::Response HandleSave(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::customers
