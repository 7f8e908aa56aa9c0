// Delivery assignments: the task list, the indicators, assigning and the status machine.
#include <map>
#include <set>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"
#include "internal/delivery/delivery.h"
#include "internal/delivery/sql.h"
#include "internal/ops/tx.h"

namespace mirevo::delivery {

namespace {

// From a status to the statuses an assignment may move to; delivered and cancelled are final.
const std::map<std::string, std::set<std::string>, std::less<>>& DeliveryTransitions() {
  // Built once, on the first call. A status without a key here has no way out. A failed delivery
  // can only go out again, so it cannot be cancelled directly, and neither can one that is out for
  // delivery.
  static const std::map<std::string, std::set<std::string>, std::less<>> transitions = {
      {"assigned", {"picked_up", "cancelled"}},
      {"picked_up", {"out_for_delivery", "cancelled"}},
      {"out_for_delivery", {"delivered", "failed_customer_unavailable"}},
      {"failed_customer_unavailable", {"out_for_delivery"}},
  };
  return transitions;
}

// "" and "all" filter nothing.
bool Filters(const std::string& value) {
  return !value.empty() && value != "all";
}

}  // namespace

// Unknown statuses on either side give false, and so does staying put, since no set holds its own
// key: "assigned" to "picked_up" passes, "assigned" to "delivered" does not.
bool TransitionAllowed(const std::string& from, const std::string& to) {
  auto it = DeliveryTransitions().find(from);
  return it != DeliveryTransitions().end() && it->second.count(to) > 0;
}

std::unique_ptr<db::RowsOf<Task>> Service::List(const base::Context& ctx, const std::string& driver_id,
                                                const std::string& status) {
  // Values travel as parameters beside the SQL text. With a driver given and status "all", only
  // the driver condition joins the fixed one.
  db::Where where;
  where.And(sql::kTaskBranch);
  if (Filters(driver_id)) where.And("a.driver_id = $?", driver_id);
  if (Filters(status)) where.And("a.status = $?", status);
  return std::make_unique<db::RowsOf<Task>>(std::make_unique<db::Cursor>(
      db_, ctx, sql::kSelectTask + where.Sql() + sql::kListOrder, where.Params()));
}

// Assign and Transition also end here, so their replies have the same shape as a plain read.
Task Service::Get(const base::Context& ctx, const std::string& id) {
  db::Result rows = db_.Exec(ctx, sql::kTaskByID, id);
  if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
  return db::ScanRow<Task>(rows[0]);
}

KPI Service::Indicators(const base::Context& ctx) {
  return db::ScanRow<KPI>(db_.QueryRow(ctx, sql::kIndicators));
}

// Both checks on the order come before the first write, so a refused request has changed nothing.
Task Service::Assign(const base::Context& ctx, const base::Actor& actor, const AssignInput& in) {
  std::string id = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    // Held to the commit, so two assignments of one order run one after the other.
    db::Result order = tx.Exec(sql::kLockOrder, in.order_id);
    if (order.Empty()) throw apierr::ErrNotFound("Resource not found");
    if (order[0].Text("dining_option") != "delivery") {
      throw apierr::ErrValidation("Order is not a delivery order");
    }
    // The event and the audit row name the order as stored, whatever the spelling asked for.
    std::string order_id = order[0].Text("id");
    // Empty address, phone and notes are stored as NULL; eta is already optional and passes as it
    // is. The statement hands back the new id in its first column.
    std::string new_id =
        tx.QueryRow(sql::kInsertAssignment, order_id, in.driver_id, db::NullIfEmpty(in.address),
                    db::NullIfEmpty(in.phone), in.eta, db::NullIfEmpty(in.notes), actor.user_id)
            .Text(0);
    // Takes the assignment's id, unlike the order statements in Transition, which take the
    // order's.
    tx.Exec(sql::kOrderOnAssign, new_id);
    ops::Publish(tx, "", "delivery.assigned", order_id,
                 base::JSONObject({{"order_id", order_id}, {"driver_id", in.driver_id}}));
    audit::Log(tx, actor,
               {"delivery.assign", "delivery_assignment", new_id, std::nullopt,
                base::JSONObject({{"order_id", order_id}})});
    return new_id;
  });
  // Get reads through db_, not tx, so it waits until the transaction has finished.
  return Get(ctx, id);
}

Task Service::Transition(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                         const std::string& status, const std::string& issue_reason) {
  std::string assignment = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    // Held to the commit, so a second step of the same assignment is judged against this one's result.
    db::Result rows = tx.Exec(sql::kLockAssignment, id);
    if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
    std::string current = rows[0].Text("status"), order_id = rows[0].Text("order_id");
    // This also rejects misspelt target statuses, as no set contains them.
    if (!TransitionAllowed(current, status)) {
      throw apierr::ErrState("Cannot move delivery from " + current + " to " + status);
    }
    tx.Exec(sql::kSetStatus, id, status, db::NullIfEmpty(issue_reason));
    // At most one of these three runs. Moving to "out_for_delivery" or
    // "failed_customer_unavailable" changes the assignment but runs no order statement.
    if (status == "picked_up") tx.Exec(sql::kOrderPickedUp, order_id);
    if (status == "delivered") tx.Exec(sql::kOrderDelivered, order_id);
    if (status == "cancelled") tx.Exec(sql::kOrderCancelled, order_id);
    ops::Publish(tx, "", "delivery.status_changed", order_id,
                 base::JSONObject({{"order_id", order_id}, {"status", status}}));
    // The earlier status comes from the locked row read before the update, so the audit entry
    // shows both sides of the step.
    audit::Log(tx, actor,
               {"delivery.status", "delivery_assignment", id, base::JSONObject({{"status", current}}),
                base::JSONObject({{"status", status}})});
    return id;
  });
  return Get(ctx, assignment);
}

}  // namespace mirevo::delivery
