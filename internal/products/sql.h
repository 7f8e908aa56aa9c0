// The catalogue's statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::products::sql {

// A product's columns with its category's and station's names and its sales figures (orders that were
// completed, are ready or paid), which product_sales keeps as orders change. Followed by a WHERE clause.
inline const std::string kSelectProduct = R"sql(
SELECT p.id, p.category_id, p.station_id, p.name, p.sku, p.barcode, p.description, p.image_url,
       p.price::text AS price, p.takeaway_price::text AS takeaway_price,
       p.delivery_price::text AS delivery_price, p.cost::text AS cost, p.tax_class,
       array_to_json(p.tags)::text AS tags, p.show_on_pos, p.allow_open_price, p.track_inventory,
       p.is_available, p.out_of_stock, p.discontinued, p.published,
       c.name AS category_name, s.name AS station_name, st.qty_sold, st.revenue
  FROM products p
  LEFT JOIN categories c ON c.id = p.category_id
  LEFT JOIN kitchen_stations s ON s.id = p.station_id
  LEFT JOIN LATERAL (
        SELECT CASE WHEN sum(ps.lines) > 0 THEN ROUND(sum(ps.quantity))::bigint ELSE 0 END AS qty_sold,
               CASE WHEN sum(ps.lines) > 0 THEN sum(ps.line_total)::text ELSE '0' END AS revenue
          FROM product_sales ps
         WHERE ps.product_id = p.id) st ON TRUE
)sql";
// Joined from kSelectProduct when the program starts, so it must stay below it in this header.
inline const std::string kProductByID = kSelectProduct + " WHERE p.id = $1";

inline const std::string kCountProducts = "SELECT COUNT(*) FROM products p";

// db::Sql fills in {branch} here, so the text holds no parameter and can join a clause that
// numbers its own from $1. The query must call products p.
inline const std::string kProductBranch = db::Sql("p.branch_id = {branch}");
inline const std::string kProductAvailable = "p.is_available AND NOT p.discontinued AND NOT p.out_of_stock";
// The parentheses hold the three ORs together: in "branch AND a OR b", the b part would match rows
// of every branch.
inline const std::string kProductUnavailable = "(NOT p.is_available OR p.discontinued OR p.out_of_stock)";

// Parameters run one behind kUpdateProduct's, whose $1 is the id: category_id is $1 here and $2
// there, cost $20 and $21. A column added to both must shift the numbers after it in each.
inline const std::string kInsertProduct = db::Sql(R"sql(
INSERT INTO products (branch_id, category_id, station_id, name, sku, barcode, description, image_url,
                      price, takeaway_price, delivery_price, tax_class, tags, show_on_pos,
                      allow_open_price, track_inventory, is_available, out_of_stock, discontinued,
                      published, cost, created_by)
VALUES ({branch}, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12::text[], $13, $14, $15, $16, $17,
        $18, $19, $20, $21)
RETURNING id
)sql");

// Absent or null keeps the stored cost ($21), which a saved recipe may have set.
inline const std::string kUpdateProduct = R"sql(
UPDATE products
   SET category_id = $2, station_id = $3, name = $4, sku = $5, barcode = $6, description = $7,
       image_url = $8, price = $9, takeaway_price = $10, delivery_price = $11, tax_class = $12,
       tags = $13::text[], show_on_pos = $14, allow_open_price = $15, track_inventory = $16,
       is_available = $17, out_of_stock = $18, discontinued = $19, published = $20,
       cost = COALESCE($21::numeric, cost), version = version + 1, updated_at = now()
 WHERE id = $1
)sql";

// COUNT(p.id) skips the NULL that the LEFT JOIN gives a category without products, so it counts 0
// where COUNT(*) would say 1. Discontinued and unpublished products are counted too.
inline const std::string kListCategories = R"sql(
SELECT c.id, c.name, c.icon, c.sort_order, c.is_active, COUNT(p.id) AS count
  FROM categories c LEFT JOIN products p ON p.category_id = c.id
 GROUP BY c.id
 ORDER BY c.sort_order
)sql";

inline const std::string kListGroups = R"sql(
SELECT g.id, g.name, g.required, g.min_select, g.max_select, g.input_type, g.sort_order
  FROM modifier_groups g
 ORDER BY g.sort_order
)sql";

// sort_order is the link's, not the group's own as in kListGroups, so one group can stand first on
// one product and third on another.
inline const std::string kGroupsForProduct = R"sql(
SELECT g.id, g.name, g.required, g.min_select, g.max_select, g.input_type, l.sort_order
  FROM product_modifier_groups l JOIN modifier_groups g ON g.id = l.group_id
 WHERE l.product_id = $1
 ORDER BY l.sort_order
)sql";

inline const std::string kGetGroup = R"sql(
SELECT id, name, required, min_select, max_select, input_type, sort_order
  FROM modifier_groups
 WHERE id = $1
)sql";

// The options of the given groups, each group's in its order.
inline const std::string kOptionsOfGroups = R"sql(
SELECT id, group_id, name, price_delta::text AS price_delta, is_default, out_of_stock, sort_order
  FROM modifier_options
 WHERE group_id = ANY($1::uuid[])
 ORDER BY group_id, sort_order
)sql";

inline const std::string kInsertGroup = db::Sql(R"sql(
INSERT INTO modifier_groups (branch_id, name, required, min_select, max_select, input_type, sort_order)
VALUES ({branch}, $1, $2, $3, $4, $5, $6)
RETURNING id
)sql");

// Overwrites every listed column, with no COALESCE to keep a stored value, and leaves the group's
// options alone.
inline const std::string kUpdateGroup = R"sql(
UPDATE modifier_groups
   SET name = $2, required = $3, min_select = $4, max_select = $5, input_type = $6, sort_order = $7
 WHERE id = $1
)sql";

// Clears the group's whole list. Options put back with kInsertOption get new ids, since that
// statement names none.
inline const std::string kDeleteOptions = "DELETE FROM modifier_options WHERE group_id = $1";

inline const std::string kInsertOption = R"sql(
INSERT INTO modifier_options (group_id, name, price_delta, is_default, out_of_stock, sort_order)
VALUES ($1, $2, $3, $4, $5, $6)
)sql";

// --- recipes ---

inline const std::string kCurrentRecipe = R"sql(
SELECT id, product_id, version, total_cost::text AS total_cost, is_current
  FROM recipes
 WHERE product_id = $1 AND is_current
 ORDER BY version DESC
 LIMIT 1
)sql";

// unit_cost is the ingredient's average cost at the time of reading, so the lines may no longer
// add up to the recipe's stored total_cost. The rows come in no promised order.
inline const std::string kRecipeItems = R"sql(
SELECT ri.id, ri.ingredient_id, i.name AS ingredient_name, ri.quantity::text AS quantity, ri.unit,
       ri.yield_pct::text AS yield_pct, i.avg_cost::text AS unit_cost
  FROM recipe_items ri JOIN ingredients i ON i.id = ri.ingredient_id
 WHERE ri.recipe_id = $1
)sql";

// Holding the product serialises saves of one product, so each one gets the next version number.
inline const std::string kLockProduct = "SELECT id FROM products WHERE id = $1 FOR UPDATE";
// Run it while kLockProduct is held, or two saves could both read 2 and both take 3. A product
// without recipes has a NULL maximum, which becomes 0, so its first version is 1.
inline const std::string kNextRecipeVersion =
    "SELECT COALESCE(MAX(version), 0) + 1 FROM recipes WHERE product_id = $1";
// The total starts at 0 and stays so until kSetRecipeCost writes it.
inline const std::string kInsertRecipe = R"sql(
INSERT INTO recipes (product_id, version, total_cost, is_current) VALUES ($1, $2, 0, TRUE)
RETURNING id
)sql";
// The strict comparison spares the new version: with $2 = 3, versions 1 and 2 retire and 3 stays
// current.
inline const std::string kRetireRecipes =
    "UPDATE recipes SET is_current = FALSE WHERE product_id = $1 AND version < $2";
inline const std::string kIngredientCost = "SELECT avg_cost::text FROM ingredients WHERE id = $1";
// Returns the quantity as the column stored it, so a cost can be worked out from that and not from
// the value sent.
inline const std::string kInsertRecipeItem = R"sql(
INSERT INTO recipe_items (recipe_id, ingredient_id, quantity, unit, yield_pct) VALUES ($1, $2, $3, $4, $5)
RETURNING quantity::text
)sql";
// The cost comes first and the id second, here and in kSetProductCost, unlike the other updates,
// where $1 is the id.
inline const std::string kSetRecipeCost = "UPDATE recipes SET total_cost = $1 WHERE id = $2";
// Raises version as kUpdateProduct does, so a new recipe cost also counts as a change to the
// product.
inline const std::string kSetProductCost =
    "UPDATE products SET cost = $1, version = version + 1, updated_at = now() WHERE id = $2";

}  // namespace mirevo::products::sql
