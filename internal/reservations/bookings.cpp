// Bookings: creation without double-booking, status changes with their table, seating, suggestions.
#include <set>

#include "internal/apierr/error.h"
#include "internal/audit/audit.h"
#include "internal/base/json.h"
#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/db/sql.h"
#include "internal/ops/tx.h"
#include "internal/reservations/reservations.h"
#include "internal/reservations/sql.h"
#include "internal/settings/read.h"

namespace mirevo::reservations {

namespace {

// chk_res_duration: no booking lasts longer than 7 days.
constexpr int64_t kMaxDurationMin = 7 * 24 * 60;

// Create throws this text from two places, the overlap query and the caught exclusion violation,
// so a caller gets the same conflict whichever guard fires.
const char* kTaken = "Table is already reserved for this time window";

// A member of the settings document: 0 when absent or null, nullopt when it is not an integer.
std::optional<int64_t> IntegerMember(const Json& doc, const char* name) {
  auto it = doc.find(name);
  if (it == doc.end() || it->is_null()) return 0;
  // is_number_integer is also true for unsigned values, so those are kept out here and
  // range-checked below.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  // An unsigned value above INT64_MAX would change in the cast, so it falls through to nullopt
  // like a string or 60.5.
  if (it->is_number_unsigned() && it->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    return static_cast<int64_t>(it->get<uint64_t>());
  }
  return std::nullopt;
}

// Audit rows of bookings carry no client address, except seating's.
base::Actor WithoutAddress(const base::Actor& actor) {
  return base::Actor{actor.user_id, "", actor.branch_id};
}

}  // namespace

// Starts from the defaults in Settings and overrides them with positive values from the stored
// document. Both members are read before either is applied, so one malformed member keeps both
// defaults: a duration of "60" as text with a buffer of 5 leaves the buffer at its default too.
Settings Service::ReadSettings(const base::Context& ctx) {
  Settings out;
  std::optional<Json> doc = settings::ReadDocument(ctx, db_, "reservation_settings");
  if (!doc || !doc->is_object()) return out;
  auto duration = IntegerMember(*doc, "default_duration_min");
  auto buffer = IntegerMember(*doc, "buffer_min");
  if (!duration || !buffer) return out;
  // Zero stands for absent, null or a literal 0, and like a negative number it leaves the default
  // in place.
  if (*duration > 0) out.duration_min = *duration;
  if (*buffer > 0) out.buffer_min = *buffer;
  return out;
}

std::vector<Reservation> Service::List(const base::Context& ctx, const std::string& day,
                                       const std::string& status) {
  // The filters collect in where together with their values, which reach the query as parameters
  // rather than as SQL text. The Sql() and Params() calls below must come from the same object so
  // that placeholders and values match.
  db::Where where;
  where.And(sql::kBranchFilter);
  // A day that PostgreSQL cannot read as a date makes the query fail; there is no check here.
  if (!day.empty()) {
    where.And("r.start_at::date = $?::date", day);
  } else {
    where.And("r.start_at >= now() - interval '1 day'");
  }
  // Empty and "all" both mean no status filter, so cancelled bookings are listed as well.
  if (!status.empty() && status != "all") where.And("r.status = $?", status);
  return db::ScanAll<Reservation>(
      db_.ExecParams(ctx, sql::kSelectReservation + where.Sql() + sql::kReservationOrder, where.Params()));
}

// Create, UpdateStatus and Seat end here after their transaction block, so they answer with the
// stored row rather than with values put together in memory.
Reservation Service::Get(const base::Context& ctx, const std::string& id) {
  db::Result rows = db_.Exec(ctx, sql::kReservationByID, id);
  if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
  return db::ScanRow<Reservation>(rows[0]);
}

// Validates, fixes the time window, then does all writes in one transaction. The end named in the
// input is not read; it is derived from the start and the configured duration. A table is
// optional, and without one neither the lock nor the overlap query runs.
Reservation Service::Create(const base::Context& ctx, const base::Actor& actor, const Reservation& in) {
  if (in.guest_name.empty() || in.party_size <= 0) {
    throw apierr::ErrValidation("guest name and party size are required");
  }
  Settings st = ReadSettings(ctx);
  std::optional<StartTime> start = ParseStartAt(in.start_at);
  if (!start) throw apierr::ErrValidation("invalid start_at");
  // What chk_res_duration would refuse at the insert, refused before any arithmetic on it.
  if (st.duration_min > kMaxDurationMin) throw apierr::ErrValidation("Value is not allowed for this field");
  // With a duration of 90, a start at 18:00 gives an end at 19:30. A status other than empty goes
  // to the insert as sent, where the database decides whether it is allowed.
  std::string start_at = RFC3339(*start), end_at = RFC3339(*start, st.duration_min);
  std::string status = in.status.empty() ? "pending" : in.status;

  // Booking, table change, event and audit row share this transaction, so an exception thrown
  // inside leaves none of them behind.
  std::string id = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    if (in.table_id) {
      // The lock must come before the overlap query. Two creations for one table then run in turn
      // and the second sees the first one's row; otherwise both could find the window free, and
      // the exclusion constraint does not know about the buffer.
      tx.Exec(sql::kLockTableBookings, *in.table_id);
      if (!tx.Exec(sql::kOverlapping, *in.table_id, start_at, end_at, st.buffer_min).Empty()) {
        throw apierr::ErrConflict(kTaken);
      }
    }
    std::string new_id;
    try {
      new_id = tx.QueryRow(sql::kInsertReservation, in.customer_id, in.guest_name, in.phone, in.party_size,
                           in.table_id, in.section_pref, start_at, end_at, status, in.special_requests,
                           in.occasion, in.source, db::NullIfEmpty(actor.user_id))
                   .Text(0);
    } catch (const db::ExclusionViolation&) {
      // Second guard behind the query above, for an overlap that shows up only at the insert.
      throw apierr::ErrConflict(kTaken);
    }
    if (in.table_id && status == "confirmed") tx.Exec(sql::kReserveTableOnCreate, *in.table_id);
    ops::Publish(tx, "", "reservation.created", new_id, base::JSONObject({{"reservation_id", new_id}}));
    audit::Log(tx, WithoutAddress(actor),
               {"reservation.create", "reservation", new_id, std::nullopt,
                base::JSONObject({{"guest", in.guest_name}})});
    return new_id;
  });
  return Get(ctx, id);
}

Reservation Service::UpdateStatus(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                                  const std::string& status, const std::string& reason) {
  // Narrower than what Create accepts: "inquiry" can be given at creation but is no target here.
  static const std::set<std::string> kTargets = {"pending",   "confirmed", "arrived", "seated",
                                                 "completed", "cancelled", "no_show"};
  std::string booking = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    // The row is locked before its status is read, so the previous status in the audit row is the
    // one this change replaces.
    db::Result rows = tx.Exec(sql::kLockReservation, id);
    if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
    // The id is taken from the row, so the event and the audit carry the database's spelling and
    // not the caller's.
    std::string bid = rows[0].Text("id"), previous = rows[0].Text("status");
    std::optional<std::string> table = rows[0].Opt("table_id");
    // Checked after the lookup, so an unknown booking is reported as not found even when the
    // status is invalid too.
    if (kTargets.count(status) == 0) throw apierr::ErrValidation("invalid status");
    // Reactivating into another active booking's window is refused here by resv_no_overlap.
    tx.Exec(sql::kSetStatus, bid, status, reason);
    // "pending" matches none of the branches and leaves the table as it is.
    if (table) {
      if (status == "seated") {
        tx.Exec(sql::kTableOccupy, *table);
      } else if (status == "confirmed" || status == "arrived") {
        tx.Exec(sql::kTableReserve, *table);
      } else if (status == "cancelled" || status == "completed" || status == "no_show") {
        tx.Exec(sql::kTableRelease, *table);
      }
    }
    ops::Publish(tx, "", "reservation.status_changed", bid,
                 base::JSONObject({{"reservation_id", bid}, {"status", status}}));
    audit::Log(tx, WithoutAddress(actor),
               {"reservation.status", "reservation", bid, base::JSONObject({{"status", previous}}),
                base::JSONObject({{"status", status}})});
    return bid;
  });
  return Get(ctx, booking);
}

// Locks the booking, then the table, and changes both together with a new order. The table given
// here replaces the booked one, whose status is not touched.
Reservation Service::Seat(const base::Context& ctx, const base::Actor& actor, const std::string& id,
                          const std::string& table_id, int64_t guests) {
  std::string booking = ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    db::Result rows = tx.Exec(sql::kLockReservation, id);
    if (rows.Empty()) throw apierr::ErrNotFound("Resource not found");
    std::string bid = rows[0].Text("id"), status = rows[0].Text("status");
    // "seated" is not refused, so a seated party can be seated again at another table, which opens
    // another order.
    if (status == "cancelled" || status == "no_show" || status == "completed") {
      throw apierr::ErrState("Reservation cannot be seated from " + status);
    }
    // An id that cannot name a table is as absent as an unknown one; a failure of the lock itself (a
    // deadlock, a lost connection) is answered for what it is.
    std::optional<std::string> wanted = base::CanonicalUUID(table_id);
    if (!wanted) throw apierr::ErrNotFound("Table not found");
    // Locking before reading the status makes a second seating at this table wait and then find it
    // occupied.
    db::Result table = tx.Exec(sql::kLockTable, *wanted);
    if (table.Empty()) throw apierr::ErrNotFound("Table not found");
    std::string tid = table[0].Text("id"), table_status = table[0].Text("status");
    // "reserved" has to pass because confirming a booking puts its own table in that status.
    if (table_status != "available" && table_status != "reserved") {
      throw apierr::ErrConflict("Table is not available (" + table_status + ")");
    }
    tx.Exec(sql::kSeatTable, tid);
    // This update can break the no-overlap constraint if another booking holds the table in this
    // window; the exception then also undoes the table change above.
    tx.Exec(sql::kSeatReservation, bid, tid);
    // Drawn after the refusals above, so a refused seating does not use up an order number.
    std::string order_no = std::to_string(tx.QueryRow(sql::kNextDineInNumber).Int(0));
    tx.Exec(sql::kInsertSeatedOrder, order_no, tid, rows[0].Text("guest_name"), rows[0].Text("phone"), guests,
            db::NullIfEmpty(actor.user_id));
    ops::Publish(tx, "", "table.status_changed", tid,
                 base::JSONObject({{"status", "occupied"}, {"table_id", tid}}));
    // The actor is passed whole here, so this audit row keeps the client address.
    audit::Log(tx, actor,
               {"reservation.seat", "reservation", bid, std::nullopt, base::JSONObject({{"table_id", tid}})});
    return bid;
  });
  return Get(ctx, booking);
}

// A party size of 0 lets tables of any capacity through, and an empty section name searches all
// sections. The ordering tail is appended after the filters.
std::vector<TableSuggestion> Service::SuggestTables(const base::Context& ctx, int64_t party_size,
                                                    const std::string& section_name) {
  db::Where where;
  where.And("t.status = 'available'");
  where.And("t.capacity >= $?", party_size);
  if (!section_name.empty()) where.And("s.name = $?", section_name);
  return db::ScanAll<TableSuggestion>(
      db_.ExecParams(ctx, sql::kSuggestTables + where.Sql() + sql::kSuggestionOrder, where.Params()));
}

}  // namespace mirevo::reservations
