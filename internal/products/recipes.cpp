// Versioned recipes: every save is a new current version priced at the ingredients' average costs.
#include "internal/apierr/error.h"
#include "internal/base/decimal.h"
#include "internal/db/scan.h"
#include "internal/ops/tx.h"
#include "internal/products/products.h"
#include "internal/products/sql.h"

namespace mirevo::products {

namespace {

// Recipe quantities and ingredient costs both carry six decimals.
using Amount = base::UnitCost;

}  // namespace

Recipe Service::GetCurrentRecipe(const base::Context& ctx, const std::string& product_id) {
  db::Result head = db_.Exec(ctx, sql::kCurrentRecipe, product_id);
  Recipe r;
  r.product_id = product_id;
  if (head.Empty()) return r;
  r = db::ScanRow<Recipe>(head[0]);
  r.items = db::ScanAll<RecipeItem>(db_.Exec(ctx, sql::kRecipeItems, r.id));
  for (RecipeItem& item : r.items) {
    // Priced at today's average cost; the version's total keeps the cost at the time of saving.
    base::Money line = base::Mul<4>(Amount::Read(item.quantity), Amount::Read(item.unit_cost.value_or("0")));
    item.line_cost = line.Text();
  }
  return r;
}

Recipe Service::SaveRecipe(const base::Context& ctx, const std::string& product_id,
                           const std::vector<RecipeItem>& items) {
  for (const auto& item : items) {
    base::RequireFiniteText(item.quantity);
    base::RequireFiniteText(item.yield_pct);
  }
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    tx.Exec(sql::kLockProduct, product_id);
    int64_t version = tx.QueryRow(sql::kNextRecipeVersion, product_id).Int(0);
    std::string recipe_id = tx.QueryRow(sql::kInsertRecipe, product_id, version).Text(0);
    tx.Exec(sql::kRetireRecipes, product_id, version);

    base::SumOfProducts<6, 6> total;
    for (const RecipeItem& item : items) {
      db::Result cost = tx.Exec(sql::kIngredientCost, item.ingredient_id);
      if (cost.Empty()) throw apierr::ErrValidation("Referenced record does not exist");
      // Priced from the quantity as stored; a NaN average cost refuses the save.
      std::string stored = tx.QueryRow(sql::kInsertRecipeItem, recipe_id, item.ingredient_id, item.quantity,
                                       item.unit, item.yield_pct)
                               .Text(0);
      total.Add(Amount::Read(stored), Amount::Read(cost[0].Text(0)));
    }
    std::string total_text = total.Value<6>().Text();
    tx.Exec(sql::kSetRecipeCost, total_text, recipe_id);
    tx.Exec(sql::kSetProductCost, total_text, product_id);
  });
  return GetCurrentRecipe(ctx, product_id);
}

}  // namespace mirevo::products
