/*
 * Computes the figures and lists of both dashboard views. Each list method hands a deferred query
 * to Rows, which turns a failure into null, so one broken list does not take the others with it.
 * KPIs works differently: its first statement may throw, and the caller decides what that means.
 * GetOverview lets the error through, while GetManager replaces the block with zeros. The parts
 * run one after another and no transaction is opened around them here, so an order saved in
 * between can show in one part and not in another.
 */
#include "internal/dashboard/dashboard.h"
#include "internal/dashboard/sql.h"
#include "internal/db/db.h"
#include "internal/db/optional.h"
#include "internal/db/scan.h"
#include "internal/reports/read.h"

namespace mirevo::dashboard {

namespace {

// The rows that `read` gives, or null when it fails.
template <class T, class Read>
List<T> Rows(std::string_view what, Read&& read) {
  // The query runs inside the guarded call, so an error while executing it and one while
  // converting its rows both end as null.
  return db::Optional(what, [&] { return db::ScanAll<T>(read()); });
}

// (now − then) ÷ then × 100, or 0 when then is 0.
template <int S>
Percent Change(base::Fixed<S> now, base::Fixed<S> then) {
  // A negative base also gives 0, not only a base of zero.
  if (then.Sign() <= 0) return Percent();
  // Multiplying first keeps the digits: a third gives 33.3333, while a quotient already rounded to
  // 0.3333 would give 33.33.
  return base::Div<4>((now - then) * 100, then);
}

}  // namespace

KPI Service::KPIs(const base::Context& ctx, const Period& p) {
  db::Row figures = db_.QueryRowCustomPlan(ctx, sql::kFigures, p.from, p.to);
  KPI k = db::ScanRow<KPI>(figures);
  // Guards the division; without sales the percentage stays 0.
  if (k.total_sales.Sign() > 0) {
    // The cost is read from the row by name because KPI has no field for it. With a cost of
    // 36.9999 and sales of 250 this is 14.79996, rounded to 14.8000.
    k.food_cost_pct = base::Div<4>(base::UnitCost::Read(figures.Text("item_cost")) * 100, k.total_sales);
  }
  if (auto labor = db::Optional("labour cost", [&] {
        return Money::Read(db_.QueryRowCustomPlan(ctx, sql::kLaborCost, p.from, p.to).Text(0));
      })) {
    k.labor_cost = *labor;
  }
  // The window's own first day, against the whole window.
  auto first_day = db::Optional("first day's sales", [&] {
    db::Row row = reports::SalesTotals(ctx, db_, Period{p.from, p.from});
    return std::pair{Money::Read(row.Text("total_sales")), row.Int("orders")};
  });
  if (first_day) {
    k.delta_sales = Change(k.total_sales, first_day->first);
    // Counts become decimals without fraction digits so that the same formula serves them: 4
    // orders against 1 give 300.
    k.delta_orders = Change(base::Fixed<0>::FromInt(k.orders), base::Fixed<0>::FromInt(first_day->second));
  }
  return k;
}

List<TrendPoint> Service::SalesTrend(const base::Context& ctx, const Period& p) {
  return Rows<TrendPoint>("sales trend", [&] { return reports::SalesTrend(ctx, db_, p); });
}

List<ChannelSlice> Service::SalesByChannel(const base::Context& ctx, const Period& p) {
  return Rows<ChannelSlice>("sales by channel", [&] { return reports::SalesByChannel(ctx, db_, p); });
}

List<CategorySlice> Service::SalesByCategory(const base::Context& ctx, const Period& p) {
  return Rows<CategorySlice>("sales by category", [&] { return reports::SalesByCategory(ctx, db_, p, 8); });
}

List<TopItem> Service::TopSelling(const base::Context& ctx, const Period& p, int64_t limit) {
  return Rows<TopItem>("top items",
                       [&] { return db_.ExecCustomPlan(ctx, sql::kTopSelling, p.from, p.to, limit); });
}

List<dashboard::LowStock> Service::LowStock(const base::Context& ctx) {
  // Inside the class the plain name means this method, so the row type needs its namespace.
  return Rows<dashboard::LowStock>("low stock", [&] { return db_.Exec(ctx, sql::kLowStock); });
}

List<UpcomingRes> Service::UpcomingReservations(const base::Context& ctx) {
  return Rows<UpcomingRes>("upcoming reservations",
                           [&] { return db_.Exec(ctx, sql::kUpcomingReservations); });
}

List<RecentOrder> Service::RecentOrders(const base::Context& ctx, int64_t limit) {
  return Rows<RecentOrder>("recent orders", [&] { return db_.Exec(ctx, sql::kRecentOrders, limit); });
}

List<ApprovalRow> Service::PendingApprovals(const base::Context& ctx) {
  return Rows<ApprovalRow>("pending approvals", [&] { return db_.Exec(ctx, sql::kPendingApprovals); });
}

List<StaffRow> Service::StaffPerformance(const base::Context& ctx, const std::string& day) {
  return Rows<StaffRow>("staff performance", [&] {
    return reports::ServerRows(ctx, db_, Period{day, day}, 10);
  });
}

Overview Service::GetOverview(const base::Context& ctx, const Period& p) {
  Overview v;
  // Runs first and unguarded: if it throws, none of the list queries is started.
  v.kpis = KPIs(ctx, p);
  v.sales_trend = SalesTrend(ctx, p);
  v.channels = SalesByChannel(ctx, p);
  v.categories = SalesByCategory(ctx, p);
  v.top_items = TopSelling(ctx, p, 6);
  v.low_stock = LowStock(ctx);
  v.upcoming_reservations = UpcomingReservations(ctx);
  v.recent_orders = RecentOrders(ctx, 8);
  return v;
}

ManagerView Service::GetManager(const base::Context& ctx, const Period& p) {
  ManagerView v;
  // The fallback is a whole default block, so figures that do not depend on the window read 0 as
  // well.
  v.kpis = db::Optional("kpis", [&] { return KPIs(ctx, p); }).value_or(KPI());
  v.sales_trend = SalesTrend(ctx, p);
  v.top_items = TopSelling(ctx, p, 6);
  v.low_stock = LowStock(ctx);
  v.approvals = PendingApprovals(ctx);
  // Covers the window's last day only, not the whole window.
  v.staff = StaffPerformance(ctx, p.to);
  v.recent_orders = RecentOrders(ctx, 8);
  return v;
}

}  // namespace mirevo::dashboard
