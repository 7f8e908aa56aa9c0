// Prints, as a pgbench script, the statements one request of a report or dashboard endpoint runs, in
// its order and with its arguments: $1/$2 become :from/:to (or the day the statement is given) and the
// limits their values. The server's own statement texts, so the two sides of the benchmark match.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "internal/dashboard/sql.h"
#include "internal/reports/sql.h"

namespace {

using namespace mirevo;

// Works as a text generator and never contacts a database: a table maps each endpoint name to an
// ordered list of statements with their arguments, and the chosen list is printed with the
// arguments pasted in. Order in the table is order in the script, so a change in what an endpoint
// runs has to be repeated here.
struct Stmt {
  // A reference, so the statement text must outlive the Stmt.
  const std::string& sql;
  std::vector<std::string> args;
};

// Replaces $1 to $9 by plain text, unquoted: "a >= $1 AND a < $2" with :from and :to becomes "a >=
// :from AND a < :to". Only one digit is read, so $10 would be taken as $1 followed by 0. A
// placeholder without an argument makes at() throw, while surplus arguments are ignored.
std::string Bind(const Stmt& s) {
  std::string out;
  for (size_t i = 0; i < s.sql.size(); ++i) {
    if (s.sql[i] == '$' && i + 1 < s.sql.size() && s.sql[i + 1] >= '1' && s.sql[i + 1] <= '9') {
      out += s.args.at(static_cast<size_t>(s.sql[i + 1] - '1'));
      ++i;
    } else {
      out += s.sql[i];
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  namespace r = reports::sql;
  namespace d = dashboard::sql;
  const std::vector<std::string> w = {":from", ":to"};
  auto limit = [&](const char* n) { return std::vector<std::string>{":from", ":to", n}; };
  const std::map<std::string, std::vector<Stmt>> endpoints = {
      {"sales",
       {{r::kSalesTotals, w},
        {r::kSalesTrend, w},
        {r::kSalesByChannel, w},
        {r::kSalesByCategory, limit("10")},
        {r::kPaymentBreakdown, w},
        {r::kTopItemsByName, w},
        {r::kSalesDaily, w}}},
      {"purchases",
       {{r::kPurchaseTotals, w},
        {r::kOutstanding, {}},
        {r::kPurchaseTrend, w},
        {r::kBySupplier, w},
        {r::kInvoices, w}}},
      {"inventory",
       {{r::kTotalUsage, w},
        {r::kWasteValue, w},
        {r::kVariance, w},
        {r::kUsageTrend, w},
        {r::kWasteByCategory, w},
        {r::kWasteByReason, w},
        {r::kTopUsage, w},
        {r::kTopWaste, w},
        {r::kInventoryRows, w}}},
      {"employees", {{r::kEmployeeTotals, w}, {r::kLaborCost, w}, {r::kServerRows, limit("50")}}},
      {"dashboard",
       {{d::kFigures, w},
        {d::kLaborCost, w},
        {r::kSalesTotals, {":from", ":from"}},
        {r::kSalesTrend, w},
        {r::kSalesByChannel, w},
        {r::kSalesByCategory, limit("8")},
        {d::kTopSelling, limit("6")},
        {d::kLowStock, {}},
        {d::kUpcomingReservations, {}},
        {d::kRecentOrders, {"8"}}}},
      {"manager",
       {{d::kFigures, w},
        {d::kLaborCost, w},
        {r::kSalesTotals, {":from", ":from"}},
        {r::kSalesTrend, w},
        {d::kTopSelling, limit("6")},
        {d::kLowStock, {}},
        {d::kPendingApprovals, {}},
        {r::kServerRows, {":to", ":to", "10"}},
        {d::kRecentOrders, {"8"}}}},
  };
  // The argument count is tested first, so argv[1] is read only when it exists; a wrong count and
  // an unknown name both end in the usage text.
  auto found = argc == 2 ? endpoints.find(argv[1]) : endpoints.end();
  if (found == endpoints.end()) {
    std::fprintf(stderr, "usage: %s sales|purchases|inventory|employees|dashboard|manager\n", argv[0]);
    return 2;
  }
  for (const Stmt& s : found->second) std::printf("%s;\n", Bind(s).c_str());
  return 0;
}
