// Stock: batches, balances, movements, receipts, waste, adjustments, counts, transfers and views.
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

namespace mirevo::inventory {

using base::F;
using base::Quantity;
using base::UnitCost;

// One fired order item to consume stock for (no JSON form).
struct ConsumptionLine {
  std::string OrderItemID;
  std::string ProductID;
  base::Quantity Quantity;
};

// One received line of a goods receipt.
struct ReceiveLine {
  std::string ingredient_id;
  Quantity quantity;
  UnitCost unit_cost;
  std::string batch_no;
  std::optional<std::string> expires_at;

  static constexpr auto Fields() {
    return std::tuple{F("ingredient_id", &ReceiveLine::ingredient_id),
                      F("quantity", &ReceiveLine::quantity, base::kNoVanish),
                      F("unit_cost", &ReceiveLine::unit_cost), F("batch_no", &ReceiveLine::batch_no),
                      F("expires_at", &ReceiveLine::expires_at)};
  }
};

struct WasteInput {
  std::string ingredient_id, location_id;
  Quantity quantity;
  std::string reason, stage, note;

  static constexpr auto Fields() {
    return std::tuple{F("ingredient_id", &WasteInput::ingredient_id),
                      F("location_id", &WasteInput::location_id),
                      F("quantity", &WasteInput::quantity, base::kNoVanish),
                      F("reason", &WasteInput::reason),
                      F("stage", &WasteInput::stage),
                      F("note", &WasteInput::note)};
  }
};

struct AdjustmentInput {
  std::string ingredient_id, location_id;
  Quantity delta;
  std::string reason, note;

  static constexpr auto Fields() {
    return std::tuple{F("ingredient_id", &AdjustmentInput::ingredient_id),
                      F("location_id", &AdjustmentInput::location_id), F("delta", &AdjustmentInput::delta),
                      F("reason", &AdjustmentInput::reason), F("note", &AdjustmentInput::note)};
  }
};

struct CountLine {
  std::string ingredient_id;
  std::optional<Quantity> counted_qty;  // required: a line without it is refused, never read as 0
  std::string reason;

  static constexpr auto Fields() {
    return std::tuple{F("ingredient_id", &CountLine::ingredient_id),
                      F("counted_qty", &CountLine::counted_qty), F("reason", &CountLine::reason)};
  }
};

struct CountInput {
  std::string location_id, note;
  std::vector<CountLine> lines;

  static constexpr auto Fields() {
    return std::tuple{F("location_id", &CountInput::location_id), F("note", &CountInput::note),
                      F("lines", &CountInput::lines)};
  }
};

struct ReceiveInput {
  std::string location_id;
  std::vector<ReceiveLine> lines;

  static constexpr auto Fields() {
    return std::tuple{F("location_id", &ReceiveInput::location_id), F("lines", &ReceiveInput::lines)};
  }
};

struct TransferItem {
  std::string ingredient_id;
  Quantity quantity;

  static constexpr auto Fields() {
    return std::tuple{F("ingredient_id", &TransferItem::ingredient_id),
                      F("quantity", &TransferItem::quantity, base::kNumber)};
  }
};

struct TransferInput {
  std::string from_location, to_location;
  std::optional<std::string> expected_date;
  std::string notes;
  std::vector<TransferItem> items;

  static constexpr auto Fields() {
    return std::tuple{F("from_location", &TransferInput::from_location),
                      F("to_location", &TransferInput::to_location),
                      F("expected_date", &TransferInput::expected_date), F("notes", &TransferInput::notes),
                      F("items", &TransferInput::items)};
  }
};

// --- Operations that other areas call inside their own transaction. None commits or rolls back. ---

// Consumes stock by the products' current recipes for fired order items; an item already consumed is
// skipped. Short stock: 409 "conflict" unless negative stock is allowed. The order id is not used.
void IssueForItems(db::Tx& tx, const base::Actor& actor, const std::string& order_id,
                   const std::vector<ConsumptionLine>& lines);
// IssueForItems in two halves, for a caller that sends the reads beside statements of its own, in one
// round trip: the reads (the lock on every batch the recipes draw on, and the recipes; none for no
// lines), then the issue from their results, in the same order.
std::vector<db::Statement> IssueReads(const std::vector<ConsumptionLine>& lines);
void IssueFromReads(db::Tx& tx, const base::Actor& actor, const std::vector<ConsumptionLine>& lines,
                    const db::Result* reads);
// Gives back what an order item consumed (issue rows already given back are skipped).
void ReverseIssue(db::Tx& tx, const base::Actor& actor, const std::string& order_item_id,
                  const std::string& reason);
// Records what an order item consumed as kitchen waste; stock stays as it is.
void LogWasteForItem(db::Tx& tx, const base::Actor& actor, const std::string& order_item_id,
                     const std::string& reason, const std::string& note);
// Books received goods at a location as new batches, updates the average costs and writes the
// "inventory.receive" audit row, all in the given transaction.
void ReceiveStock(db::Tx& tx, const base::Actor& actor, const std::string& location_id,
                  const std::vector<ReceiveLine>& lines);

// --- The ledger's own routines (used by the operations of this area; public for their tests). ---

// What to issue: first-expiry-first-out, the default location's batches first, then the others. With
// `only_location` set, only that location's batches are taken and a shortfall allowed by the
// negative-stock setting is booked there.
struct Issue {
  std::string ingredient_id;
  std::string reference_id;  // the order item (or transfer) the movement rows point at; "" for none
  Quantity quantity;
  std::string only_location;
};
void issueIngredient(db::Tx& tx, const base::Actor& actor, const Issue& issue);
// Some location holding a balance of the ingredient, else some location, else "".
std::string defaultLocationOf(db::Tx& tx, const std::string& ingredient_id);

// --- Records of the views ---

// A transfer as answered; items are read only for a single transfer.
struct Transfer {
  std::string id, transfer_no, from_location, to_location;
  std::optional<std::string> from_location_name, to_location_name;
  std::string status, transfer_date;
  std::optional<std::string> expected_date, notes;
  std::vector<TransferItem> items;
  std::string value;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Transfer::id),
                      F("transfer_no", &Transfer::transfer_no),
                      F("from_location", &Transfer::from_location),
                      F("to_location", &Transfer::to_location),
                      F("from_location_name", &Transfer::from_location_name),
                      F("to_location_name", &Transfer::to_location_name),
                      F("status", &Transfer::status),
                      F("transfer_date", &Transfer::transfer_date),
                      F("expected_date", &Transfer::expected_date),
                      F("notes", &Transfer::notes),
                      F("items", &Transfer::items, base::kOmitEmpty),
                      F("value", &Transfer::value)};
  }
};

struct TransferFilter {
  std::string status, from, to, q;
};

struct TransferList {
  std::vector<Transfer> rows;
  int64_t total = 0;
};

struct KPI {
  int64_t total_ingredients = 0, low_stock = 0, expiring_soon = 0, pending_receipts = 0;
  base::Money inventory_value;

  static constexpr auto Fields() {
    return std::tuple{F("total_ingredients", &KPI::total_ingredients), F("low_stock", &KPI::low_stock),
                      F("expiring_soon", &KPI::expiring_soon), F("pending_receipts", &KPI::pending_receipts),
                      F("inventory_value", &KPI::inventory_value, base::kNumber)};
  }
};

// One ingredient at one location (or at none) in the overview; quantities as stored.
struct OverviewRow {
  std::string id, name;
  std::optional<std::string> sku, category;
  std::string unit, reorder_point, avg_cost;
  std::optional<std::string> supplier_id, supplier_name, image_url, location_id, location_name;
  std::string on_hand, reserved, in_transit, available;
  std::optional<std::string> last_received_at, expiry;
  std::string status;

  static constexpr auto Fields() {
    return std::tuple{F("id", &OverviewRow::id),
                      F("name", &OverviewRow::name),
                      F("sku", &OverviewRow::sku),
                      F("category", &OverviewRow::category),
                      F("unit", &OverviewRow::unit),
                      F("reorder_point", &OverviewRow::reorder_point),
                      F("avg_cost", &OverviewRow::avg_cost),
                      F("supplier_id", &OverviewRow::supplier_id),
                      F("supplier_name", &OverviewRow::supplier_name),
                      F("image_url", &OverviewRow::image_url),
                      F("location_id", &OverviewRow::location_id),
                      F("location_name", &OverviewRow::location_name),
                      F("on_hand", &OverviewRow::on_hand),
                      F("reserved", &OverviewRow::reserved),
                      F("in_transit", &OverviewRow::in_transit),
                      F("available", &OverviewRow::available, base::kNoRow),
                      F("last_received_at", &OverviewRow::last_received_at),
                      F("expiry", &OverviewRow::expiry),
                      F("status", &OverviewRow::status, base::kNoRow)};
  }
};

struct LocationSummary {
  std::string id, name, kind;
  int64_t items = 0, low = 0, expiring = 0;

  static constexpr auto Fields() {
    return std::tuple{F("id", &LocationSummary::id),     F("name", &LocationSummary::name),
                      F("kind", &LocationSummary::kind), F("items", &LocationSummary::items),
                      F("low", &LocationSummary::low),   F("expiring", &LocationSummary::expiring)};
  }
};

struct OverviewFilter {
  std::string q, category, location, status;
};

// The overview answer: a page of rows, the tiles and the locations (null when they cannot be read).
struct Overview {
  std::vector<OverviewRow> items;
  int64_t total = 0, page = 1, per_page = 25;
  KPI kpis;
  std::optional<std::vector<LocationSummary>> locations;

  static constexpr auto Fields() {
    return std::tuple{F("items", &Overview::items), F("total", &Overview::total),
                      F("page", &Overview::page),   F("per_page", &Overview::per_page),
                      F("kpis", &Overview::kpis),   F("locations", &Overview::locations)};
  }
};

struct BatchRow {
  std::string id;
  std::optional<std::string> batch_no, location_name;
  std::string quantity, unit_cost, received_at;
  std::optional<std::string> expires_at;
  bool is_blocked = false;

  static constexpr auto Fields() {
    return std::tuple{F("id", &BatchRow::id),
                      F("batch_no", &BatchRow::batch_no),
                      F("location_name", &BatchRow::location_name),
                      F("quantity", &BatchRow::quantity),
                      F("unit_cost", &BatchRow::unit_cost),
                      F("received_at", &BatchRow::received_at),
                      F("expires_at", &BatchRow::expires_at),
                      F("is_blocked", &BatchRow::is_blocked)};
  }
};

struct IngredientDetail {
  std::string id, name;
  std::optional<std::string> sku, category;
  std::string unit, reorder_point, avg_cost;
  std::optional<std::string> supplier_name;
  std::string on_hand, reserved, available;
  std::vector<BatchRow> batches;
  std::optional<std::vector<std::string>> recipes;  // null when no recipe uses it

  static constexpr auto Fields() {
    return std::tuple{F("id", &IngredientDetail::id),
                      F("name", &IngredientDetail::name),
                      F("sku", &IngredientDetail::sku),
                      F("category", &IngredientDetail::category),
                      F("unit", &IngredientDetail::unit),
                      F("reorder_point", &IngredientDetail::reorder_point),
                      F("avg_cost", &IngredientDetail::avg_cost),
                      F("supplier_name", &IngredientDetail::supplier_name),
                      F("on_hand", &IngredientDetail::on_hand),
                      F("reserved", &IngredientDetail::reserved),
                      F("available", &IngredientDetail::available, base::kNoRow),
                      F("batches", &IngredientDetail::batches),
                      F("recipes", &IngredientDetail::recipes, base::kNoRow)};
  }
};

struct Movement {
  int64_t id = 0;
  std::string ingredient_id;
  std::optional<std::string> ingredient_name, location_name;
  std::string kind, quantity;
  std::optional<std::string> unit_cost, reference_type, reason, note, created_by;
  std::string created_at;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Movement::id),
                      F("ingredient_id", &Movement::ingredient_id),
                      F("ingredient_name", &Movement::ingredient_name),
                      F("location_name", &Movement::location_name),
                      F("kind", &Movement::kind),
                      F("quantity", &Movement::quantity),
                      F("unit_cost", &Movement::unit_cost),
                      F("reference_type", &Movement::reference_type),
                      F("reason", &Movement::reason),
                      F("note", &Movement::note),
                      F("created_by", &Movement::created_by),
                      F("created_at", &Movement::created_at)};
  }
};

struct WasteRow {
  std::string id;
  std::optional<std::string> ingredient_name, location_name;
  std::string quantity;
  std::optional<std::string> unit_cost;
  std::string reason;
  std::optional<std::string> stage, note;
  std::string status, created_at;

  static constexpr auto Fields() {
    return std::tuple{F("id", &WasteRow::id),
                      F("ingredient_name", &WasteRow::ingredient_name),
                      F("location_name", &WasteRow::location_name),
                      F("quantity", &WasteRow::quantity),
                      F("unit_cost", &WasteRow::unit_cost),
                      F("reason", &WasteRow::reason),
                      F("stage", &WasteRow::stage),
                      F("note", &WasteRow::note),
                      F("status", &WasteRow::status),
                      F("created_at", &WasteRow::created_at)};
  }
};

template <class T>
struct Paged {
  std::vector<T> rows;
  int64_t total = 0;
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // Stock changes by hand, each in its own transaction with its audit row. With an idempotency key, a
  // repeat of a completed operation books nothing again and gives the first result; "" acts anew.
  void Receive(const base::Context& ctx, const base::Actor& actor, const ReceiveInput& in,
               const std::string& idempotency_key = "");
  void LogWaste(const base::Context& ctx, const base::Actor& actor, const WasteInput& in,
                const std::string& idempotency_key = "");
  void Adjust(const base::Context& ctx, const base::Actor& actor, const AdjustmentInput& in,
              const std::string& idempotency_key = "");
  // Returns the new count's id.
  std::string PostCount(const base::Context& ctx, const base::Actor& actor, const CountInput& in,
                        const std::string& idempotency_key = "");

  // Transfers between locations.
  TransferList ListTransfers(const base::Context& ctx, const TransferFilter& f, int64_t offset,
                             int64_t limit);
  Transfer GetTransfer(const base::Context& ctx, const std::string& id);
  Transfer CreateTransfer(const base::Context& ctx, const base::Actor& actor, const TransferInput& in,
                          const std::string& idempotency_key = "");
  Transfer SendTransfer(const base::Context& ctx, const base::Actor& actor, const std::string& id);
  Transfer ReceiveTransfer(const base::Context& ctx, const base::Actor& actor, const std::string& id);
  Transfer CancelTransfer(const base::Context& ctx, const base::Actor& actor, const std::string& id);

  // Read-only views.
  // The rows, their total, the tiles and the locations; the caller sets page and per_page.
  inventory::Overview Overview(const base::Context& ctx, const OverviewFilter& f, int64_t offset,
                               int64_t limit);
  inventory::KPI KPI(const base::Context& ctx);
  std::vector<LocationSummary> Locations(const base::Context& ctx);
  inventory::IngredientDetail IngredientDetail(const base::Context& ctx, const std::string& id);
  Paged<Movement> Movements(const base::Context& ctx, const std::string& ingredient_id, int64_t offset,
                            int64_t limit);
  Paged<WasteRow> WasteList(const base::Context& ctx, int64_t offset, int64_t limit);

 private:
  db::DB& db_;
};

}  // namespace mirevo::inventory
