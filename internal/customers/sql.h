// The customer directory's statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::customers::sql {

// A customer's answer columns. A stored document that is not an object reads as null; the average is
// the database's own quotient text. Followed by a WHERE clause.
inline const std::string kSelectCustomer = R"sql(
SELECT c.id, c.name, c.email, c.phone, c.segment, c.total_visits, c.total_spend::text AS total_spend,
       c.last_visit_at::text AS last_visit_at,
       CASE WHEN jsonb_typeof(c.preferences) = 'object' THEN c.preferences::text END AS preferences,
       c.notes,
       CASE WHEN c.total_visits > 0 THEN (c.total_spend / c.total_visits)::text ELSE '0' END AS avg_order
  FROM customers c
)sql";
inline const std::string kCustomerByID = kSelectCustomer + " WHERE c.id = $1";

inline const std::string kCountCustomers = "SELECT count(*) FROM customers c";

inline const std::string kCustomerBranch = db::Sql("c.branch_id = {branch}");

// Equal spends fall back to the name and then the id, so paging neither repeats nor skips a customer.
inline const std::string kListOrder = "c.total_spend DESC, c.name, c.id";

inline const std::string kInsertCustomer = db::Sql(R"sql(
INSERT INTO customers (branch_id, name, email, phone, segment, preferences, notes)
VALUES ({branch}, $1, $2, $3, $4, $5::jsonb, $6)
RETURNING id
)sql");

inline const std::string kUpdateCustomer = R"sql(
UPDATE customers
   SET name = $2, email = $3, phone = $4, segment = $5, preferences = $6::jsonb, notes = $7,
       updated_at = now()
 WHERE id = $1
)sql";

inline const std::string kCountHistory = "SELECT count(*) FROM orders WHERE customer_id = $1";

inline const std::string kHistory = R"sql(
SELECT id AS order_id, order_no, created_at::text AS date, total::text AS total, status, dining_option
  FROM orders
 WHERE customer_id = $1
 ORDER BY created_at DESC, id DESC
 LIMIT $2 OFFSET $3
)sql";

inline const std::string kIndicators = R"sql(
SELECT count(*) AS total,
       count(*) FILTER (WHERE created_at > now() - interval '30 days') AS "new",
       count(*) FILTER (WHERE total_visits > 3) AS "returning",
       COALESCE(avg(total_spend) FILTER (WHERE total_visits >= 1), 0)::text AS avg_spend
  FROM customers
)sql";

}  // namespace mirevo::customers::sql
