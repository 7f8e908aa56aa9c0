// Read-only views of the ledger: the overview with its tiles and locations, an ingredient's detail,
// the movement journal and the waste list. No transaction: each query runs on the pool by itself.
#include <cstdio>
#include <ctime>

#include "internal/apierr/error.h"
#include "internal/db/db.h"
#include "internal/db/history.h"
#include "internal/db/optional.h"
#include "internal/db/scan.h"
#include "internal/inventory/inventory.h"
#include "internal/inventory/sql.h"

namespace mirevo::inventory {

namespace {

// Composes SQL fragments with bound filters, scans the rows into structs and fills in what the
// queries leave open, the available amount and the row status. Quantities travel as decimal text
// and become Quantity just for arithmetic and comparison; text that does not parse counts as zero.
// Totals and pages come from separate queries, so a write in between can make them disagree.
Quantity Amount(const std::string& text) {
  return Quantity::Parse(text).value_or(Quantity());
}

// "3.0000" less "0.0000" gives "3.00". There is no floor at zero, and goods in transit are not
// considered.
std::string Available(const std::string& on_hand, const std::string& reserved) {
  return (Amount(on_hand) - Amount(reserved)).Text(2);
}

// Midnight UTC of a YYYY-MM-DD date; nullopt when the text is not one.
std::optional<std::time_t> MidnightUTC(const std::string& date) {
  std::tm tm{};
  int y = 0, m = 0, d = 0;
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return std::nullopt;
  // tm counts years from 1900 and months from 0: 2031-02-03 becomes 131, 1, 3.
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  // timegm reads the fields as UTC; mktime would apply the server's time zone.
  return timegm(&tm);
}

// Expiry has the last word and replaces even out_stock. A quantity equal to the reorder point is
// already low.
std::string RowStatus(Quantity on_hand, Quantity reorder_point, const std::optional<std::string>& expiry) {
  std::string status = on_hand.Sign() <= 0        ? "out_stock"
                       : on_hand <= reorder_point ? "low_stock"
                                                  : "in_stock";
  if (expiry) {
    auto when = MidnightUTC(*expiry);
    // Measured from this moment, so a date seven days ahead counts during the whole UTC day and
    // one eight days ahead does not. Past dates count too.
    if (when && *when < std::time(nullptr) + 7 * 24 * 3600) status = "expiring_soon";
  }
  return status;
}

}  // namespace

inventory::Overview Service::Overview(const base::Context& ctx, const OverviewFilter& f, int64_t offset,
                                      int64_t limit) {
  db::Where where;
  where.And(sql::kIngredientBranch);
  if (!f.q.empty()) where.And("(i.name ILIKE '%' || $? || '%' OR i.sku ILIKE '%' || $? || '%')", f.q, f.q);
  if (!f.category.empty()) where.And("i.category = $?", f.category);
  if (!f.location.empty()) where.And("b.location_id = $?", f.location);
  // Filters on stock alone, so a row found as low may still be answered as expiring_soon. An
  // unknown status adds no condition.
  if (f.status == "low") where.And("b.on_hand <= i.reorder_point AND b.on_hand > 0");
  // An ingredient without a balance row has a null on_hand and does not match.
  if (f.status == "out") where.And("b.on_hand <= 0");
  if (f.status == "expiring") where.And(sql::kExpiringSomewhere);

  inventory::Overview out;
  // Counts ingredients while the page is cut in rows: one held at two locations adds 1 here and
  // two rows below.
  out.total = db_.QueryRowParams(ctx, sql::kCountOverview + where.Sql(), where.Params()).Int(0);
  std::string page = where.Page(sql::kOverviewOrder, limit, offset);
  out.items = db::ScanAll<OverviewRow>(
      db_.ExecParams(ctx, sql::kOverviewColumns + sql::kOverviewFrom + where.Sql() + page, where.Params()));
  for (OverviewRow& row : out.items) {
    row.available = Available(row.on_hand, row.reserved);
    row.status = RowStatus(Amount(row.on_hand), Amount(row.reorder_point), row.expiry);
  }
  // The tiles and the locations are extras: when they cannot be read the rows still answer.
  out.kpis = db::Optional("inventory tiles", [&] { return KPI(ctx); }).value_or(inventory::KPI());
  out.locations = db::Optional("inventory locations", [&] { return Locations(ctx); });
  return out;
}

// Takes no filter, so the tiles stay the same whatever rows Overview selects.
KPI Service::KPI(const base::Context& ctx) {
  return db::ScanRow<inventory::KPI>(db_.QueryRow(ctx, sql::kKPI));
}

std::vector<LocationSummary> Service::Locations(const base::Context& ctx) {
  return db::ScanAll<LocationSummary>(db_.Exec(ctx, sql::kLocations));
}

IngredientDetail Service::IngredientDetail(const base::Context& ctx, const std::string& id) {
  db::Result head = db_.Exec(ctx, sql::kIngredientHead, id);
  if (head.Empty()) throw apierr::ErrNotFound("Resource not found");
  inventory::IngredientDetail d = db::ScanRow<inventory::IngredientDetail>(head[0]);
  d.available = Available(d.on_hand, d.reserved);
  d.batches = db::ScanAll<BatchRow>(db_.Exec(ctx, sql::kIngredientBatches, id));
  std::vector<std::string> names;
  for (db::Row p : db_.Exec(ctx, sql::kIngredientRecipes, id)) names.push_back(p.Text(0));
  // Left unset when no recipe uses the ingredient, which is answered as null, whereas missing
  // batches give an empty list.
  if (!names.empty()) d.recipes = std::move(names);
  return d;
}

// An empty ingredient id selects the whole journal.
Paged<Movement> Service::Movements(const base::Context& ctx, const std::string& ingredient_id, int64_t offset,
                                   int64_t limit) {
  db::Where where;
  where.And(sql::kMovementBranch);
  if (!ingredient_id.empty()) where.And("m.ingredient_id = $?", ingredient_id);
  Paged<Movement> out;
  out.total = db::CountHistory(ctx, db_, db::kMovementHistory, where);
  std::string page = where.Page("m.id DESC", limit, offset);
  out.rows =
      db::ScanAll<Movement>(db_.ExecParams(ctx, sql::kSelectMovements + where.Sql() + page, where.Params()));
  return out;
}

Paged<WasteRow> Service::WasteList(const base::Context& ctx, int64_t offset, int64_t limit) {
  Paged<WasteRow> out;
  out.total = db_.QueryRow(ctx, sql::kCountWaste).Int(0);
  // The query binds limit before offset, the reverse of this method's parameters.
  out.rows = db::ScanAll<WasteRow>(db_.Exec(ctx, sql::kSelectWaste, limit, offset));
  return out;
}

}  // namespace mirevo::inventory
