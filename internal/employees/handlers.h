// The staff and roles endpoints: decode, call, encode.
#pragma once

#include "internal/employees/employees.h"
#include "internal/httpserver/http.h"

namespace mirevo::employees {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response HandleList(httpserver::Request& r);
  httpserver::Response HandleKPI(httpserver::Request& r);
  httpserver::Response HandleShifts(httpserver::Request& r);
  httpserver::Response HandleClockIn(httpserver::Request& r);
  httpserver::Response HandleClockOut(httpserver::Request& r);
  httpserver::Response HandleRoles(httpserver::Request& r);
  httpserver::Response HandleRolePerms(httpserver::Request& r);
  httpserver::Response HandleCreateRole(httpserver::Request& r);
  httpserver::Response HandleSaveRolePerms(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::employees
