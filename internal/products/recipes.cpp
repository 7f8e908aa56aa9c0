// Versioned recipes: every save is a new current version priced at the ingredients' average costs.
#include <fmt/format.h>

#include <cmath>

#include "internal/ops/ops.h"
#include "internal/products/common.h"
#include "internal/products/products.h"

namespace mirevo::products {

Json RecipeItem::ToJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["ingredient_id"] = ingredient_id;
  j["ingredient_name"] = base::OrNull(ingredient_name);
  j["quantity"] = quantity;
  j["unit"] = unit;
  j["yield_pct"] = yield_pct;
  j["unit_cost"] = base::OrNull(unit_cost);
  j["line_cost"] = base::OrNull(line_cost);
  return j;
}

void RecipeItem::DecodeFields(apierr::Decoder& d) {
  d.Field("id", id)
      .Field("ingredient_id", ingredient_id)
      .Field("ingredient_name", ingredient_name)
      .Field("quantity", quantity)
      .Field("unit", unit)
      .Field("yield_pct", yield_pct)
      .Field("unit_cost", unit_cost)
      .Field("line_cost", line_cost);
}

Json Recipe::ToJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["product_id"] = product_id;
  j["version"] = version;
  j["total_cost"] = total_cost;
  j["is_current"] = is_current;
  j["items"] = Json::array();
  for (const auto& item : items) j["items"].push_back(item.ToJSON());
  return j;
}

Recipe Service::GetCurrentRecipe(const base::Context& ctx, const std::string& product_id) {
  db::Result head =
      db_.Exec(ctx,
               "SELECT id, product_id, version, total_cost::text AS total_cost, is_current "
               "FROM recipes WHERE product_id = $1 AND is_current ORDER BY version DESC LIMIT 1",
               product_id);
  Recipe r;
  r.product_id = product_id;
  if (head.Empty()) return r;
  r.id = head[0].Text("id");
  r.product_id = head[0].Text("product_id");
  r.version = head[0].Int("version");
  r.total_cost = head[0].Text("total_cost");
  r.is_current = head[0].Bool("is_current");

  db::Result lines =
      db_.Exec(ctx,
               "SELECT ri.id, ri.ingredient_id, i.name, ri.quantity::text AS quantity, ri.unit, "
               "ri.yield_pct::text AS yield_pct, i.avg_cost::text AS avg_cost "
               "FROM recipe_items ri JOIN ingredients i ON i.id = ri.ingredient_id "
               "WHERE ri.recipe_id = $1",
               r.id);
  for (const db::Row& row : lines) {
    RecipeItem item;
    item.id = row.Text("id");
    item.ingredient_id = row.Text("ingredient_id");
    item.ingredient_name = row.Text("name");
    item.quantity = row.Text("quantity");
    item.unit = row.Text("unit");
    item.yield_pct = row.Text("yield_pct");
    item.unit_cost = row.Text("avg_cost");
    // Priced at today's average cost; the version's total keeps the cost at the time of saving.
    item.line_cost =
        fmt::format("{:.4f}", detail::ParseNumber(item.quantity) * detail::ParseNumber(*item.unit_cost));
    r.items.push_back(std::move(item));
  }
  return r;
}

Recipe Service::SaveRecipe(const base::Context& ctx, const std::string& product_id,
                           const std::vector<RecipeItem>& items) {
  for (const auto& item : items) {
    detail::RequireFinite(item.quantity);
    detail::RequireFinite(item.yield_pct);
  }
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    // Holding the product serialises saves of one product, so each one gets the next version number.
    tx.Exec("SELECT id FROM products WHERE id = $1 FOR UPDATE", product_id);
    int64_t version =
        tx.QueryRow("SELECT COALESCE(MAX(version), 0) + 1 FROM recipes WHERE product_id = $1", product_id)
            .Int(0);
    std::string recipe_id =
        tx.QueryRow(
              "INSERT INTO recipes (product_id, version, total_cost, is_current) VALUES ($1, $2, 0, TRUE) "
              "RETURNING id",
              product_id, version)
            .Text(0);
    tx.Exec("UPDATE recipes SET is_current = FALSE WHERE product_id = $1 AND version < $2", product_id,
            version);

    double total = 0;
    for (const RecipeItem& item : items) {
      db::Result cost = tx.Exec("SELECT avg_cost::text FROM ingredients WHERE id = $1", item.ingredient_id);
      if (cost.Empty()) throw apierr::ErrValidation("Referenced record does not exist");
      tx.Exec(
          "INSERT INTO recipe_items (recipe_id, ingredient_id, quantity, unit, yield_pct) "
          "VALUES ($1, $2, $3, $4, $5)",
          recipe_id, item.ingredient_id, item.quantity, item.unit, item.yield_pct);
      total += detail::ParseNumber(item.quantity) * detail::ParseNumber(cost[0].Text(0));
    }
    // A NaN average cost in the ledger must not become the product's cost.
    if (!std::isfinite(total)) throw apierr::ErrValidation("Invalid numeric value");
    std::string total_text = fmt::format("{:.6f}", total);
    tx.Exec("UPDATE recipes SET total_cost = $1 WHERE id = $2", total_text, recipe_id);
    tx.Exec("UPDATE products SET cost = $1, version = version + 1, updated_at = now() WHERE id = $2",
            total_text, product_id);
  });
  return GetCurrentRecipe(ctx, product_id);
}

}  // namespace mirevo::products
