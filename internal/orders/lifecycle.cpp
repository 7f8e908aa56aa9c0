// Moving an order through its life without changing what was ordered: firing to the kitchen, holding,
// cancelling and reopening.
#include <algorithm>
#include <map>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/inventory/inventory.h"
#include "internal/ops/ops.h"
#include "internal/orders/orders.h"
#include "internal/orders/sql.h"

namespace mirevo::orders {

namespace {

// A table can send a second course while the kitchen works on the first, and an order paid before it
// was sent (at the counter, for a takeaway put on hold) still goes to the kitchen.
bool Fireable(const std::string& status, bool closed) {
  static const std::vector<std::string> ok = {"open", "held", "new", "in_kitchen", "preparing", "ready"};
  if (status == "cancelled" || status == "refunded") return false;
  return std::find(ok.begin(), ok.end(), status) != ok.end() || Settled(status, closed);
}

// A fire that finds nothing to send: it ends without writing anything, not even its key.
struct NothingToSend {};

struct UnsentLine {
  std::string id, product_id, name;
  Quantity quantity;
  base::RawJson modifiers;
  std::optional<std::string> notes, station_id;

  static constexpr auto Fields() {
    return std::tuple{F("id", &UnsentLine::id),
                      F("product_id", &UnsentLine::product_id),
                      F("name", &UnsentLine::name),
                      F("quantity", &UnsentLine::quantity),
                      F("modifiers", &UnsentLine::modifiers),
                      F("notes", &UnsentLine::notes),
                      F("station_id", &UnsentLine::station_id)};
  }
};

// Stations as a uuid[] literal, a line without one as NULL.
std::string StationArray(const std::vector<std::string>& stations) {
  std::string out = "{";
  for (size_t i = 0; i < stations.size(); ++i) {
    if (i) out += ",";
    out += stations[i].empty() ? "NULL" : stations[i];
  }
  return out + "}";
}

// Every station's ticket in one statement, kept in line order within each station.
std::vector<db::Statement> SendStatements(const std::string& order_id, const std::vector<UnsentLine>& lines) {
  std::map<std::string, std::vector<std::string>> by_station;
  std::vector<std::string> stations;
  for (const UnsentLine& l : lines) {
    const std::string station = l.station_id.value_or("");
    if (!by_station.count(station)) stations.push_back(station);
    by_station[station].push_back(l.id);
  }
  std::vector<db::Statement> sends;
  if (!stations.empty()) {
    std::vector<std::string> ticket_lines, line_stations;
    for (const std::string& station : stations) {
      for (const std::string& id : by_station[station]) {
        ticket_lines.push_back(id);
        line_stations.push_back(station);
      }
    }
    sends.push_back(db::Stmt(sql::kSendTickets, order_id, StationArray(stations),
                             db::ArrayLiteral(ticket_lines), StationArray(line_stations)));
  }
  return sends;
}

}  // namespace

Order Service::Fire(const base::Context& ctx, const base::Actor& actor, const std::string& order_id) {
  // One key per order, user and set of unsent lines, read without a lock in the claim's own statement:
  // a double click or a retry finds the first fire's key, lines added since make a new one, and two
  // users never share one.
  std::string key;
  try {
    ops::RunIdempotent(
        ctx, db_,
        {.endpoint = "orders.fire",
         .user_id = actor.user_id,
         .key_of = db::Stmt(sql::kFireKey, order_id, actor.user_id),
         .claimed = &key},
        [&](db::Tx& tx, ops::KeyCompletion& completion) {
          // The lines are read in the same round trip, after the lock: no one can add or send one then.
          std::vector<db::Result> found =
              tx.Pipeline({db::Stmt(sql::kLockForFire, order_id), db::Stmt(sql::kUnsentLines, order_id)});
          const db::Result& head = found[0];
          if (head.Empty()) throw apierr::ErrNotFound("Resource not found");
          const std::string before = head[0].Text("status");
          const bool fired_before = head[0].Opt("fired_at").has_value();
          const bool closed = head[0].Bool("closed");
          if (!Fireable(before, closed)) throw apierr::ErrState("Only open orders can be fired");

          std::vector<UnsentLine> lines = db::ScanAll<UnsentLine>(found[1]);
          if (lines.empty()) {
            if (!fired_before) throw apierr::ErrValidation("Order has no items to send");
            // A second press with nothing new: the kitchen has everything, and the order stays where its
            // tickets have brought it.
            throw NothingToSend{};
          }
          // A settled order keeps the status its payment (or the kitchen since) gave it: it stays paid.
          const std::string after = Settled(before, closed) ? before : "in_kitchen";

          // The tickets and the reads of the stock they draw on, in one round trip.
          std::vector<inventory::ConsumptionLine> consume;
          for (const UnsentLine& l : lines) consume.push_back({l.id, l.product_id, l.quantity});
          std::vector<db::Statement> sends = SendStatements(order_id, lines);
          const size_t issue_reads = sends.size();
          for (db::Statement& st : inventory::IssueReads(consume)) sends.push_back(std::move(st));
          std::vector<db::Result> sent = tx.Pipeline(sends);
          inventory::IssueFromReads(tx, actor, consume, sent.data() + issue_reads);

          // The order's writes and the key's completion in one statement.
          const Json answer{{"order_id", order_id}};
          db::Statement writes = ops::Combined(
              db::Stmt(sql::kMarkFired, order_id, after),
              {{ops::PublishStatement("", "order.fired", order_id,
                                      base::JSONObject({{"order_id", order_id}, {"items", lines.size()}}))},
               {audit::Statement(actor,
                                 {"order.fired", "order", order_id, base::JSONObject({{"status", before}}),
                                  base::JSONObject({{"status", after}})})},
               {eventStatement(order_id, "fired", base::JSONObject({{"items", lines.size()}}),
                               actor.user_id)},
               completion.Completes(base::Marshal(answer))});
          tx.ExecParams(writes.sql, writes.params);
          return answer;
        });
  } catch (const NothingToSend&) {
    // Rolled back with the key it claimed: the answer is the order as it is.
    return Get(ctx, order_id);
  } catch (const db::UniqueViolation&) {
    // The same fire sent twice at once: the second waits on the first's key and then collides with it.
    // Once the first has committed it is a plain repeat.
    db::Borrowed conn = db_.Borrow(ctx);
    if (conn->Exec(ctx, sql::kCompletedFire, key, db::NullIfEmpty(actor.user_id)).Empty()) throw;
  }
  return Get(ctx, order_id);
}

Order Service::setState(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                        const std::string& target, const std::string& required, const std::string& action,
                        const std::string& reason) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Result head = tx.Exec(sql::kLockStatus, order_id);
    if (head.Empty()) throw apierr::ErrNotFound("Resource not found");
    const std::string before = head[0].Text("status");
    if (!required.empty() && before != required) throw apierr::ErrState("Order is not " + required);

    if (target == "cancelled") {
      tx.Exec(sql::kCancelOrder, order_id, reason);
      for (const db::Row& line : tx.Exec(sql::kSentLines, order_id)) {
        inventory::ReverseIssue(tx, actor, line.Text("id"), "order_cancelled");
      }
      tx.Exec(sql::kCancelSentLines, order_id);
      tx.Exec(sql::kCancelOpenTickets, order_id);
    } else {
      tx.Exec(sql::kSetStatus, order_id, target);
    }
    ops::Publish(tx, "", action, order_id, base::JSONObject({{"order_id", order_id}, {"status", target}}));
    audit::Log(tx, actor,
               {action, "order", order_id, base::JSONObject({{"status", before}}),
                base::JSONObject({{"status", target}})});
    addEventTx(tx, order_id, action.substr(std::string("order.").size()), "{}", actor.user_id);
  });
  return Get(ctx, order_id);
}

Order Service::Hold(const base::Context& ctx, const base::Actor& actor, const std::string& order_id) {
  return setState(ctx, actor, order_id, "held", "open", "order.held", "");
}

Order Service::Unhold(const base::Context& ctx, const base::Actor& actor, const std::string& order_id) {
  return setState(ctx, actor, order_id, "open", "held", "order.unheld", "");
}

Order Service::Cancel(const base::Context& ctx, const base::Actor& actor, const std::string& order_id,
                      const std::string& reason) {
  return setState(ctx, actor, order_id, "cancelled", "", "order.cancelled", reason);
}

Order Service::Reopen(const base::Context& ctx, const base::Actor& actor, const std::string& order_id) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Result head = tx.Exec(sql::kLockForReopen, order_id);
    if (head.Empty()) throw apierr::ErrNotFound("Resource not found");
    const std::string before = head[0].Text("status");
    // A paid order the kitchen has moved on since (a prepaid takeaway made ready) is still closed.
    bool cancelled = before == "cancelled" || before == "refunded";
    if (cancelled || !Settled(before, head[0].Bool("closed"))) {
      throw apierr::ErrState("Only completed/paid orders can be reopened");
    }
    Money paid = Money::Read(head[0].Text("paid_amount"));
    tx.Exec(sql::kReopenOrder, order_id);
    audit::Log(tx, actor,
               {"order.reopen", "order", order_id, base::JSONObject({{"status", before}, {"paid", paid}}),
                base::JSONObject({{"status", "open"}})});
    addEventTx(tx, order_id, "reopened", "{}", actor.user_id);
  });
  return Get(ctx, order_id);
}

}  // namespace mirevo::orders
