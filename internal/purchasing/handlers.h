// The purchasing endpoints: decode, call, encode.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/purchasing/purchasing.h"

namespace mirevo::purchasing {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response Suppliers(httpserver::Request& r);
  httpserver::Response SupplierGet(httpserver::Request& r);
  // POST creates; PUT replaces the supplier the path names.
  httpserver::Response SupplierSave(httpserver::Request& r);

  httpserver::Response POList(httpserver::Request& r);
  httpserver::Response POGet(httpserver::Request& r);
  httpserver::Response POCreate(httpserver::Request& r);
  httpserver::Response POSend(httpserver::Request& r);
  httpserver::Response POReceive(httpserver::Request& r);

  httpserver::Response InvoiceList(httpserver::Request& r);
  httpserver::Response InvoiceGet(httpserver::Request& r);
  httpserver::Response InvoiceCreate(httpserver::Request& r);
  // The body is optional and read leniently: anything but {"override": true} posts without override.
  httpserver::Response InvoicePost(httpserver::Request& r);
  httpserver::Response InvoiceAmend(httpserver::Request& r);

  httpserver::Response PaymentList(httpserver::Request& r);
  // 201 for a new payment and for a repeat alike.
  httpserver::Response PaymentCreate(httpserver::Request& r);

  httpserver::Response ReturnList(httpserver::Request& r);
  // 204 without a body.
  httpserver::Response ReturnCreate(httpserver::Request& r);
  httpserver::Response Statement(httpserver::Request& r);
  httpserver::Response Aging(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::purchasing
