// The four reports over a window of calendar days: sales, purchases, inventory usage and waste, and
// employee performance, each as one record or one of its lists as a CSV file. Read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/decimal.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::reports {

using base::F;
using base::kNumber;
using base::Money;
using base::Quantity;

// A list of a report: null when it has no rows or its statement failed, never [].
template <class T>
using List = std::optional<std::vector<T>>;

// The calendar days from through to, as given (the database reads them).
struct Period {
  // Both days belong to the window, so a single day has the same text in both fields.
  std::string from, to;
};

// Rows are written with their keys in alphabetical order; figures are exact decimals written as JSON
// numbers, decimal texts the database's rendering of the value.

struct DayRow {
  // Written as YYYY-MM-DD, so sorting the texts also sorts the days.
  std::string date;
  int64_t orders = 0;
  Money sales;
  // The tuple decides which members are written and under which key; a new member stays out of the
  // JSON until it is added here. kNumber makes a decimal a JSON number, and without it the decimal
  // is written as text.
  static constexpr auto Fields() {
    return std::tuple{F("date", &DayRow::date), F("orders", &DayRow::orders),
                      F("sales", &DayRow::sales, kNumber)};
  }
};

// The channel is the order's dining option, for example "dine_in", and the count is the number of
// orders behind the value.
struct ChannelRow {
  std::string channel;
  int64_t count = 0;
  Money value;
  static constexpr auto Fields() {
    return std::tuple{F("channel", &ChannelRow::channel), F("count", &ChannelRow::count),
                      F("value", &ChannelRow::value, kNumber)};
  }
};

// Shared by two reports: the sales by category and the waste by category. A changed key or type
// here shows in both.
struct CategoryRow {
  std::string category;
  Money value;
  static constexpr auto Fields() {
    return std::tuple{F("category", &CategoryRow::category), F("value", &CategoryRow::value, kNumber)};
  }
};

// One payment method with the number and the sum of its payments. The count comes first because of
// its key, not its weight.
struct MethodRow {
  int64_t count = 0;
  std::string method;
  Money value;
  static constexpr auto Fields() {
    return std::tuple{F("count", &MethodRow::count), F("method", &MethodRow::method),
                      F("value", &MethodRow::value, kNumber)};
  }
};

// The quantity is a decimal and not a count, since an order line can hold a fraction such as 0.5.
struct ItemRow {
  std::string name;
  Quantity quantity;
  Money revenue;
  static constexpr auto Fields() {
    return std::tuple{F("name", &ItemRow::name), F("quantity", &ItemRow::quantity, kNumber),
                      F("revenue", &ItemRow::revenue, kNumber)};
  }
};

// One day in full, where DayRow carries only the orders and sales that a trend needs. The two
// lists are filled separately in the record, so a figure added here does not reach the trend.
struct DailyRow {
  Money avg_ticket;
  std::string date;
  Money discount, net_profit, net_sales;
  int64_t orders = 0;
  Money sales;
  static constexpr auto Fields() {
    return std::tuple{F("avg_ticket", &DailyRow::avg_ticket, kNumber),
                      F("date", &DailyRow::date),
                      F("discount", &DailyRow::discount, kNumber),
                      F("net_profit", &DailyRow::net_profit, kNumber),
                      F("net_sales", &DailyRow::net_sales, kNumber),
                      F("orders", &DailyRow::orders),
                      F("sales", &DailyRow::sales, kNumber)};
  }
};

// The head figures stand for the whole window and the lists break it down. A limited list, such as
// one of top items, need not add up to them.
struct SalesReportData {
  Money total_sales;
  int64_t orders = 0;
  Money avg_ticket, net_sales, net_profit, discount_total;
  // From here on the members are lists, which a reader of the JSON must be ready to find null; the
  // key itself is still written.
  List<DayRow> trend;
  List<ChannelRow> by_channel;
  List<CategoryRow> by_category;
  List<MethodRow> payment_breakdown;
  List<ItemRow> top_items;
  List<DailyRow> daily;

  // Unlike the rows, the record does not sort its keys: the head figures come first and the lists
  // after them. Keep the rows' alphabetical rule out of this tuple, or the order of the answer
  // changes.
  static constexpr auto Fields() {
    return std::tuple{F("total_sales", &SalesReportData::total_sales, kNumber),
                      F("orders", &SalesReportData::orders),
                      F("avg_ticket", &SalesReportData::avg_ticket, kNumber),
                      F("net_sales", &SalesReportData::net_sales, kNumber),
                      F("net_profit", &SalesReportData::net_profit, kNumber),
                      F("discount_total", &SalesReportData::discount_total, kNumber),
                      F("trend", &SalesReportData::trend),
                      F("by_channel", &SalesReportData::by_channel),
                      F("by_category", &SalesReportData::by_category),
                      F("payment_breakdown", &SalesReportData::payment_breakdown),
                      F("top_items", &SalesReportData::top_items),
                      F("daily", &SalesReportData::daily)};
  }
};

// One day's purchases. The days are texts as in the sales trend, so both can be read by the same
// client code.
struct PurchaseDayRow {
  int64_t count = 0;
  std::string date;
  Money value;
  static constexpr auto Fields() {
    return std::tuple{F("count", &PurchaseDayRow::count), F("date", &PurchaseDayRow::date),
                      F("value", &PurchaseDayRow::value, kNumber)};
  }
};

struct SupplierRow {
  std::string supplier;
  Money value;
  static constexpr auto Fields() {
    return std::tuple{F("supplier", &SupplierRow::supplier), F("value", &SupplierRow::value, kNumber)};
  }
};

// The three amounts as decimal texts ("125.5000").
struct InvoiceRow {
  // The internal number identifies the invoice in the list; the row carries no database id.
  std::string internal_no;
  Money paid, remaining;
  std::string status, supplier;
  Money total;
  static constexpr auto Fields() {
    // The missing kNumber on paid, remaining and total is deliberate in effect: it is what makes
    // them texts that keep their trailing zeros. Adding it would turn "125.5000" into a number and
    // change the type clients receive.
    return std::tuple{F("internal_no", &InvoiceRow::internal_no), F("paid", &InvoiceRow::paid),
                      F("remaining", &InvoiceRow::remaining),     F("status", &InvoiceRow::status),
                      F("supplier", &InvoiceRow::supplier),       F("total", &InvoiceRow::total)};
  }
};

// The orders and the invoices are separate figures: num_pos counts purchase orders, while the
// invoices list shows supplier invoices with their own totals, so the two need not match.
struct PurchasesReportData {
  Money total_purchases;
  int64_t num_pos = 0;
  Money avg_po_value, outstanding;
  List<PurchaseDayRow> trend;
  List<SupplierRow> by_supplier;
  List<InvoiceRow> invoices;

  static constexpr auto Fields() {
    return std::tuple{F("total_purchases", &PurchasesReportData::total_purchases, kNumber),
                      F("num_pos", &PurchasesReportData::num_pos),
                      F("avg_po_value", &PurchasesReportData::avg_po_value, kNumber),
                      F("outstanding", &PurchasesReportData::outstanding, kNumber),
                      F("trend", &PurchasesReportData::trend),
                      F("by_supplier", &PurchasesReportData::by_supplier),
                      F("invoices", &PurchasesReportData::invoices)};
  }
};

// Usage is held as Quantity, not Money: it measures stock and says nothing of its cost.
struct UsageDayRow {
  std::string date;
  Quantity usage;
  static constexpr auto Fields() {
    return std::tuple{F("date", &UsageDayRow::date), F("usage", &UsageDayRow::usage, kNumber)};
  }
};

// The reason is the text stored with the waste entry, so two spellings of one reason would make
// two rows.
struct WasteReasonRow {
  std::string reason;
  Money value;
  static constexpr auto Fields() {
    return std::tuple{F("reason", &WasteReasonRow::reason), F("value", &WasteReasonRow::value, kNumber)};
  }
};

// Usage is measured in the ingredient's own unit, so the figures of two rows, say 3 in kg and 3 in
// litres, cannot be compared directly.
struct IngredientUsageRow {
  std::string ingredient;
  Quantity usage;
  static constexpr auto Fields() {
    return std::tuple{F("ingredient", &IngredientUsageRow::ingredient),
                      F("usage", &IngredientUsageRow::usage, kNumber)};
  }
};

// Here the figure is an amount of money, unlike the usage row above, so ingredients with different
// units can be ranked against each other.
struct IngredientWasteRow {
  std::string ingredient;
  Money value;
  static constexpr auto Fields() {
    return std::tuple{F("ingredient", &IngredientWasteRow::ingredient),
                      F("value", &IngredientWasteRow::value, kNumber)};
  }
};

// One ingredient at one location (on hand "0" where it has no balance); all four as decimal texts, "0"
// for a sum over nothing.
struct InventoryRow {
  // Plain strings and not decimals, so the database's rendering passes through unchanged, trailing
  // zeros included. Code that needs to calculate with them has to parse them first.
  std::string ingredient, on_hand, usage, variance, waste;
  static constexpr auto Fields() {
    return std::tuple{F("ingredient", &InventoryRow::ingredient), F("on_hand", &InventoryRow::on_hand),
                      F("usage", &InventoryRow::usage), F("variance", &InventoryRow::variance),
                      F("waste", &InventoryRow::waste)};
  }
};

// All four head figures are Money, total_usage among them, while the usage lists hold Quantity.
struct InvReportData {
  Money total_usage, waste_value, variance, food_cost_impact;
  List<UsageDayRow> usage_trend;
  List<CategoryRow> waste_by_category;
  List<WasteReasonRow> waste_by_reason;
  List<IngredientUsageRow> top_usage;
  List<IngredientWasteRow> top_waste;
  List<InventoryRow> rows;

  // Only the head figures need kNumber here; each list's rows bring their own Fields, which is why
  // the members of `rows` come out as texts although the totals above them are numbers.
  static constexpr auto Fields() {
    return std::tuple{F("total_usage", &InvReportData::total_usage, kNumber),
                      F("waste_value", &InvReportData::waste_value, kNumber),
                      F("variance", &InvReportData::variance, kNumber),
                      F("food_cost_impact", &InvReportData::food_cost_impact, kNumber),
                      F("usage_trend", &InvReportData::usage_trend),
                      F("waste_by_category", &InvReportData::waste_by_category),
                      F("waste_by_reason", &InvReportData::waste_by_reason),
                      F("top_usage", &InvReportData::top_usage),
                      F("top_waste", &InvReportData::top_waste),
                      F("rows", &InvReportData::rows)};
  }
};

// One server's orders; a server without a role has role "".
struct EmployeeRow {
  // The row holds no user id, so two servers with the same name appear as two rows that only their
  // role and figures tell apart.
  std::string name;
  int64_t orders = 0;
  std::string role;
  Money sales, tips;
  static constexpr auto Fields() {
    return std::tuple{F("name", &EmployeeRow::name), F("orders", &EmployeeRow::orders),
                      F("role", &EmployeeRow::role), F("sales", &EmployeeRow::sales, kNumber),
                      F("tips", &EmployeeRow::tips, kNumber)};
  }
};

// Labour cost exists for the window as a whole and not for each server, so it has no counterpart
// in the rows.
struct EmpReportData {
  Money sales;
  int64_t orders = 0;
  Money tips, labor_cost;
  List<EmployeeRow> rows;

  static constexpr auto Fields() {
    return std::tuple{F("sales", &EmpReportData::sales, kNumber), F("orders", &EmpReportData::orders),
                      F("tips", &EmpReportData::tips, kNumber),
                      F("labor_cost", &EmpReportData::labor_cost, kNumber), F("rows", &EmpReportData::rows)};
  }
};

// The exported list of each report as CSV text.
std::string SalesCSV(const SalesReportData& d);
// These take the whole record but write one list of it. The handlers pass them as pointers of the
// form std::string (*)(const T&), so a change of parameter or return type breaks the build there.
std::string PurchasesCSV(const PurchasesReportData& d);
std::string InventoryWasteCSV(const InvReportData& d);
std::string EmployeePerformanceCSV(const EmpReportData& d);

// Each report runs its statements one after another on pooled connections, outside any transaction.
// The first statement, and the employee report's server rows, end the report when they fail; every
// other figure stays 0 and every other list null.
class Service {
 public:
  // Keeps a reference and owns nothing: the database object must outlive the service.
  explicit Service(db::DB& db) : db_(db) {}

  // As no transaction spans the statements, each sees what is committed when it starts. An order
  // of 20 committed after the totals are read but before the trend is missing from total_sales and
  // present in the trend.
  SalesReportData Sales(const base::Context& ctx, const Period& p);
  PurchasesReportData Purchases(const base::Context& ctx, const Period& p);
  InvReportData InventoryWaste(const base::Context& ctx, const Period& p);
  EmpReportData EmployeePerformance(const base::Context& ctx, const Period& p);

 private:
  db::DB& db_;
};

}  // namespace mirevo::reports
