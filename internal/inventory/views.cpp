// Read-only views of the ledger: the overview with its tiles and locations, an ingredient's detail,
// the movement journal and the waste list. No transaction: each query runs on the pool by itself.
#include <fmt/format.h>

#include <cstdio>
#include <ctime>

#include "internal/apierr/apierr.h"
#include "internal/inventory/internal.h"
#include "internal/inventory/inventory.h"

namespace mirevo::inventory {

Json KPI::ToJSON() const {
  Json j = Json::object();
  j["total_ingredients"] = total_ingredients;
  j["low_stock"] = low_stock;
  j["expiring_soon"] = expiring_soon;
  j["pending_receipts"] = pending_receipts;
  j["inventory_value"] = inventory_value;
  return j;
}

namespace {

Json Opt(const db::Row& r, const char* col) { return base::OrNull(r.Opt(col)); }

std::string Available(const std::string& on_hand, const std::string& reserved) {
  return fmt::format("{:.2f}", detail::ParseNumber(on_hand) - detail::ParseNumber(reserved));
}

// Midnight UTC of a YYYY-MM-DD date; nullopt when the text is not one.
std::optional<std::time_t> MidnightUTC(const std::string& date) {
  std::tm tm{};
  int y = 0, m = 0, d = 0;
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return std::nullopt;
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  return timegm(&tm);
}

std::string RowStatus(double on_hand, double reorder_point, const std::optional<std::string>& expiry) {
  std::string status = on_hand <= 0 ? "out_stock" : on_hand <= reorder_point ? "low_stock" : "in_stock";
  if (expiry) {
    auto when = MidnightUTC(*expiry);
    if (when && *when < std::time(nullptr) + 7 * 24 * 3600) status = "expiring_soon";
  }
  return status;
}

constexpr const char* kExpiringBatch =
    "quantity > 0 AND expires_at >= CURRENT_DATE AND expires_at <= CURRENT_DATE + 7";

}  // namespace

Paged Service::Overview(const base::Context& ctx, const std::string& q, const std::string& category,
                        const std::string& location, const std::string& status, int64_t page,
                        int64_t per_page) {
  std::string where = "WHERE i.branch_id = (SELECT id FROM branches LIMIT 1)";
  std::vector<db::Param> params;
  auto next = [&](const std::string& value) {
    params.push_back(value);
    return "$" + std::to_string(params.size());
  };
  if (!q.empty()) {
    std::string a = next(q), b = next(q);
    where += " AND (i.name ILIKE '%' || " + a + " || '%' OR i.sku ILIKE '%' || " + b + " || '%')";
  }
  if (!category.empty()) where += " AND i.category = " + next(category);
  if (!location.empty()) where += " AND b.location_id = " + next(location);
  if (status == "low") {
    where += " AND b.on_hand <= i.reorder_point AND b.on_hand > 0";
  } else if (status == "out") {
    where += " AND b.on_hand <= 0";
  } else if (status == "expiring") {
    where +=
        std::string(" AND EXISTS (SELECT 1 FROM inventory_batches x WHERE x.ingredient_id = i.id AND x.") +
        "quantity > 0 AND x.expires_at >= CURRENT_DATE AND x.expires_at <= CURRENT_DATE + 7)";
  }
  const std::string from =
      " FROM ingredients i LEFT JOIN inventory_balances b ON b.ingredient_id = i.id "
      "LEFT JOIN inventory_locations l ON l.id = b.location_id LEFT JOIN suppliers s ON s.id = "
      "i.supplier_id ";

  Paged out;
  out.total = db_.QueryRowParams(ctx, "SELECT count(DISTINCT i.id)" + from + where, params).Int(0);
  std::vector<db::Param> page_params = params;
  page_params.push_back(std::to_string(per_page));
  page_params.push_back(std::to_string((page - 1) * per_page));
  std::string sql =
      "SELECT i.id::text AS id, i.name, i.sku, i.category, i.unit, i.reorder_point::text AS reorder_point, "
      "i.avg_cost::text AS avg_cost, i.supplier_id::text AS supplier_id, s.name AS supplier_name, "
      "i.image_url, "
      "b.location_id::text AS location_id, l.name AS location_name, COALESCE(b.on_hand::text, '0') AS "
      "on_hand, "
      "COALESCE(b.reserved::text, '0') AS reserved, COALESCE(b.in_transit::text, '0') AS in_transit, "
      "(SELECT max(pr.received_at) FROM purchase_receipts pr JOIN purchase_receipt_items pri ON "
      "pri.receipt_id = pr.id "
      "WHERE pri.ingredient_id = i.id)::text AS last_received_at, "
      "(SELECT min(x.expires_at) FROM inventory_batches x WHERE x.ingredient_id = i.id AND x.quantity > "
      "0)::text "
      "AS expiry" +
      from + where +
      fmt::format(" ORDER BY i.name LIMIT ${} OFFSET ${}", params.size() + 1, params.size() + 2);
  for (db::Row r : db_.ExecParams(ctx, sql, page_params)) {
    std::string on_hand = r.Text("on_hand"), reserved = r.Text("reserved");
    std::optional<std::string> expiry = r.Opt("expiry");
    Json j = Json::object();
    j["id"] = r.Text("id");
    j["name"] = r.Text("name");
    j["sku"] = Opt(r, "sku");
    j["category"] = Opt(r, "category");
    j["unit"] = r.Text("unit");
    j["reorder_point"] = r.Text("reorder_point");
    j["avg_cost"] = r.Text("avg_cost");
    j["supplier_id"] = Opt(r, "supplier_id");
    j["supplier_name"] = Opt(r, "supplier_name");
    j["image_url"] = Opt(r, "image_url");
    j["location_id"] = Opt(r, "location_id");
    j["location_name"] = Opt(r, "location_name");
    j["on_hand"] = on_hand;
    j["reserved"] = reserved;
    j["in_transit"] = r.Text("in_transit");
    j["available"] = Available(on_hand, reserved);
    j["last_received_at"] = Opt(r, "last_received_at");
    j["expiry"] = base::OrNull(expiry);
    j["status"] =
        RowStatus(detail::ParseNumber(on_hand), detail::ParseNumber(r.Text("reorder_point")), expiry);
    out.rows.push_back(std::move(j));
  }
  return out;
}

KPI Service::KPI(const base::Context& ctx) {
  db::Row r = db_.QueryRow(
      ctx,
      std::string("SELECT (SELECT count(*) FROM ingredients), "
                  "(SELECT count(*) FROM inventory_balances b JOIN ingredients i ON i.id = b.ingredient_id "
                  " WHERE b.on_hand > 0 AND b.on_hand <= i.reorder_point), "
                  "(SELECT count(DISTINCT ingredient_id) FROM inventory_batches WHERE ") +
          kExpiringBatch +
          "), "
          "(SELECT count(*) FROM purchase_orders WHERE status IN ('sent', 'partially_received') "
          " AND expected_date >= CURRENT_DATE), "
          "(SELECT COALESCE(sum(b.on_hand * i.avg_cost), 0)::float8 FROM inventory_balances b "
          " JOIN ingredients i ON i.id = b.ingredient_id)");
  inventory::KPI k;
  k.total_ingredients = r.Int(0);
  k.low_stock = r.Int(1);
  k.expiring_soon = r.Int(2);
  k.pending_receipts = r.Int(3);
  k.inventory_value = r.Double(4);
  return k;
}

Json Service::Locations(const base::Context& ctx) {
  Json out = Json::array();
  db::Result rows = db_.Exec(
      ctx,
      std::string(
          "SELECT l.id::text AS id, l.name, l.kind, "
          "(SELECT count(DISTINCT b.ingredient_id) FROM inventory_balances b WHERE b.location_id = l.id) "
          " AS items, "
          "(SELECT count(DISTINCT b.ingredient_id) FROM inventory_balances b JOIN ingredients i "
          " ON i.id = b.ingredient_id WHERE b.location_id = l.id AND b.on_hand > 0 "
          " AND b.on_hand <= i.reorder_point) AS low, "
          "(SELECT count(DISTINCT x.ingredient_id) FROM inventory_batches x WHERE x.location_id = l.id "
          " AND x.") +
          kExpiringBatch + ") AS expiring FROM inventory_locations l ORDER BY l.name");
  for (db::Row r : rows) {
    Json j = Json::object();
    j["id"] = r.Text("id");
    j["name"] = r.Text("name");
    j["kind"] = r.Text("kind");
    j["items"] = r.Int("items");
    j["low"] = r.Int("low");
    j["expiring"] = r.Int("expiring");
    out.push_back(std::move(j));
  }
  return out;
}

Json Service::IngredientDetail(const base::Context& ctx, const std::string& id) {
  db::Result head =
      db_.Exec(ctx,
               "SELECT i.id::text AS id, i.name, i.sku, i.category, i.unit, "
               "i.reorder_point::text AS reorder_point, i.avg_cost::text AS avg_cost, "
               "s.name AS supplier_name, "
               "COALESCE((SELECT sum(on_hand) FROM inventory_balances WHERE ingredient_id = i.id)::text, "
               "'0') AS on_hand, "
               "COALESCE((SELECT sum(reserved) FROM inventory_balances WHERE ingredient_id = i.id)::text, "
               "'0') AS reserved "
               "FROM ingredients i LEFT JOIN suppliers s ON s.id = i.supplier_id WHERE i.id = $1",
               id);
  if (head.Empty()) throw apierr::ErrNotFound("Resource not found");
  db::Row h = head[0];
  Json j = Json::object();
  j["id"] = h.Text("id");
  j["name"] = h.Text("name");
  j["sku"] = Opt(h, "sku");
  j["category"] = Opt(h, "category");
  j["unit"] = h.Text("unit");
  j["reorder_point"] = h.Text("reorder_point");
  j["avg_cost"] = h.Text("avg_cost");
  j["supplier_name"] = Opt(h, "supplier_name");
  j["on_hand"] = h.Text("on_hand");
  j["reserved"] = h.Text("reserved");
  j["available"] = Available(h.Text("on_hand"), h.Text("reserved"));

  Json batches = Json::array();
  for (db::Row b :
       db_.Exec(ctx,
                "SELECT x.id::text AS id, x.batch_no, l.name AS location_name, x.quantity::text AS quantity, "
                "x.unit_cost::text AS unit_cost, x.received_at::text AS received_at, "
                "x.expires_at::text AS expires_at, x.is_blocked FROM inventory_batches x "
                "LEFT JOIN inventory_locations l ON l.id = x.location_id "
                "WHERE x.ingredient_id = $1 AND x.quantity > 0 ORDER BY x.expires_at ASC NULLS LAST",
                id)) {
    Json e = Json::object();
    e["id"] = b.Text("id");
    e["batch_no"] = Opt(b, "batch_no");
    e["location_name"] = Opt(b, "location_name");
    e["quantity"] = b.Text("quantity");
    e["unit_cost"] = b.Text("unit_cost");
    e["received_at"] = b.Text("received_at");
    e["expires_at"] = Opt(b, "expires_at");
    e["is_blocked"] = b.Bool("is_blocked");
    batches.push_back(std::move(e));
  }
  j["batches"] = std::move(batches);

  Json recipes = Json::array();
  for (db::Row p :
       db_.Exec(ctx,
                "SELECT DISTINCT p.name FROM recipe_items ri JOIN recipes r ON r.id = ri.recipe_id "
                "JOIN products p ON p.id = r.product_id WHERE ri.ingredient_id = $1",
                id)) {
    recipes.push_back(p.Text(0));
  }
  j["recipes"] = recipes.empty() ? Json(nullptr) : std::move(recipes);
  return j;
}

Paged Service::Movements(const base::Context& ctx, const std::string& ingredient_id, int64_t page,
                         int64_t per_page) {
  std::string where = "WHERE m.branch_id = (SELECT id FROM branches LIMIT 1)";
  std::vector<db::Param> params;
  if (!ingredient_id.empty()) {
    params.push_back(ingredient_id);
    where += " AND m.ingredient_id = $1";
  }
  Paged out;
  out.total = db_.QueryRowParams(ctx, "SELECT count(*) FROM stock_movements m " + where, params).Int(0);
  std::vector<db::Param> page_params = params;
  page_params.push_back(std::to_string(per_page));
  page_params.push_back(std::to_string((page - 1) * per_page));
  std::string sql =
      "SELECT m.id, m.ingredient_id::text AS ingredient_id, i.name AS ingredient_name, l.name AS "
      "location_name, "
      "m.kind, m.quantity::text AS quantity, m.unit_cost::text AS unit_cost, m.reference_type, m.reason, "
      "m.note, "
      "u.display_name AS created_by, m.created_at::text AS created_at FROM stock_movements m "
      "LEFT JOIN ingredients i ON i.id = m.ingredient_id LEFT JOIN inventory_locations l ON l.id = "
      "m.location_id "
      "LEFT JOIN users u ON u.id = m.created_by " +
      where + fmt::format(" ORDER BY m.id DESC LIMIT ${} OFFSET ${}", params.size() + 1, params.size() + 2);
  for (db::Row r : db_.ExecParams(ctx, sql, page_params)) {
    Json j = Json::object();
    j["id"] = r.Int("id");
    j["ingredient_id"] = r.Text("ingredient_id");
    j["ingredient_name"] = Opt(r, "ingredient_name");
    j["location_name"] = Opt(r, "location_name");
    j["kind"] = r.Text("kind");
    j["quantity"] = r.Text("quantity");
    j["unit_cost"] = Opt(r, "unit_cost");
    j["reference_type"] = Opt(r, "reference_type");
    j["reason"] = Opt(r, "reason");
    j["note"] = Opt(r, "note");
    j["created_by"] = Opt(r, "created_by");
    j["created_at"] = r.Text("created_at");
    out.rows.push_back(std::move(j));
  }
  return out;
}

Paged Service::WasteList(const base::Context& ctx, int64_t page, int64_t per_page) {
  const std::string where = " WHERE w.branch_id = (SELECT id FROM branches LIMIT 1)";
  Paged out;
  out.total = db_.QueryRow(ctx, "SELECT count(*) FROM waste_logs w" + where).Int(0);
  for (db::Row r : db_.Exec(ctx,
                            "SELECT w.id::text AS id, i.name AS ingredient_name, l.name AS location_name, "
                            "w.quantity::text AS quantity, w.unit_cost::text AS unit_cost, w.reason, "
                            "w.stage, w.note, w.status, "
                            "w.created_at::text AS created_at FROM waste_logs w LEFT JOIN ingredients i ON "
                            "i.id = w.ingredient_id "
                            "LEFT JOIN inventory_locations l ON l.id = w.location_id" +
                                where + " ORDER BY w.created_at DESC LIMIT $1 OFFSET $2",
                            per_page, (page - 1) * per_page)) {
    Json j = Json::object();
    j["id"] = r.Text("id");
    j["ingredient_name"] = Opt(r, "ingredient_name");
    j["location_name"] = Opt(r, "location_name");
    j["quantity"] = r.Text("quantity");
    j["unit_cost"] = Opt(r, "unit_cost");
    j["reason"] = r.Text("reason");
    j["stage"] = Opt(r, "stage");
    j["note"] = Opt(r, "note");
    j["status"] = r.Text("status");
    j["created_at"] = r.Text("created_at");
    out.rows.push_back(std::move(j));
  }
  return out;
}

Response Service::HandleOverviewFull(Request& r) {
  Response w;
  try {
    apierr::Page page = apierr::PageParams(r);
    Paged rows = Overview(r.ctx, r.query.Get("q"), r.query.Get("category"), r.query.Get("location"),
                          r.query.Get("status"), page.page, page.per_page);
    // The tiles and the locations are extras: when they cannot be read the rows still answer.
    inventory::KPI kpis;
    try {
      kpis = KPI(r.ctx);
    } catch (...) {
      kpis = inventory::KPI();
    }
    Json locations;
    try {
      locations = Locations(r.ctx);
    } catch (...) {
      locations = nullptr;
    }
    Json data = Json::object();
    data["items"] = std::move(rows.rows);
    data["total"] = rows.total;
    data["page"] = page.page;
    data["per_page"] = page.per_page;
    data["kpis"] = kpis.ToJSON();
    data["locations"] = std::move(locations);
    apierr::WriteJSON(w, 200, apierr::Data(std::move(data)));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleDetail(Request& r) {
  Response w;
  try {
    apierr::WriteJSON(w, 200, apierr::Data(IngredientDetail(r.ctx, r.Param("id"))));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleMovements(Request& r) {
  Response w;
  try {
    apierr::Page page = apierr::PageParams(r);
    Paged p = Movements(r.ctx, r.query.Get("ingredient_id"), page.page, page.per_page);
    apierr::WriteList(w, 200, std::move(p.rows), page.page, page.per_page, p.total);
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleWasteList(Request& r) {
  Response w;
  try {
    apierr::Page page = apierr::PageParams(r);
    Paged p = WasteList(r.ctx, page.page, page.per_page);
    apierr::WriteList(w, 200, std::move(p.rows), page.page, page.per_page, p.total);
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

}  // namespace mirevo::inventory
