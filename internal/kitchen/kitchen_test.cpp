// The kitchen over HTTP: the ticket list as the screens read it, ticket moves with the order follow-ups
// (also racing each other and a cancel), the stations' load and the pickup board.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "internal/kitchen/sql.h"
#include "internal/orders/test_support.h"
#include "internal/testutil/api.h"

namespace mirevo::kitchen {
namespace {

using orders::testing::Answer;
using orders::testing::IsError;

// Joins the keys with single spaces and adds none before the first, so id and name give "id name"
// and an empty object gives "". Comparing that text with a literal catches a missing, an extra and
// a misplaced field in one check.
std::string KeysOf(const Json& object) {
  std::string out;
  for (const std::string& k : orders::testing::Keys(object)) out += (out.empty() ? "" : " ") + k;
  return out;
}

// The stations and products are made once and shared by every test, and so is the database, where
// tickets and orders of earlier tests stay behind. Tests therefore look for their own ids in an
// answer instead of expecting a whole list.
class Kitchen : public orders::testing::OrdersSuite {
 protected:
  static void SetUpTestSuite() {
    Start("kitchen");
    grill_ = Station(Unique("Grill"));
    bar_ = Station(Unique("Bar"));
    // The bar sorts before the grill, against the order they were made in. The stations test puts
    // a third station at 0 and relies on the bar coming right after it.
    Exec("UPDATE kitchen_stations SET sort_order = 2 WHERE id = $1", grill_);
    Exec("UPDATE kitchen_stations SET sort_order = 1 WHERE id = $1", bar_);
    // Each product belongs to a different station, so an order with both gets two tickets and an
    // order with one gets a single ticket.
    steak_ = Product("20", grill_);
    juice_ = Product("4", bar_);
  }
  static void TearDownTestSuite() { Stop(); }

  // A fired order with one line per product; returns the order id.
  static std::string Fired(const std::string& dining, std::vector<Json> lines) {
    Json body = {{"dining_option", dining}, {"items", lines}, {"customer_name", "Kitchen guest"}};
    // A dine-in order needs a table here, since the list test expects a table name on its ticket.
    if (dining == "dine_in") body["table_id"] = Table();
    std::string id = NewOrder(body)["id"];
    Answer a = Post("/orders/" + id + "/fire", "");
    // The ASSERT macros return without a value, which a function returning the id can't do. A
    // failed fire is therefore recorded and the test goes on with the order's id.
    EXPECT_EQ(a.status, 200) << a.raw;
    return id;
  }
  // Counts on one ticket per order and station: two steak lines in the same order share the
  // grill's ticket.
  static std::string TicketOf(const std::string& order, const std::string& station) {
    return Scalar("SELECT id::text FROM kitchen_tickets WHERE order_id = $1 AND station_id = $2", order,
                  station);
  }
  // Hands back the raw answer without checking it, because several tests expect the move to be
  // refused.
  static Answer Move(const std::string& ticket, const std::string& status) {
    return Post("/kitchen/tickets/" + ticket + "/status", Json{{"status", status}});
  }
  static std::string OrderStatus(const std::string& id) {
    return Scalar("SELECT status FROM orders WHERE id = $1", id);
  }
  // The query is appended to the path as it stands, so it has to bring its own question mark.
  static Json Listed(const std::string& query = "") {
    Answer a = Get("/kitchen/tickets" + query);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body["data"];
  }
  // Gives a null value when the ticket isn't in the list. Callers tell the two cases apart with
  // is_object().
  static Json Find(const Json& list, const std::string& ticket) {
    for (const Json& t : list) {
      if (t["id"] == ticket) return t;
    }
    return Json();
  }

  static inline std::string grill_, bar_, steak_, juice_;
};

TEST_F(Kitchen, ListsTicketsWithTheirLinesAndModifiersAsBase64) {
  // The Arabic names put multi-byte characters into the stored modifiers, so the encoding is tried
  // on UTF-8 bytes beyond ASCII.
  std::string g = Group(steak_, "الطهي", false, 0, 1);
  std::string o = Option(g, "متوسط", "0");
  // Two steak lines go to the grill and the juice to the bar, so the grill's ticket must hold
  // exactly two items. Only the first line has notes and modifiers, which makes the two easy to
  // tell apart.
  std::string id = Fired("dine_in", {Json{{"product_id", steak_},
                                          {"quantity", 2},
                                          {"notes", "no salt"},
                                          {"modifiers", {{{"group_id", g}, {"option_id", o}}}}},
                                     Line(steak_), Line(juice_)});
  std::string ticket = TicketOf(id, grill_);
  Json t = Find(Listed(), ticket);
  ASSERT_TRUE(t.is_object());
  EXPECT_EQ(KeysOf(t),
            "id order_id order_no station_id station_name status priority allergy fired_at started_at "
            "ready_at dining_option table_name customer_name guest_count items elapsed_sec");
  EXPECT_EQ(t["status"], "new");
  EXPECT_EQ(t["priority"], "normal");
  EXPECT_EQ(t["dining_option"], "dine_in");
  EXPECT_TRUE(t["table_name"].is_string());
  // The order was sent without a guest count, so 1 is the value it gets by default.
  EXPECT_EQ(t["guest_count"], 1);
  EXPECT_TRUE(t["started_at"].is_null());
  // The seconds depend on how fast the test runs, so only the lower bound is fixed.
  EXPECT_GE(t["elapsed_sec"].get<int64_t>(), 0);
  ASSERT_EQ(t["items"].size(), 2u);
  // Lines in the order they were sent (the one with notes first); each carries the exact stored text of
  // its modifiers, Base64-encoded.
  EXPECT_EQ(t["items"][0]["notes"], "no salt");
  EXPECT_TRUE(t["items"][1]["notes"].is_null());
  // PostgreSQL breaks long Base64 text into lines, so the newlines are taken out before comparing.
  // Sorting by notes with nulls last puts the "no salt" line first, as in the answer, and the
  // comma joining the two can't occur in Base64.
  std::string want = Scalar(
      "SELECT string_agg(replace(encode(convert_to(modifiers::text, 'UTF8'), 'base64'), E'\\n', ''), ',' "
      "ORDER BY notes NULLS LAST) FROM kitchen_ticket_items WHERE ticket_id = $1",
      ticket);
  EXPECT_EQ(
      t["items"][0]["modifiers"].get<std::string>() + "," + t["items"][1]["modifiers"].get<std::string>(),
      want);
  EXPECT_NE(want.find("W10="), std::string::npos);
  // Looks at the stored row itself: the option's name must be there as readable text, on the one
  // line with quantity 2.
  EXPECT_EQ(Scalar("SELECT count(*) FROM kitchen_ticket_items WHERE ticket_id = $1 AND modifiers::text LIKE "
                   "'%متوسط%' AND notes = 'no salt' AND quantity = 2",
                   ticket),
            "1");
  // The ticket_id of each line is used to group the lines and must not show up in the answer.
  EXPECT_EQ(KeysOf(t["items"][0]), "id name quantity modifiers notes");
}

TEST_F(Kitchen, FiltersAndTheWindowOfCompletedTickets) {
  std::string take = Fired("takeaway", {Line(steak_), Line(juice_)});
  std::string del = Fired("delivery", {Line(steak_)});
  // Three tickets that differ in what the filters look at: t_grill is a new takeaway ticket, t_bar
  // a takeaway ticket soon in preparation, d_grill a new delivery ticket soon marked rush.
  std::string t_grill = TicketOf(take, grill_), t_bar = TicketOf(take, bar_), d_grill = TicketOf(del, grill_);
  // The priority is set in the table, as no request in these tests changes it.
  Exec("UPDATE kitchen_tickets SET priority = 'rush' WHERE id = $1", d_grill);
  ASSERT_EQ(Move(t_bar, "preparing").status, 204);

  struct Case {
    std::string query;
    std::vector<std::string> in, out;
  };
  // Each of the first four cases separates the three tickets by one field. For example,
  // status=preparing with station_id=all leaves t_bar alone, since "all" drops the station
  // condition. The last case mixes empty values with "all" and must let all three through.
  for (const Case& c : std::vector<Case>{
           {"?station_id=" + grill_, {t_grill, d_grill}, {t_bar}},
           {"?station_id=all&status=preparing", {t_bar}, {t_grill, d_grill}},
           {"?dining_option=delivery", {d_grill}, {t_grill, t_bar}},
           {"?priority=rush&status=", {d_grill}, {t_grill, t_bar}},
           {"?station_id=&status=all&dining_option=all&priority=all", {t_grill, t_bar, d_grill}, {}},
       }) {
    SCOPED_TRACE(c.query);
    Json list = Listed(c.query);
    // Checks presence and absence by id, because tickets of other tests may match the same filter.
    for (const std::string& id : c.in) EXPECT_TRUE(Find(list, id).is_object()) << id;
    for (const std::string& id : c.out) EXPECT_FALSE(Find(list, id).is_object()) << id;
  }
  // A station id that isn't a UUID is answered as a validation error, not with an empty list.
  EXPECT_TRUE(IsError(Get("/kitchen/tickets?station_id=grill"), 422, "validation", "Invalid value format"));

  // Completed today shows; completed two days ago and cancelled never do.
  ASSERT_EQ(Move(t_grill, "completed").status, 204);
  // The ticket was fired moments ago, so being completed doesn't hide it yet.
  EXPECT_TRUE(Find(Listed(), t_grill).is_object());
  // Only fired_at is moved back, which shows that the window for completed tickets is measured
  // from the firing and not from the completion.
  Exec("UPDATE kitchen_tickets SET fired_at = now() - interval '2 days' WHERE id = $1", t_grill);
  EXPECT_FALSE(Find(Listed(), t_grill).is_object());
  // The delivery ticket is still new, so cancelling its order cancels it too and it leaves the
  // list.
  ASSERT_EQ(Post("/orders/" + del + "/cancel", "").status, 200);
  EXPECT_FALSE(Find(Listed(), d_grill).is_object());
}

// A year of completed tickets is never read: each half of the list's filter comes from its own index,
// and an open ticket shows however long ago it was fired.
TEST_F(Kitchen, TheListReadsOpenAndRecentTicketsFromIndexes) {
  std::string old = Fired("takeaway", {Line(steak_)});
  std::string open_ticket = TicketOf(old, grill_);
  // An open ticket fired a month ago: the one-day window must not apply to it.
  Exec("UPDATE kitchen_tickets SET status = 'ready', fired_at = now() - interval '30 days' WHERE id = $1",
       open_ticket);
  // Copies the open ticket into 20,001 completed ones, five minutes apart. The newest, n = 300, is
  // 1,500 minutes or 25 hours old, just outside the one-day window, and the oldest, n = 20300, is
  // about 70 days old. None of them may be listed.
  Exec(R"sql(
INSERT INTO kitchen_tickets (branch_id, order_id, station_id, status, fired_at, created_at)
SELECT branch_id, order_id, station_id, 'completed', now() - n * interval '5 minutes',
       now() - n * interval '5 minutes'
  FROM kitchen_tickets, generate_series(300, 20300) n
 WHERE id = $1
)sql",
       open_ticket);
  // The planner chooses by its statistics, which must take in the new rows before a plan is read.
  Exec("ANALYZE kitchen_tickets");

  // As a year of tickets looks to the planner: a parallel scan whose start seems to cost nothing.
  const std::vector<std::string> made_free = {"parallel_setup_cost", "parallel_tuple_cost",
                                              "min_parallel_table_scan_size"};
  for (const std::string& setting : made_free) Exec("SET " + setting + " = 0");
  // Plans the query built from the constants in sql.h instead of a copy kept here, so a change to
  // the condition there is checked too.
  std::string plan = testutil::PlanOf(h_->DB(), sql::kSelectTickets + " WHERE " + sql::kListedTickets);
  // SET outlasts the statement, so the costs are put back as soon as the plan is taken and don't
  // bend the plans read below.
  for (const std::string& setting : made_free) Exec("RESET " + setting);
  // Both index names must appear, one for each half of the condition. A plain bitmap heap scan
  // that combines them is accepted; reading the whole table, or a parallel heap scan, is not.
  EXPECT_NE(plan.find("idx_tickets_open"), std::string::npos) << plan;
  EXPECT_NE(plan.find("idx_tickets_completed"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("Seq Scan on kitchen_tickets"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("Parallel Bitmap Heap Scan on kitchen_tickets"), std::string::npos) << plan;

  // An order's tickets, as its view and a ticket's move read them, and the stations' load of the last
  // hours.
  plan = testutil::PlanOf(h_->DB(), sql::kOpenTicketsOfOrder, "00000000-0000-0000-0000-000000000000");
  EXPECT_NE(plan.find("idx_tickets_order"), std::string::npos) << plan;
  plan = testutil::PlanOf(h_->DB(), sql::kStations);
  EXPECT_NE(plan.find("idx_tickets_created"), std::string::npos) << plan;

  Json list = Listed();
  EXPECT_TRUE(Find(list, open_ticket).is_object());
  int of_old = 0;
  // The copies share the order id of the open ticket, so counting by order shows whether any of
  // them slipped into the list.
  for (const Json& t : list) of_old += t["order_id"] == old ? 1 : 0;
  EXPECT_EQ(of_old, 1) << "the tickets completed more than a day ago are left out";
  // Removes the copies from the shared table for the tests that follow and keeps the ticket the
  // order really has.
  Exec("DELETE FROM kitchen_tickets WHERE order_id = $1 AND id <> $2", old, open_ticket);
}

TEST_F(Kitchen, MovesGoForwardOnly) {
  struct Case {
    const char* from;
    const char* to;
    long want;
    std::string message;
  };
  // The order is new, preparing, ready, completed. Skipping ahead and repeating a status are
  // accepted, going back is a 409, and a cancelled ticket accepts no move. A target of "cancelled"
  // is a 422 like an unknown or empty one, since a ticket isn't cancelled through this endpoint.
  for (const Case& c : std::vector<Case>{
           {"new", "preparing", 204, ""},
           {"new", "completed", 204, ""},
           {"preparing", "preparing", 204, ""},
           {"ready", "ready", 204, ""},
           {"completed", "completed", 204, ""},
           {"preparing", "new", 409, "Cannot move ticket from preparing to new"},
           {"completed", "ready", 409, "Cannot move ticket from completed to ready"},
           {"cancelled", "new", 409, "Cannot move ticket from cancelled to new"},
           {"cancelled", "completed", 409, "Cannot move ticket from cancelled to completed"},
           {"new", "cancelled", 422, "invalid ticket status"},
           {"new", "done", 422, "invalid ticket status"},
           {"new", "", 422, "invalid ticket status"},
       }) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    std::string order = Fired("takeaway", {Line(juice_)});
    std::string ticket = TicketOf(order, bar_);
    // Puts the ticket straight into the starting status, which for "cancelled" no move could do.
    // The empty started_at and the hour-old ready_at make a fresh stamp visible afterwards.
    Exec(
        "UPDATE kitchen_tickets SET status = $2, started_at = NULL, ready_at = now() - interval '1 hour' "
        "WHERE id = $1",
        ticket, std::string(c.from));
    // Taken before the move, so that a refused one can be shown to have added no event.
    std::string events = Scalar("SELECT count(*) FROM outbox_events WHERE aggregate_id = $1", ticket);
    Answer a = Move(ticket, c.to);
    std::string now = Scalar("SELECT status FROM kitchen_tickets WHERE id = $1", ticket);
    if (c.want == 204) {
      EXPECT_EQ(a.status, 204) << a.raw;
      EXPECT_EQ(a.raw, "");
      EXPECT_EQ(now, c.to);
      // Each move stamps just its own time: to preparing gives "true,false", to ready gives
      // "false,true", and to completed gives "false,false", even when the ticket skipped the steps
      // between.
      EXPECT_EQ(Scalar("SELECT (started_at IS NOT NULL)::text || ',' || (ready_at > now() - interval '1 "
                       "minute')::text FROM kitchen_tickets WHERE id = $1",
                       ticket),
                std::string(c.to == std::string("preparing") ? "true" : "false") + "," +
                    (c.to == std::string("ready") ? "true" : "false"));
      // The newest event must name the new status. A repeated status publishes one as well,
      // because the starting status was set in the table and left no event behind.
      EXPECT_EQ(
          Scalar("SELECT topic || payload::text FROM outbox_events WHERE aggregate_id = $1 ORDER BY id DESC "
                 "LIMIT 1",
                 ticket),
          "kds.ticket_updated{\"status\": \"" + std::string(c.to) + "\", \"ticket_id\": \"" + ticket + "\"}");
      // The audit entry holds the status on both sides of the move. For preparing to preparing the
      // two are equal, and the entry is still written.
      EXPECT_EQ(Scalar("SELECT before::text || after::text FROM audit_log WHERE entity_id = $1 AND action = "
                       "'kds.ticket_status' ORDER BY id DESC LIMIT 1",
                       ticket),
                "{\"status\": \"" + std::string(c.from) + "\"}{\"status\": \"" + c.to + "\"}");
    } else {
      EXPECT_TRUE(IsError(a, c.want, c.want == 409 ? "invalid_state" : "validation", c.message));
      EXPECT_EQ(now, c.from);
      // A refusal leaves neither a changed status nor an event.
      EXPECT_EQ(Scalar("SELECT count(*) FROM outbox_events WHERE aggregate_id = $1", ticket), events);
    }
  }
  // A well-formed id that belongs to no ticket is a 404, although the target status is valid.
  EXPECT_TRUE(
      IsError(Move("00000000-0000-0000-0000-00000000beef", "ready"), 404, "not_found", "Resource not found"));
  // The status alone would be accepted here, so the 400 comes from the extra field x.
  Answer strict = Post("/kitchen/tickets/" + TicketOf(Fired("takeaway", {Line(juice_)}), bar_) + "/status",
                       R"({"status":"ready","x":1})");
  EXPECT_EQ(strict.status, 400) << strict.raw;
  EXPECT_EQ(strict.body["error"]["code"], "bad_request");
}

TEST_F(Kitchen, TheOrderFollowsItsTickets) {
  // Two tickets: the first ready makes the order ready, the last completed gives the dining option's status.
  for (auto [dining, last] : std::vector<std::pair<std::string, std::string>>{
           {"takeaway", "ready_for_pickup"}, {"delivery", "ready_for_delivery"}, {"dine_in", "ready"}}) {
    SCOPED_TRACE(dining);
    std::string id = Fired(dining, {Line(steak_), Line(juice_)});
    std::string a = TicketOf(id, grill_), b = TicketOf(id, bar_);
    ASSERT_EQ(Move(a, "preparing").status, 204);
    EXPECT_EQ(OrderStatus(id), "preparing");
    ASSERT_EQ(Move(a, "ready").status, 204);
    // One ready ticket is enough, although the other hasn't been started.
    EXPECT_EQ(OrderStatus(id), "ready");
    ASSERT_EQ(Move(b, "preparing").status, 204);
    // The second ticket starting must not pull the order back from ready to preparing.
    EXPECT_EQ(OrderStatus(id), "ready");
    ASSERT_EQ(Move(a, "completed").status, 204);
    // The bar's ticket is still in preparation, so completing the grill's doesn't count as the
    // last one yet.
    EXPECT_EQ(OrderStatus(id), "ready");
    ASSERT_EQ(Move(b, "completed").status, 204);
    EXPECT_EQ(OrderStatus(id), last);
  }

  // A prepaid takeaway order still goes to the pickup board, a prepaid delivery to its driver; a paid
  // table stays as its payment left it, however far the kitchen moves its tickets. A cancelled order
  // stays cancelled.
  for (auto [dining, last] : std::vector<std::pair<std::string, std::string>>{
           {"takeaway", "ready_for_pickup"}, {"delivery", "ready_for_delivery"}, {"dine_in", "completed"}}) {
    SCOPED_TRACE("paid " + dining);
    std::string paid = Fired(dining, {Line(steak_), Line(juice_)});
    // Stands in for a payment taken before the kitchen is done; the tickets stay open.
    Exec("UPDATE orders SET status = 'completed', closed_at = now() WHERE id = $1", paid);
    ASSERT_EQ(Move(TicketOf(paid, bar_), "preparing").status, 204);
    ASSERT_EQ(Move(TicketOf(paid, grill_), "ready").status, 204);
    ASSERT_EQ(Move(TicketOf(paid, bar_), "completed").status, 204);
    // One ticket is completed and the other just ready, so a paid order keeps its status whatever
    // its dining option.
    EXPECT_EQ(OrderStatus(paid), "completed");
    // With the last ticket done, takeaway and delivery leave "completed" for their handover
    // status, while the table keeps it.
    ASSERT_EQ(Move(TicketOf(paid, grill_), "completed").status, 204);
    EXPECT_EQ(OrderStatus(paid), last);
  }

  std::string gone = Fired("takeaway", {Line(steak_), Line(juice_)});
  ASSERT_EQ(Move(TicketOf(gone, bar_), "ready").status, 204);
  ASSERT_EQ(Post("/orders/" + gone + "/cancel", "").status, 200);
  // Cancelling the order leaves a ticket that is already ready as it was, so the kitchen can still
  // complete it below.
  EXPECT_EQ(Scalar("SELECT status FROM kitchen_tickets WHERE id = $1", TicketOf(gone, bar_)), "ready");
  ASSERT_EQ(Move(TicketOf(gone, bar_), "completed").status, 204);
  EXPECT_EQ(OrderStatus(gone), "cancelled");
  for (const char* status : {"refunded", "cancelled"}) {
    std::string id = Fired("delivery", {Line(juice_)});
    // Changing the order in the table leaves its ticket new. Both moves are then accepted, and
    // neither may bring the order back to life.
    Exec("UPDATE orders SET status = $2 WHERE id = $1", id, std::string(status));
    ASSERT_EQ(Move(TicketOf(id, bar_), "ready").status, 204);
    ASSERT_EQ(Move(TicketOf(id, bar_), "completed").status, 204);
    EXPECT_EQ(OrderStatus(id), status);
  }
}

TEST_F(Kitchen, RacingMovesAndCancelsLeaveNoHalfState) {
  // Two tickets of one order completed at once: the second sees the first and closes the order.
  for (int i = 0; i < 5; ++i) {
    std::string id = Fired("takeaway", {Line(steak_), Line(juice_)});
    std::string first = TicketOf(id, grill_), second = TicketOf(id, bar_);
    Answer a, b;
    // Each thread writes its own answer, and both are joined before anything is read. Two
    // different tickets are moved, so neither request has a reason to be refused.
    std::thread t1([&] { a = Move(first, "completed"); });
    std::thread t2([&] { b = Move(second, "completed"); });
    t1.join();
    t2.join();
    EXPECT_EQ(a.status, 204) << a.raw;
    EXPECT_EQ(b.status, 204) << b.raw;
    // If each move took the other ticket for still open, both would succeed and the order would
    // stop short of this status.
    EXPECT_EQ(OrderStatus(id), "ready_for_pickup");
  }
  // A cancel against a completion: each either happens whole or answers 409 and leaves nothing.
  for (int i = 0; i < 8; ++i) {
    std::string id = Fired("takeaway", {Line(steak_)});
    std::string ticket = TicketOf(id, grill_);
    Answer move, cancel;
    std::thread t1([&] { move = Move(ticket, "completed"); });
    std::thread t2([&] { cancel = Post("/orders/" + id + "/cancel", ""); });
    t1.join();
    t2.join();
    std::string ticket_status = Scalar("SELECT status FROM kitchen_tickets WHERE id = $1", ticket);
    std::string order_status = OrderStatus(id);
    // Firing records no event under the ticket's id, so this count is 1 after a successful move
    // and 0 after a refused one.
    int moves = std::stoi(Scalar("SELECT count(*) FROM outbox_events WHERE aggregate_id = $1", ticket));
    int cancels = std::stoi(Scalar(
        "SELECT count(*) FROM outbox_events WHERE aggregate_id = $1 AND topic = 'order.cancelled'", id));
    if (move.status == 204) {
      EXPECT_EQ(ticket_status, "completed");
      EXPECT_EQ(moves, 1);
    } else {
      // Two refusals are possible: the move lost to a concurrent change, or the cancel was
      // finished first and the ticket was already cancelled.
      EXPECT_TRUE(IsError(move, 409, "conflict", "Concurrent update conflict \u2014 please retry") ||
                  IsError(move, 409, "invalid_state", "Cannot move ticket from cancelled to completed"));
      EXPECT_EQ(moves, 0);
    }
    if (cancel.status == 200) {
      EXPECT_EQ(order_status, "cancelled");
      EXPECT_EQ(cancels, 1);
      // Both requests can succeed when the completion comes first. The ticket then stays completed
      // under a cancelled order, so its status is checked here only if the move failed.
      if (move.status != 204) {
        EXPECT_EQ(ticket_status, "cancelled");
      }
    } else {
      EXPECT_TRUE(IsError(cancel, 409, "conflict", "Concurrent update conflict \u2014 please retry"));
      EXPECT_EQ(cancels, 0);
      // A refused cancel means the completion went through, so the two can't both fail.
      EXPECT_EQ(order_status, "ready_for_pickup");
    }
  }
}

TEST_F(Kitchen, StationsCountTheLastTwelveHours) {
  // A station without tickets, sorted to the front. It must still be listed, with zero in every
  // column.
  std::string quiet = Station(Unique("Pastry"));
  Exec("UPDATE kitchen_stations SET sort_order = 0 WHERE id = $1", quiet);
  // Earlier tests leave tickets at the bar too, so its load is compared with the same count from
  // the table instead of fixed numbers.
  std::string before = Scalar(
      "SELECT count(*) FILTER (WHERE status = 'new') || '/' || count(*) FILTER (WHERE status = 'ready') FROM "
      "kitchen_tickets WHERE station_id = $1 AND created_at > now() - interval '12 hours'",
      bar_);
  std::string id = Fired("takeaway", {Line(juice_)});
  std::string old = Fired("takeaway", {Line(juice_)});
  // One hour outside the window, so this new ticket must not be counted although it is still open.
  Exec("UPDATE kitchen_tickets SET created_at = now() - interval '13 hours' WHERE order_id = $1", old);
  ASSERT_EQ(Move(TicketOf(id, bar_), "ready").status, 204);

  for (const char* path : {"/kitchen/stations", "/products/stations"}) {
    SCOPED_TRACE(path);
    Answer a = Get(path);
    ASSERT_EQ(a.status, 200) << a.raw;
    const Json& rows = a.body["data"];
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0]["id"], quiet);
    EXPECT_EQ(KeysOf(rows[0]), "id name new preparing ready completed");
    EXPECT_EQ(rows[0]["new"].get<int>() + rows[0]["preparing"].get<int>() + rows[0]["ready"].get<int>() +
                  rows[0]["completed"].get<int>(),
              0);
    EXPECT_EQ(rows[1]["id"], bar_);
    EXPECT_EQ(
        std::to_string(rows[1]["new"].get<int>()) + "/" + std::to_string(rows[1]["ready"].get<int>()),
        Scalar("SELECT count(*) FILTER (WHERE status = 'new') || '/' || count(*) FILTER (WHERE status = "
               "'ready') FROM kitchen_tickets WHERE station_id = $1 AND created_at > now() - interval '12 "
               "hours'",
               bar_));
  }
  // Shows that the test changed the load at all. If the bar stood at "3/1", it must now be at
  // "3/2": one ticket went on to ready and the backdated one is left out.
  EXPECT_NE(before,
            Scalar("SELECT count(*) FILTER (WHERE status = 'new') || '/' || count(*) FILTER (WHERE "
                   "status = 'ready') FROM kitchen_tickets WHERE station_id = $1 AND created_at > now() - "
                   "interval '12 hours'",
                   bar_));
}

TEST_F(Kitchen, ThePickupBoardShowsTakeawayAndDeliveryStillInHand) {
  std::string preparing = Fired("takeaway", {Line(juice_)});
  ASSERT_EQ(Move(TicketOf(preparing, bar_), "preparing").status, 204);
  std::string out = Fired("delivery", {Line(juice_)});
  // Sets the delivery on its way with a driver directly in the table, since the board has to show
  // it after the kitchen is done.
  Exec(
      "UPDATE orders SET status = 'out_for_delivery', driver_id = (SELECT id FROM users WHERE username = "
      "'admin') WHERE id = $1",
      out);
  std::string dine = Fired("dine_in", {Line(juice_)});
  ASSERT_EQ(Move(TicketOf(dine, bar_), "preparing").status, 204);

  Answer a = Get("/kitchen/pickup-board");
  ASSERT_EQ(a.status, 200) << a.raw;
  std::map<std::string, Json> rows;
  // Keyed by order id, as the board also holds orders of other tests.
  for (const Json& r : a.body["data"]) rows[r["order_id"]] = r;
  ASSERT_TRUE(rows.count(preparing));
  ASSERT_TRUE(rows.count(out));
  EXPECT_FALSE(rows.count(dine));
  EXPECT_EQ(KeysOf(rows[out]),
            "order_id order_no customer_name status pickup_time delivery_eta driver_name total");
  EXPECT_EQ(rows[preparing]["status"], "preparing");
  EXPECT_EQ(rows[out]["driver_name"], "Owner / Admin");
  // The total must be a string with the same decimals as the stored amount; a JSON number would
  // not compare equal.
  EXPECT_EQ(rows[out]["total"], Scalar("SELECT total::text FROM orders WHERE id = $1", out));
}

// The board shows the last day's changes: an order taken yesterday for today is on it once the kitchen
// has it, and one left ready for days is not.
TEST_F(Kitchen, ThePickupBoardWindowsOnTheOrdersLastChange) {
  const std::string backdate =
      "UPDATE orders SET created_at = now() - $2::interval, opened_at = now() - $2::interval, "
      "updated_at = now() - $2::interval WHERE id = $1";
  std::string pre = NewOrder({{"dining_option", "takeaway"},
                              {"items", Json::array({Line(juice_)})},
                              {"customer_name", "Pre"}})["id"];
  // Backdated before it is fired, so firing and completing renew its last change while created_at
  // stays 30 hours old. A window on created_at would leave it out.
  Exec(backdate, pre, "30 hours");
  ASSERT_EQ(Post("/orders/" + pre + "/fire", "").status, 200);
  ASSERT_EQ(Move(TicketOf(pre, bar_), "completed").status, 204);
  ASSERT_EQ(OrderStatus(pre), "ready_for_pickup");

  std::string stale = Fired("takeaway", {Line(juice_)});
  ASSERT_EQ(Move(TicketOf(stale, bar_), "completed").status, 204);
  // Here the backdating comes last, after every move, so that nothing renews the time of the last
  // change.
  Exec(backdate, stale, "3 days");

  Answer a = Get("/kitchen/pickup-board");
  ASSERT_EQ(a.status, 200) << a.raw;
  std::map<std::string, std::string> status;
  for (const Json& r : a.body["data"]) status[r["order_id"]] = r["status"];
  EXPECT_EQ(status[pre], "ready_for_pickup");
  // Uses count() because reading with [] would add the missing order to the map.
  EXPECT_FALSE(status.count(stale));
}

// A catering order fired the day before reaches the board when it is ready, not only orders the kitchen
// sees within a day of their last change at the counter.
TEST_F(Kitchen, ThePickupBoardShowsAnOrderReadyADayAfterItWasFired) {
  // Takes fired_at back as well, so that no time on the order falls within the last day.
  const std::string backdate =
      "UPDATE orders SET created_at = now() - $2::interval, opened_at = now() - $2::interval, "
      "fired_at = now() - $2::interval, updated_at = now() - $2::interval WHERE id = $1";
  const std::string backdate_tickets =
      "UPDATE kitchen_tickets SET fired_at = now() - $2::interval, created_at = now() - $2::interval, "
      "updated_at = now() - $2::interval WHERE order_id = $1";
  // One completed to ready_for_pickup, one whose ticket was started yesterday and is ready now.
  std::string done = Fired("takeaway", {Line(juice_)});
  std::string started = Fired("delivery", {Line(steak_)});
  // Started before the times are moved back, so this step counts as yesterday's and the next move
  // is the only recent one.
  ASSERT_EQ(Move(TicketOf(started, grill_), "preparing").status, 204);
  for (const std::string& id : {done, started}) {
    Exec(backdate, id, "30 hours");
    Exec(backdate_tickets, id, "30 hours");
  }
  // Reads the board anew on each call, so its state before and after the moves can be compared.
  auto board = [] {
    Answer a = Get("/kitchen/pickup-board");
    EXPECT_EQ(a.status, 200) << a.raw;
    std::map<std::string, std::string> status;
    for (const Json& r : a.body["data"]) status[r["order_id"]] = r["status"];
    return status;
  };
  // Both orders are still with the kitchen, but their last change is 30 hours old, so they are off
  // the board for now.
  EXPECT_FALSE(board().count(done));
  EXPECT_FALSE(board().count(started));

  // Each move changes the status of its order, which must also renew the time the board goes by.
  // Without that, both orders would be ready and stay hidden.
  ASSERT_EQ(Move(TicketOf(done, bar_), "completed").status, 204);
  ASSERT_EQ(Move(TicketOf(started, grill_), "ready").status, 204);
  std::map<std::string, std::string> status = board();
  EXPECT_EQ(status[done], "ready_for_pickup");
  EXPECT_EQ(status[started], "ready");
}

}  // namespace
}  // namespace mirevo::kitchen
