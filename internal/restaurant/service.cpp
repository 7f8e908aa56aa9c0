// Floors, sections, tables and fixtures; the board and the status machine.
#include <map>
#include <set>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/db/db.h"
#include "internal/db/optional.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"
#include "internal/ops/tx.h"
#include "internal/restaurant/restaurant.h"
#include "internal/restaurant/sql.h"

namespace mirevo::restaurant {

namespace {

// From a status to the statuses staff may move a table to by hand (the status itself apart).
const std::map<std::string, std::set<std::string>, std::less<>>& TableTransitions() {
  // Built once on first use. A row leaves out its own status, so a caller has to settle an
  // unchanged status before asking. Two targets have a single way in: bill_requested is reached
  // only from occupied, and reserved only from available.
  static const std::map<std::string, std::set<std::string>, std::less<>> transitions = {
      {"available", {"occupied", "reserved", "cleaning", "blocked", "out_of_service"}},
      {"occupied", {"available", "bill_requested", "cleaning", "blocked", "out_of_service"}},
      {"bill_requested", {"available", "occupied", "cleaning", "blocked", "out_of_service"}},
      {"cleaning", {"available", "occupied", "blocked", "out_of_service"}},
      {"reserved", {"available", "occupied", "blocked", "out_of_service"}},
      {"blocked", {"available", "out_of_service"}},
      {"out_of_service", {"available", "blocked"}},
  };
  return transitions;
}

// One open order as read, with the table it belongs to.
struct OpenOrder : CurrentOrder {
  std::string table_id;

  // table_id comes first, as it does in the column list of kOpenOrders.
  static constexpr auto Fields() {
    return std::tuple_cat(std::tuple{F("table_id", &OpenOrder::table_id)}, CurrentOrder::Fields());
  }
};

}  // namespace

// A status with no row in the map gives false, and so does a status asked to move to itself. For
// example, cleaning to occupied is true and cleaning to bill_requested is false.
bool TransitionAllowed(const std::string& from, const std::string& to) {
  auto it = TableTransitions().find(from);
  return it != TableTransitions().end() && it->second.count(to) > 0;
}

// Reads the orders of all given tables in one query and matches them up in memory, so a long board
// costs no more round trips than a single table. Tables without an open order keep their order
// fields untouched.
void Service::AttachOrders(const base::Context& ctx, std::vector<Table>& tables) {
  if (tables.empty()) return;
  std::vector<std::string> ids;
  ids.reserve(tables.size());
  for (const Table& t : tables) ids.push_back(t.id);
  // The board still shows its tables when their orders cannot be read.
  auto orders = db::Optional("open orders of tables", [&] {
    return db::ScanAll<OpenOrder>(db_.Exec(ctx, sql::kOpenOrders, db::ArrayLiteral(ids)));
  });
  if (!orders) return;
  // The map points into the rows of orders, which must stay alive and unchanged until the loop
  // below is done. kOpenOrders returns at most one row per table, so no entry overwrites another.
  std::map<std::string, const OpenOrder*> by_table;
  for (const OpenOrder& o : *orders) by_table[o.table_id] = &o;
  for (Table& t : tables) {
    auto it = by_table.find(t.id);
    if (it == by_table.end()) continue;
    const CurrentOrder& o = *it->second;
    t.current_order = o;
    // The next four fields repeat parts of current_order on the table itself, so both must be set
    // from the same order.
    t.guests = o.guest_count;
    t.server_name = o.server_name;
    t.opened_at = o.opened_at;
    t.current_total = o.total;
  }
}

std::vector<Table> Service::ListTables(const base::Context& ctx, const std::string& section_id,
                                       const std::string& status) {
  // An empty argument adds no condition, so two empty arguments list every table.
  db::Where where;
  if (!section_id.empty()) where.And("t.section_id = $?", section_id);
  if (!status.empty()) where.And("t.status = $?", status);
  std::vector<Table> out = db::ScanAll<Table>(
      db_.ExecParams(ctx, sql::kSelectTable + where.Sql() + sql::kTableOrder, where.Params()));
  AttachOrders(ctx, out);
  return out;
}

Table Service::GetTable(const base::Context& ctx, const std::string& id) {
  db::Result rows = db_.Exec(ctx, sql::kTableByID, id);
  if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
  // A vector of one, so that a single table gets its order through the same AttachOrders as the
  // list.
  std::vector<Table> one{db::ScanRow<Table>(rows[0])};
  AttachOrders(ctx, one);
  return one[0];
}

Table Service::AddTable(const base::Context& ctx, const NewTable& in) {
  // The database judges the values: the shape, the section and the name's uniqueness in it.
  std::string id =
      db_.QueryRow(ctx, sql::kInsertTable, in.section_id, in.name, in.capacity, in.shape, in.pos_x, in.pos_y)
          .Text(0);
  return GetTable(ctx, id);
}

// Locks the table row, judges the move against the stored status, then writes the status, the
// event and the audit row in one transaction. The reply is read once that transaction is over.
Table Service::UpdateTableState(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                                const std::string& status) {
  std::string table = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    // The row lock lasts until the transaction ends, so two moves of one table are judged one
    // after the other, the second against the result of the first.
    db::Result rows = tx.Exec(sql::kLockTable, id);
    if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
    // The event and the audit row name the table as stored, whatever the spelling asked for.
    std::string tid = rows[0].Text("id"), current = rows[0].Text("status");
    // This must come before the transition check, which would refuse a move to the same status.
    // Nothing is written here, so the version stays as it is and no event or audit row appears.
    if (status == current) return tid;
    if (!TransitionAllowed(current, status)) {
      throw apierr::ErrState("Cannot change table from " + current + " to " + status);
    }
    // The statement matches on the version read above, which cannot have changed since because the
    // row is locked. It also raises the version by one.
    tx.Exec(sql::kSetStatus, tid, status, rows[0].Int("version"));
    // The event and the audit row go through the same tx as the update, so a status change is not
    // committed without them.
    ops::Publish(tx, "", "table.status_changed", tid,
                 base::JSONObject({{"status", status}, {"table_id", tid}}));
    audit::Log(tx, actor,
               {"table.status_changed", "table", tid, base::JSONObject({{"status", current}}),
                base::JSONObject({{"status", status}})});
    return tid;
  });
  return GetTable(ctx, table);
}

std::vector<Floor> Service::ListFloors(const base::Context& ctx) {
  std::vector<Floor> floors = db::ScanAll<Floor>(db_.Exec(ctx, sql::kListFloors));
  if (floors.empty()) return floors;
  // Pointers into floors stay valid because the vector is not resized after this point.
  std::map<std::string, Floor*> by_id;
  for (Floor& f : floors) by_id[f.id] = &f;
  // Sections arrive sorted by sort_order, so appending them keeps that order within each floor. A
  // section whose floor was not read is skipped.
  for (Section& s : db::ScanAll<Section>(db_.Exec(ctx, sql::kListSections))) {
    auto it = by_id.find(s.floor_id);
    if (it != by_id.end()) it->second->sections.push_back(std::move(s));
  }
  return floors;
}

std::vector<LayoutFixture> Service::ListFixtures(const base::Context& ctx, const std::string& section_id) {
  return db::ScanAll<LayoutFixture>(db_.Exec(ctx, sql::kListFixtures, section_id));
}

Layout Service::GetLayout(const base::Context& ctx, const std::string& section_id) {
  Layout out;
  // Unlike the fixtures and tables below, the floors are not optional: when they cannot be read,
  // the whole call fails.
  out.floors = ListFloors(ctx);
  out.section_id = section_id;
  // Only the first floor is looked at: a plan whose first floor has no section shows every table.
  if (out.section_id.empty() && !out.floors.empty() && !out.floors[0].sections.empty()) {
    out.section_id = out.floors[0].sections[0].id;
  }
  // An empty or malformed section id reads no fixtures; the tables then go unfiltered or missing.
  out.fixtures = db::Optional("layout fixtures", [&] { return ListFixtures(ctx, out.section_id); });
  out.tables = db::Optional("layout tables", [&] { return ListTables(ctx, out.section_id, ""); });
  return out;
}

// Saves all positions in one transaction, so a failing statement leaves the earlier ones unsaved
// too. An id that matches no row updates nothing and raises no error. Table shape and capacity are
// saved as well, but not status or section.
void Service::SaveLayout(const base::Context& ctx, const std::vector<Table>& tables,
                         const std::vector<LayoutFixture>& fixtures) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    for (const Table& t : tables) {
      tx.Exec(sql::kSaveTable, t.id, t.pos_x, t.pos_y, t.width, t.height, t.rotation, t.shape, t.capacity);
    }
    for (const LayoutFixture& f : fixtures) {
      tx.Exec(sql::kSaveFixture, f.id, f.pos_x, f.pos_y, f.width, f.height, f.rotation);
    }
  });
}

}  // namespace mirevo::restaurant
