// The six searches: $1 the ILIKE pattern, $2 the limit. Each answers id, title, subtitle and route; a
// row with any of them NULL is left out.
#pragma once

#include "internal/db/sql.h"

namespace mirevo::search::sql {

// When customer_name is NULL its ILIKE gives NULL, and the row still matches if order_no does.
// Sorting comes before the limit, so the newest matches are kept.
inline constexpr const char* kOrders = R"sql(
SELECT id::text, order_no, COALESCE(customer_name, 'walk-in'), '/orders/' || id::text
  FROM orders
 WHERE order_no ILIKE $1 OR customer_name ILIKE $1
 ORDER BY created_at DESC
 LIMIT $2
)sql";

// In SQL, joining text with NULL gives NULL, so without COALESCE a product lacking an SKU would
// have a NULL subtitle and be left out.
inline constexpr const char* kProducts = R"sql(
SELECT id::text, name, '$' || price::text || ' · ' || COALESCE(sku, ''), '/products/' || id::text || '/edit'
  FROM products
 WHERE name ILIKE $1 OR sku ILIKE $1 OR barcode ILIKE $1
 LIMIT $2
)sql";

// The email is searched but not returned, so a match may show no sign of the text.
inline constexpr const char* kCustomers = R"sql(
SELECT id::text, name, COALESCE(phone, ''), '/customers/' || id::text
  FROM customers
 WHERE name ILIKE $1 OR phone ILIKE $1 OR email ILIKE $1
 LIMIT $2
)sql";

inline constexpr const char* kSuppliers = R"sql(
SELECT id::text, name, COALESCE(category, ''), '/suppliers/' || id::text
  FROM suppliers
 WHERE name ILIKE $1 OR contact_name ILIKE $1
 LIMIT $2
)sql";

inline constexpr const char* kIngredients = R"sql(
SELECT id::text, name, COALESCE(sku, ''), '/inventory/ingredients/' || id::text
  FROM ingredients
 WHERE name ILIKE $1 OR sku ILIKE $1
 LIMIT $2
)sql";

inline constexpr const char* kTables = R"sql(
SELECT id::text, name, status || ' (' || capacity || ' seats)', '/restaurant/table-map'
  FROM tables
 WHERE name ILIKE $1
 LIMIT $2
)sql";

}  // namespace mirevo::search::sql
