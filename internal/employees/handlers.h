// The staff and roles endpoints: decode, call, encode.
#pragma once

#include "internal/employees/employees.h"
#include "internal/httpserver/http.h"

namespace mirevo::employees {

// Keeps no state of its own between requests, only a reference to the Service, which must outlive
// it. Each method returns the success reply, while failures leave as exceptions that the caller
// has to turn into error replies.
class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response List(httpserver::Request& r);
  httpserver::Response KPI(httpserver::Request& r);
  httpserver::Response Shifts(httpserver::Request& r);
  httpserver::Response ClockIn(httpserver::Request& r);
  httpserver::Response ClockOut(httpserver::Request& r);
  httpserver::Response Roles(httpserver::Request& r);
  httpserver::Response RolePerms(httpserver::Request& r);
  httpserver::Response CreateRole(httpserver::Request& r);
  httpserver::Response SaveRolePerms(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::employees
