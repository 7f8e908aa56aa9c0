// The statements of bookings and the waitlist.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::reservations::sql {

// A booking with its table's name. Followed by a WHERE clause.
inline const std::string kSelectReservation = R"sql(
SELECT r.id, r.guest_name, r.phone, r.party_size, r.table_id, t.name AS table_name, r.section_pref,
       r.start_at::text AS start_at, r.end_at::text AS end_at, r.status, r.special_requests, r.occasion,
       r.source, r.customer_id, r.deposit_amount
  FROM reservations r
  LEFT JOIN tables t ON t.id = r.table_id
)sql";
inline const std::string kReservationByID = kSelectReservation + " WHERE r.id = $1";
inline const std::string kReservationOrder = " ORDER BY r.start_at";

inline const std::string kBranchFilter = db::Sql("r.branch_id = {branch}");

// Creations for one table queue here. The key is the table's canonical id, so two spellings of one
// id (upper and lower case) meet at the same lock; a text that is no UUID fails the cast.
inline const std::string kLockTableBookings =
    "SELECT pg_advisory_xact_lock(hashtext('resv:' || $1::uuid::text))";

// An active booking of the table within the buffer ($4 minutes) of [$2, $3).
inline const std::string kOverlapping = R"sql(
SELECT 1 FROM reservations
 WHERE table_id = $1::uuid AND status IN ('pending', 'confirmed', 'arrived', 'seated')
   AND start_at < $3::timestamptz + make_interval(mins => $4::int)
   AND end_at > $2::timestamptz - make_interval(mins => $4::int)
 LIMIT 1
)sql";

inline const std::string kInsertReservation = db::Sql(R"sql(
INSERT INTO reservations (branch_id, customer_id, guest_name, phone, party_size, table_id, section_pref,
                          start_at, end_at, status, special_requests, occasion, source, created_by)
VALUES ({branch}, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)
RETURNING id
)sql");

// A confirmed booking reserves its table when the table is free; the version counts it.
inline const std::string kReserveTableOnCreate = R"sql(
UPDATE tables SET status = 'reserved', version = version + 1 WHERE id = $1 AND status = 'available'
)sql";

inline const std::string kLockReservation = R"sql(
SELECT id::text AS id, status, table_id::text AS table_id, guest_name, COALESCE(phone, '') AS phone
  FROM reservations
 WHERE id = $1
   FOR UPDATE
)sql";

inline const std::string kSetStatus = R"sql(
UPDATE reservations SET status = $2, cancel_reason = NULLIF($3, ''), version = version + 1, updated_at = now()
 WHERE id = $1
)sql";

// How a booking's status moves its table; neither version nor updated_at changes.
inline const std::string kTableOccupy =
    "UPDATE tables SET status = 'occupied' WHERE id = $1 AND status IN ('available', 'reserved')";
inline const std::string kTableReserve =
    "UPDATE tables SET status = 'reserved' WHERE id = $1 AND status = 'available'";
inline const std::string kTableRelease =
    "UPDATE tables SET status = 'available' WHERE id = $1 AND status = 'reserved'";

inline const std::string kLockTable = "SELECT id::text AS id, status FROM tables WHERE id = $1 FOR UPDATE";

inline const std::string kSeatTable = R"sql(
UPDATE tables SET status = 'occupied', version = version + 1, updated_at = now() WHERE id = $1
)sql";

inline const std::string kSeatReservation = R"sql(
UPDATE reservations SET status = 'seated', table_id = $2, version = version + 1, updated_at = now()
 WHERE id = $1
)sql";

inline const std::string kNextDineInNumber = "SELECT nextval('seq_order_dinein')";

// The seated party's order: no items, no customer link, no history entry.
inline const std::string kInsertSeatedOrder = db::Sql(R"sql(
INSERT INTO orders (branch_id, order_no, dining_option, status, table_id, customer_name, customer_phone,
                    guest_count, server_id, source, opened_at, created_at)
VALUES ({branch}, $1, 'dine_in', 'open', $2, $3, NULLIF($4, ''), $5, $6, 'reservation', now(), now())
)sql");

inline const std::string kSuggestTables = R"sql(
SELECT t.id, t.name, t.capacity, t.shape, s.name AS section
  FROM tables t
  JOIN sections s ON s.id = t.section_id
)sql";
// The six smallest tables that fit.
inline const std::string kSuggestionOrder = " ORDER BY t.capacity, t.name LIMIT 6";

// --- waitlist ---

inline const std::string kSelectWaitlist = R"sql(
SELECT id, guest_name, phone, party_size, table_pref, status, priority, quoted_wait_min,
       added_at::text AS added_at
  FROM waitlist_entries
)sql";
inline const std::string kWaitlistEntryByID = kSelectWaitlist + " WHERE id = $1";

inline const std::string kOpenWaitlist = kSelectWaitlist + R"sql(
 WHERE status IN ('waiting', 'notified', 'offered')
 ORDER BY priority DESC, added_at ASC
)sql";

inline const std::string kInsertWaitlist = db::Sql(R"sql(
INSERT INTO waitlist_entries (branch_id, guest_name, phone, party_size, table_pref, status, priority,
                              quoted_wait_min, created_by)
VALUES ({branch}, $1, $2, $3, $4, 'waiting', $5, $6, $7)
RETURNING id
)sql");

inline const std::string kUpdateWaitlist = R"sql(
UPDATE waitlist_entries
   SET status = $2, table_id = $3,
       notified_at = CASE WHEN $2 = 'notified' THEN now() ELSE notified_at END,
       seated_at = CASE WHEN $2 = 'seated' THEN now() ELSE seated_at END
 WHERE id = $1
RETURNING id
)sql";

}  // namespace mirevo::reservations::sql
