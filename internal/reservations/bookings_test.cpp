// Bookings over HTTP: creation and its refusals, the buffer between bookings of one table, the
// settings, concurrent creations, status changes with their table, seating, suggestions and the lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <future>
#include <map>

#include "internal/db/conn.h"
#include "internal/restaurant/test_support.h"
#include "internal/testutil/testutil.h"

namespace mirevo::reservations {
namespace {

using restaurant::testing::Keys;
using restaurant::testing::Members;
using restaurant::testing::Refusal;
using restaurant::testing::Reply;
using restaurant::testing::Stored;

// Fixture for the booking tests. The server, the floor and the section are set up once and shared,
// so rows from earlier tests stay visible. Tests therefore make their own tables with unique names
// and either compare counts before and after or filter by their own ids.
class Bookings : public restaurant::testing::FloorSuite {
 protected:
  static void SetUpTestSuite() {
    Start("reservations_bookings");
    floor_ = NewFloor("Ground");
    section_ = NewSection(floor_, "Hall");
    // Kept so that the settings test, which overwrites and deletes this row, can put the original
    // value back.
    seeded_settings_ = Value("SELECT value::text FROM settings WHERE key = 'reservation_settings'");
  }
  static void TearDownTestSuite() { Stop(); }

  // Sends the body untouched, so tests can post malformed or incomplete bookings.
  static Reply Book(const Json& body) { return POST("/reservations", body); }
  // A booking of the table at the time; fails the test unless it is created.
  static std::string BookAt(const std::string& table, const std::string& start,
                            const std::string& status = "") {
    // Table and status are left out when empty, not sent as empty text: an empty table_id would be
    // refused as badly formatted, and a missing status lets the server choose "pending".
    Json body = {{"guest_name", Unique("Guest")}, {"party_size", 2}, {"start_at", start}};
    if (!table.empty()) body["table_id"] = table;
    if (!status.empty()) body["status"] = status;
    Reply r = Book(body);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. The empty id below is what a failed creation yields.
    EXPECT_EQ(r.status, 201) << body.dump() << ": " << r.text;
    return r.status == 201 ? r.Data()["id"].get<std::string>() : "";
  }
  // The reason is sent even when empty, which clears one stored earlier.
  static Reply Move(const std::string& booking, const std::string& status, const std::string& reason = "") {
    return POST("/reservations/" + booking + "/status", Json{{"status", status}, {"reason", reason}});
  }
  // Takes the whole body so that a test can leave out the guests or name a table that does not
  // exist.
  static Reply Seat(const std::string& booking, const Json& body) {
    return POST("/reservations/" + booking + "/seat", body);
  }
  // The unique name lets tests create as many tables in the shared section as they like.
  static std::string Table(int capacity = 4, const std::string& status = "available") {
    return NewTable(section_, Unique("T"), capacity, status);
  }
  static int64_t OrdersOn(const std::string& table) {
    return Count("SELECT count(*) FROM orders WHERE table_id = $1", table);
  }

  // Static because SetUpTestSuite is static and runs once, and inline so that the members are
  // defined inside the class.
  static inline std::string floor_, section_, seeded_settings_;
};

// Sends the full range of fields, including ones the server sets itself, and compares the answer
// with the stored row, the outbox event and the audit entry.
TEST_F(Bookings, CreationAnswersTheStoredBooking) {
  std::string table = Table();
  Reply r = Book(Json{{"guest_name", "Mona Saleh"},
                      {"party_size", 4},
                      {"start_at", "2031-05-04T19:00:00.750+03:00"},
                      {"table_id", table},
                      {"phone", ""},
                      {"section_pref", "Hall"},
                      {"special_requests", "window"},
                      {"occasion", nullptr},
                      {"deposit_amount", "25.00"},
                      {"id", "ignored"},
                      {"table_name", "ignored"},
                      {"end_at", "ignored"}});
  ASSERT_EQ(r.status, 201) << r.text;
  const Json& b = r.Data();
  // The whole key list is compared, so a field added to or dropped from the answer fails here.
  EXPECT_EQ(Keys(b),
            (std::vector<std::string>{"id", "guest_name", "phone", "party_size", "table_id", "table_name",
                                      "section_pref", "start_at", "end_at", "status", "special_requests",
                                      "occasion", "source", "customer_id", "deposit_amount"}));
  std::string id = b["id"];
  EXPECT_EQ(b["guest_name"], "Mona Saleh");
  EXPECT_EQ(b["phone"], "");  // an empty text stays one
  EXPECT_EQ(b["party_size"], 4);
  EXPECT_EQ(b["table_id"], table);
  // The body sent "ignored" as the table name; the answer takes it from the tables row.
  EXPECT_EQ(b["table_name"], Value("SELECT name FROM tables WHERE id = $1", table));
  EXPECT_EQ(b["section_pref"], "Hall");
  EXPECT_EQ(b["status"], "pending");
  EXPECT_EQ(b["special_requests"], "window");
  EXPECT_TRUE(b["occasion"].is_null());
  // A source that was not sent comes back as empty text, while an occasion sent as null stays
  // null.
  EXPECT_EQ(b["source"], "");
  EXPECT_TRUE(b["customer_id"].is_null());
  // The insert in Create is given no deposit, so the 25.00 in the body does not reach the row.
  EXPECT_EQ(b["deposit_amount"], "0.0000");
  // 16:00 UTC, the fraction dropped, and the default 90 minutes.
  EXPECT_EQ(Value("SELECT (start_at = '2031-05-04T16:00:00Z' AND end_at = '2031-05-04T17:30:00Z')::text "
                  "FROM reservations WHERE id = $1",
                  id),
            "true");
  // Compared as PostgreSQL prints the timestamps, so the answer must use the same text form as the
  // stored value.
  EXPECT_EQ(b["start_at"], Value("SELECT start_at::text FROM reservations WHERE id = $1", id));
  EXPECT_EQ(b["end_at"], Value("SELECT end_at::text FROM reservations WHERE id = $1", id));
  // The creator comes from the signed-in user, not from the body.
  EXPECT_EQ(Value("SELECT (created_by = (SELECT id FROM users WHERE username = 'admin'))::text FROM "
                  "reservations WHERE id = $1",
                  id),
            "true");
  EXPECT_EQ(Status(table), "available");  // only a confirmed booking reserves

  db::Row ev = Rows(
      "SELECT payload::text FROM outbox_events WHERE topic = 'reservation.created' AND aggregate_id = $1",
      id)[0];
  // The event carries the id and nothing else about the guest.
  EXPECT_EQ(Stored(ev.Text(0)), Members(Json{{"reservation_id", id}}));
  db::Row audit =
      Rows("SELECT action, entity_type, before IS NULL, after::text, ip FROM audit_log WHERE entity_id = $1",
           id)[0];
  EXPECT_EQ(audit.Text(0), "reservation.create");
  EXPECT_EQ(audit.Text(1), "reservation");
  // A creation has no earlier state, so before is NULL.
  EXPECT_TRUE(audit.Bool(2));
  EXPECT_EQ(Stored(audit.Text(3)), Members(Json{{"guest", "Mona Saleh"}}));
  // Create strips the client address before it writes the audit row.
  EXPECT_EQ(audit.Text(4), "");

  // Without a zone the time is UTC; an inquiry is a status a booking may be created in.
  Reply plain = Book(Json{{"guest_name", "Walk"},
                          {"party_size", 1},
                          {"start_at", "2031-05-04T12:00:00"},
                          {"status", "inquiry"},
                          {"source", "online"}});
  ASSERT_EQ(plain.status, 201) << plain.text;
  EXPECT_EQ(plain.Data()["status"], "inquiry");
  EXPECT_EQ(plain.Data()["source"], "online");
  // A booking without a table is valid, and its table name is null as well.
  EXPECT_TRUE(plain.Data()["table_id"].is_null());
  EXPECT_TRUE(plain.Data()["table_name"].is_null());
  EXPECT_EQ(Value("SELECT (start_at = '2031-05-04T12:00:00Z')::text FROM reservations WHERE id = $1",
                  plain.Data()["id"].get<std::string>()),
            "true");
}

// Runs one table of bad bodies against the endpoint. Wrong types and unknown fields give 400 while
// the JSON is decoded; values that decode but are not acceptable give 422, from Create or from the
// database.
TEST_F(Bookings, CreationRefusesBadInputAndStoresNothing) {
  std::string table = Table();
  Json ok = {{"guest_name", "G"}, {"party_size", 2}, {"start_at", "2031-06-01T12:00:00Z"}};
  // Returns a copy of the valid body with one member changed, so each refusal can be traced to
  // that member. A discarded value means the member is removed.
  auto with = [&](const char* key, Json value) {
    Json b = ok;
    if (value.is_discarded()) {
      b.erase(key);
    } else {
      b[key] = value;
    }
    return b;
  };
  // null could not mark removal, since it is a value a body may really contain.
  const Json none = Json(Json::value_t::discarded);
  struct Case {
    // The body posted, followed by the expected status, code and message as Refusal joins them.
    Json body;
    std::string want;
  } cases[] = {
      {with("guest_name", ""), "422 validation guest name and party size are required"},
      {with("guest_name", none), "422 validation guest name and party size are required"},
      {with("party_size", 0), "422 validation guest name and party size are required"},
      {with("party_size", -2), "422 validation guest name and party size are required"},
      {with("start_at", "2031-06-01"), "422 validation invalid start_at"},
      {with("start_at", "2031-06-01T12:00"), "422 validation invalid start_at"},
      {with("start_at", none), "422 validation invalid start_at"},
      {with("status", "maybe"), "422 validation Value is not allowed for this field"},
      {with("table_id", ""), "422 validation Invalid value format"},
      {with("table_id", "T1"), "422 validation Invalid value format"},
      {with("customer_id", ""), "422 validation Invalid value format"},
      {with("table_id", "3a3b1f9e-0000-4000-8000-000000000000"),
       "422 validation Referenced record does not exist"},
      {with("customer_id", "3a3b1f9e-0000-4000-8000-000000000000"),
       "422 validation Referenced record does not exist"},
      {with("deposit_amount", 10),
       "400 bad_request Invalid JSON body: json: cannot unmarshal number into field "
       "\"deposit_amount\" of type string"},
      {with("party_size", "2"),
       "400 bad_request Invalid JSON body: json: cannot unmarshal string into field "
       "\"party_size\" of type integer"},
      {with("notes", "x"), "400 bad_request Invalid JSON body: json: unknown field \"notes\""},
  };
  // Taken before the loop, since other tests have already stored bookings and events.
  int64_t before = Count("SELECT count(*) FROM reservations");
  int64_t events = Count("SELECT count(*) FROM outbox_events");
  for (const Case& c : cases) EXPECT_EQ(Refusal(Book(c.body)), c.want) << c.body.dump();
  // The foreign key cases get as far as the insert, so unchanged counts also show that the
  // transaction was undone.
  EXPECT_EQ(Count("SELECT count(*) FROM reservations"), before);
  EXPECT_EQ(Count("SELECT count(*) FROM outbox_events"), events);
}

// Checks both edges of the window. The booking ends at 19:30, so 19:45 is the first free start
// after it. Before it, a booking from 16:15 ends at 17:45, exactly 15 minutes ahead of 18:00, and
// one from 16:16 comes a minute too close.
TEST_F(Bookings, TheBufferKeepsBookingsOfOneTableApart) {
  // Each case against its own table holding 18:00-19:30 (default 90 minutes, 15 minutes buffer).
  struct Case {
    const char* start;
    long want;
  } cases[] = {
      {"2031-07-01T19:44:00Z", 409}, {"2031-07-01T19:45:00Z", 201},       // starts 15 minutes after the end
      {"2031-07-01T16:15:00Z", 201},                                      // ends 17:45
      {"2031-07-01T16:16:00Z", 409},                                      // ends 17:46
      {"2031-07-01T18:30:00Z", 409}, {"2031-07-01T21:00:00+03:00", 409},  // the same instant, another offset
  };
  for (const Case& c : cases) {
    // A new table for each case, so that a booking accepted in one case cannot block the next.
    std::string table = Table();
    BookAt(table, "2031-07-01T18:00:00Z");
    Reply r =
        Book(Json{{"guest_name", "Next"}, {"party_size", 2}, {"start_at", c.start}, {"table_id", table}});
    if (c.want == 409) {
      EXPECT_EQ(Refusal(r), "409 conflict Table is already reserved for this time window") << c.start;
    } else {
      EXPECT_EQ(r.status, 201) << c.start << ": " << r.text;
    }
  }
  // The end is always the start plus the length, whatever end the body names: a booking sent with an end
  // before its start still holds its window, and the table refuses a stored end that is not after the start.
  {
    // The end sent is 17:00, but the stored window is 18:00 to 19:30, which is why the 19:00
    // booking below is refused.
    std::string held = Table();
    Reply r = Book(Json{{"guest_name", "Early"},
                        {"party_size", 2},
                        {"start_at", "2031-07-03T18:00:00Z"},
                        {"end_at", "2031-07-03T17:00:00Z"},
                        {"table_id", held}});
    ASSERT_EQ(r.status, 201) << r.text;
    std::string id = r.Data()["id"];
    EXPECT_EQ(Value("SELECT (end_at - start_at)::text FROM reservations WHERE id = $1", id), "01:30:00");
    EXPECT_EQ(Refusal(Book(Json{{"guest_name", "Next"},
                                {"party_size", 2},
                                {"start_at", "2031-07-03T19:00:00Z"},
                                {"table_id", held}})),
              "409 conflict Table is already reserved for this time window");
    // Written straight to the database, because no request can set the end of a booking.
    EXPECT_THROW(Rows("UPDATE reservations SET end_at = start_at WHERE id = $1", id), db::CheckViolation);
  }
  // A cancelled booking holds nothing; bookings without a table never meet.
  std::string table = Table();
  std::string first = BookAt(table, "2031-07-02T18:00:00Z");
  // The cancellation is what allows the identical booking on the next line to succeed.
  ASSERT_EQ(Move(first, "cancelled").status, 200);
  BookAt(table, "2031-07-02T18:00:00Z");
  // Two identical bookings without a table both succeed, since Create skips the lock and the
  // overlap query for them.
  BookAt("", "2031-07-02T18:00:00Z");
  BookAt("", "2031-07-02T18:00:00Z");
}

// For each stored document, checks the length of a new booking and then probes the buffer from
// both sides. The defaults of 90 and 15 show which members were used: zero, negative and null fall
// back one by one, while a text or a fraction drops both.
TEST_F(Bookings, SettingsGiveTheLengthAndTheBuffer) {
  struct Case {
    std::string doc;  // "" removes the row
    // The values expected in effect, not those written in the document. 10080 is 7 * 24 * 60, the
    // longest duration still accepted.
    int duration, buffer;
  } cases[] = {
      {R"({"default_duration_min":60,"buffer_min":5})", 60, 5},
      {R"({"default_duration_min":0,"buffer_min":-3})", 90, 15},
      {R"({"buffer_min":30,"grace_min":"x"})", 90, 30},
      {R"({"default_duration_min":120,"buffer_min":null})", 120, 15},
      {R"({"default_duration_min":"60","buffer_min":5})", 90, 15},  // not integers: both defaults
      {R"({"default_duration_min":60.5,"buffer_min":5})", 90, 15},
      {R"([60, 5])", 90, 15},
      {"", 90, 15},
      {R"({"default_duration_min":10080})", 10080, 15},
  };
  // Nine cases from day 10 end on day 18, so the date has two digits without padding.
  int day = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    if (c.doc.empty()) {
      Rows("DELETE FROM settings WHERE key = 'reservation_settings'");
    } else {
      // An upsert, because the row may have been deleted by the case before.
      Rows(
          "INSERT INTO settings (branch_id, key, value) SELECT id, 'reservation_settings', $1::jsonb FROM "
          "branches "
          "LIMIT 1 ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value",
          c.doc);
    }
    std::string table = Table();
    std::string start = "2031-08-" + std::to_string(day++) + "T10:00:00Z";
    std::string id = BookAt(table, start);
    // The epoch difference is in seconds, so dividing by 60 gives minutes.
    EXPECT_EQ(
        Count("SELECT extract(epoch FROM end_at - start_at)::bigint / 60 FROM reservations WHERE id = $1",
              id),
        c.duration);
    // The next booking may start exactly `buffer` minutes after the end, not a minute earlier.
    std::string end = Value(
        "SELECT to_char(end_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') FROM "
        "reservations WHERE id = $1",
        id);
    // The database does the arithmetic and prints UTC with seconds and a Z, a form the endpoint
    // accepts as start_at. With an end at 11:00 and 5 minutes it gives 11:05.
    auto after = [&](int minutes) {
      return Value(
          "SELECT to_char(($1::timestamptz + make_interval(mins => $2)) AT TIME ZONE 'UTC', "
          "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')",
          end, minutes);
    };
    // This refused attempt stores nothing, so the table is still free for the next one, a minute
    // later.
    EXPECT_EQ(Book(Json{{"guest_name", "N"},
                        {"party_size", 1},
                        {"start_at", after(c.buffer - 1)},
                        {"table_id", table}})
                  .status,
              409);
    EXPECT_EQ(
        Book(Json{{"guest_name", "N"}, {"party_size", 1}, {"start_at", after(c.buffer)}, {"table_id", table}})
            .status,
        201);
  }
  // Longer than 7 days is refused for every booking.
  Rows("UPDATE settings SET value = '{\"default_duration_min\":10081}' WHERE key = 'reservation_settings'");
  // 10081 is one minute over the limit. The body names no table, so the refusal comes from the
  // duration check and not from an overlap.
  EXPECT_EQ(Refusal(Book(Json{{"guest_name", "N"}, {"party_size", 1}, {"start_at", "2031-09-01T10:00:00Z"}})),
            "422 validation Value is not allowed for this field");
  // Later tests count on the defaults, so the saved value goes back. A plain UPDATE is enough
  // because the last case wrote the row.
  Rows("UPDATE settings SET value = $1::jsonb WHERE key = 'reservation_settings'", seeded_settings_);
}

// Confirming at creation reserves a table that is available, leaves an occupied one alone, and a
// pending booking changes nothing.
TEST_F(Bookings, AConfirmedBookingReservesAFreeTable) {
  std::string free = Table(), busy = Table(4, "occupied"), other = Table();
  BookAt(free, "2031-09-02T12:00:00Z", "confirmed");
  BookAt(busy, "2031-09-02T12:00:00Z", "confirmed");
  BookAt(other, "2031-09-02T12:00:00Z", "pending");
  EXPECT_EQ(Status(free), "reserved");
  // A table starts at version 1, so 2 means one write, and the 1 below shows that the occupied
  // table was not written at all.
  EXPECT_EQ(Version(free), 2);
  EXPECT_EQ(Status(busy), "occupied");
  EXPECT_EQ(Version(busy), 1);
  EXPECT_EQ(Status(other), "available");
}

// Fires 50 creations at one table at once and expects exactly one to be stored. The upper case
// spelling names the same table, so a lock keyed on the text as sent would split the callers into
// two groups that do not wait for each other.
TEST_F(Bookings, ParallelCreationsOfOneSlotBookItOnce) {
  // Third round: the two spellings ask for slots that only the buffer keeps apart (the second starts
  // 10 minutes after the first ends), which the exclusion constraint alone would let through.
  struct Round {
    const char* name;
    bool upper_half;
    // The first slot ends at 20:30, so a start at 20:40 does not overlap it but falls inside the
    // 15 minute buffer.
    const char* second_start;
  } rounds[] = {{"one spelling", false, "2031-10-01T19:00:00Z"},
                {"half in upper case", true, "2031-10-01T19:00:00Z"},
                {"upper case half within the buffer", true, "2031-10-01T20:40:00Z"}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.name);
    std::string table = Table();
    std::string upper = table;
    // toupper is undefined for negative char values, hence the cast to unsigned char.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::vector<std::future<Reply>> calls;
    for (int i = 0; i < 50; ++i) {
      // Odd calls take the second spelling and start, so a mixed round has 25 calls of each kind.
      bool second = round.upper_half && i % 2;
      Json body = {{"guest_name", "Racer " + std::to_string(i)},
                   {"party_size", 2},
                   {"start_at", second ? round.second_start : "2031-10-01T19:00:00Z"},
                   {"table_id", second ? upper : table}};
      // launch::async forces a thread per call; a deferred call would run only at get() and
      // nothing would race. The body is captured by copy because the loop variable is gone before
      // the thread is done with it.
      calls.push_back(std::async(std::launch::async, [body] { return Book(body); }));
    }
    std::map<std::string, int> outcomes;
    for (auto& c : calls) outcomes[Refusal(c.get())]++;
    // A created booking has no error code or message, so its key is the status followed by two
    // spaces. Any other outcome, such as a 500, would add a key and fail the comparison.
    EXPECT_EQ(outcomes,
              (std::map<std::string, int>{
                  {"201  ", 1}, {"409 conflict Table is already reserved for this time window", 49}}));
    EXPECT_EQ(Count("SELECT count(*) FROM reservations WHERE table_id = $1", table), 1);
  }
}

// Moves a pending booking to each target and checks what happens to its table. The result depends
// on the table's own status as well: seating does not take a table that is being cleaned, and a
// no-show does not free one that is occupied.
TEST_F(Bookings, StatusChangesMoveTheTable) {
  struct Case {
    std::string target, table_before, table_after;
  } cases[] = {
      {"seated", "available", "occupied"},    {"seated", "reserved", "occupied"},
      {"seated", "cleaning", "cleaning"},     {"confirmed", "available", "reserved"},
      {"confirmed", "occupied", "occupied"},  {"arrived", "available", "reserved"},
      {"cancelled", "reserved", "available"}, {"completed", "reserved", "available"},
      {"no_show", "reserved", "available"},   {"no_show", "occupied", "occupied"},
      {"pending", "reserved", "reserved"},
  };
  // Eleven cases from hour 10 end at hour 20, so the hour keeps two digits.
  int hour = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " with the table " + c.table_before);
    std::string table = Table(4, c.table_before);
    // Booked as pending, which leaves the table in the status given, so a change seen later comes
    // from Move.
    std::string id = BookAt(table, "2031-11-01T" + std::to_string(hour++) + ":00:00Z");
    Reply r = Move(id, c.target);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.Data()["status"], c.target);
    EXPECT_EQ(Status(table), c.table_after);
    // A status change moves the table without raising its version, unlike a booking confirmed at
    // creation.
    EXPECT_EQ(Version(table), 1);
    // Creation stores version 1 and the change adds one.
    EXPECT_EQ(Count("SELECT version FROM reservations WHERE id = $1", id), 2);
    EXPECT_EQ(OrdersOn(table), 0);  // only seating opens an order
  }

  // The same status again still counts, with its event and audit row.
  std::string id = BookAt("", "2031-11-02T12:00:00Z");
  // UpdateStatus does not compare the new status with the old one, so repeating it writes again.
  ASSERT_EQ(Move(id, "pending").status, 200);
  EXPECT_EQ(Count("SELECT version FROM reservations WHERE id = $1", id), 2);
  db::Row ev = Rows(
      "SELECT payload::text FROM outbox_events WHERE topic = 'reservation.status_changed' AND "
      "aggregate_id = $1",
      id)[0];
  EXPECT_EQ(Stored(ev.Text(0)), Members(Json{{"reservation_id", id}, {"status", "pending"}}));
  db::Row audit = Rows(
      "SELECT before::text, after::text, ip FROM audit_log WHERE entity_id = $1 AND action = "
      "'reservation.status'",
      id)[0];
  // Before and after are equal here because the status was set to the value it already had.
  EXPECT_EQ(Stored(audit.Text(0)), Members(Json{{"status", "pending"}}));
  EXPECT_EQ(Stored(audit.Text(1)), Members(Json{{"status", "pending"}}));
  EXPECT_EQ(audit.Text(2), "");
}

// Follows one booking through cancellations and returns, then tries changes that must be refused
// and leave it as it was.
TEST_F(Bookings, StatusChangeKeepsTheReasonAndRefusesWhatItMust) {
  std::string table = Table();
  std::string id = BookAt(table, "2031-11-03T12:00:00Z");
  ASSERT_EQ(Move(id, "cancelled", "Guest called").status, 200);
  EXPECT_EQ(Value("SELECT cancel_reason FROM reservations WHERE id = $1", id), "Guest called");
  ASSERT_EQ(Move(id, "pending").status, 200);
  // The second move sent an empty reason, which is stored as NULL, so the old reason does not
  // cling to an active booking.
  EXPECT_EQ(Count("SELECT count(*) FROM reservations WHERE id = $1 AND cancel_reason IS NULL", id), 1);

  // Cancelled, then another booking takes the window: the first cannot come back.
  ASSERT_EQ(Move(id, "cancelled").status, 200);
  // 12:30 lies inside the first booking's window of 12:00 to 13:30. It is accepted because that
  // booking is cancelled.
  BookAt(table, "2031-11-03T12:30:00Z");
  int64_t version = Count("SELECT version FROM reservations WHERE id = $1", id);
  // UpdateStatus runs no overlap query, so the constraint itself refuses and its name shows in the
  // message, where Create would answer with a 409 conflict.
  EXPECT_EQ(Refusal(Move(id, "confirmed")), "422 validation Invalid data: resv_no_overlap");
  EXPECT_EQ(Value("SELECT status FROM reservations WHERE id = $1", id), "cancelled");
  // An unchanged version shows that the refused update was rolled back.
  EXPECT_EQ(Count("SELECT version FROM reservations WHERE id = $1", id), version);

  // A booking may be created as "inquiry" but cannot be moved to it.
  EXPECT_EQ(Refusal(Move(id, "inquiry")), "422 validation invalid status");
  EXPECT_EQ(Refusal(Move(id, "gone")), "422 validation invalid status");
  EXPECT_EQ(Refusal(Move(id, "")), "422 validation invalid status");
  // A well-formed id that matches no row is not found, whereas "r-1" below cannot be read as an id
  // at all and is refused for its format.
  EXPECT_EQ(Refusal(Move("5e0f2b1c-0000-4000-8000-000000000000", "pending")),
            "404 not_found Resource not found");
  EXPECT_EQ(Refusal(Move("r-1", "pending")), "422 validation Invalid value format");
  // An unknown member makes the whole body invalid, even though the status in it is fine.
  EXPECT_EQ(POST("/reservations/" + id + "/status", std::string(R"({"status":"pending","note":"x"})")).status,
            400);
}

// Follows one seating through everything it writes: booking, table, order, event and audit row,
// and then the board that reads the order back.
TEST_F(Bookings, SeatingOpensTheOrderAndOccupiesTheTable) {
  std::string table = Table(6);
  std::string id = BookAt(table, "2031-12-01T12:00:00Z", "confirmed");
  // BookAt sends no phone, so one is set here to show that it is copied to the order.
  Rows("UPDATE reservations SET phone = '+962 7 555' WHERE id = $1", id);
  std::string guest = Value("SELECT guest_name FROM reservations WHERE id = $1", id);
  // Reads the number the sequence will hand out next without using it up. PostgreSQL returns
  // last_value itself while is_called is false, and last_value + 1 after that.
  int64_t next =
      Count("SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END FROM seq_order_dinein");
  ASSERT_EQ(Status(table), "reserved");

  // The 5 guests differ from the booked party of 2, so the order must take its count from this
  // request.
  Reply r = Seat(id, Json{{"table_id", table}, {"guests", 5}});
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.Data()["status"], "seated");
  EXPECT_EQ(r.Data()["table_id"], table);
  EXPECT_EQ(Status(table), "occupied");
  EXPECT_EQ(Version(table), 3);  // reserved by the booking, then seated
  db::Row o = Rows(
      "SELECT order_no, dining_option, status, customer_name, customer_phone, guest_count, source, "
      "(server_id = (SELECT id FROM users WHERE username = 'admin'))::text, customer_id IS NULL, closed_at "
      "IS NULL "
      "FROM orders WHERE table_id = $1",
      table)[0];
  EXPECT_EQ(o.Text(0), std::to_string(next));
  EXPECT_EQ(o.Text(1), "dine_in");
  EXPECT_EQ(o.Text(2), "open");
  EXPECT_EQ(o.Text(3), guest);
  EXPECT_EQ(o.Text(4), "+962 7 555");
  EXPECT_EQ(o.Int(5), 5);
  EXPECT_EQ(o.Text(6), "reservation");
  EXPECT_EQ(o.Text(7), "true");
  // The booking has no customer record, so the order has none either; name and phone are copied as
  // text.
  EXPECT_TRUE(o.Bool(8));
  EXPECT_TRUE(o.Bool(9));
  // Seating opens an empty order.
  EXPECT_EQ(
      Count("SELECT count(*) FROM order_items oi JOIN orders o ON o.id = oi.order_id WHERE o.table_id = $1",
            table),
      0);
  // The board shows it as the table's open order.
  Reply board = GET("/restaurant/tables/" + table);
  EXPECT_EQ(board.Data()["current_order"]["order_no"], std::to_string(next));
  EXPECT_EQ(board.Data()["guests"], 5);

  db::Row ev = Rows(
      "SELECT payload::text FROM outbox_events WHERE topic = 'table.status_changed' AND aggregate_id = $1",
      table)[0];
  // The event is about the table, not the booking, so its aggregate id is the table's.
  EXPECT_EQ(Stored(ev.Text(0)), Members(Json{{"status", "occupied"}, {"table_id", table}}));
  db::Row audit = Rows(
      "SELECT before IS NULL, after::text, ip FROM audit_log WHERE entity_id = $1 AND action = "
      "'reservation.seat'",
      id)[0];
  EXPECT_TRUE(audit.Bool(0));
  EXPECT_EQ(Stored(audit.Text(1)), Members(Json{{"table_id", table}}));
  // Seating passes the actor on whole, so the address is recorded, while creation and status
  // changes leave it empty.
  EXPECT_EQ(audit.Text(2), "127.0.0.1");
}

// The table given when seating wins over the booked one, and a seated booking can be seated again.
TEST_F(Bookings, SeatingElsewhereAndTwice) {
  std::string booked = Table(), first = Table(), second = Table();
  std::string id = BookAt(booked, "2031-12-02T12:00:00Z", "confirmed");
  ASSERT_EQ(Seat(id, Json{{"table_id", first}}).status, 200);
  EXPECT_EQ(Status(booked), "reserved");  // the booked table is not looked at
  // A missing guest count is stored as 0; the booking's party size of 2 is not used in its place.
  EXPECT_EQ(Count("SELECT guest_count FROM orders WHERE table_id = $1", first), 0);  // no guests sent
  // The booking has no phone, and the order keeps that as NULL.
  EXPECT_EQ(Count("SELECT count(*) FROM orders WHERE table_id = $1 AND customer_phone IS NULL", first), 1);

  // Seated again at another table: a second order, and the first table stays occupied.
  Reply again = Seat(id, Json{{"table_id", second}, {"guests", 2}});
  // Allowed because "seated" is not among the statuses Seat refuses.
  ASSERT_EQ(again.status, 200) << again.text;
  EXPECT_EQ(again.Data()["table_id"], second);
  EXPECT_EQ(OrdersOn(first), 1);
  EXPECT_EQ(OrdersOn(second), 1);
  // Seat changes the table it is given and does not release the one the party leaves.
  EXPECT_EQ(Status(first), "occupied");
}

// Runs refusals against one shared booking and checks that none of them leaves a trace. An id that
// cannot name a table is answered as not found here, while at creation it is refused for its
// format.
TEST_F(Bookings, SeatingRefusalsLeaveEverythingAsItWas) {
  std::string free = Table(), busy = Table(4, "occupied"), blocked = Table(4, "blocked"), taken = Table();
  // Has no table and lasts from 12:00 to 13:30, so it overlaps the 12:30 booking on the next line
  // once both would be at the same table.
  std::string ok = BookAt("", "2031-12-03T12:00:00Z");
  BookAt(taken, "2031-12-03T12:30:00Z");
  struct Case {
    std::string from;  // the booking's status
    std::string table;
    std::string want;
  } cases[] = {
      {"cancelled", free, "409 invalid_state Reservation cannot be seated from cancelled"},
      {"no_show", free, "409 invalid_state Reservation cannot be seated from no_show"},
      {"completed", free, "409 invalid_state Reservation cannot be seated from completed"},
      {"pending", busy, "409 conflict Table is not available (occupied)"},
      {"arrived", blocked, "409 conflict Table is not available (blocked)"},
      {"pending", "0d9b3b7a-0000-4000-8000-000000000000", "404 not_found Table not found"},
      {"pending", "T9", "404 not_found Table not found"},
      {"pending", "", "404 not_found Table not found"},
      // Seated at a table whose other booking overlaps this one's window.
      {"pending", taken, "422 validation Invalid data: resv_no_overlap"},
  };
  int64_t orders = Count("SELECT count(*) FROM orders");
  for (const Case& c : cases) {
    // Set in the database so that every case starts from the status it names, whatever the case
    // before left.
    Rows("UPDATE reservations SET status = $2 WHERE id = $1", ok, c.from);
    EXPECT_EQ(Refusal(Seat(ok, Json{{"table_id", c.table}, {"guests", 2}})), c.want)
        << c.from << " " << c.table;
    EXPECT_EQ(Value("SELECT status FROM reservations WHERE id = $1", ok), c.from);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM orders"), orders);
  EXPECT_EQ(Status(free), "available");
  // In the last case the table is marked occupied before the booking's update hits the constraint,
  // so "available" here shows that the rollback reached the table too.
  EXPECT_EQ(Status(taken), "available");
  EXPECT_EQ(Version(free), 1);
  EXPECT_EQ(Version(taken), 1);
  // The booking is looked up before the table, so an unknown one is refused even though the table
  // is free.
  EXPECT_EQ(Refusal(Seat("7a9e0c55-0000-4000-8000-000000000000", Json{{"table_id", free}})),
            "404 not_found Resource not found");
  EXPECT_EQ(Refusal(Seat("b-1", Json{{"table_id", free}})), "422 validation Invalid value format");
}

// A table lock that fails is not a missing table: the host is told to retry, or that the database is
// away, and nothing of the seating stays.
TEST_F(Bookings, AFailedTableLockIsAnsweredForWhatItIs) {
  struct Case {
    const char* what;
    // Given the waiting session and the holder, makes the seating's lock fail.
    std::function<void(testutil::LockHolder&, int64_t waiter, const std::string& booking)> fail;
    std::string want;
  } cases[] = {
      {"a deadlock",
       [](testutil::LockHolder& h, int64_t, const std::string& booking) {
         // The seating has locked the booking and waits for the table, which the holder has. When
         // the holder asks for the booking the circle closes and PostgreSQL must abort one side;
         // the expected answer is that of a seating chosen as the victim.
         h.Conn().Exec(h.Ctx(), "SELECT 1 FROM reservations WHERE id = $1 FOR UPDATE", booking);
       },
       "409 conflict Concurrent update conflict \u2014 please retry"},
      {"a lost connection",
       [](testutil::LockHolder& h, int64_t waiter, const std::string&) {
         // Ends the waiting session altogether, so the server loses its connection in the middle
         // of the transaction.
         h.Conn().Exec(h.Ctx(), "SELECT pg_terminate_backend($1)", waiter);
       },
       "503 unavailable Service unavailable"},
      {"a cancelled statement",
       [](testutil::LockHolder& h, int64_t waiter, const std::string&) {
         // Cancels the running statement but leaves the session alive, so this is neither a
         // conflict nor an outage.
         h.Conn().Exec(h.Ctx(), "SELECT pg_cancel_backend($1)", waiter);
       },
       "500 internal_error Internal server error"},
  };
  for (const Case& c : cases) {
    std::string table = Table(), booking = BookAt("", "2031-12-04T12:00:00Z");
    {
      // Holds the table's row from another session so that the seating blocks at its own lock. The
      // inner scope ends this hold before the checks and the retry below, which would otherwise
      // wait for it.
      testutil::LockHolder holder(h_->DatabaseURL(), "SELECT 1 FROM tables WHERE id = $1 FOR UPDATE", table);
      auto seating = std::async(std::launch::async, [&] { return Seat(booking, Json{{"table_id", table}}); });
      // The failure has to be caused while the seating is waiting, so the holder looks up the
      // blocked session first and passes on its id.
      c.fail(holder, holder.Waiter(), booking);
      EXPECT_EQ(Refusal(seating.get()), c.want) << c.what;
    }
    // The booking's row was locked before the failure but not yet changed, and it must still be
    // pending.
    EXPECT_EQ(Value("SELECT status FROM reservations WHERE id = $1", booking), "pending") << c.what;
    EXPECT_EQ(Status(table), "available") << c.what;
    EXPECT_EQ(OrdersOn(table), 0) << c.what;
    // The server goes on: the same seating succeeds once nothing stands in its way.
    EXPECT_EQ(Seat(booking, Json{{"table_id", table}}).status, 200) << c.what;
  }
}

// Uses a section of its own, so tables left by other tests do not enter the exact lists. Checks
// filter, order and the limit of six.
TEST_F(Bookings, SuggestionsAreFreeTablesThatSeatTheParty) {
  std::string patio = NewSection(floor_, "Patio");
  // P-4b is created before P-4a, so a result in order of creation would not pass; equal capacities
  // are sorted by name.
  std::string t2 = NewTable(patio, "P-2", 2), t4b = NewTable(patio, "P-4b", 4),
              t4a = NewTable(patio, "P-4a", 4);
  std::string t6 = NewTable(patio, "P-6", 6), t8 = NewTable(patio, "P-8", 8),
              t10 = NewTable(patio, "P-10", 10);
  std::string t12 = NewTable(patio, "P-12", 12);
  // Both would seat four, but a table that is occupied or reserved is not offered.
  NewTable(patio, "P-busy", 4, "occupied");
  NewTable(patio, "P-reserved", 4, "reserved");
  auto ids = [](const Reply& r) {
    std::vector<std::string> out;
    for (const Json& s : r.Data()) out.push_back(s["id"]);
    return out;
  };
  Reply three = GET("/reservations/suggest-tables?party_size=3&section_pref=Patio");
  ASSERT_EQ(three.status, 200) << three.text;
  // P-2 is too small for three, which leaves exactly six tables, so the limit cuts nothing here.
  EXPECT_EQ(ids(three), (std::vector<std::string>{t4a, t4b, t6, t8, t10, t12}));
  EXPECT_EQ(
      three.Data()[0],
      (Json{{"id", t4a}, {"name", "P-4a"}, {"capacity", 4}, {"shape", "square"}, {"section", "Patio"}}));
  // No party size, or one that is no number: any size, smallest first, at most six.
  for (const char* q : {"", "party_size=abc", "party_size=0"}) {
    // A size that cannot be read behaves like 0, and every capacity passes that filter. Seven
    // tables are available, so the largest, P-12, is dropped.
    EXPECT_EQ(ids(GET(std::string("/reservations/suggest-tables?section_pref=Patio&") + q)),
              (std::vector<std::string>{t2, t4a, t4b, t6, t8, t10}))
        << q;
  }
  EXPECT_EQ(ids(GET("/reservations/suggest-tables?party_size=11&section_pref=Patio")),
            (std::vector<std::string>{t12}));
  // A number too large for 32 bits must give an empty list and not an error.
  EXPECT_EQ(GET("/reservations/suggest-tables?party_size=99999999999&section_pref=Patio").body,
            Json::parse(R"({"data":[]})"));
  EXPECT_EQ(GET("/reservations/suggest-tables?section_pref=Nowhere").body, Json::parse(R"({"data":[]})"));
  // Without a section every section's tables count.
  Reply any = GET("/reservations/suggest-tables?party_size=12");
  // Without this check an empty answer would pass the loop below unnoticed.
  EXPECT_FALSE(any.Data().empty());
  // Tables of other tests may be in the answer, so the lower bound is checked instead of exact
  // ids.
  for (const Json& s : any.Data()) EXPECT_GE(s["capacity"].get<int>(), 12);
}

// Covers the list for a named day, with and without a status, and the default list that starts 24
// hours back.
TEST_F(Bookings, ListsTheDayOrTheLastDayOn) {
  // Booked in the order 13:30, 11:00, 12:00, so the expected list shows sorting by start time and
  // not by creation.
  std::string late = BookAt("", "2031-12-20T13:30:00Z");
  std::string early = BookAt("", "2031-12-20T11:00:00Z");
  std::string gone = BookAt("", "2031-12-20T12:00:00Z");
  ASSERT_EQ(Move(gone, "cancelled").status, 200);
  BookAt("", "2031-12-21T12:00:00Z");
  auto ids = [](const Reply& r) {
    std::vector<std::string> out;
    for (const Json& b : r.Data()) out.push_back(b["id"]);
    return out;
  };
  // The cancelled booking stays in the list when no status is asked for, and the one on the 21st
  // is left out.
  EXPECT_EQ(ids(GET("/reservations?day=2031-12-20")), (std::vector<std::string>{early, gone, late}));
  EXPECT_EQ(ids(GET("/reservations?day=2031-12-20&status=all")),
            (std::vector<std::string>{early, gone, late}));
  EXPECT_EQ(ids(GET("/reservations?day=2031-12-20&status=cancelled")), (std::vector<std::string>{gone}));
  EXPECT_EQ(GET("/reservations?day=2031-12-22").body, Json::parse(R"({"data":[]})"));
  // The text reaches the cast to date in the query, and the database's refusal is answered as a
  // validation error.
  EXPECT_EQ(Refusal(GET("/reservations?day=20-12-2031x")), "422 validation Invalid numeric value");

  // Without a day: what started within the last 24 hours, and later.
  std::string recent = BookAt("", "2030-01-01T00:00:00Z"), old = BookAt("", "2030-01-01T00:00:00Z");
  // Set relative to now() in the database, the clock the list's own filter uses. The end moves
  // too, because the table refuses an end that is not after the start.
  Rows("UPDATE reservations SET start_at = now() - interval '23 hours', end_at = now() WHERE id = $1",
       recent);
  Rows("UPDATE reservations SET start_at = now() - interval '25 hours', end_at = now() WHERE id = $1", old);
  std::vector<std::string> listed = ids(GET("/reservations"));
  // Looks for single ids, since bookings of other tests are in this list as well.
  EXPECT_NE(std::find(listed.begin(), listed.end(), recent), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), old), listed.end());
  // There is no upper limit without a day, so a booking far in the future is listed too.
  EXPECT_NE(std::find(listed.begin(), listed.end(), late), listed.end());
}

}  // namespace
}  // namespace mirevo::reservations
