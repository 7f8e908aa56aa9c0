// The overview and the manager view: figures over a window of calendar days beside the state of the
// present moment. Read-only; each part is one statement on a pooled connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/decimal.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"
#include "internal/reports/reports.h"

namespace mirevo::dashboard {

using base::F;
using base::kNumber;
using base::Money;
using base::Quantity;
using reports::Period;
// A percentage, rounded half away from zero to four decimals.
using Percent = base::Fixed<4>;

// A list of a view: [] when it has no rows, null when its statement failed.
template <class T>
using List = std::optional<std::vector<T>>;

// Every figure exact, written as a JSON number.
struct KPI {
  Money total_sales;
  int64_t orders = 0;
  Money avg_order_value, net_profit;
  Percent food_cost_pct;
  int64_t open_tables = 0, takeaway_orders = 0, delivery_orders = 0;
  Percent delta_sales, delta_orders;
  int64_t staff_on_shift = 0, kitchen_load = 0;
  Money labor_cost;

  static constexpr auto Fields() {
    return std::tuple{F("total_sales", &KPI::total_sales, kNumber),
                      F("orders", &KPI::orders),
                      F("avg_order_value", &KPI::avg_order_value, kNumber),
                      F("net_profit", &KPI::net_profit, kNumber),
                      F("food_cost_pct", &KPI::food_cost_pct, kNumber),
                      F("open_tables", &KPI::open_tables),
                      F("takeaway_orders", &KPI::takeaway_orders),
                      F("delivery_orders", &KPI::delivery_orders),
                      F("delta_sales", &KPI::delta_sales, kNumber),
                      F("delta_orders", &KPI::delta_orders, kNumber),
                      F("staff_on_shift", &KPI::staff_on_shift),
                      F("kitchen_load", &KPI::kitchen_load),
                      F("labor_cost", &KPI::labor_cost, kNumber)};
  }
};

struct TrendPoint {
  std::string date;
  Money sales;
  int64_t orders = 0;
  static constexpr auto Fields() {
    return std::tuple{F("date", &TrendPoint::date), F("sales", &TrendPoint::sales, kNumber),
                      F("orders", &TrendPoint::orders)};
  }
};

struct ChannelSlice {
  std::string channel;
  Money value;
  int64_t count = 0;
  static constexpr auto Fields() {
    return std::tuple{F("channel", &ChannelSlice::channel), F("value", &ChannelSlice::value, kNumber),
                      F("count", &ChannelSlice::count)};
  }
};

struct CategorySlice {
  std::string category;
  Money value;
  static constexpr auto Fields() {
    return std::tuple{F("category", &CategorySlice::category), F("value", &CategorySlice::value, kNumber)};
  }
};

struct TopItem {
  std::string product_id, name;
  Quantity quantity;
  Money revenue;
  static constexpr auto Fields() {
    return std::tuple{F("product_id", &TopItem::product_id), F("name", &TopItem::name),
                      F("quantity", &TopItem::quantity, kNumber), F("revenue", &TopItem::revenue, kNumber)};
  }
};

// One ingredient at one location; on hand and reorder point as decimal texts.
struct LowStock {
  std::string ingredient_id, name;
  Quantity on_hand, reorder_point;
  std::string unit;
  static constexpr auto Fields() {
    return std::tuple{F("ingredient_id", &LowStock::ingredient_id), F("name", &LowStock::name),
                      F("on_hand", &LowStock::on_hand), F("reorder_point", &LowStock::reorder_point),
                      F("unit", &LowStock::unit)};
  }
};

struct UpcomingRes {
  std::string id, guest_name;
  int64_t party_size = 0;
  std::string start_at;
  std::optional<std::string> table_name;
  std::string status;
  static constexpr auto Fields() {
    return std::tuple{F("id", &UpcomingRes::id),
                      F("guest_name", &UpcomingRes::guest_name),
                      F("party_size", &UpcomingRes::party_size),
                      F("start_at", &UpcomingRes::start_at),
                      F("table_name", &UpcomingRes::table_name),
                      F("status", &UpcomingRes::status)};
  }
};

struct RecentOrder {
  std::string order_id, order_no, created_at, dining_option;
  std::optional<std::string> customer_name, server_name;
  Money total;
  std::string status;
  static constexpr auto Fields() {
    return std::tuple{F("order_id", &RecentOrder::order_id),
                      F("order_no", &RecentOrder::order_no),
                      F("created_at", &RecentOrder::created_at),
                      F("dining_option", &RecentOrder::dining_option),
                      F("customer_name", &RecentOrder::customer_name),
                      F("server_name", &RecentOrder::server_name),
                      F("total", &RecentOrder::total),
                      F("status", &RecentOrder::status)};
  }
};

// A pending approval request, keys in alphabetical order; the payload is the stored JSON itself and a
// missing reason reads "".
struct ApprovalRow {
  std::string action, created_at, entity_id, entity_type, id;
  base::RawJson payload;
  std::string reason, requested_by_name;
  static constexpr auto Fields() {
    return std::tuple{F("action", &ApprovalRow::action),
                      F("created_at", &ApprovalRow::created_at),
                      F("entity_id", &ApprovalRow::entity_id),
                      F("entity_type", &ApprovalRow::entity_type),
                      F("id", &ApprovalRow::id),
                      F("payload", &ApprovalRow::payload),
                      F("reason", &ApprovalRow::reason),
                      F("requested_by_name", &ApprovalRow::requested_by_name)};
  }
};

// One server's orders of the day; the role is null when the server has none.
struct StaffRow {
  std::string user_id, name;
  std::optional<std::string> role;
  int64_t orders = 0;
  Money sales, tips;
  static constexpr auto Fields() {
    return std::tuple{F("user_id", &StaffRow::user_id),
                      F("name", &StaffRow::name),
                      F("role", &StaffRow::role),
                      F("orders", &StaffRow::orders),
                      F("sales", &StaffRow::sales, kNumber),
                      F("tips", &StaffRow::tips, kNumber)};
  }
};

// The two answers, keys in alphabetical order.
struct Overview {
  List<CategorySlice> categories;
  List<ChannelSlice> channels;
  KPI kpis;
  List<LowStock> low_stock;
  List<RecentOrder> recent_orders;
  List<TrendPoint> sales_trend;
  List<TopItem> top_items;
  List<UpcomingRes> upcoming_reservations;
  static constexpr auto Fields() {
    return std::tuple{F("categories", &Overview::categories),
                      F("channels", &Overview::channels),
                      F("kpis", &Overview::kpis),
                      F("low_stock", &Overview::low_stock),
                      F("recent_orders", &Overview::recent_orders),
                      F("sales_trend", &Overview::sales_trend),
                      F("top_items", &Overview::top_items),
                      F("upcoming_reservations", &Overview::upcoming_reservations)};
  }
};

struct ManagerView {
  List<ApprovalRow> approvals;
  KPI kpis;
  List<LowStock> low_stock;
  List<RecentOrder> recent_orders;
  List<TrendPoint> sales_trend;
  List<StaffRow> staff;
  List<TopItem> top_items;
  static constexpr auto Fields() {
    return std::tuple{
        F("approvals", &ManagerView::approvals),     F("kpis", &ManagerView::kpis),
        F("low_stock", &ManagerView::low_stock),     F("recent_orders", &ManagerView::recent_orders),
        F("sales_trend", &ManagerView::sales_trend), F("staff", &ManagerView::staff),
        F("top_items", &ManagerView::top_items)};
  }
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // Throws when the first of its statements fails; the other two leave their figures 0.
  KPI KPIs(const base::Context& ctx, const Period& p);
  // Each list is null when its statement fails (the failure is logged), else its rows.
  List<TrendPoint> SalesTrend(const base::Context& ctx, const Period& p);
  List<ChannelSlice> SalesByChannel(const base::Context& ctx, const Period& p);
  List<CategorySlice> SalesByCategory(const base::Context& ctx, const Period& p);
  List<TopItem> TopSelling(const base::Context& ctx, const Period& p, int64_t limit);
  List<dashboard::LowStock> LowStock(const base::Context& ctx);
  List<UpcomingRes> UpcomingReservations(const base::Context& ctx);
  List<RecentOrder> RecentOrders(const base::Context& ctx, int64_t limit);
  List<ApprovalRow> PendingApprovals(const base::Context& ctx);
  List<StaffRow> StaffPerformance(const base::Context& ctx, const std::string& day);

  // The overview ends with the first KPI statement's error; the manager view answers zeros instead.
  Overview GetOverview(const base::Context& ctx, const Period& p);
  ManagerView GetManager(const base::Context& ctx, const Period& p);

 private:
  db::DB& db_;
};

}  // namespace mirevo::dashboard
