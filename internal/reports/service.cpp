/*
 * Runs the statements of the sales, purchases, inventory and employee reports for a window of days
 * and turns the results into report data or CSV text. Each report starts from a required read
 * whose failure ends it; most other reads are optional and leave a null list or a zero figure
 * behind. Purchases sends its reads together and takes the answers by position, while the other
 * reports read one statement after another. The CSV functions touch no database: they format one
 * list of a report already built.
 */
#include "internal/base/csv.h"
#include "internal/db/db.h"
#include "internal/db/optional.h"
#include "internal/db/scan.h"
#include "internal/reports/reports.h"
#include "internal/reports/sql.h"

namespace mirevo::reports {

namespace {

// A list that may fail on its own: null when its statement fails, and null when it has no rows.
template <class T, class... A>
List<T> Soft(db::DB& db, const base::Context& ctx, std::string_view what, const std::string& sql,
             const Period& p, const A&... more) {
  // The statement runs and its rows are scanned inside the callback, so a failure in either step
  // costs only this list. Further arguments are bound after the two dates, from $3 on.
  List<T> rows =
      db::Optional(what, [&] { return db::ScanAll<T>(db.ExecCustomPlan(ctx, sql, p.from, p.to, more...)); });
  // An empty list is dropped, so callers and the JSON see one form, null, for no rows and for a
  // failed read alike.
  if (rows && rows->empty()) rows.reset();
  return rows;
}

// A single figure that may fail on its own: 0 then.
Money SoftFigure(db::DB& db, const base::Context& ctx, std::string_view what, const std::string& sql,
                 const Period& p) {
  // Reading the figure is part of the callback too, so a value that cannot be read ends as 0 just
  // as a failed statement does.
  return db::Optional(what,
                      [&] { return Money::Read(db.QueryRowCustomPlan(ctx, sql, p.from, p.to).Text(0)); })
      .value_or(Money());
}

template <class T>
T First(db::DB& db, const base::Context& ctx, const std::string& sql, const Period& p) {
  return db::ScanRow<T>(db.QueryRowCustomPlan(ctx, sql, p.from, p.to));
}

// Soft and First over the answers of reads sent together (db::DB::Each).
template <class T>
List<T> SoftOf(std::string_view what, db::Answer& answer) {
  // Get is called inside the callback and not before it, so that an error raised on taking the
  // answer is caught for this list alone.
  List<T> rows = db::Optional(what, [&] { return db::ScanAll<T>(answer.Get()); });
  if (rows && rows->empty()) rows.reset();
  return rows;
}

// Gives the first row of an answer that must have one. Its callers read aggregates without a GROUP
// BY, which return a row even for an empty window, so no rows at all is an error and not a zero.
db::Row RowOf(db::Answer& answer) {
  db::Result& r = answer.Get();
  if (r.Empty()) throw db::NoRowsError();
  return r[0];
}

}  // namespace

SalesReportData Service::Sales(const base::Context& ctx, const Period& p) {
  // The totals come first because they fill the whole struct; the lists are set on it afterwards
  // and would be overwritten the other way round.
  SalesReportData d = First<SalesReportData>(db_, ctx, sql::kSalesTotals, p);
  d.trend = Soft<DayRow>(db_, ctx, "sales trend", sql::kSalesTrend, p);
  d.by_channel = Soft<ChannelRow>(db_, ctx, "sales by channel", sql::kSalesByChannel, p);
  // The 10 is bound to $3, the number of categories. The top items need no such argument, as their
  // limit is written in the statement.
  d.by_category = Soft<CategoryRow>(db_, ctx, "sales by category", sql::kSalesByCategory, p, 10);
  d.payment_breakdown = Soft<MethodRow>(db_, ctx, "payment breakdown", sql::kPaymentBreakdown, p);
  d.top_items = Soft<ItemRow>(db_, ctx, "top items", sql::kTopItemsByName, p);
  d.daily = Soft<DailyRow>(db_, ctx, "daily sales", sql::kSalesDaily, p);
  return d;
}

PurchasesReportData Service::Purchases(const base::Context& ctx, const Period& p) {
  // Its reads in one round trip; each but the totals may fail on its own. The ledger's balance ignores
  // the window. Purchase orders and invoices are a few a day: one plan serves a window of any length.
  std::vector<db::Answer> a =
      db_.Each(ctx,
               {db::Stmt(sql::kPurchaseTotals, p.from, p.to), db::Stmt(sql::kOutstanding),
                db::Stmt(sql::kPurchaseTrend, p.from, p.to), db::Stmt(sql::kBySupplier, p.from, p.to),
                db::Stmt(sql::kInvoices, p.from, p.to)},
               db::RowsPlan::kKept);
  // The answers are taken by index, so these indexes must follow the order of the statements
  // above; a statement inserted in the middle shifts the ones after it. The totals are read
  // outside db::Optional, which lets their failure end the report.
  PurchasesReportData d = db::ScanRow<PurchasesReportData>(RowOf(a[0]));
  d.outstanding = db::Optional("outstanding payables", [&] {
                    return Money::Read(RowOf(a[1]).Text(0));
                  }).value_or(Money());
  d.trend = SoftOf<PurchaseDayRow>("purchases trend", a[2]);
  d.by_supplier = SoftOf<SupplierRow>("purchases by supplier", a[3]);
  d.invoices = SoftOf<InvoiceRow>("supplier invoices", a[4]);
  return d;
}

InvReportData Service::InventoryWaste(const base::Context& ctx, const Period& p) {
  InvReportData d;
  // Read without a fallback, unlike the figures and lists below, so a window the database rejects
  // ends the report here.
  d.total_usage = Money::Read(db_.QueryRowCustomPlan(ctx, sql::kTotalUsage, p.from, p.to).Text(0));
  d.waste_value = SoftFigure(db_, ctx, "waste value", sql::kWasteValue, p);
  d.variance = SoftFigure(db_, ctx, "adjustment variance", sql::kVariance, p);
  // Must follow both figures. One that failed counts as 0, so the impact is then just the other:
  // with a waste value of 1.7 and no variance it is 1.7.
  d.food_cost_impact = d.waste_value + d.variance;
  d.usage_trend = Soft<UsageDayRow>(db_, ctx, "usage trend", sql::kUsageTrend, p);
  d.waste_by_category = Soft<CategoryRow>(db_, ctx, "waste by category", sql::kWasteByCategory, p);
  d.waste_by_reason = Soft<WasteReasonRow>(db_, ctx, "waste by reason", sql::kWasteByReason, p);
  d.top_usage = Soft<IngredientUsageRow>(db_, ctx, "top usage", sql::kTopUsage, p);
  d.top_waste = Soft<IngredientWasteRow>(db_, ctx, "top waste", sql::kTopWaste, p);
  d.rows = Soft<InventoryRow>(db_, ctx, "inventory rows", sql::kInventoryRows, p);
  return d;
}

EmpReportData Service::EmployeePerformance(const base::Context& ctx, const Period& p) {
  EmpReportData d = First<EmpReportData>(db_, ctx, sql::kEmployeeTotals, p);
  d.labor_cost = SoftFigure(db_, ctx, "labour cost", sql::kLaborCost, p);
  // The server rows end the report when they fail.
  std::vector<EmployeeRow> rows =
      db::ScanAll<EmployeeRow>(db_.ExecCustomPlan(ctx, sql::kServerRows, p.from, p.to, 50));
  // Without rows the field stays as it was, and the JSON shows null, as with the lists that Soft
  // reads.
  if (!rows.empty()) d.rows = std::move(rows);
  return d;
}

namespace {

using Cells = std::vector<std::vector<std::string>>;
using Column = base::CSVColumn;

// A null list gives no rows, so the file is then its header line alone. The callback must return
// its cells in the order of the columns passed to base::CSV, since nothing here ties a cell to a
// column name.
template <class T, class Fn>
Cells CellsOf(const List<T>& list, Fn&& row) {
  Cells out;
  if (list) {
    for (const T& r : *list) out.push_back(row(r));
  }
  return out;
}

}  // namespace

// Exports the daily list, not the totals. Amounts go through base::CSVNumber, which shortens large
// ones, so 1500000 is written as 1.5e+06 while the JSON keeps the plain number.
std::string SalesCSV(const SalesReportData& d) {
  return base::CSV({"date",
                    {"sales", Column::kNumber},
                    {"orders", Column::kNumber},
                    {"net_sales", Column::kNumber},
                    {"net_profit", Column::kNumber}},
                   CellsOf(d.daily, [](const DailyRow& r) {
                     return std::vector<std::string>{r.date, base::CSVNumber(r.sales),
                                                     std::to_string(r.orders), base::CSVNumber(r.net_sales),
                                                     base::CSVNumber(r.net_profit)};
                   }));
}

// Amounts are written with Text and keep their four decimals, such as 25.5000, unlike the sales
// file. The paid amount has no column; remaining already has it taken off, 100 - 40 = 60.0000.
std::string PurchasesCSV(const PurchasesReportData& d) {
  return base::CSV(
      {"invoice", "supplier", "status", {"total", Column::kNumber}, {"remaining", Column::kNumber}},
      CellsOf(d.invoices, [](const InvoiceRow& r) {
        return std::vector<std::string>{r.internal_no, r.supplier, r.status, r.total.Text(),
                                        r.remaining.Text()};
      }));
}

std::string InventoryWasteCSV(const InvReportData& d) {
  return base::CSV({"ingredient",
                    {"on_hand", Column::kNumber},
                    {"usage", Column::kNumber},
                    {"waste", Column::kNumber},
                    {"variance", Column::kNumber}},
                   CellsOf(d.rows, [](const InventoryRow& r) {
                     // These amounts are already text from the statement and are passed on
                     // unchanged, which is why "4.0000" and a bare "0" can stand in one column.
                     return std::vector<std::string>{r.ingredient, r.on_hand, r.usage, r.waste, r.variance};
                   }));
}

std::string EmployeePerformanceCSV(const EmpReportData& d) {
  return base::CSV(
      {"name", "role", {"orders", Column::kNumber}, {"sales", Column::kNumber}, {"tips", Column::kNumber}},
      CellsOf(d.rows, [](const EmployeeRow& r) {
        // A server without a role gets an empty cell, so the later columns keep their places.
        return std::vector<std::string>{r.name, r.role, std::to_string(r.orders), base::CSVNumber(r.sales),
                                        base::CSVNumber(r.tips)};
      }));
}

}  // namespace mirevo::reports
