// The table board and the status machine over HTTP: the Table record, each table's open order, the
// filters, adding tables, and every hand move of the transition table with its event and audit row.
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "internal/restaurant/test_support.h"

namespace mirevo::restaurant {
namespace {

using testing::Keys;
using testing::Members;
using testing::Refusal;
using testing::Reply;
using testing::Stored;

// One server and database serve the whole suite, and rows stay from one test to the next. Tests
// therefore make a section of their own or take names from Unique, and they count rows for their
// own table or compare with an earlier count.
class Tables : public testing::FloorSuite {
 protected:
  // Start has to run first, because NewFloor and NewSection write through the harness it creates.
  static void SetUpTestSuite() {
    Start("restaurant_tables");
    floor_ = NewFloor("Ground");
    section_ = NewSection(floor_, "Main hall");
  }
  static void TearDownTestSuite() { Stop(); }

  // Moves a table through the route as the administrator. The status is passed on as given, so
  // tests can send empty or unknown ones.
  static Reply Move(const std::string& table, const std::string& status) {
    return POST("/restaurant/tables/" + table + "/state", Json{{"status", status}});
  }

  static inline std::string floor_, section_;
};

// Checks the full record for a table with an open order and for one without, then that the
// single-table route gives the same record as the list.
TEST_F(Tables, RecordHasEveryKeyAndTheOpenOrder) {
  std::string section = NewSection(floor_, Unique("Terrace"));
  // A section without tables answers with an empty array, not null and not an error.
  auto empty = GET("/restaurant/tables?section_id=" + section);
  ASSERT_EQ(empty.status, 200) << empty.text;
  EXPECT_EQ(empty.body, Json::parse(R"({"data":[]})"));

  // B2 is created before A1, so the list only comes out as A1, B2 when it is sorted by name.
  std::string free = NewTable(section, "B2", 2);
  std::string busy = NewTable(section, "A1", 6, "occupied");
  Rows("UPDATE tables SET color = '#aa0000', pos_x = 12.5, rotation = 45 WHERE id = $1", busy);
  // Three orders on one table, 30, 5 and 1 minutes old. The paid one is the newest but has
  // closed_at set, so it is left out, and of the two still open the one 5 minutes old wins.
  NewOrder(busy, "open", 30, false, "10");
  std::string newest = NewOrder(busy, "in_kitchen", 5, false, "42.5");
  NewOrder(busy, "paid", 1, true, "99");  // closed: never current

  auto list = GET("/restaurant/tables?section_id=" + section);
  ASSERT_EQ(list.status, 200) << list.text;
  ASSERT_EQ(list.Data().size(), 2u);
  const Json& a1 = list.Data()[0];
  EXPECT_EQ(a1["id"], busy);  // by name
  // The keys are compared as an ordered list, so a missing, added or moved key fails the test.
  EXPECT_EQ(Keys(a1),
            (std::vector<std::string>{
                "id",         "section_id",     "section_name", "floor_name",      "name",
                "capacity",   "shape",          "status",       "pos_x",           "pos_y",
                "width",      "height",         "rotation",     "allow_add_items", "allow_split_bill",
                "allow_hold", "allow_transfer", "color",        "version",         "current_order",
                "guests",     "server_name",    "opened_at",    "current_total"}));
  EXPECT_EQ(a1["section_name"], Value("SELECT name FROM sections WHERE id = $1", section));
  EXPECT_EQ(a1["floor_name"], "Ground");
  EXPECT_EQ(a1["capacity"], 6);
  EXPECT_EQ(a1["shape"], "square");
  EXPECT_EQ(a1["status"], "occupied");
  EXPECT_EQ(a1["pos_x"], 12.5);
  // NewTable gives no width, so 60 is the column's default.
  EXPECT_EQ(a1["width"], 60.0);
  EXPECT_EQ(a1["rotation"], 45.0);
  EXPECT_EQ(a1["allow_hold"], true);
  EXPECT_EQ(a1["color"], "#aa0000");
  // The direct UPDATE above does not touch the version, which only a status move raises.
  EXPECT_EQ(a1["version"], 1);

  const Json& order = a1["current_order"];
  EXPECT_EQ(Keys(order), (std::vector<std::string>{"id", "order_no", "order_status", "total", "guest_count",
                                                   "server_name", "opened_at"}));
  EXPECT_EQ(order["id"], newest);
  EXPECT_EQ(order["order_status"], "in_kitchen");
  // The total travels as text with four decimals, so the 42.5 written above comes back as 42.5000.
  EXPECT_EQ(order["total"], "42.5000");
  // NewOrder writes 3 guests on every order, whatever the table's capacity, which is 6 here.
  EXPECT_EQ(order["guest_count"], 3);
  EXPECT_EQ(order["opened_at"], Value("SELECT opened_at::text FROM orders WHERE id = $1", newest));
  EXPECT_EQ(a1["guests"], 3);
  EXPECT_EQ(a1["server_name"], order["server_name"]);
  EXPECT_TRUE(a1["server_name"].is_string());
  EXPECT_EQ(a1["opened_at"], order["opened_at"]);
  EXPECT_EQ(a1["current_total"], "42.5000");

  const Json& b2 = list.Data()[1];
  EXPECT_EQ(b2["id"], free);
  // An unset value is sent as a null key rather than left out. contains is asked first because
  // operator[] on a const Json needs the key to exist.
  for (const char* k : {"color", "current_order", "guests", "server_name", "opened_at", "current_total"}) {
    EXPECT_TRUE(b2.contains(k) && b2[k].is_null()) << k;
  }

  auto one = GET("/restaurant/tables/" + busy);
  ASSERT_EQ(one.status, 200) << one.text;
  EXPECT_EQ(one.Data(), a1);
}

// The cancelled and refunded orders are 10 and 5 minutes old, both newer than the open one at 20
// and both without closed_at. Going by closed_at and age alone would pick the refunded order, so
// only the status condition in kOpenOrders makes this pass.
TEST_F(Tables, CancelledAndRefundedOrdersNeverHoldTheTable) {
  std::string t = NewTable(section_, Unique("C"), 4, "occupied");
  std::string open = NewOrder(t, "open", 20);
  NewOrder(t, "cancelled", 10);  // cancelling sets no closed_at
  NewOrder(t, "refunded", 5);
  Reply before = GET("/restaurant/tables/" + t);
  EXPECT_EQ(before.Data()["current_order"]["id"], open);

  // With the open order closed, just the cancelled and refunded ones are left, and the table must
  // show no order at all.
  Rows("UPDATE orders SET closed_at = now() WHERE id = $1", open);
  Reply after = GET("/restaurant/tables/" + t);
  EXPECT_TRUE(after.Data()["current_order"].is_null());
  EXPECT_TRUE(after.Data()["current_total"].is_null());
}

// Covers section and status together, a combination that matches nothing, and the status alone,
// then ids that are malformed or unknown.
TEST_F(Tables, FiltersBySectionAndStatus) {
  std::string section = NewSection(floor_, Unique("Patio"));
  std::string x = NewTable(section, "X", 2, "cleaning");
  NewTable(section, "Y", 2, "available");
  auto cleaning = GET("/restaurant/tables?section_id=" + section + "&status=cleaning");
  ASSERT_EQ(cleaning.Data().size(), 1u) << cleaning.text;
  EXPECT_EQ(cleaning.Data()[0]["id"], x);
  EXPECT_EQ(GET("/restaurant/tables?section_id=" + section + "&status=blocked").body,
            Json::parse(R"({"data":[]})"));
  // The status alone is a filter too; every cleaning table here is one of ours or another test's.
  Reply all_cleaning = GET("/restaurant/tables?status=cleaning");
  // Without this check the loop below would pass on an empty list. Table X above ensures there is
  // at least one row.
  EXPECT_FALSE(all_cleaning.Data().empty());
  for (const Json& t : all_cleaning.Data()) EXPECT_EQ(t["status"], "cleaning");

  // An id that is not a UUID is a 422, while a well-formed id that matches no table is a 404.
  EXPECT_EQ(Refusal(GET("/restaurant/tables?section_id=nope")), "422 validation Invalid value format");
  EXPECT_EQ(Refusal(GET("/restaurant/tables/00000000-0000-0000-0000-000000000000")),
            "404 not_found Resource not found");
  EXPECT_EQ(Refusal(GET("/restaurant/tables/12")), "422 validation Invalid value format");
}

// Checks which values the columns fill in or round, then sends bodies that must be refused and
// confirms that none of them left a row.
TEST_F(Tables, AddTableTakesDefaultsAndTheDatabaseJudgesTheRest) {
  std::string name = Unique("New");
  auto made = POST("/restaurant/tables", Json{{"section_id", section_},
                                              {"name", name},
                                              {"capacity", 6},
                                              {"shape", "round"},
                                              {"pos_x", 120.456},
                                              {"pos_y", 40}});
  ASSERT_EQ(made.status, 201) << made.text;
  const Json& t = made.Data();
  EXPECT_EQ(t["name"], name);
  EXPECT_EQ(t["shape"], "round");
  EXPECT_EQ(t["status"], "available");
  EXPECT_EQ(t["pos_x"], 120.46);  // two decimals in the column
  EXPECT_EQ(t["pos_y"], 40.0);
  // Width, height, status and version are not part of the insert, so these values come from the
  // column defaults.
  EXPECT_EQ(t["width"], 60.0);
  EXPECT_EQ(t["height"], 60.0);
  EXPECT_EQ(t["version"], 1);
  EXPECT_EQ(t["floor_name"], "Ground");
  EXPECT_TRUE(t["current_order"].is_null());
  // An empty name and a capacity of 0 are stored as given.
  auto bare = POST("/restaurant/tables", Json{{"section_id", section_}, {"shape", "bar"}});
  ASSERT_EQ(bare.status, 201) << bare.text;
  EXPECT_EQ(bare.Data()["name"], "");
  EXPECT_EQ(bare.Data()["capacity"], 0);

  // Counted after the two successful adds, so the comparison at the end covers the refused bodies
  // alone.
  int64_t before = Count("SELECT count(*) FROM tables");
  // An empty want checks for status 400 and ignores the message. The first case reuses the name
  // added above in the same section, and the case without a shape gets the same answer as the
  // unknown shape oval.
  struct Case {
    Json body;
    std::string want;
  } cases[] = {
      {{{"section_id", section_}, {"name", name}, {"shape", "square"}},
       "409 conflict Duplicate value violates a unique constraint"},
      {{{"section_id", section_}, {"name", Unique("n")}, {"shape", "oval"}},
       "422 validation Value is not allowed for this field"},
      {{{"section_id", section_}, {"name", Unique("n")}},
       "422 validation Value is not allowed for this field"},
      {{{"section_id", "6d1f3c8e-0000-4000-8000-000000000000"}, {"name", "n"}, {"shape", "square"}},
       "422 validation Referenced record does not exist"},
      {{{"section_id", "hall"}, {"name", "n"}, {"shape", "square"}}, "422 validation Invalid value format"},
      {{{"name", "n"}, {"shape", "square"}}, "422 validation Invalid value format"},
      {{{"section_id", section_}, {"name", Unique("n")}, {"shape", "square"}, {"pos_x", 1e6}},
       "422 validation Invalid numeric value"},
      {{{"section_id", section_}, {"name", "n"}, {"seats", 4}},
       "400 bad_request Invalid JSON body: json: unknown field \"seats\""},
      {{{"section_id", section_}, {"capacity", "4"}}, ""},
  };
  for (const Case& c : cases) {
    Reply r = POST("/restaurant/tables", c.body);
    if (c.want.empty()) {
      EXPECT_EQ(r.status, 400) << c.body.dump() << ": " << r.text;
    } else {
      EXPECT_EQ(Refusal(r), c.want) << c.body.dump();
    }
  }
  EXPECT_EQ(Count("SELECT count(*) FROM tables"), before);
}

// The transition table, row by row: from each status, the verdict for each target in this order.
const std::vector<std::string> kStatuses = {"available", "occupied", "reserved",      "bill_requested",
                                            "cleaning",  "blocked",  "out_of_service"};
// One letter per target, in the order of kStatuses: y is allowed, n is refused, = is the status
// itself. The row yynn=yy for cleaning allows available and occupied, refuses reserved and
// bill_requested, and allows blocked and out_of_service. It is written out apart from the map in
// TableTransitions, so a change to one has to be made in the other.
const std::map<std::string, std::string> kGrid = {
    // available occupied reserved bill_requested cleaning blocked out_of_service
    {"available", "=yynyyy"}, {"occupied", "y=nyyyy"}, {"bill_requested", "yyn=yyy"}, {"cleaning", "yynn=yy"},
    {"reserved", "yy=nnyy"},  {"blocked", "ynnnn=y"},  {"out_of_service", "ynnnny="},
};

// Tries all 49 pairs of the seven statuses, each on a fresh table, so every table starts at
// version 1 without events.
TEST_F(Tables, EveryHandMoveFollowsTheTransitionTable) {
  for (const auto& [from, row] : kGrid) {
    // Has to hold before the inner loop, which indexes row by positions in kStatuses.
    ASSERT_EQ(row.size(), kStatuses.size()) << from;
    for (size_t i = 0; i < kStatuses.size(); ++i) {
      const std::string& to = kStatuses[i];
      std::string t = NewTable(section_, Unique("M"), 4, from);
      // Taken before the move, so the check further down measures only what the move itself adds.
      int64_t audits = Count("SELECT count(*) FROM audit_log WHERE entity_id = $1", t);
      Reply r = Move(t, to);
      // Set after the move because the trace includes the answer's text.
      SCOPED_TRACE(from + " -> " + to + ": " + r.text);
      // A refused move must leave the status, the version and the events as they were.
      if (row[i] == 'n') {
        EXPECT_EQ(Refusal(r), "409 invalid_state Cannot change table from " + from + " to " + to);
        EXPECT_EQ(Status(t), from);
        EXPECT_EQ(Version(t), 1);
        EXPECT_EQ(Events("table.status_changed", t), 0);
        continue;
      }
      ASSERT_EQ(r.status, 200);
      EXPECT_EQ(r.Data()["status"], to);
      EXPECT_EQ(Status(t), to);
      // Moving to the current status succeeds with 200 but writes nothing: the version stays 1 and
      // no event or audit row is added. A real move gives version 2 and one of each.
      bool same = row[i] == '=';
      EXPECT_EQ(r.Data()["version"], same ? 1 : 2);
      EXPECT_EQ(Events("table.status_changed", t), same ? 0 : 1);
      EXPECT_EQ(Count("SELECT count(*) FROM audit_log WHERE entity_id = $1", t), audits + (same ? 0 : 1));
    }
  }
}

// Looks at the contents of the rows a move writes, then at the id spelling used in events and the
// version after several moves.
TEST_F(Tables, AMoveWritesItsEventAndAuditRow) {
  std::string t = NewTable(section_, Unique("E"), 4, "occupied");
  Reply r = Move(t, "cleaning");
  ASSERT_EQ(r.status, 200) << r.text;
  db::Row ev = Rows(
      "SELECT branch_id IS NULL, payload::text FROM outbox_events "
      "WHERE topic = 'table.status_changed' AND aggregate_id = $1",
      t)[0];
  // The service publishes with an empty branch, which is stored as NULL.
  EXPECT_TRUE(ev.Bool(0));
  // Both sides are parsed into the same JSON type, so the order in which the database keeps the
  // members does not matter.
  EXPECT_EQ(Stored(ev.Text(1)), Members(Json{{"status", "cleaning"}, {"table_id", t}}));
  // The audit row holds only the status before and after. The actor is compared with the
  // administrator inside the query, which yields a single boolean.
  db::Row audit = Rows(
      "SELECT action, entity_type, before::text, after::text, ip, actor_id = (SELECT id FROM users WHERE "
      "username = 'admin') FROM audit_log WHERE entity_id = $1",
      t)[0];
  EXPECT_EQ(audit.Text(0), "table.status_changed");
  EXPECT_EQ(audit.Text(1), "table");
  EXPECT_EQ(Stored(audit.Text(2)), Members(Json{{"status", "occupied"}}));
  EXPECT_EQ(Stored(audit.Text(3)), Members(Json{{"status", "cleaning"}}));
  EXPECT_EQ(audit.Text(4), "127.0.0.1");
  EXPECT_TRUE(audit.Bool(5));
  // An upper-case spelling of the id moves the same table, named as stored in its event.
  std::string upper = t;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_EQ(Move(upper, "available").status, 200);
  // Both moves so far, to cleaning and to available, must be found under the stored spelling, in
  // the event's own column and in its payload.
  EXPECT_EQ(
      Count("SELECT count(*) FROM outbox_events WHERE aggregate_id = $1 AND payload->>'table_id' = $1", t),
      2);
  ASSERT_EQ(Move(t, "cleaning").status, 200);
  // Two moves in a row: the second is judged against the first one's result.
  EXPECT_EQ(Refusal(Move(t, "bill_requested")),
            "409 invalid_state Cannot change table from cleaning to "
            "bill_requested");
  // Version 1 plus four successful moves: cleaning 2, available 3, cleaning 4, available 5. The
  // refused bill_requested in between adds nothing.
  EXPECT_EQ(Move(t, "available").Data()["version"], 5);
}

// Bad targets meet the transition check and are refused with 409, while bad table ids fail
// earlier, when the row is looked up.
TEST_F(Tables, UnknownEmptyOrMalformedTargetsAndTables) {
  std::string t = NewTable(section_, Unique("U"));
  EXPECT_EQ(Refusal(Move(t, "")), "409 invalid_state Cannot change table from available to ");
  EXPECT_EQ(Refusal(Move(t, "dirty")), "409 invalid_state Cannot change table from available to dirty");
  // A body without a status is treated like an empty one, so the message again ends right after
  // "to ".
  EXPECT_EQ(Refusal(POST("/restaurant/tables/" + t + "/state", std::string("{}"))),
            "409 invalid_state Cannot change table from available to ");
  EXPECT_EQ(Refusal(Move("5b0c8a60-0000-4000-8000-000000000000", "cleaning")),
            "404 not_found Resource not found");
  EXPECT_EQ(Refusal(Move("table-1", "cleaning")), "422 validation Invalid value format");
  // The status here is a valid move, so the unknown member alone causes the refusal.
  EXPECT_EQ(
      POST("/restaurant/tables/" + t + "/state", std::string(R"({"status":"cleaning","why":1})")).status,
      400);
  // None of the requests above may have changed the table.
  EXPECT_EQ(Version(t), 1);
}

// The role holds orders.edit and nothing else, so the move succeeds without any restaurant
// permission.
TEST_F(Tables, OrdersEditAloneMayMoveATable) {
  h_->CreateRole("floor_waiter", {"orders.edit"});
  h_->CreateUser("waiter_m", "waiter-password-1", {"floor_waiter"});
  testutil::Client waiter = h_->Login("waiter_m", "waiter-password-1");
  std::string t = NewTable(section_, Unique("W"), 4, "occupied");
  // The helpers POST and Move send as the administrator, so the waiter's own client is used, with
  // the full path they would otherwise add.
  auto r =
      testing::Read(waiter.Post("/api/v1/restaurant/tables/" + t + "/state", R"({"status":"cleaning"})"));
  EXPECT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(Status(t), "cleaning");
}

}  // namespace
}  // namespace mirevo::restaurant
