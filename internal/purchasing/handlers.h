// The purchasing endpoints: decode, call, encode.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/purchasing/purchasing.h"

namespace mirevo::purchasing {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response HandleSuppliers(httpserver::Request& r);
  httpserver::Response HandleSupplierGet(httpserver::Request& r);
  // POST creates; PUT replaces the supplier the path names.
  httpserver::Response HandleSupplierSave(httpserver::Request& r);

  httpserver::Response HandlePOList(httpserver::Request& r);
  httpserver::Response HandlePOGet(httpserver::Request& r);
  httpserver::Response HandlePOCreate(httpserver::Request& r);
  httpserver::Response HandlePOSend(httpserver::Request& r);
  httpserver::Response HandlePOReceive(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::purchasing
