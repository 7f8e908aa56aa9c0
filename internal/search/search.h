// Global search: one text looked up in orders, products, customers, suppliers, ingredients and tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::search {

using base::F;

struct Item {
  std::string id, title, subtitle, route;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Item::id), F("title", &Item::title), F("subtitle", &Item::subtitle),
                      F("route", &Item::route)};
  }
};

struct Group {
  std::string type;
  std::vector<Item> items;

  static constexpr auto Fields() { return std::tuple{F("type", &Group::type), F("items", &Group::items)}; }
};

// GET /search: the groups, null when nothing matched.
struct Answer {
  std::optional<std::vector<Group>> groups;
  static constexpr auto Fields() { return std::tuple{F("groups", &Answer::groups)}; }
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // The groups with at least one match, in the fixed order, at most `limit` items each. An empty text
  // gives an empty list without a query; no match at all gives nullopt. Each group runs only when
  // `permissions` holds the code of the list that shows it (orders.view, products.view, customers.view,
  // suppliers.view, inventory.view, restaurant.view). A failing query only removes its group.
  std::optional<std::vector<Group>> Find(const base::Context& ctx, const std::string& text, int64_t limit,
                                         const std::vector<std::string>& permissions);

 private:
  db::DB& db_;
};

}  // namespace mirevo::search
