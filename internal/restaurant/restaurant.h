// The floor plan: floors, sections, dining tables and layout fixtures, the table status machine and
// the table board with each table's open order.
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

namespace mirevo::restaurant {

using base::F;

// The order currently open on a table. A layout save may carry it back: its money then arrives as the
// text it was answered as, taken by the decode-only twin and ignored.
struct CurrentOrder {
  std::string id;
  std::string order_no;
  std::string order_status;
  base::Money total;
  std::optional<std::string> total_sent;
  std::optional<int64_t> guest_count;
  std::optional<std::string> server_name;
  std::string opened_at;

  static constexpr auto Fields() {
    return std::tuple{F("id", &CurrentOrder::id),
                      F("order_no", &CurrentOrder::order_no),
                      F("order_status", &CurrentOrder::order_status),
                      F("total", &CurrentOrder::total, base::kNoDecode),
                      F("total", &CurrentOrder::total_sent, base::kNoEncode | base::kNoRow),
                      F("guest_count", &CurrentOrder::guest_count),
                      F("server_name", &CurrentOrder::server_name),
                      F("opened_at", &CurrentOrder::opened_at)};
  }
};

// A dining table as answered, with its open order (null members when it has none); also the element of
// a layout save, which writes only the geometry, the shape and the capacity.
struct Table {
  std::string id;
  std::string section_id;
  std::optional<std::string> section_name, floor_name;
  std::string name;
  int64_t capacity = 0;
  std::string shape;
  std::string status;
  double pos_x = 0, pos_y = 0, width = 0, height = 0, rotation = 0;
  bool allow_add_items = true, allow_split_bill = true, allow_hold = true, allow_transfer = true;
  std::optional<std::string> color;
  int64_t version = 0;
  std::optional<CurrentOrder> current_order;
  std::optional<int64_t> guests;
  std::optional<std::string> server_name;
  std::optional<std::string> opened_at;
  std::optional<base::Money> current_total;
  std::optional<std::string> current_total_sent;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Table::id),
                      F("section_id", &Table::section_id),
                      F("section_name", &Table::section_name),
                      F("floor_name", &Table::floor_name),
                      F("name", &Table::name),
                      F("capacity", &Table::capacity),
                      F("shape", &Table::shape),
                      F("status", &Table::status),
                      F("pos_x", &Table::pos_x),
                      F("pos_y", &Table::pos_y),
                      F("width", &Table::width),
                      F("height", &Table::height),
                      F("rotation", &Table::rotation),
                      F("allow_add_items", &Table::allow_add_items),
                      F("allow_split_bill", &Table::allow_split_bill),
                      F("allow_hold", &Table::allow_hold),
                      F("allow_transfer", &Table::allow_transfer),
                      F("color", &Table::color),
                      F("version", &Table::version),
                      F("current_order", &Table::current_order, base::kNoRow),
                      F("guests", &Table::guests, base::kNoRow),
                      F("server_name", &Table::server_name, base::kNoRow),
                      F("opened_at", &Table::opened_at, base::kNoRow),
                      F("current_total", &Table::current_total, base::kNoRow | base::kNoDecode),
                      F("current_total", &Table::current_total_sent, base::kNoRow | base::kNoEncode)};
  }
};

struct Section {
  std::string id;
  std::string floor_id;
  std::string name;
  int64_t sort_order = 0;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Section::id), F("floor_id", &Section::floor_id), F("name", &Section::name),
                      F("sort_order", &Section::sort_order)};
  }
};

struct Floor {
  std::string id;
  std::string name;
  int64_t sort_order = 0;
  std::vector<Section> sections;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Floor::id), F("name", &Floor::name), F("sort_order", &Floor::sort_order),
                      F("sections", &Floor::sections, base::kNoRow)};
  }
};

struct LayoutFixture {
  std::string id;
  std::string section_id;
  std::string kind;
  std::optional<std::string> label;
  double pos_x = 0, pos_y = 0, width = 0, height = 0, rotation = 0;

  static constexpr auto Fields() {
    return std::tuple{F("id", &LayoutFixture::id),
                      F("section_id", &LayoutFixture::section_id),
                      F("kind", &LayoutFixture::kind),
                      F("label", &LayoutFixture::label),
                      F("pos_x", &LayoutFixture::pos_x),
                      F("pos_y", &LayoutFixture::pos_y),
                      F("width", &LayoutFixture::width),
                      F("height", &LayoutFixture::height),
                      F("rotation", &LayoutFixture::rotation)};
  }
};

// The layout view: the fixtures and tables of one section (null when they cannot be read) and every
// floor with its sections. Members in the order they are answered.
struct Layout {
  std::optional<std::vector<LayoutFixture>> fixtures;
  std::vector<Floor> floors;
  std::string section_id;
  std::optional<std::vector<Table>> tables;

  static constexpr auto Fields() {
    return std::tuple{F("fixtures", &Layout::fixtures), F("floors", &Layout::floors),
                      F("section_id", &Layout::section_id), F("tables", &Layout::tables)};
  }
};

struct LayoutInput {
  std::vector<Table> tables;
  std::vector<LayoutFixture> fixtures;

  static constexpr auto Fields() {
    return std::tuple{F("tables", &LayoutInput::tables), F("fixtures", &LayoutInput::fixtures)};
  }
};

// The body of a new table; an absent key is the empty text or 0, and the database judges the values.
struct NewTable {
  std::string section_id;
  std::string name;
  int64_t capacity = 0;
  std::string shape;
  double pos_x = 0, pos_y = 0;

  static constexpr auto Fields() {
    return std::tuple{F("section_id", &NewTable::section_id), F("name", &NewTable::name),
                      F("capacity", &NewTable::capacity),     F("shape", &NewTable::shape),
                      F("pos_x", &NewTable::pos_x),           F("pos_y", &NewTable::pos_y)};
  }
};

// The statuses a table may be moved to by hand from each status. A status missing as source or
// target is refused.
bool TransitionAllowed(const std::string& from, const std::string& to);

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // Ordered by name; section and status filter when not empty.
  std::vector<Table> ListTables(const base::Context& ctx, const std::string& section_id,
                                const std::string& status);
  // 404 "Resource not found" when there is no such table.
  Table GetTable(const base::Context& ctx, const std::string& id);
  Table AddTable(const base::Context& ctx, const NewTable& in);
  // The status change by hand: one transaction, the version counts it, with its event and audit row.
  // The current status again changes nothing; a refused move is 409 "invalid_state".
  Table UpdateTableState(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                         const std::string& status);
  std::vector<Floor> ListFloors(const base::Context& ctx);
  std::vector<LayoutFixture> ListFixtures(const base::Context& ctx, const std::string& section_id);
  // The layout of the section (the first floor's first section when empty).
  Layout GetLayout(const base::Context& ctx, const std::string& section_id);
  // Geometry, shape and capacity of the tables and geometry of the fixtures, all or nothing.
  void SaveLayout(const base::Context& ctx, const std::vector<Table>& tables,
                  const std::vector<LayoutFixture>& fixtures);

 private:
  // Fills each table's open order; a failure to read them leaves the tables without.
  void AttachOrders(const base::Context& ctx, std::vector<Table>& tables);

  db::DB& db_;
};

}  // namespace mirevo::restaurant
