// Reading orders back: the paged list, its CSV export and the full view of one order.
#include "internal/apierr/error.h"
#include "internal/base/csv.h"
#include "internal/db/db.h"
#include "internal/db/history.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"
#include "internal/orders/orders.h"
#include "internal/orders/sql.h"

namespace mirevo::orders {

namespace {

db::Where Filter(const ListFilter& f) {
  db::Where where;
  where.And(sql::kOrderBranch);
  if (!f.status.empty() && f.status != "all") where.And("o.status = $?", f.status);
  if (!f.dining_option.empty() && f.dining_option != "all")
    where.And("o.dining_option = $?", f.dining_option);
  if (!f.server_id.empty()) where.And("o.server_id = $?", f.server_id);
  if (!f.q.empty()) {
    // % and _ inside the text keep their pattern meaning.
    std::string pattern = "%" + f.q + "%";
    where.And(sql::kSearch, pattern, pattern);
  }
  return where;
}

std::vector<Order> Headers(const db::Result& rows) {
  std::vector<Order> out = db::ScanAll<Order>(rows);
  for (Order& o : out) o.payment_status = paymentStatus(o);
  return out;
}

// The records of one part of the view, from row `at` on; `at` ends on the next part's first row.
template <class T>
std::vector<T> PartOf(const db::Result& rows, int& at, int64_t part) {
  std::vector<T> out;
  std::vector<int> cols;
  for (; at < rows.Rows() && rows[at].Int("part") == part; ++at) {
    if (cols.empty()) cols = db::ColumnsOf<T>(rows[at]);
    T item{};
    db::Scan(rows[at], cols, item);
    out.push_back(std::move(item));
  }
  return out;
}

// The order and its four lists in one statement, so one snapshot.
Order ReadView(db::Conn& conn, const base::Context& ctx, const std::string& id) {
  db::Result rows = conn.Exec(ctx, sql::kOrderView, id);
  int at = 0;
  std::vector<Order> head = PartOf<Order>(rows, at, 0);
  if (head.empty()) throw apierr::ErrNotFound("Resource not found");
  Order o = std::move(head[0]);
  o.payment_status = paymentStatus(o);
  o.items = PartOf<OrderItem>(rows, at, 1);
  o.payments = PartOf<Payment>(rows, at, 2);
  o.tickets = PartOf<Ticket>(rows, at, 3);
  o.events = PartOf<OrderEvent>(rows, at, 4);
  return o;
}

}  // namespace

std::string paymentStatus(const Order& o) {
  if (o.status == "cancelled") return "cancelled";
  if (o.paid_amount.Sign() <= 0) return "unpaid";
  // Paid to within a tenth of a cent.
  if (o.total <= o.paid_amount + Money::FromUnits(10)) return "paid";
  return "partially_paid";
}

OrderPage Service::List(const base::Context& ctx, const ListFilter& filter, int64_t offset, int64_t limit) {
  db::Where where = Filter(filter);
  const db::Where filtered = where;  // without the page's limit and offset
  std::string page = where.Page(sql::kNewestFirstOrder, limit, offset);
  OrderPage out;
  // Planned for the filter's own values: a search that finds a handful of orders and a status held by
  // most of them want different plans.
  out.orders = Headers(db_.ExecParamsCustomPlan(ctx, sql::kSelectOrder + where.Sql() + page, where.Params()));
  // A short page that holds rows (or is the first) is the last one, and the count follows from it: a
  // search that finds a few orders scans the table once instead of twice.
  auto found = static_cast<int64_t>(out.orders.size());
  if (found < limit && (found > 0 || offset == 0)) {
    out.total = offset + found;
  } else if (filter.server_id.empty() && filter.q.empty()) {
    // Branch, status and dining option: what the kept counts of the history are kept by.
    out.total = db::CountHistory(ctx, db_, db::kOrderHistory, filtered);
  } else {
    out.total =
        db_.ExecParamsCustomPlan(ctx, sql::kCountOrders + filtered.Sql(), filtered.Params())[0].Int(0);
  }
  return out;
}

std::string Service::ExportCSV(const base::Context& ctx, const ListFilter& filter) {
  db::Where where = Filter(filter);
  db::Result rows = db_.ExecParams(ctx, sql::kSelectOrder + where.Sql() + sql::kNewestFirst, where.Params());
  std::vector<std::vector<std::string>> cells;
  cells.reserve(static_cast<size_t>(rows.Rows()));
  // The database's own texts: money with four decimals, the opening time as stored.
  for (const Order& o : db::ScanAll<Order>(rows)) {
    cells.push_back({o.order_no, o.dining_option, o.status, o.customer_name.value_or(""), o.total.Text(),
                     o.paid_amount.Text(), o.opened_at});
  }
  using Column = base::CSVColumn;
  return base::CSV({"order_no",
                    "dining_option",
                    "status",
                    "customer_name",
                    {"total", Column::kNumber},
                    {"paid_amount", Column::kNumber},
                    "opened_at"},
                   cells);
}

Order Service::Get(const base::Context& ctx, const std::string& id) {
  // The request's own connection: a second lease here could wait on a pool its own requests hold.
  db::Borrowed conn = db_.Borrow(ctx);
  return ReadView(*conn, ctx, id);
}

}  // namespace mirevo::orders
