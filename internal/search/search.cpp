/*
 * Looks up one text in up to six lists and returns the hits grouped by list. Find walks kSources
 * in order, skips lists the caller lacks the permission for, and runs each remaining query with
 * the same pattern and limit.
 */
#include "internal/search/search.h"

#include <algorithm>

#include "internal/db/db.h"
#include "internal/db/optional.h"
#include "internal/search/sql.h"

namespace mirevo::search {

namespace {

struct Source {
  const char* type;
  const char* code;  // the permission of the list that shows these rows
  const char* sql;
};

// The order here is the order of the groups in the answer.
constexpr Source kSources[] = {
    {"orders", "orders.view", sql::kOrders},
    {"products", "products.view", sql::kProducts},
    {"customers", "customers.view", sql::kCustomers},
    {"suppliers", "suppliers.view", sql::kSuppliers},
    {"ingredients", "inventory.view", sql::kIngredients},
    {"tables", "restaurant.view", sql::kTables},
};

}  // namespace

std::optional<std::vector<Group>> Service::Find(const base::Context& ctx, const std::string& text,
                                                int64_t limit, const std::vector<std::string>& permissions) {
  if (text.empty()) return std::vector<Group>{};
  // Neither trimmed nor escaped: % and _ in the text act as wildcards.
  std::string pattern = "%" + text + "%";
  std::vector<Group> groups;
  for (const Source& s : kSources) {
    if (std::find(permissions.begin(), permissions.end(), s.code) == permissions.end()) continue;
    // A query that fails drops its own group and leaves the others.
    auto rows = db::Optional(s.type, [&] { return db_.Exec(ctx, s.sql, pattern, limit); });
    if (!rows) continue;
    Group g{s.type, {}};
    for (const db::Row& row : *rows) {
      if (row.IsNull(0) || row.IsNull(1) || row.IsNull(2) || row.IsNull(3)) continue;
      g.items.push_back(Item{row.Text(0), row.Text(1), row.Text(2), row.Text(3)});
    }
    if (!g.items.empty()) groups.push_back(std::move(g));
  }
  // No hits give nullopt, unlike an empty text, which gives an empty list.
  if (groups.empty()) return std::nullopt;
  return groups;
}

}  // namespace mirevo::search
