// Catalogue: products, categories, modifier groups, recipes and product configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/apierr/apierr.h"
#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::products {

using httpserver::Request;
using httpserver::Response;

// A product as answered, with its sales figures.
struct Product {
  std::string id;
  std::optional<std::string> category_id, station_id;
  std::string name;
  std::optional<std::string> sku, barcode, description, image_url;
  std::string price;  // decimal text with four decimals
  std::optional<std::string> takeaway_price, delivery_price;
  std::string cost;
  std::string tax_class;
  std::vector<std::string> tags;
  bool show_on_pos = true, allow_open_price = false, track_inventory = true, is_available = true,
       out_of_stock = false, discontinued = false, published = true;
  std::optional<std::string> category_name, station_name;
  std::optional<std::string> food_cost_pct, margin_pct;  // "%.1f"; null when the price is not above 0
  std::optional<int64_t> qty_sold;                       // null when the figures could not be read
  std::optional<std::string> revenue;

  Json ToJSON() const;
};

// The body of a product creation or full replacement. Money travels as JSON strings.
struct ProductInput {
  std::optional<std::string> category_id, station_id;
  std::string name;
  std::optional<std::string> sku, barcode, description, image_url;
  std::string price;
  std::optional<std::string> takeaway_price, delivery_price, cost, tax_class;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> show_on_pos, allow_open_price, track_inventory, is_available, out_of_stock,
      discontinued, published;

  void DecodeFields(apierr::Decoder& d);
};

struct ListFilter {
  std::string category_id;
  std::string status;  // "available", "unavailable"; anything else filters nothing
  std::string station_id;
  std::string search;
};

struct ProductPage {
  std::vector<Product> products;
  int64_t total = 0;
};

struct Category {
  std::string id;
  std::string name;
  std::optional<std::string> icon;
  int64_t sort_order = 0;
  bool is_active = true;
  int64_t count = 0;

  Json ToJSON() const;
};

struct ModifierOption {
  std::string id;
  std::string group_id;
  std::string name;
  std::string price_delta;  // decimal text
  bool is_default = false;
  bool out_of_stock = false;
  int64_t sort_order = 0;

  Json ToJSON() const;
  void DecodeFields(apierr::Decoder& d);
};

struct ModifierGroup {
  std::string id;  // empty for a group not yet saved
  std::string name;
  bool required = false;
  int64_t min_select = 0;
  int64_t max_select = 0;
  std::string input_type;
  int64_t sort_order = 0;
  std::vector<ModifierOption> options;

  Json ToJSON() const;
  void DecodeFields(apierr::Decoder& d);
};

// One line of a recipe version; also the element of a recipe save.
struct RecipeItem {
  std::string id;
  std::string ingredient_id;
  std::optional<std::string> ingredient_name;
  std::string quantity;  // NUMERIC(14,6) text
  std::string unit;
  std::string yield_pct;  // NUMERIC(6,3) text
  std::optional<std::string> unit_cost;
  std::optional<std::string> line_cost;

  Json ToJSON() const;
  void DecodeFields(apierr::Decoder& d);
};

struct Recipe {
  std::string id;  // empty for a product that never had a recipe
  std::string product_id;
  int64_t version = 1;
  std::string total_cost = "0";
  bool is_current = true;
  std::vector<RecipeItem> items;

  Json ToJSON() const;
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  ProductPage List(const base::Context& ctx, const ListFilter& filter, int64_t page, int64_t per_page);
  // 404 "Resource not found" when there is no such product.
  Product Get(const base::Context& ctx, const std::string& id);
  Product Create(const base::Context& ctx, const std::string& user_id, const ProductInput& in);
  Product Update(const base::Context& ctx, const std::string& id, const ProductInput& in);
  std::vector<Category> ListCategories(const base::Context& ctx);
  std::vector<ModifierGroup> ListGroups(const base::Context& ctx);
  std::vector<ModifierOption> ListOptions(const base::Context& ctx, const std::string& group_id);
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

  Response HandleList(Request& r);
  Response HandleCategories(Request& r);
  Response HandleGroups(Request& r);
  Response HandleCreate(Request& r);
  Response HandleSaveGroup(Request& r);
  Response HandleGet(Request& r);
  Response HandleProductConfig(Request& r);
  Response HandleUpdate(Request& r);
  Response HandleGetRecipe(Request& r);
  Response HandleSaveRecipe(Request& r);

 private:
  void AttachStats(const base::Context& ctx, Product& p);

  db::DB& db_;
};

}  // namespace mirevo::products
