// The report endpoints: the window from the query, the report as JSON or its list as a CSV file.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/reports/reports.h"

namespace mirevo::reports {

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response Sales(httpserver::Request& r);
  httpserver::Response Purchases(httpserver::Request& r);
  httpserver::Response InventoryWaste(httpserver::Request& r);
  httpserver::Response EmployeePerformance(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::reports
