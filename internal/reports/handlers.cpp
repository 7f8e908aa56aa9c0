/*
 * Answers a report request in three steps: the window is read from the query, the service computes
 * the whole record, and only then is the format chosen. A CSV request therefore runs the same
 * statements as a JSON one, and differs only in how the finished record is written.
 */
#include "internal/reports/handlers.h"

#include "internal/apierr/reply.h"
#include "internal/reports/read.h"

namespace mirevo::reports {

using apierr::Request;
using apierr::Response;

namespace {

Period PeriodOf(const Request& r) {
  apierr::Range range = apierr::DateRange(r);
  return WindowOf(range.from, range.to);
}

// Exactly "csv" selects the file; any other value, or none, the JSON answer.
template <class T>
Response Answer(const Request& r, const T& data, const char* file_name, std::string (*csv)(const T&)) {
  // The csv function is called only on this branch, so JSON answers spend nothing on building the
  // text.
  if (r.query.Get("format") == "csv") return apierr::CSVAnswer(file_name, csv(data));
  return apierr::OK(data);
}

}  // namespace

Response Handlers::Sales(Request& r) {
  return Answer(r, svc_.Sales(r.ctx, PeriodOf(r)), "sales-report.csv", &SalesCSV);
}

Response Handlers::Purchases(Request& r) {
  return Answer(r, svc_.Purchases(r.ctx, PeriodOf(r)), "purchases-report.csv", &PurchasesCSV);
}

Response Handlers::InventoryWaste(Request& r) {
  return Answer(r, svc_.InventoryWaste(r.ctx, PeriodOf(r)), "inventory-waste-report.csv", &InventoryWasteCSV);
}

Response Handlers::EmployeePerformance(Request& r) {
  return Answer(r, svc_.EmployeePerformance(r.ctx, PeriodOf(r)), "employee-performance.csv",
                &EmployeePerformanceCSV);
}

}  // namespace mirevo::reports
