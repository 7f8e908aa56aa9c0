/*
 * Reads a decision from its input, lists pending requests, and decides one inside a transaction.
 * Deciding locks the row, runs its checks in a fixed order and only then writes; a refusal is
 * thrown as an error.
 */
#include "internal/apierr/error.h"
#include "internal/approvals/approvals.h"
#include "internal/approvals/sql.h"
#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/ops/tx.h"

namespace mirevo::approvals {

bool Approves(const DecideInput& in) {
  if (in.approve) return *in.approve;
  if (in.decision == "approved") return true;
  if (in.decision == "rejected") return false;
  throw apierr::ErrValidation(R"(decision must be "approved" or "rejected" (or use approve: true/false))");
}

PendingPage Service::Pending(const base::Context& ctx, int64_t offset, int64_t limit) {
  PendingPage out;
  // Counts all pending requests, not just this page, so a caller can work out the number of pages.
  out.total = db_.QueryRow(ctx, sql::kCountPending).Int(0);
  out.rows = db::ScanAll<Request>(db_.Exec(ctx, sql::kListPending, limit, offset));
  return out;
}

void Service::Decide(const base::Context& ctx, const base::Actor& actor, const std::string& request_id,
                     bool approve) {
  ops::WithTxRefusable(ctx, db_, [&](db::Tx& tx) {
    // The row lock makes a rival decision wait here; once the first commits, the second reads the
    // new status and is refused below.
    db::Result found = tx.Exec(sql::kLockRequest, request_id, base::NowRFC3339NanoUTC());
    if (found.Empty()) throw apierr::ErrNotFound("Resource not found");
    db::Row req = found[0];
    // In this order: one's own request is refused whatever its status, and a rejection too.
    if (req.Text("requested_by") == actor.user_id)
      throw apierr::ErrValidation("You cannot approve your own request");
    if (req.Text("status") != "pending") throw apierr::ErrState("Request is no longer pending");
    if (req.Bool("expired")) {
      tx.Exec(sql::kMarkExpired, request_id);
      // A plain error would roll back the expired mark along with the transaction.
      throw ops::CommitThenRefuse{apierr::ErrState("Request has expired")};
    }
    tx.Exec(sql::kDecide, request_id, approve ? "approved" : "rejected", actor.user_id);
  });
}

}  // namespace mirevo::approvals
