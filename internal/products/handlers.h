// The catalogue's endpoints: decode, call, encode.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/products/products.h"

namespace mirevo::products {

// Keeps no state of its own between requests; all it holds is a reference to the service, which
// must outlive it. Each endpoint takes a request and returns a finished response, while failures
// travel as exceptions out of the call.
class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response List(httpserver::Request& r);
  httpserver::Response Categories(httpserver::Request& r);
  httpserver::Response Groups(httpserver::Request& r);
  httpserver::Response Create(httpserver::Request& r);
  httpserver::Response SaveGroup(httpserver::Request& r);
  httpserver::Response Get(httpserver::Request& r);
  httpserver::Response Configuration(httpserver::Request& r);
  httpserver::Response Update(httpserver::Request& r);
  httpserver::Response GetRecipe(httpserver::Request& r);
  httpserver::Response SaveRecipe(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::products
