// Tickets as the kitchen screens read them, their moves, the stations' load and the pickup board.
#include <sodium.h>

#include <algorithm>
#include <map>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"
#include "internal/kitchen/kitchen.h"
#include "internal/kitchen/sql.h"
#include "internal/ops/tx.h"

namespace mirevo::kitchen {

namespace {

const std::vector<std::string> kRanked = {"new", "preparing", "ready", "completed"};

// The place of a status in the forward flow; -1 outside it (a cancelled ticket).
int Rank(const std::string& status) {
  auto it = std::find(kRanked.begin(), kRanked.end(), status);
  return it == kRanked.end() ? -1 : static_cast<int>(it - kRanked.begin());
}

std::string ReadyStatusOf(const std::string& dining_option) {
  if (dining_option == "takeaway") return "ready_for_pickup";
  if (dining_option == "delivery") return "ready_for_delivery";
  return "ready";
}

db::Where Filter(const TicketFilter& f) {
  db::Where where;
  where.And(sql::kListedTickets);
  auto given = [](const std::string& v) { return !v.empty() && v != "all"; };
  if (given(f.station_id)) where.And("k.station_id = $?", f.station_id);
  if (given(f.status)) where.And("k.status = $?", f.status);
  if (given(f.dining_option)) where.And("o.dining_option = $?", f.dining_option);
  if (given(f.priority)) where.And("k.priority = $?", f.priority);
  return where;
}

}  // namespace

std::string Base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::vector<Ticket> Service::List(const base::Context& ctx, const TicketFilter& filter) {
  db::Where where = Filter(filter);
  db::Borrowed conn = db_.Borrow(ctx);
  std::vector<Ticket> tickets = db::ScanAll<Ticket>(
      conn->ExecParams(ctx, sql::kSelectTickets + where.Sql() + sql::kOldestFirst, where.Params()));
  if (tickets.empty()) return tickets;

  std::vector<std::string> ids;
  std::map<std::string, Ticket*> by_id;
  for (Ticket& t : tickets) {
    ids.push_back(t.id);
    by_id[t.id] = &t;
  }
  for (TicketItem& item :
       db::ScanAll<TicketItem>(conn->Exec(ctx, sql::kItemsOfTickets, db::ArrayLiteral(ids)))) {
    item.modifiers = Base64(item.modifiers);
    by_id[item.ticket_id]->items.push_back(std::move(item));
  }
  return tickets;
}

void Service::UpdateStatus(const base::Context& ctx, const base::Actor& actor, const std::string& ticket_id,
                           const std::string& target) {
  if (Rank(target) < 0) throw apierr::ErrValidation("invalid ticket status");
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Result head = tx.Exec(sql::kLockTicket, ticket_id);
    if (head.Empty()) throw apierr::ErrNotFound("Resource not found");
    const std::string before = head[0].Text("status");
    const std::string order_id = head[0].Text("order_id");
    if (Rank(before) < 0 || Rank(target) < Rank(before)) {
      throw apierr::ErrState("Cannot move ticket from " + before + " to " + target);
    }
    tx.Exec(sql::kMoveTicket, ticket_id, target);

    if (target == "preparing") {
      tx.Exec(sql::kOrderPreparing, order_id);
    } else if (target == "ready") {
      tx.Exec(sql::kOrderReady, order_id);
    } else if (target == "completed") {
      // Locked before counting, so that two tickets of one order completed at once are counted in turn.
      db::Row order = tx.QueryRow(sql::kLockOrder, order_id);
      const std::string status = order.Text("status");
      // A ticket that survived a cancel (a ready one) must not bring its order back to life.
      bool closed_for_good = status == "cancelled" || status == "refunded";
      // A settled order stays as its payment left it, unless it goes on to the pickup board or to its
      // driver: a paid table's food being done never makes it look unpaid.
      const std::string dining = order.Text("dining_option");
      bool moves_on = !order.Bool("settled") || dining == "takeaway" || dining == "delivery";
      if (!closed_for_good && moves_on && tx.QueryRow(sql::kOpenTicketsOfOrder, order_id).Int(0) == 0) {
        tx.Exec(sql::kOrderStatus, order_id, ReadyStatusOf(dining));
      }
    }
    ops::Publish(tx, "", "kds.ticket_updated", ticket_id,
                 base::JSONObject({{"ticket_id", ticket_id}, {"status", target}}));
    audit::Log(tx, actor,
               {"kds.ticket_status", "kitchen_ticket", ticket_id, base::JSONObject({{"status", before}}),
                base::JSONObject({{"status", target}})});
  });
}

std::vector<StationStat> Service::Stations(const base::Context& ctx) {
  return db::ScanAll<StationStat>(db_.Exec(ctx, sql::kStations));
}

std::vector<PickupRow> Service::PickupBoard(const base::Context& ctx) {
  return db::ScanAll<PickupRow>(db_.Exec(ctx, sql::kPickupBoard));
}

}  // namespace mirevo::kitchen
