// The floor plan's endpoints: decode, call, encode.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/restaurant/restaurant.h"

namespace mirevo::restaurant {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response List(httpserver::Request& r);
  httpserver::Response Get(httpserver::Request& r);
  httpserver::Response AddTable(httpserver::Request& r);
  httpserver::Response State(httpserver::Request& r);
  // GET reads the layout, PUT saves it.
  httpserver::Response Layout(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::restaurant
