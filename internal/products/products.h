// Catalogue: products, categories, modifier groups, recipes and product configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/decimal.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::products {

using base::F;

// A product as answered, with its sales figures. Prices and cost are written with the columns' four
// decimals; revenue is the database's text ("0" without sales).
struct Product {
  std::string id;
  // Optional members tell a missing value from an empty string.
  std::optional<std::string> category_id, station_id;
  std::string name;
  std::optional<std::string> sku, barcode, description, image_url;
  base::Money price;
  std::optional<base::Money> takeaway_price, delivery_price;
  // SaveRecipe overwrites this with the recipe's total, so a cost entered by hand lasts until the
  // next recipe save.
  base::Money cost;
  std::string tax_class;
  std::vector<std::string> tags;
  // These defaults describe a product built in code: sellable, published and tracked until
  // something sets otherwise.
  bool show_on_pos = true, allow_open_price = false, track_inventory = true, is_available = true,
       out_of_stock = false, discontinued = false, published = true;
  std::optional<std::string> category_name, station_name;
  // A cost of 4 against a price of 10 gives a food cost of "40.0".
  std::optional<std::string> food_cost_pct, margin_pct;  // one decimal; null when the price is not above 0
  std::optional<int64_t> qty_sold;
  std::optional<std::string> revenue;

  // Pairs each JSON name with its member. A member added to the struct but not listed here stays
  // out of the answer.
  static constexpr auto Fields() {
    return std::tuple{F("id", &Product::id),
                      F("category_id", &Product::category_id),
                      F("station_id", &Product::station_id),
                      F("name", &Product::name),
                      F("sku", &Product::sku),
                      F("barcode", &Product::barcode),
                      F("description", &Product::description),
                      F("image_url", &Product::image_url),
                      F("price", &Product::price),
                      F("takeaway_price", &Product::takeaway_price),
                      F("delivery_price", &Product::delivery_price),
                      F("cost", &Product::cost),
                      F("tax_class", &Product::tax_class),
                      F("tags", &Product::tags),
                      F("show_on_pos", &Product::show_on_pos),
                      F("allow_open_price", &Product::allow_open_price),
                      F("track_inventory", &Product::track_inventory),
                      F("is_available", &Product::is_available),
                      F("out_of_stock", &Product::out_of_stock),
                      F("discontinued", &Product::discontinued),
                      F("published", &Product::published),
                      F("category_name", &Product::category_name),
                      F("station_name", &Product::station_name),
                      F("food_cost_pct", &Product::food_cost_pct, base::kNoRow),
                      F("margin_pct", &Product::margin_pct, base::kNoRow),
                      F("qty_sold", &Product::qty_sold),
                      F("revenue", &Product::revenue)};
  }
};

// The body of a product creation or full replacement. Money travels as JSON strings.
struct ProductInput {
  // Plain text here, so a malformed id is not caught by the type.
  std::optional<std::string> category_id, station_id;
  std::string name;
  std::optional<std::string> sku, barcode, description, image_url;
  // Held as text, so the decimal digits reach the service without passing through a binary double.
  std::string price;
  // Unset differs from zero: an update that leaves out cost keeps the one set by the last recipe
  // save, for example "0.5000".
  std::optional<std::string> takeaway_price, delivery_price, cost, tax_class;
  // Optional around the list, so leaving tags out can be told from sending an empty list.
  std::optional<std::vector<std::string>> tags;
  // Optional flags keep "not sent" apart from false; a plain bool would lose that difference.
  std::optional<bool> show_on_pos, allow_open_price, track_inventory, is_available, out_of_stock,
      discontinued, published;

  // Lists what a client may send. Names and sales figures that appear only in Product, such as
  // category_name and revenue, have no entry here.
  static constexpr auto Fields() {
    return std::tuple{F("category_id", &ProductInput::category_id),
                      F("station_id", &ProductInput::station_id),
                      F("name", &ProductInput::name),
                      F("sku", &ProductInput::sku),
                      F("barcode", &ProductInput::barcode),
                      F("description", &ProductInput::description),
                      F("image_url", &ProductInput::image_url),
                      F("price", &ProductInput::price),
                      F("takeaway_price", &ProductInput::takeaway_price),
                      F("delivery_price", &ProductInput::delivery_price),
                      F("cost", &ProductInput::cost),
                      F("tax_class", &ProductInput::tax_class),
                      F("tags", &ProductInput::tags),
                      F("show_on_pos", &ProductInput::show_on_pos),
                      F("allow_open_price", &ProductInput::allow_open_price),
                      F("track_inventory", &ProductInput::track_inventory),
                      F("is_available", &ProductInput::is_available),
                      F("out_of_stock", &ProductInput::out_of_stock),
                      F("discontinued", &ProductInput::discontinued),
                      F("published", &ProductInput::published)};
  }
};

// Built from the query string rather than from JSON, hence no Fields(). FilterOf fills it by
// position, so reordering these members without changing that call would mix up the filters.
struct ListFilter {
  std::string category_id;
  std::string status;  // "available", "unavailable"; anything else filters nothing
  std::string station_id;
  std::string search;
};

// One slice of the list plus the count for the page details. The handler passes both parts to the
// list reply separately, so this type needs no Fields().
struct ProductPage {
  std::vector<Product> products;
  int64_t total = 0;
};

// Sent to clients as it stands; the names in Fields() are the JSON contract and can differ from
// the member names without touching other code.
struct Category {
  std::string id;
  std::string name;
  std::optional<std::string> icon;
  int64_t sort_order = 0;
  bool is_active = true;
  int64_t count = 0;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Category::id),
                      F("name", &Category::name),
                      F("icon", &Category::icon),
                      F("sort_order", &Category::sort_order),
                      F("is_active", &Category::is_active),
                      F("count", &Category::count)};
  }
};

// Options travel inside their group's options list, both in answers and in the body of a group
// save.
struct ModifierOption {
  std::string id;
  std::string group_id;
  std::string name;
  // Kept as text so that an amount such as "0.10" is not rounded by a double.
  std::string price_delta;  // decimal text
  bool is_default = false;
  bool out_of_stock = false;
  int64_t sort_order = 0;

  static constexpr auto Fields() {
    return std::tuple{F("id", &ModifierOption::id),
                      F("group_id", &ModifierOption::group_id),
                      F("name", &ModifierOption::name),
                      F("price_delta", &ModifierOption::price_delta),
                      F("is_default", &ModifierOption::is_default),
                      F("out_of_stock", &ModifierOption::out_of_stock),
                      F("sort_order", &ModifierOption::sort_order)};
  }
};

// Serves as both the answer and the body of a group save, so a change to its fields alters what
// clients receive and what they may send.
struct ModifierGroup {
  std::string id;  // empty for a group not yet saved
  std::string name;
  bool required = false;
  // The type itself does not tie these two together or to required; a default group has both at 0.
  int64_t min_select = 0;
  int64_t max_select = 0;
  std::string input_type;
  int64_t sort_order = 0;
  // A save replaces the whole set, so a client changing one option must send the others along with
  // it.
  std::vector<ModifierOption> options;

  static constexpr auto Fields() {
    return std::tuple{F("id", &ModifierGroup::id),
                      F("name", &ModifierGroup::name),
                      F("required", &ModifierGroup::required),
                      F("min_select", &ModifierGroup::min_select),
                      F("max_select", &ModifierGroup::max_select),
                      F("input_type", &ModifierGroup::input_type),
                      F("sort_order", &ModifierGroup::sort_order),
                      F("options", &ModifierGroup::options, base::kOmitEmpty)};
  }
};

// One line of a recipe version; also the element of a recipe save.
struct RecipeItem {
  // A save reads just ingredient_id, quantity, unit and yield_pct. The other members are accepted
  // and ignored, which lets a client send back the items it was given.
  std::string id;
  std::string ingredient_id;
  std::optional<std::string> ingredient_name;
  // Eight digits fit before the point: "0.25" is stored and answered as "0.250000", while
  // "100000000" is refused. NaN and the infinities are refused before the transaction starts.
  std::string quantity;  // NUMERIC(14,6) text
  std::string unit;
  // At most three digits before the point, so "1000" is refused. The value is stored with the
  // line, but SaveRecipe leaves it out of the cost.
  std::string yield_pct;  // NUMERIC(6,3) text
  // The ingredient's average cost when the recipe is read, not when it was saved; a missing one is
  // priced as 0.
  std::optional<std::string> unit_cost;
  // Worked out by GetCurrentRecipe after the rows are read, as quantity times unit_cost with four
  // decimals: 0.25 at 4 gives "1.0000".
  std::optional<std::string> line_cost;

  static constexpr auto Fields() {
    return std::tuple{F("id", &RecipeItem::id),
                      F("ingredient_id", &RecipeItem::ingredient_id),
                      F("ingredient_name", &RecipeItem::ingredient_name),
                      F("quantity", &RecipeItem::quantity),
                      F("unit", &RecipeItem::unit),
                      F("yield_pct", &RecipeItem::yield_pct),
                      F("unit_cost", &RecipeItem::unit_cost),
                      F("line_cost", &RecipeItem::line_cost, base::kNoRow)};
  }
};

// The defaults are themselves an answer: for a product without a current version, GetCurrentRecipe
// sets product_id and returns the rest untouched. Changing a default changes what clients see.
struct Recipe {
  std::string id;  // empty for a product that never had a recipe
  std::string product_id;
  // Counts up per product from the highest version saved, even if that one is no longer current.
  int64_t version = 1;
  // Fixed at saving, so it can differ from the sum of the line costs once an average cost moves. A
  // saved empty recipe has "0.000000", not this "0".
  std::string total_cost = "0";
  bool is_current = true;
  // Read by a second query once the version's id is known.
  std::vector<RecipeItem> items;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Recipe::id),
                      F("product_id", &Recipe::product_id),
                      F("version", &Recipe::version),
                      F("total_cost", &Recipe::total_cost),
                      F("is_current", &Recipe::is_current),
                      F("items", &Recipe::items)};
  }
};

// The configuration page: the product, its groups and its recipe (null when they cannot be read).
struct ProductConfig {
  Product product;
  // Null and an empty list mean different things: the groups could not be read, or the product has
  // none.
  std::optional<std::vector<ModifierGroup>> modifier_groups;
  std::optional<Recipe> recipe;

  static constexpr auto Fields() {
    return std::tuple{F("product", &ProductConfig::product),
                      F("modifier_groups", &ProductConfig::modifier_groups),
                      F("recipe", &ProductConfig::recipe)};
  }
};

// The catalogue's operations over one database handle. Reads go straight to it, as in
// GetCurrentRecipe, while SaveRecipe groups its writes in a transaction, so a throw part way
// undoes the version, its lines and both costs together. Failures reach the caller as exceptions.
class Service {
 public:
  // Keeps a reference only, so the database handle must outlive the service.
  explicit Service(db::DB& db) : db_(db) {}

  // Takes a row offset and a row count, not a page number; the caller converts.
  ProductPage List(const base::Context& ctx, const ListFilter& filter, int64_t offset, int64_t limit);
  // 404 "Resource not found" when there is no such product.
  Product Get(const base::Context& ctx, const std::string& id);
  // 422 "name is required" for an empty name.
  Product Create(const base::Context& ctx, const base::Actor& actor, const ProductInput& in);
  // Takes the same body as a creation. An unset cost keeps the stored one, so editing a product
  // does not undo its recipe's pricing.
  Product Update(const base::Context& ctx, const std::string& id, const ProductInput& in);
  // Gathers in one answer what the product, group and recipe reads give separately; the recipe is
  // the current version.
  ProductConfig Configuration(const base::Context& ctx, const std::string& id);
  std::vector<Category> ListCategories(const base::Context& ctx);
  std::vector<ModifierGroup> ListGroups(const base::Context& ctx);
  // The product's groups in the link's order; each group's sort_order is the link's.
  std::vector<ModifierGroup> GroupsForProduct(const base::Context& ctx, const std::string& product_id);
  // Creates the group when its id is empty, else replaces it and all of its options.
  ModifierGroup SaveGroup(const base::Context& ctx, const ModifierGroup& group);
  ModifierGroup GetGroup(const base::Context& ctx, const std::string& id);

  // The highest current version, or the empty version 1 when the product has none.
  Recipe GetCurrentRecipe(const base::Context& ctx, const std::string& product_id);
  // Always a new current version; its cost becomes the product's cost.
  Recipe SaveRecipe(const base::Context& ctx, const std::string& product_id,
                    const std::vector<RecipeItem>& items);

 private:
  db::DB& db_;
};

}  // namespace mirevo::products
