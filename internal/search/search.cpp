#include "internal/search/search.h"

#include <algorithm>

#include "internal/apierr/reply.h"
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

constexpr Source kSources[] = {
    {"orders", "orders.view", sql::kOrders},
    {"products", "products.view", sql::kProducts},
    {"customers", "customers.view", sql::kCustomers},
    {"suppliers", "suppliers.view", sql::kSuppliers},
    {"ingredients", "inventory.view", sql::kIngredients},
    {"tables", "restaurant.view", sql::kTables},
};

struct Answer {
  std::optional<std::vector<Group>> groups;
  static constexpr auto Fields() { return std::tuple{F("groups", &Answer::groups)}; }
};

}  // namespace

std::optional<std::vector<Group>> Run(const base::Context& ctx, db::DB& db, const std::string& text,
                                      int64_t limit, const std::vector<std::string>& permissions) {
  if (text.empty()) return std::vector<Group>{};
  // Neither trimmed nor escaped: % and _ in the text act as wildcards.
  std::string pattern = "%" + text + "%";
  std::vector<Group> groups;
  for (const Source& s : kSources) {
    if (std::find(permissions.begin(), permissions.end(), s.code) == permissions.end()) continue;
    auto rows = db::Optional(s.type, [&] { return db.Exec(ctx, s.sql, pattern, limit); });
    if (!rows) continue;
    Group g{s.type, {}};
    for (const db::Row& row : *rows) {
      if (row.IsNull(0) || row.IsNull(1) || row.IsNull(2) || row.IsNull(3)) continue;
      g.items.push_back(Item{row.Text(0), row.Text(1), row.Text(2), row.Text(3)});
    }
    if (!g.items.empty()) groups.push_back(std::move(g));
  }
  if (groups.empty()) return std::nullopt;
  return groups;
}

httpserver::Response Handle(db::DB& db, httpserver::Request& r) {
  const apierr::UserInfo* user = apierr::CurrentUser(r.ctx);
  static const std::vector<std::string> kNone;
  return apierr::OK(Answer{Run(r.ctx, db, r.query.Get("q"), 6, user ? user->permissions : kNone)});
}

}  // namespace mirevo::search
