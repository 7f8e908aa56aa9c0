// Stock: batches, balances, movements, receipts, waste, adjustments, counts, transfers and views.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/apierr/apierr.h"
#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::inventory {

using httpserver::Request;
using httpserver::Response;

// One fired order item to consume stock for (no JSON form).
struct ConsumptionLine {
  std::string OrderItemID;
  std::string ProductID;
  double Quantity = 0;
};

// One received line of a goods receipt.
struct ReceiveLine {
  std::string ingredient_id;
  double quantity = 0;
  double unit_cost = 0;
  std::string batch_no;
  std::optional<std::string> expires_at;

  void DecodeFields(apierr::Decoder& d);
};

struct WasteInput {
  std::string ingredient_id, location_id;
  double quantity = 0;
  std::string reason, stage, note;

  void DecodeFields(apierr::Decoder& d);
};

struct AdjustmentInput {
  std::string ingredient_id, location_id;
  double delta = 0;
  std::string reason, note;

  void DecodeFields(apierr::Decoder& d);
};

struct CountLine {
  std::string ingredient_id;
  double counted_qty = 0;
  std::string reason;

  void DecodeFields(apierr::Decoder& d);
};

struct TransferItem {
  std::string ingredient_id;
  double quantity = 0;

  void DecodeFields(apierr::Decoder& d);
};

// --- Operations that other areas call inside their own transaction. None commits or rolls back. ---

// Consumes stock by the products' current recipes for fired order items; an item already consumed is
// skipped. Short stock: 409 "conflict" unless negative stock is allowed. The order id is not used.
void IssueForItems(const base::Context& ctx, db::Tx& tx, const std::string& order_id,
                   const std::vector<ConsumptionLine>& lines, const std::string& user_id);
// Gives back what an order item consumed (issue rows already given back are skipped).
void ReverseIssue(const base::Context& ctx, db::Tx& tx, const std::string& order_item_id,
                  const std::string& user_id, const std::string& reason);
// Records what an order item consumed as kitchen waste; stock stays as it is.
void LogWasteForItem(const base::Context& ctx, db::Tx& tx, const std::string& order_item_id,
                     const std::string& user_id, const std::string& reason, const std::string& note);
// Books received goods at a location as new batches, updates the average costs and writes the
// "inventory.receive" audit row, all in the given transaction.
void ReceiveStock(const base::Context& ctx, const std::string& user_id, const std::string& client_address,
                  const std::string& location_id, const std::vector<ReceiveLine>& lines, db::Tx& tx);
// The moving weighted average after receiving `quantity` at `unit_cost`, computed from the stock on
// hand before that quantity is booked. Locks the ingredient row.
void updateWeightedAverage(const base::Context& ctx, db::Tx& tx, const std::string& ingredient_id,
                           double quantity, double unit_cost);
// The parameter for an optional text column: NULL when empty.
db::Param nilStr(std::string_view text);

// --- The ledger's own routines (used by the operations of this area; public for their tests). ---

// Issues the quantity first-expiry-first-out: the default location's batches first, then the others.
// With `only_location` set, only that location's batches are taken and a shortfall allowed by the
// negative-stock setting is booked there.
void issueIngredient(const base::Context& ctx, db::Tx& tx, const std::string& ingredient_id,
                     const std::string& reference_id, double quantity, const std::string& user_id,
                     const std::string& only_location = "");
// Some location holding a balance of the ingredient, else some location, else "".
std::string defaultLocationOf(const base::Context& ctx, db::Tx& tx, const std::string& ingredient_id);

// A transfer as answered; items are read only for a single transfer.
struct Transfer {
  std::string id, transfer_no, from_location, to_location;
  std::optional<std::string> from_location_name, to_location_name;
  std::string status, transfer_date;
  std::optional<std::string> expected_date, notes;
  std::vector<TransferItem> items;
  std::string value;

  Json ToJSON() const;
};

struct TransferList {
  std::vector<Transfer> rows;
  int64_t total = 0;
};

struct KPI {
  int64_t total_ingredients = 0, low_stock = 0, expiring_soon = 0, pending_receipts = 0;
  double inventory_value = 0;

  Json ToJSON() const;
};

struct Paged {
  Json rows = Json::array();
  int64_t total = 0;
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // Stock changes by hand, each in its own transaction with its audit row.
  void LogWaste(const base::Context& ctx, const std::string& user_id, const std::string& client_address,
                const std::string& ingredient_id, const std::string& location_id, double quantity,
                const std::string& reason, const std::string& stage, const std::string& note);
  void Adjust(const base::Context& ctx, const std::string& user_id, const std::string& client_address,
              const std::string& ingredient_id, const std::string& location_id, double delta,
              const std::string& reason, const std::string& note);
  // Returns the new count's id.
  std::string PostCount(const base::Context& ctx, const std::string& user_id,
                        const std::string& client_address, const std::string& location_id,
                        const std::string& note, const std::vector<CountLine>& lines);

  // Transfers between locations.
  TransferList ListTransfers(const base::Context& ctx, const std::string& status, const std::string& from,
                             const std::string& to, const std::string& q, int64_t page, int64_t per_page);
  Transfer GetTransfer(const base::Context& ctx, const std::string& id);
  Transfer CreateTransfer(const base::Context& ctx, const std::string& user_id,
                          const std::string& client_address, const std::string& from, const std::string& to,
                          const std::optional<std::string>& expected_date, const std::string& notes,
                          const std::vector<TransferItem>& items);
  Transfer SendTransfer(const base::Context& ctx, const std::string& user_id,
                        const std::string& client_address, const std::string& id);
  Transfer ReceiveTransfer(const base::Context& ctx, const std::string& user_id,
                           const std::string& client_address, const std::string& id);
  Transfer CancelTransfer(const base::Context& ctx, const std::string& user_id,
                          const std::string& client_address, const std::string& id);

  // Read-only views.
  Paged Overview(const base::Context& ctx, const std::string& q, const std::string& category,
                 const std::string& location, const std::string& status, int64_t page, int64_t per_page);
  inventory::KPI KPI(const base::Context& ctx);
  Json Locations(const base::Context& ctx);
  Json IngredientDetail(const base::Context& ctx, const std::string& id);
  Paged Movements(const base::Context& ctx, const std::string& ingredient_id, int64_t page, int64_t per_page);
  Paged WasteList(const base::Context& ctx, int64_t page, int64_t per_page);

  Response HandleOverviewFull(Request& r);
  Response HandleMovements(Request& r);
  Response HandleWasteList(Request& r);
  Response HandleDetail(Request& r);
  Response HandleReceive(Request& r);
  Response HandleWaste(Request& r);
  Response HandleAdjust(Request& r);
  Response HandleCount(Request& r);
  Response HandleTransfers(Request& r);
  Response HandleTransferCreate(Request& r);
  Response HandleTransferSend(Request& r);
  Response HandleTransferReceive(Request& r);
  Response HandleTransferCancel(Request& r);
  Response HandleTransferGet(Request& r);

 private:
  db::DB& db_;
};

}  // namespace mirevo::inventory
