// The waitlist: a plain register of waiting parties, one statement per operation.
#include "internal/apierr/error.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/reservations/reservations.h"
#include "internal/reservations/sql.h"

namespace mirevo::reservations {

std::vector<WaitlistEntry> Service::Waitlist(const base::Context& ctx) {
  return db::ScanAll<WaitlistEntry>(db_.Exec(ctx, sql::kOpenWaitlist));
}

WaitlistEntry Service::GetWaitlist(const base::Context& ctx, const std::string& id) {
  db::Result rows = db_.Exec(ctx, sql::kWaitlistEntryByID, id);
  if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
  return db::ScanRow<WaitlistEntry>(rows[0]);
}

WaitlistEntry Service::AddWaitlist(const base::Context& ctx, const base::Actor& actor,
                                   const WaitlistEntry& in) {
  // Refused before the database is reached; the other fields are passed on without a check here.
  if (in.guest_name.empty() || in.party_size <= 0) {
    throw apierr::ErrValidation("guest name and party size are required");
  }
  // No status is passed to the insert, so one sent by the client has no effect.
  std::string id =
      db_.QueryRow(ctx, sql::kInsertWaitlist, in.guest_name, in.phone, in.party_size, in.table_pref,
                   in.priority, in.quoted_wait_min, db::NullIfEmpty(actor.user_id))
          .Text(0);
  // Read back by id, so the answer holds what the database filled in, such as the time of adding.
  return GetWaitlist(ctx, id);
}

// A missing table_id is passed on too and clears the stored one; to keep the table, the caller
// must send it again.
WaitlistEntry Service::UpdateWaitlist(const base::Context& ctx, const std::string& id,
                                      const std::string& status, const std::optional<std::string>& table_id) {
  // Only the status CHECK limits the move: any status may follow any other.
  db::Result rows = db_.Exec(ctx, sql::kUpdateWaitlist, id, status, table_id);
  // No row back means that no entry has this id.
  if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
  return GetWaitlist(ctx, rows[0].Text(0));
}

}  // namespace mirevo::reservations
