// Products, categories and modifier groups.
#include <fmt/format.h>

#include <limits>

#include "internal/ops/ops.h"
#include "internal/products/common.h"
#include "internal/products/products.h"

namespace mirevo::products {

using detail::kBranch;

namespace {

constexpr const char* kProductColumns =
    "SELECT p.id, p.category_id, p.station_id, p.name, p.sku, p.barcode, p.description, p.image_url, "
    "p.price::text AS price, p.takeaway_price::text AS takeaway_price, p.delivery_price::text AS "
    "delivery_price, "
    "p.cost::text AS cost, p.tax_class, array_to_json(p.tags)::text AS tags, p.show_on_pos, "
    "p.allow_open_price, "
    "p.track_inventory, p.is_available, p.out_of_stock, p.discontinued, p.published, "
    "c.name AS category_name, s.name AS station_name "
    "FROM products p LEFT JOIN categories c ON c.id = p.category_id "
    "LEFT JOIN kitchen_stations s ON s.id = p.station_id ";

Product ProductFromRow(const db::Row& row) {
  Product p;
  p.id = row.Text("id");
  p.category_id = row.Opt("category_id");
  p.station_id = row.Opt("station_id");
  p.name = row.Text("name");
  p.sku = row.Opt("sku");
  p.barcode = row.Opt("barcode");
  p.description = row.Opt("description");
  p.image_url = row.Opt("image_url");
  p.price = row.Text("price");
  p.takeaway_price = row.Opt("takeaway_price");
  p.delivery_price = row.Opt("delivery_price");
  p.cost = row.Text("cost");
  p.tax_class = row.Text("tax_class");
  p.tags = detail::StringsFromJSON(row.Text("tags"));
  p.show_on_pos = row.Bool("show_on_pos");
  p.allow_open_price = row.Bool("allow_open_price");
  p.track_inventory = row.Bool("track_inventory");
  p.is_available = row.Bool("is_available");
  p.out_of_stock = row.Bool("out_of_stock");
  p.discontinued = row.Bool("discontinued");
  p.published = row.Bool("published");
  p.category_name = row.Opt("category_name");
  p.station_name = row.Opt("station_name");
  return p;
}

// The values written by a creation or a full replacement, in statement order from $2 (cost apart).
std::vector<db::Param> InputParams(const ProductInput& in) {
  auto tax = in.tax_class && !in.tax_class->empty() ? *in.tax_class : std::string("standard");
  return {
      db::ToParam(in.category_id),
      db::ToParam(in.station_id),
      db::ToParam(in.name),
      db::ToParam(in.sku),
      db::ToParam(in.barcode),
      db::ToParam(in.description),
      db::ToParam(in.image_url),
      db::ToParam(in.price),
      db::ToParam(in.takeaway_price),
      db::ToParam(in.delivery_price),
      db::ToParam(tax),
      db::ToParam(detail::ArrayLiteral(in.tags.value_or(std::vector<std::string>{}))),
      db::ToParam(in.show_on_pos.value_or(true)),
      db::ToParam(in.allow_open_price.value_or(false)),
      db::ToParam(in.track_inventory.value_or(true)),
      db::ToParam(in.is_available.value_or(true)),
      db::ToParam(in.out_of_stock.value_or(false)),
      db::ToParam(in.discontinued.value_or(false)),
      db::ToParam(in.published.value_or(true)),
  };
}

void RequireFiniteMoney(const ProductInput& in) {
  detail::RequireFinite(in.price);
  detail::RequireFinite(in.takeaway_price);
  detail::RequireFinite(in.delivery_price);
  detail::RequireFinite(in.cost);
}

ModifierGroup GroupFromRow(const db::Row& row) {
  ModifierGroup g;
  g.id = row.Text("id");
  g.name = row.Text("name");
  g.required = row.Bool("required");
  g.min_select = row.Int("min_select");
  g.max_select = row.Int("max_select");
  g.input_type = row.Text("input_type");
  g.sort_order = row.Int("sort_order");
  return g;
}

}  // namespace

// --- records ---

Json Product::ToJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["category_id"] = base::OrNull(category_id);
  j["station_id"] = base::OrNull(station_id);
  j["name"] = name;
  j["sku"] = base::OrNull(sku);
  j["barcode"] = base::OrNull(barcode);
  j["description"] = base::OrNull(description);
  j["image_url"] = base::OrNull(image_url);
  j["price"] = price;
  j["takeaway_price"] = base::OrNull(takeaway_price);
  j["delivery_price"] = base::OrNull(delivery_price);
  j["cost"] = cost;
  j["tax_class"] = tax_class;
  j["tags"] = Json::array();
  for (const auto& t : tags) j["tags"].push_back(t);
  j["show_on_pos"] = show_on_pos;
  j["allow_open_price"] = allow_open_price;
  j["track_inventory"] = track_inventory;
  j["is_available"] = is_available;
  j["out_of_stock"] = out_of_stock;
  j["discontinued"] = discontinued;
  j["published"] = published;
  j["category_name"] = base::OrNull(category_name);
  j["station_name"] = base::OrNull(station_name);
  j["food_cost_pct"] = base::OrNull(food_cost_pct);
  j["margin_pct"] = base::OrNull(margin_pct);
  j["qty_sold"] = base::OrNull(qty_sold);
  j["revenue"] = base::OrNull(revenue);
  return j;
}

void ProductInput::DecodeFields(apierr::Decoder& d) {
  d.Field("category_id", category_id)
      .Field("station_id", station_id)
      .Field("name", name)
      .Field("sku", sku)
      .Field("barcode", barcode)
      .Field("description", description)
      .Field("image_url", image_url)
      .Field("price", price)
      .Field("takeaway_price", takeaway_price)
      .Field("delivery_price", delivery_price)
      .Field("cost", cost)
      .Field("tax_class", tax_class)
      .Field("tags", tags)
      .Field("show_on_pos", show_on_pos)
      .Field("allow_open_price", allow_open_price)
      .Field("track_inventory", track_inventory)
      .Field("is_available", is_available)
      .Field("out_of_stock", out_of_stock)
      .Field("discontinued", discontinued)
      .Field("published", published);
}

Json Category::ToJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  j["icon"] = base::OrNull(icon);
  j["sort_order"] = sort_order;
  j["is_active"] = is_active;
  j["count"] = count;
  return j;
}

Json ModifierOption::ToJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["group_id"] = group_id;
  j["name"] = name;
  j["price_delta"] = price_delta;
  j["is_default"] = is_default;
  j["out_of_stock"] = out_of_stock;
  j["sort_order"] = sort_order;
  return j;
}

void ModifierOption::DecodeFields(apierr::Decoder& d) {
  d.Field("id", id)
      .Field("group_id", group_id)
      .Field("name", name)
      .Field("price_delta", price_delta)
      .Field("is_default", is_default)
      .Field("out_of_stock", out_of_stock)
      .Field("sort_order", sort_order);
}

Json ModifierGroup::ToJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  j["required"] = required;
  j["min_select"] = min_select;
  j["max_select"] = max_select;
  j["input_type"] = input_type;
  j["sort_order"] = sort_order;
  if (!options.empty()) {
    j["options"] = Json::array();
    for (const auto& o : options) j["options"].push_back(o.ToJSON());
  }
  return j;
}

void ModifierGroup::DecodeFields(apierr::Decoder& d) {
  d.Field("id", id)
      .Field("name", name)
      .Field("required", required)
      .Field("min_select", min_select)
      .Field("max_select", max_select)
      .Field("input_type", input_type)
      .Field("sort_order", sort_order)
      .Field("options", options);
}

// --- products ---

void Service::AttachStats(const base::Context& ctx, Product& p) {
  try {
    db::Row row = db_.QueryRow(ctx,
                               "SELECT COALESCE(ROUND(SUM(oi.quantity)), 0)::bigint AS qty, "
                               "COALESCE(SUM(oi.line_total), 0)::text AS revenue "
                               "FROM order_items oi JOIN orders o ON o.id = oi.order_id "
                               "WHERE oi.product_id = $1 AND o.status IN ('completed', 'ready', 'paid')",
                               p.id);
    p.qty_sold = row.Int("qty");
    p.revenue = row.Text("revenue");
  } catch (const std::exception&) {
    // The figures are an extra: a product still reads without them.
  }
  double price = detail::ParseNumber(p.price);
  if (price > 0) {
    double cost = detail::ParseNumber(p.cost);
    p.food_cost_pct = fmt::format("{:.1f}", cost / price * 100);
    p.margin_pct = fmt::format("{:.1f}", (price - cost) / price * 100);
  }
}

Product Service::Get(const base::Context& ctx, const std::string& id) {
  db::Result rows = db_.Exec(ctx, std::string(kProductColumns) + "WHERE p.id = $1", id);
  if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
  Product p = ProductFromRow(rows[0]);
  AttachStats(ctx, p);
  return p;
}

ProductPage Service::List(const base::Context& ctx, const ListFilter& f, int64_t page, int64_t per_page) {
  std::string where = std::string("WHERE p.branch_id = ") + kBranch;
  std::vector<db::Param> args;
  auto next = [&args](std::string value) {
    args.emplace_back(std::move(value));
    return "$" + std::to_string(args.size());
  };
  if (!f.category_id.empty()) where += " AND p.category_id = " + next(f.category_id);
  if (!f.station_id.empty()) where += " AND p.station_id = " + next(f.station_id);
  if (f.status == "available") {
    where += " AND p.is_available AND NOT p.discontinued AND NOT p.out_of_stock";
  } else if (f.status == "unavailable") {
    where += " AND (NOT p.is_available OR p.discontinued OR p.out_of_stock)";
  }
  if (!f.search.empty()) {
    std::string pattern = "%" + f.search + "%";
    std::string by_name = next(pattern);
    std::string by_sku = next(pattern);
    where += " AND (p.name ILIKE " + by_name + " OR p.sku ILIKE " + by_sku + ")";
  }

  ProductPage out;
  out.total = db_.QueryRowParams(ctx, "SELECT COUNT(*) FROM products p " + where, args).Int(0);

  // A page number far past the end must not overflow the offset.
  int64_t offset = page - 1 > std::numeric_limits<int64_t>::max() / per_page
                       ? std::numeric_limits<int64_t>::max()
                       : (page - 1) * per_page;
  std::string limit = next(std::to_string(per_page));
  std::string skip = next(std::to_string(offset));
  db::Result rows = db_.ExecParams(
      ctx, kProductColumns + where + " ORDER BY p.name LIMIT " + limit + " OFFSET " + skip, args);
  for (const db::Row& row : rows) out.products.push_back(ProductFromRow(row));
  for (Product& p : out.products) AttachStats(ctx, p);
  return out;
}

Product Service::Create(const base::Context& ctx, const std::string& user_id, const ProductInput& in) {
  RequireFiniteMoney(in);
  std::vector<db::Param> args = InputParams(in);
  args.push_back(in.cost && !in.cost->empty() ? *in.cost : std::string("0"));
  args.push_back(db::NullIfEmpty(user_id));
  std::string id = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    return tx
        .ExecParams(
            std::string("INSERT INTO products (branch_id, category_id, station_id, name, sku, barcode, "
                        "description, image_url, price, takeaway_price, delivery_price, tax_class, tags, "
                        "show_on_pos, allow_open_price, track_inventory, is_available, out_of_stock, "
                        "discontinued, published, cost, created_by) VALUES (") +
                kBranch +
                ", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12::text[], $13, $14, $15, $16, $17, $18, "
                "$19, $20, $21) RETURNING id",
            args)[0]
        .Text(0);
  });
  return Get(ctx, id);
}

Product Service::Update(const base::Context& ctx, const std::string& id, const ProductInput& in) {
  RequireFiniteMoney(in);
  std::vector<db::Param> args{id};
  for (auto& p : InputParams(in)) args.push_back(std::move(p));
  // Absent or null keeps the stored cost, which a saved recipe may have set.
  args.push_back(db::ToParam(in.cost));
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    tx.ExecParams(
        "UPDATE products SET category_id = $2, station_id = $3, name = $4, sku = $5, barcode = $6, "
        "description = $7, image_url = $8, price = $9, takeaway_price = $10, delivery_price = $11, "
        "tax_class = $12, tags = $13::text[], show_on_pos = $14, allow_open_price = $15, track_inventory = "
        "$16, "
        "is_available = $17, out_of_stock = $18, discontinued = $19, published = $20, "
        "cost = COALESCE($21::numeric, cost), version = version + 1, updated_at = now() WHERE id = $1",
        args);
  });
  return Get(ctx, id);
}

// --- categories ---

std::vector<Category> Service::ListCategories(const base::Context& ctx) {
  db::Result rows = db_.Exec(ctx,
                             "SELECT c.id, c.name, c.icon, c.sort_order, c.is_active, COUNT(p.id) AS count "
                             "FROM categories c LEFT JOIN products p ON p.category_id = c.id "
                             "GROUP BY c.id ORDER BY c.sort_order");
  std::vector<Category> out;
  for (const db::Row& row : rows) {
    Category c;
    c.id = row.Text("id");
    c.name = row.Text("name");
    c.icon = row.Opt("icon");
    c.sort_order = row.Int("sort_order");
    c.is_active = row.Bool("is_active");
    c.count = row.Int("count");
    out.push_back(std::move(c));
  }
  return out;
}

// --- modifier groups ---

std::vector<ModifierOption> Service::ListOptions(const base::Context& ctx, const std::string& group_id) {
  db::Result rows =
      db_.Exec(ctx,
               "SELECT id, group_id, name, price_delta::text AS price_delta, is_default, out_of_stock, "
               "sort_order FROM modifier_options WHERE group_id = $1 ORDER BY sort_order",
               group_id);
  std::vector<ModifierOption> out;
  for (const db::Row& row : rows) {
    ModifierOption o;
    o.id = row.Text("id");
    o.group_id = row.Text("group_id");
    o.name = row.Text("name");
    o.price_delta = row.Text("price_delta");
    o.is_default = row.Bool("is_default");
    o.out_of_stock = row.Bool("out_of_stock");
    o.sort_order = row.Int("sort_order");
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<ModifierGroup> Service::ListGroups(const base::Context& ctx) {
  db::Result rows = db_.Exec(ctx,
                             "SELECT id, name, required, min_select, max_select, input_type, sort_order "
                             "FROM modifier_groups ORDER BY sort_order");
  std::vector<ModifierGroup> out;
  for (const db::Row& row : rows) out.push_back(GroupFromRow(row));
  for (ModifierGroup& g : out) g.options = ListOptions(ctx, g.id);
  return out;
}

std::vector<ModifierGroup> Service::GroupsForProduct(const base::Context& ctx,
                                                     const std::string& product_id) {
  db::Result rows =
      db_.Exec(ctx,
               "SELECT g.id, g.name, g.required, g.min_select, g.max_select, g.input_type, "
               "l.sort_order FROM product_modifier_groups l JOIN modifier_groups g ON g.id = l.group_id "
               "WHERE l.product_id = $1 ORDER BY l.sort_order",
               product_id);
  std::vector<ModifierGroup> out;
  for (const db::Row& row : rows) out.push_back(GroupFromRow(row));
  for (ModifierGroup& g : out) g.options = ListOptions(ctx, g.id);
  return out;
}

ModifierGroup Service::GetGroup(const base::Context& ctx, const std::string& id) {
  db::Result rows = db_.Exec(ctx,
                             "SELECT id, name, required, min_select, max_select, input_type, sort_order "
                             "FROM modifier_groups WHERE id = $1",
                             id);
  if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
  ModifierGroup g = GroupFromRow(rows[0]);
  try {
    g.options = ListOptions(ctx, g.id);
  } catch (const std::exception&) {
    g.options.clear();
  }
  return g;
}

ModifierGroup Service::SaveGroup(const base::Context& ctx, const ModifierGroup& group) {
  for (const auto& o : group.options) detail::RequireFinite(o.price_delta);
  std::string id = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    std::string gid = group.id;
    if (gid.empty()) {
      gid = tx.QueryRow(std::string(
                            "INSERT INTO modifier_groups (branch_id, name, required, min_select, max_select, "
                            "input_type, sort_order) VALUES (") +
                            kBranch + ", $1, $2, $3, $4, $5, $6) RETURNING id",
                        group.name, group.required, group.min_select, group.max_select, group.input_type,
                        group.sort_order)
                .Text(0);
    } else {
      tx.Exec(
          "UPDATE modifier_groups SET name = $2, required = $3, min_select = $4, max_select = $5, input_type "
          "= $6, "
          "sort_order = $7 WHERE id = $1",
          gid, group.name, group.required, group.min_select, group.max_select, group.input_type,
          group.sort_order);
      tx.Exec("DELETE FROM modifier_options WHERE group_id = $1", gid);
    }
    // Options are replaced whole: past orders keep their own snapshot of what was chosen.
    for (size_t i = 0; i < group.options.size(); ++i) {
      const ModifierOption& o = group.options[i];
      tx.Exec(
          "INSERT INTO modifier_options (group_id, name, price_delta, is_default, out_of_stock, sort_order) "
          "VALUES ($1, $2, $3, $4, $5, $6)",
          gid, o.name, o.price_delta, o.is_default, o.out_of_stock, static_cast<int64_t>(i));
    }
    return gid;
  });
  return GetGroup(ctx, id);
}

}  // namespace mirevo::products
