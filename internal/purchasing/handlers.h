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

  httpserver::Response HandleInvoiceList(httpserver::Request& r);
  httpserver::Response HandleInvoiceGet(httpserver::Request& r);
  httpserver::Response HandleInvoiceCreate(httpserver::Request& r);
  // The body is optional and read leniently: anything but {"override": true} posts without override.
  httpserver::Response HandleInvoicePost(httpserver::Request& r);
  httpserver::Response HandleInvoiceAmend(httpserver::Request& r);

  httpserver::Response HandlePaymentList(httpserver::Request& r);
  // 201 for a new payment and for a repeat alike.
  httpserver::Response HandlePaymentCreate(httpserver::Request& r);

  httpserver::Response HandleReturnList(httpserver::Request& r);
  // 204 without a body.
  httpserver::Response HandleReturnCreate(httpserver::Request& r);
  httpserver::Response HandleStatement(httpserver::Request& r);
  httpserver::Response HandleAging(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::purchasing
