// The stock endpoints: decode, call, encode.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/inventory/inventory.h"

namespace mirevo::inventory {

// Each method serves one endpoint and makes one call of the Service. The object keeps only a
// reference to that Service, which must outlive it, and no state of its own about a request, so
// whatever a method needs has to come from its Request argument.
class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response Overview(httpserver::Request& r);
  httpserver::Response Movements(httpserver::Request& r);
  httpserver::Response WasteList(httpserver::Request& r);
  httpserver::Response Detail(httpserver::Request& r);
  httpserver::Response Receive(httpserver::Request& r);
  httpserver::Response Waste(httpserver::Request& r);
  httpserver::Response Adjust(httpserver::Request& r);
  httpserver::Response Count(httpserver::Request& r);
  httpserver::Response Transfers(httpserver::Request& r);
  httpserver::Response TransferCreate(httpserver::Request& r);
  httpserver::Response TransferGet(httpserver::Request& r);
  httpserver::Response TransferSend(httpserver::Request& r);
  httpserver::Response TransferReceive(httpserver::Request& r);
  httpserver::Response TransferCancel(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::inventory
