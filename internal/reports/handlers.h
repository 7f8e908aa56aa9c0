// The report endpoints: the window from the query, the report as JSON or its list as a CSV file.
#pragma once

#include "internal/httpserver/http.h"
#include "internal/reports/reports.h"

namespace mirevo::reports {

// The query's `from` and `to` through the shared date-range reading; without either, 2000-01-01
// through 2099-12-31. Nothing is checked here: the database reads the dates.
Period PeriodOf(const httpserver::Request& r);

class Handlers {
 public:
  explicit Handlers(Service& svc) : svc_(svc) {}

  httpserver::Response HandleSales(httpserver::Request& r);
  httpserver::Response HandlePurchases(httpserver::Request& r);
  httpserver::Response HandleInventoryWaste(httpserver::Request& r);
  httpserver::Response HandleEmployeePerformance(httpserver::Request& r);

 private:
  Service& svc_;
};

}  // namespace mirevo::reports
