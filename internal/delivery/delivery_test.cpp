// Delivery through the real server: the task record, assigning and its refusals, the status machine
// with the order following it, the list filters, the indicators and parallel requests.
#include "internal/delivery/delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "internal/apierr/reply.h"
#include "internal/db/conn.h"
#include "internal/db/scan.h"
#include "internal/delivery/sql.h"
#include "internal/products/test_support.h"
#include "internal/testutil/clock.h"

namespace mirevo::delivery {
namespace {

using namespace std::chrono_literals;
using products::testing::Answer;
using products::testing::IsError;
using products::testing::Keys;

// Stored documents come back in the database's key order; compare them as plain objects.
nlohmann::json Plain(const std::string& text) {
  return nlohmann::json::parse(text);
}
// Goes through text so that both sides of a comparison have the same type, whose objects compare
// equal whatever order their keys were written in.
nlohmann::json Plain(const Json& j) {
  return Plain(j.dump());
}

// The statuses of an assignment, which are not those of an order. The transition test walks this
// list both as the starting and as the requested status, so a status added here also needs its
// allowed moves listed there.
const std::vector<std::string> kStatuses = {"assigned",  "picked_up", "out_for_delivery",
                                            "delivered", "cancelled", "failed_customer_unavailable"};

// The suite shares one server and one driver. Orders and drivers are inserted straight into the
// database, in whatever state a test needs, and the behaviour under test is then driven over HTTP.
// Because tests share tables, they look at rows they made themselves, filter by a driver of their
// own, read the newest row of a log, or compare a count with one taken earlier.
class DeliveryTest : public products::testing::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    // Start has to come first, because creating the driver already inserts a row.
    Start("delivery");
    driver_ = Driver("Dana Driver");
  }
  static void TearDownTestSuite() { Stop(); }

  // The counter runs on across the tests of the suite, so names differ between tests too; the
  // first call gives "driver-1". It is a plain int, so call this from the test's own thread. The
  // parallel test creates its orders before it starts any other thread.
  static std::string Unique(const std::string& prefix) { return prefix + "-" + std::to_string(++counter_); }

  static std::string Driver(const std::string& name) {
    // The row exists to be referenced by assignments, and no test here signs in as this user. The
    // display name is what a task answers as driver_name.
    return Scalar(
        "INSERT INTO users (branch_id, username, display_name, password_hash) "
        "VALUES ((SELECT id FROM branches ORDER BY created_at, id LIMIT 1), $1, $2, 'unused') RETURNING "
        "id::text",
        Unique("driver"), name);
  }
  // An order as the order flow, the kitchen and payments would have left it.
  static std::string Order(const std::string& dining, const std::string& status,
                           const std::string& total = "0", const std::string& paid = "0",
                           const db::Param& address = std::nullopt) {
    // Amounts are passed as text and cast in the statement, so a case can state exact decimals
    // such as 25.4989. An address of nullopt is stored as NULL, which differs from an order that
    // already has one. The pickup time is fixed so that the task record can be compared with it.
    return Scalar(
        "INSERT INTO orders (branch_id, order_no, dining_option, status, customer_name, total, paid_amount, "
        "delivery_address, pickup_time) "
        "VALUES ((SELECT id FROM branches ORDER BY created_at, id LIMIT 1), $1, $2, $3, 'Rami', $4::numeric, "
        "$5::numeric, $6, '2025-03-09 12:30:00+00') RETURNING id::text",
        Unique("D"), dining, status, total, paid, address);
  }
  static Answer Assign(const Json& body) { return Post("/delivery/assign", body); }
  static std::string Assigned(const std::string& order, const std::string& driver = "") {
    // This goes through the real endpoint, so it has the endpoint's side effects: a ready order
    // becomes ready_for_delivery and takes the driver. Tests that need another order status set it
    // again afterwards.
    Answer a = Assign(
        {{"order_id", order}, {"driver_id", driver.empty() ? driver_ : driver}, {"address", "1 Nile St"}});
    // A fatal ASSERT needs a function returning void, so a failure is recorded here and the caller
    // carries on with whatever id came back.
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["data"].value("id", std::string());
  }
  static Answer Step(const std::string& id, const std::string& status, const std::string& reason = "") {
    Json body{{"status", status}};
    // With no reason given, the key is left out of the body instead of being sent as an empty
    // text.
    if (!reason.empty()) body["issue_reason"] = reason;
    return Post("/delivery/tasks/" + id + "/status", body);
  }
  static int Count(const std::string& sql) { return std::stoi(Scalar(sql)); }
  static int Written() {
    // Adds up the rows of the three tables an assignment writes to: the assignment, its event and
    // its audit entry. Taken before and after a group of refused requests, an equal sum shows that
    // none of them added a row to any of the three.
    return Count(
        "SELECT (SELECT count(*) FROM delivery_assignments) + (SELECT count(*) FROM outbox_events WHERE "
        "topic "
        "LIKE 'delivery.%') + (SELECT count(*) FROM audit_log WHERE action LIKE 'delivery.%')");
  }

  static inline std::string driver_;
  static inline int counter_ = 0;
};

TEST_F(DeliveryTest, TaskRecordAndPaymentStatus) {
  struct Case {
    std::string total, paid, status;
  };
  // Each case is total, paid and the expected status. The limit is a shortfall of 0.001: 25.5 -
  // 25.4990 = 0.0010 still counts as paid, while 25.5 - 25.4989 = 0.0011 is partially_paid. A
  // total of zero is paid although no money came in, and as little as 0.0001 against 25.5 is
  // enough to leave unpaid.
  std::vector<Case> cases{{"0", "0", "paid"},
                          {"25.5", "25.4990", "paid"},
                          {"25.5", "25.4989", "partially_paid"},
                          {"25.5", "0.0001", "partially_paid"},
                          {"25.5", "0", "unpaid"},
                          {"10", "10", "paid"}};
  for (const Case& c : cases) {
    std::string order = Order("delivery", "preparing", c.total, c.paid);
    Answer a = Assign({{"order_id", order},
                       {"driver_id", driver_},
                       {"address", "1 Nile St"},
                       {"phone", "555-0101"},
                       {"eta", "2025-03-09T13:15:00Z"},
                       {"notes", "Ring twice"}});
    ASSERT_EQ(a.status, 201) << a.raw;
    const Json& t = a.body["data"];
    EXPECT_EQ(t["payment_status"], c.status) << c.total << " / " << c.paid;
    // The keys are compared as a sequence in the order of Task::Fields(), so reordering that list
    // changes the answer and fails here.
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"id", "order_id", "order_no", "customer_name", "address",
                                                 "contact_phone", "eta", "status", "notes", "issue_reason",
                                                 "driver_id", "driver_name", "payment_status", "amount",
                                                 "pickup_time", "order_status"}));
  }
  // This second request leaves out address, phone and notes, which is what the null checks at the
  // end rely on.
  std::string order = Order("delivery", "preparing", "25.5");
  Json t =
      Assign({{"order_id", order}, {"driver_id", driver_}, {"eta", "2025-03-09T13:15:00Z"}}).body["data"];
  EXPECT_EQ(t["order_id"], order);
  EXPECT_EQ(t["order_no"], Scalar("SELECT order_no FROM orders WHERE id = $1", order));
  EXPECT_EQ(t["customer_name"], "Rami");
  // Money is answered as text with four decimals, so 25.5 comes back as "25.5000".
  EXPECT_EQ(t["amount"], "25.5000");
  // The time was sent with a T and a Z and comes back in the database's own text form, with a
  // space and a +00 offset.
  EXPECT_EQ(t["eta"], "2025-03-09 13:15:00+00");
  EXPECT_EQ(t["pickup_time"], "2025-03-09 12:30:00+00");
  EXPECT_EQ(t["status"], "assigned");
  EXPECT_EQ(t["driver_name"], "Dana Driver");
  EXPECT_EQ(t["order_status"], "preparing");
  // Empty texts are stored as NULL.
  EXPECT_EQ(t["address"], nullptr);
  EXPECT_EQ(t["contact_phone"], nullptr);
  EXPECT_EQ(t["notes"], nullptr);
  EXPECT_EQ(t["issue_reason"], nullptr);
}

TEST_F(DeliveryTest, AssignFollowsUpOnlyOnReadyOrders) {
  struct Case {
    std::string status;
    db::Param address;
    std::string want_status, want_driver, want_address;
  };
  const std::string none;
  // A ready order takes the delivery details it lacks: with no address it gets "1 Nile St" from
  // the request, but "Old Rd" is kept. Orders in the other statuses still accept an assignment and
  // stay as they were, so their driver and address are expected unchanged.
  std::vector<Case> cases{
      {"ready", std::nullopt, "ready_for_delivery", "driver", "1 Nile St"},
      {"ready", std::string("Old Rd"), "ready_for_delivery", "driver", "Old Rd"},
      // The kitchen's own ready status for delivery keeps itself and still takes the driver.
      {"ready_for_delivery", std::nullopt, "ready_for_delivery", "driver", "1 Nile St"},
      {"preparing", std::nullopt, "preparing", none, none},
      {"cancelled", std::nullopt, "cancelled", none, none},
      {"completed", std::string("Old Rd"), "completed", none, "Old Rd"},
  };
  for (const Case& c : cases) {
    std::string order = Order("delivery", c.status, "12", "0", c.address);
    Answer a = Assign({{"order_id", order},
                       {"driver_id", driver_},
                       {"address", "1 Nile St"},
                       {"eta", "2025-03-09T13:15:00Z"},
                       {"notes", "Gate code 4"}});
    ASSERT_EQ(a.status, 201) << c.status << ": " << a.raw;
    // want_driver only marks whether the order should have been updated. The id to expect is
    // driver_, which is known only once the suite has started.
    bool followed = !c.want_driver.empty();
    // Five columns are joined into one text so that a single comparison covers them. COALESCE is
    // needed because joining with NULL gives NULL in SQL and would lose the whole line. An
    // untouched preparing order reads "preparing||||", with four bars around four empty values.
    EXPECT_EQ(
        Scalar(
            "SELECT status || '|' || COALESCE(driver_id::text, '') || '|' || COALESCE(delivery_address, '') "
            "|| '|' || COALESCE(delivery_notes, '') || '|' || COALESCE(delivery_eta::text, '') "
            "FROM orders WHERE id = $1",
            order),
        c.want_status + "|" + (followed ? driver_ : "") + "|" + c.want_address + "|" +
            (followed ? "Gate code 4|2025-03-09 13:15:00+00" : "|"))
        << c.status;
    EXPECT_EQ(a.body["data"]["order_status"], c.want_status);
  }

  // The event names the order; the audit row the assignment, with who asked.
  std::string order = Order("delivery", "ready");
  std::string id = Assigned(order);
  // The newest event is the one just written, since requests in this test run one after another.
  EXPECT_EQ(
      Scalar("SELECT aggregate_id FROM outbox_events WHERE topic = 'delivery.assigned' ORDER BY id DESC "
             "LIMIT 1"),
      order);
  EXPECT_EQ(Plain(Scalar("SELECT payload::text FROM outbox_events WHERE topic = 'delivery.assigned' ORDER "
                         "BY id DESC LIMIT 1")),
            Plain(Json{{"driver_id", driver_}, {"order_id", order}}));
  // Joins the entity, whether the actor is the admin, whether an address was recorded, and the
  // earlier state. A new assignment has no earlier state, so the last part is the word null
  // supplied by COALESCE.
  EXPECT_EQ(
      Scalar("SELECT entity_type || ' ' || entity_id || ' ' || (actor_id = (SELECT id FROM users WHERE "
             "username = 'admin'))::text || ' ' || (ip <> '')::text || ' ' || COALESCE(before::text, 'null') "
             "FROM audit_log WHERE action = 'delivery.assign' ORDER BY id DESC LIMIT 1"),
      "delivery_assignment " + id + " true true null");
  EXPECT_EQ(Plain(Scalar("SELECT after::text FROM audit_log WHERE action = 'delivery.assign' ORDER BY id "
                         "DESC LIMIT 1")),
            Plain(Json{{"order_id", order}}));
  // Any number of assignments per order.
  Assigned(order);
  EXPECT_EQ(Scalar("SELECT count(*) FROM delivery_assignments WHERE order_id = $1", order), "2");
}

TEST_F(DeliveryTest, AssignRefusalsStoreNothing) {
  // All three orders are ready, so the dining option is the one difference between them and a
  // refusal cannot come from the status.
  std::string delivery = Order("delivery", "ready"), dine_in = Order("dine_in", "ready"),
              takeaway = Order("takeaway", "ready");
  struct Case {
    std::string body;
    long status;
    std::string code, message;
  };
  // The body is put together as text so that cases can send unknown keys or values of the wrong
  // type. `extra` is inserted before the closing brace and has to begin with its own comma.
  auto body = [&](const std::string& order, const std::string& driver, const std::string& extra = "") {
    return R"({"order_id":")" + order + R"(","driver_id":")" + driver + R"(","address":"1 Nile St")" + extra +
           "}";
  };
  // An unknown order is a 404, but an unknown driver is a 422, as are ids and times that cannot be
  // read. A body of the wrong shape is a 400; those cases leave the message empty, which tells the
  // loop to check just its fixed beginning.
  std::vector<Case> cases{
      {body("00000000-0000-0000-0000-0000000000aa", driver_), 404, "not_found", "Resource not found"},
      {body(dine_in, driver_), 422, "validation", "Order is not a delivery order"},
      {body(takeaway, driver_), 422, "validation", "Order is not a delivery order"},
      {body(delivery, driver_, R"(,"eta":"soon")"), 422, "validation", "Invalid numeric value"},
      {body(delivery, driver_, R"(,"eta":"")"), 422, "validation", "Invalid numeric value"},
      {body(delivery, "00000000-0000-0000-0000-0000000000bb"), 422, "validation",
       "Referenced record does not exist"},
      {body(delivery, ""), 422, "validation", "Invalid value format"},
      {body("", driver_), 422, "validation", "Invalid value format"},
      {R"({"order_id":")" + delivery + R"(","driver_id":")" + driver_ + R"(","eta":12})", 400, "bad_request",
       ""},
      {body(delivery, driver_, R"(,"priority":"high")"), 400, "bad_request", ""},
  };
  // Taken once for the whole table, so one refused request that left a row behind fails the
  // comparison after the loop.
  int before = Written();
  for (const Case& c : cases) {
    Answer a = Post("/delivery/assign", c.body);
    if (c.message.empty()) {
      EXPECT_EQ(a.status, 400) << a.raw;
      // Searching backwards from position 0 can match only at the start, so this is a prefix test;
      // the rest of the message depends on the parser.
      EXPECT_EQ(a.body["error"].value("message", "").rfind("Invalid JSON body: ", 0), 0u) << a.raw;
    } else {
      EXPECT_TRUE(IsError(a, c.status, c.code, c.message)) << c.body;
    }
  }
  EXPECT_EQ(Written(), before);
  // Several cases name this valid order and fail on the driver or the time. The order must show no
  // trace of them: the status followed by two dashes for the missing driver and address.
  EXPECT_EQ(
      Scalar("SELECT status || COALESCE(driver_id::text, '-') || COALESCE(delivery_address, '-') FROM orders "
             "WHERE id = $1",
             delivery),
      "ready--");
}

TEST_F(DeliveryTest, TransitionTable) {
  std::string order = Order("delivery", "preparing");
  std::string id = Assigned(order);
  // Besides the six real statuses, the requests try an empty one, an order status that assignments
  // do not have, and a real one in the wrong case. That makes 6 x 9 = 54 pairs, of which 7 are
  // allowed.
  std::vector<std::string> asked = kStatuses;
  asked.insert(asked.end(), {"", "ready", "Picked_Up"});
  // A pair missing from this set must be refused, including a move to the same status. Nothing
  // starts from delivered or cancelled, so both are final, while a failed delivery can go out
  // again.
  const std::set<std::pair<std::string, std::string>> allowed = {
      {"assigned", "picked_up"},
      {"assigned", "cancelled"},
      {"picked_up", "out_for_delivery"},
      {"picked_up", "cancelled"},
      {"out_for_delivery", "delivered"},
      {"out_for_delivery", "failed_customer_unavailable"},
      {"failed_customer_unavailable", "out_for_delivery"}};
  for (const std::string& from : kStatuses) {
    for (const std::string& to : asked) {
      // Every pair sets its starting status directly, because an accepted step has just changed
      // it. The order is not reset and passes through completed and cancelled on the way, so the
      // table also shows that the assignment's own status decides.
      Exec("UPDATE delivery_assignments SET status = $2 WHERE id = $1", id, from);
      Answer a = Step(id, to);
      if (allowed.count({from, to}) > 0) {
        EXPECT_EQ(a.status, 200) << from << " -> " << to << ": " << a.raw;
        EXPECT_EQ(a.body["data"]["status"], to);
      } else {
        // A requested status that does not exist is answered like a forbidden move, with 409 and
        // the text repeated as sent, not as a validation error.
        EXPECT_TRUE(IsError(a, 409, "invalid_state", "Cannot move delivery from " + from + " to " + to))
            << from << " -> " << to;
        EXPECT_EQ(Scalar("SELECT status FROM delivery_assignments WHERE id = $1", id), from);
      }
    }
  }
  // The three kinds of bad request differ: a well-formed id with no assignment is a 404, a
  // malformed id is a 422, and a body with an unknown key is a 400.
  EXPECT_TRUE(IsError(Step("00000000-0000-0000-0000-0000000000cc", "picked_up"), 404, "not_found",
                      "Resource not found"));
  EXPECT_TRUE(IsError(Step("not-a-uuid", "picked_up"), 422, "validation", "Invalid value format"));
  EXPECT_EQ(Post("/delivery/tasks/" + id + "/status", R"({"status":"delivered","driver":"x"})").status, 400);
}

TEST_F(DeliveryTest, StepsMoveTheOrderWithoutItsHistory) {
  struct Case {
    std::string from, to, order_status, want_order;
    bool closed, cancelled;
  };
  // The columns are the assignment's two statuses, the order's status before and after, and
  // whether closed_at and cancelled_at get set. Picking up moves the order only from ready or
  // ready_for_delivery. Going out and failing leave the order alone, so a picked_up assignment on
  // a ready_for_delivery order goes out without changing it.
  std::vector<Case> cases{
      {"assigned", "picked_up", "ready_for_delivery", "out_for_delivery", false, false},
      {"assigned", "picked_up", "ready", "out_for_delivery", false, false},
      {"assigned", "picked_up", "preparing", "preparing", false, false},
      {"assigned", "picked_up", "ready_for_pickup", "ready_for_pickup", false, false},
      {"picked_up", "out_for_delivery", "ready_for_delivery", "ready_for_delivery", false, false},
      {"out_for_delivery", "failed_customer_unavailable", "out_for_delivery", "out_for_delivery", false,
       false},
      // Delivering completes the order whatever it was, a cancelled one included.
      {"out_for_delivery", "delivered", "out_for_delivery", "completed", true, false},
      {"out_for_delivery", "delivered", "cancelled", "completed", true, false},
      // Cancelling cancels the order even when it is paid.
      {"assigned", "cancelled", "ready_for_delivery", "cancelled", false, true},
      {"picked_up", "cancelled", "paid", "cancelled", false, true},
  };
  for (const Case& c : cases) {
    std::string order = Order("delivery", c.order_status, "20", "20");
    std::string id = Assigned(order);
    Exec("UPDATE delivery_assignments SET status = $2 WHERE id = $1", id, c.from);
    // The order's status is written again because assigning a ready order has already moved it to
    // ready_for_delivery. The old updated_at is a marker: if it is still there after the step, the
    // step did not touch that column.
    Exec("UPDATE orders SET status = $2, updated_at = '2025-01-01 00:00:00+00' WHERE id = $1", order,
         c.order_status);
    // Counted after the assignment and just before the step, so a difference can come only from
    // the step itself.
    int events = Count("SELECT count(*) FROM outbox_events WHERE topic NOT LIKE 'delivery.%'");
    Answer a = Step(id, c.to);
    ASSERT_EQ(a.status, 200) << c.from << " -> " << c.to << ": " << a.raw;
    std::string what = c.from + " -> " + c.to + " on " + c.order_status;
    EXPECT_EQ(a.body["data"]["order_status"], c.want_order) << what;
    // Delivering expects "completed true false 2025-01-01 00:00:00+00 true": closed_at is set,
    // cancelled_at is not, updated_at still holds the marker, and completed_at remains NULL even
    // though the status is completed.
    EXPECT_EQ(
        Scalar("SELECT status || ' ' || (closed_at IS NOT NULL)::text || ' ' || (cancelled_at IS NOT "
               "NULL)::text "
               "|| ' ' || updated_at::text || ' ' || (completed_at IS NULL)::text FROM orders WHERE id = $1",
               order),
        c.want_order + " " + (c.closed ? "true" : "false") + " " + (c.cancelled ? "true" : "false") +
            " 2025-01-01 00:00:00+00 true")
        << what;
    EXPECT_EQ(Scalar("SELECT count(*) FROM order_events WHERE order_id = $1", order), "0") << what;
    EXPECT_EQ(Count("SELECT count(*) FROM outbox_events WHERE topic NOT LIKE 'delivery.%'"), events) << what;
    // Each time is stamped by its own step. The starting status was set by SQL, so an assignment
    // delivered here has no pick-up time and gives "falsetrue", picking up gives "truefalse", and
    // the other steps give "falsefalse".
    EXPECT_EQ(Scalar("SELECT (picked_up_at IS NOT NULL)::text || (delivered_at IS NOT NULL)::text FROM "
                     "delivery_assignments WHERE id = $1",
                     id),
              std::string(c.to == "picked_up" ? "true" : "false") + (c.to == "delivered" ? "true" : "false"))
        << what;
    // The event is filed under the order and carries the new status. In the expected value the
    // outer braces make an array, not an object, because the first element is a plain text and not
    // a key and value pair; that matches json_build_array.
    EXPECT_EQ(Plain(Scalar("SELECT json_build_array(aggregate_id, payload)::text FROM outbox_events WHERE "
                           "topic = 'delivery.status_changed' ORDER BY id DESC LIMIT 1")),
              Plain(Json{order, {{"order_id", order}, {"status", c.to}}}))
        << what;
    // The audit entry, unlike the event, is filed under the assignment and holds the status on
    // both sides of the step.
    EXPECT_EQ(Plain(Scalar("SELECT json_build_array(entity_id, before, after)::text FROM audit_log WHERE "
                           "action = 'delivery.status' ORDER BY id DESC LIMIT 1")),
              Plain(Json{id, {{"status", c.from}}, {{"status", c.to}}}))
        << what;
  }
}

TEST_F(DeliveryTest, IssueReasonAndRetriesAfterAFailedDelivery) {
  std::string id = Assigned(Order("delivery", "ready"));
  ASSERT_EQ(Step(id, "picked_up").status, 200);
  // Kept for the comparison near the end: going out again after a failed attempt must not move the
  // time of the first pick-up.
  std::string picked = Scalar("SELECT picked_up_at::text FROM delivery_assignments WHERE id = $1", id);
  ASSERT_EQ(Step(id, "out_for_delivery").status, 200);
  // Two rounds show that a failed delivery can be retried more than once. Each failure stores its
  // reason, and going out again clears it, so an old reason does not stay on a delivery that is
  // under way.
  for (int round = 0; round < 2; ++round) {
    Answer failed = Step(id, "failed_customer_unavailable", "No answer at the door");
    ASSERT_EQ(failed.status, 200) << failed.raw;
    EXPECT_EQ(failed.body["data"]["issue_reason"], "No answer at the door");
    Answer again = Step(id, "out_for_delivery");
    ASSERT_EQ(again.status, 200) << again.raw;
    EXPECT_EQ(again.body["data"]["issue_reason"], nullptr);
  }
  EXPECT_EQ(Scalar("SELECT picked_up_at::text FROM delivery_assignments WHERE id = $1", id), picked);
  Answer done = Step(id, "delivered");
  ASSERT_EQ(done.status, 200);
  // The order went from ready to ready_for_delivery on assignment, to out_for_delivery on pick-up,
  // and is completed only now; the failed attempts in between did not change it.
  EXPECT_EQ(done.body["data"]["order_status"], "completed");
}

TEST_F(DeliveryTest, ListFiltersAndOrder) {
  // Fresh drivers keep the assignments of other tests out of the filtered lists, so those can be
  // compared exactly.
  std::string mine = Driver("Lina Driver"), other = Driver("Omar Driver");
  // A driver without assignments must answer an empty array, not null.
  Answer empty = Get("/delivery/tasks?driver_id=" + mine);
  ASSERT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.body["data"].is_array() && empty.body["data"].empty()) << empty.raw;

  std::string first = Assigned(Order("delivery", "preparing"), mine);
  std::string second = Assigned(Order("delivery", "preparing"), mine);
  std::string theirs = Assigned(Order("delivery", "preparing"), other);
  ASSERT_EQ(Step(second, "picked_up").status, 200);
  // An hour's distance makes the expected order, second before first, independent of how close
  // together the two were created.
  Exec("UPDATE delivery_assignments SET created_at = now() - interval '1 hour' WHERE id = $1", first);

  auto ids = [](const std::string& query) {
    std::vector<std::string> out;
    Answer a = Get("/delivery/tasks" + query);
    for (const Json& t : a.body["data"]) out.push_back(t["id"]);
    return out;
  };
  // The first three queries must agree: a missing status, "all" and an empty one each filter
  // nothing.
  EXPECT_EQ(ids("?driver_id=" + mine), (std::vector<std::string>{second, first}));
  EXPECT_EQ(ids("?driver_id=" + mine + "&status=all"), (std::vector<std::string>{second, first}));
  EXPECT_EQ(ids("?driver_id=" + mine + "&status="), (std::vector<std::string>{second, first}));
  EXPECT_EQ(ids("?driver_id=" + mine + "&status=picked_up"), (std::vector<std::string>{second}));
  // The status filter is not checked against the known statuses, so one that no assignment has
  // gives an empty list and not an error.
  EXPECT_EQ(ids("?driver_id=" + mine + "&status=ready"), (std::vector<std::string>{}));
  std::vector<std::string> all = ids("?driver_id=all&status=all");
  // Without a filter, rows of other tests may be in the list, so only a minimum size and the
  // newest entry are certain.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0], theirs);
  EXPECT_EQ(ids("?status=assigned&driver_id=" + other), (std::vector<std::string>{theirs}));
  // Only "all" and an empty text are special for the driver; another word is read as an id and
  // refused.
  EXPECT_TRUE(
      IsError(Get("/delivery/tasks?driver_id=unassigned"), 422, "validation", "Invalid value format"));
}

// A long list goes out chunked as it is read, a short one whole; either way the bytes are those of the
// answer built whole from the same rows.
TEST_F(DeliveryTest, LongListIsStreamedWithTheSameBytes) {
  std::string busy = Driver("Busy Driver"), idle = Driver("Idle Driver");
  // One statement inserts 2400 orders and an assignment for each, recovering the number n from
  // order_no: 'S-3' gives 3. Row 3 is assigned, has a total of 4.5 paid in full, and has no phone.
  // Quotes in the names and line breaks in the notes test the escaping, and NULLs fall on every
  // odd phone. created_at takes just 50 values, so 48 rows share each one and both ways of reading
  // must settle ties alike.
  Exec(
      "WITH o AS (INSERT INTO orders (branch_id, order_no, dining_option, status, customer_name, total, "
      "paid_amount, delivery_address, pickup_time) "
      "SELECT (SELECT id FROM branches ORDER BY created_at, id LIMIT 1), 'S-' || i, 'delivery', 'preparing', "
      "'Guest \"' || i || '\"', i * 1.5, CASE WHEN i % 3 = 0 THEN i * 1.5 ELSE 0 END, 'Street ' || i, "
      "timestamptz '2025-03-09 12:00:00+00' + i * interval '1 minute' FROM generate_series(1, 2400) AS i "
      "RETURNING id, order_no) "
      "INSERT INTO delivery_assignments (branch_id, order_id, driver_id, status, address, contact_phone, "
      "eta, "
      "notes, created_at) "
      "SELECT (SELECT id FROM branches ORDER BY created_at, id LIMIT 1), o.id, $1, "
      "(ARRAY['assigned','picked_up','delivered'])[1 + n % 3], 'Street ' || n, CASE WHEN n % 2 = 0 THEN "
      "'555-' "
      "|| n END, CASE WHEN n % 4 = 0 THEN timestamptz '2025-03-09 13:00:00+00' END, 'ring twice\n' || n, "
      "timestamptz '2025-03-09 10:00:00+00' + (n % 50) * interval '1 second' "
      "FROM (SELECT id, substr(order_no, 3)::int AS n FROM o) AS o",
      busy);
  std::string one = Assigned(Order("delivery", "preparing"), idle);
  // Builds the expected bytes from the same select and order, but scans all the rows first and
  // replies in one piece. The filter is pasted into the SQL as text, while the driver's id is
  // passed as $1.
  auto whole = [](const std::string& filter, const std::vector<db::Param>& params) {
    return apierr::Reply(
               200, db::ScanAll<Task>(h_->DB().ExecParams(
                        base::Context(),
                        sql::kSelectTask + " WHERE " + sql::kTaskBranch + filter + sql::kListOrder, params)))
        .body;
  };
  struct Case {
    std::string query;
    std::string want;
    bool chunked;
  };
  // Each driver is asked for with and without a status. The picked_up filter still leaves 800 of
  // the busy driver's 2400 rows, enough to be sent in chunks. The last case spells out the empty
  // answer, whose final line break is part of the compared bytes.
  const Case cases[] = {
      {"?driver_id=" + busy, whole(" AND a.driver_id = $1", {busy}), true},
      {"?driver_id=" + busy + "&status=picked_up",
       whole(" AND a.driver_id = $1 AND a.status = 'picked_up'", {busy}), true},
      {"?driver_id=" + idle, whole(" AND a.driver_id = $1", {idle}), false},
      {"?driver_id=" + idle + "&status=delivered", "{\"data\":[]}\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    testutil::HTTPResponse r = admin_->Get("/api/v1/delivery/tasks" + c.query);
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    EXPECT_EQ(r.body, c.want);
    // Comparing the two booleans checks both directions: a long answer has to be chunked and a
    // short one must not be.
    EXPECT_EQ(r.Header("transfer-encoding") == "chunked", c.chunked);
  }
  // Makes sure the expected short answer holds the new assignment; otherwise two equally empty
  // answers would pass.
  EXPECT_NE(cases[2].want.find(one), std::string::npos);

  // Each answer ended its cursor's transaction.
  EXPECT_EQ(Scalar("SELECT count(*)::text FROM pg_stat_activity WHERE datname = current_database() AND state "
                   "LIKE 'idle in transaction%'"),
            "0");
  EXPECT_EQ(Get("/delivery/tasks?driver_id=" + idle).status, 200);
}

TEST_F(DeliveryTest, IndicatorsCountTheirWindows) {
  // The indicators cover the whole database, including what other tests left there, so the test
  // compares two readings and not absolute numbers.
  auto kpi = [] {
    Answer a = Get("/delivery/kpi");
    EXPECT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(Keys(a.body["data"]), (std::vector<std::string>{"active", "ready_for_pickup", "picked_up",
                                                              "out_for_delivery", "delivered", "delayed"}));
    return a.body["data"];
  };
  Json before = kpi();
  auto row = [&](const std::string& status, const std::string& eta, const std::string& delivered_at) {
    std::string id = Assigned(Order("delivery", "preparing"));
    // Offsets such as "-5 minutes" are turned into times by the database, so the rows and the
    // indicators use the same clock. An empty offset stays an empty text, which NULLIF stores as
    // NULL. The step endpoint is bypassed because it would not allow a chosen time.
    Exec(
        "UPDATE delivery_assignments SET status = $2, eta = NULLIF($3, '')::timestamptz, delivered_at = "
        "NULLIF($4, '')::timestamptz WHERE id = $1",
        id, status, eta.empty() ? "" : Scalar("SELECT (now() + $1::interval)::text", eta),
        delivered_at.empty() ? "" : Scalar("SELECT (now() + $1::interval)::text", delivered_at));
  };
  row("assigned", "", "");                    // active, never delayed without an ETA
  row("assigned", "-5 minutes", "");          // active and delayed
  row("assigned", "30 minutes", "");          // active
  row("picked_up", "-1 minute", "");          // delayed
  row("out_for_delivery", "-2 hours", "");    // delayed
  row("out_for_delivery", "", "");            // not delayed
  row("delivered", "-3 hours", "-23 hours");  // delivered within the day, never delayed
  row("delivered", "", "-25 hours");          // outside the day
  row("cancelled", "-3 hours", "");           // neither
  row("failed_customer_unavailable", "-3 hours", "");
  // These two orders have no assignment: ready_for_pickup is counted from orders, whatever their
  // dining option, which gives 2.
  Order("takeaway", "ready_for_pickup");
  Order("delivery", "ready_for_pickup");
  Json after = kpi();
  auto delta = [&](const char* key) { return after[key].get<int64_t>() - before[key].get<int64_t>(); };
  // The three assigned rows are active. The three delayed ones are those assigned, picked up or
  // out for delivery whose ETA has passed, by 5 minutes, 1 minute and 2 hours. Of the two
  // delivered rows, the one from 23 hours ago counts and the one from 25 hours ago does not. A
  // failed delivery with a past ETA adds to none of the six.
  EXPECT_EQ(delta("active"), 3);
  EXPECT_EQ(delta("ready_for_pickup"), 2);
  EXPECT_EQ(delta("picked_up"), 1);
  EXPECT_EQ(delta("out_for_delivery"), 2);
  EXPECT_EQ(delta("delivered"), 1);
  EXPECT_EQ(delta("delayed"), 3);
}

TEST_F(DeliveryTest, ParallelRequestsAreSerialised) {
  base::Context ctx;
  auto waiters = [&] {
    return Count(
        "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = "
        "current_database()");
  };
  // Checks every 20 ms for up to 30 seconds. Waiting for a state the database reports, and not for
  // a fixed time, proves that the requests really are blocked at once.
  auto until_waiting = [&](int n) { return testutil::Eventually([&] { return waiters() >= n; }, 30s, 20ms); };

  // Requests waiting on a row lock of this test's database (other suites share the server).
  // Two assignments of one order wait on its row, and both succeed.
  std::string order = Order("delivery", "ready");
  // A connection of the test's own holds the row lock. The lock lasts until the transaction ends,
  // so BEGIN has to come before FOR UPDATE and COMMIT is what lets the requests go on.
  std::unique_ptr<db::Conn> lock = db::Conn::Open(ctx, h_->DatabaseURL());
  lock->ExecScript(ctx, "BEGIN");
  lock->Exec(ctx, "SELECT 1 FROM orders WHERE id = $1 FOR UPDATE", order);
  Json body{{"order_id", order}, {"driver_id", driver_}, {"address", "1 Nile St"}};
  // The async policy starts each request on its own thread straight away. A deferred one would not
  // run until get(), and the wait below would find nobody blocked.
  auto one = std::async(std::launch::async, [&] { return Assign(body); });
  auto two = std::async(std::launch::async, [&] { return Assign(body); });
  ASSERT_TRUE(until_waiting(2));
  lock->ExecScript(ctx, "COMMIT");
  EXPECT_EQ(one.get().status, 201);
  EXPECT_EQ(two.get().status, 201);
  EXPECT_EQ(Scalar("SELECT count(*) FROM delivery_assignments WHERE order_id = $1", order), "2");

  // Two pick-ups of one assignment: the second sees the first's result.
  std::string id = Scalar("SELECT id::text FROM delivery_assignments WHERE order_id = $1 LIMIT 1", order);
  lock->ExecScript(ctx, "BEGIN");
  lock->Exec(ctx, "SELECT 1 FROM delivery_assignments WHERE id = $1 FOR UPDATE", id);
  auto a = std::async(std::launch::async, [&] { return Step(id, "picked_up"); });
  auto b = std::async(std::launch::async, [&] { return Step(id, "picked_up"); });
  ASSERT_TRUE(until_waiting(2));
  lock->ExecScript(ctx, "COMMIT");
  Answer first = a.get(), second = b.get();
  // Which request gets the row first is not determined, so the statuses are sorted before
  // comparing and the loser is found by its 409.
  std::vector<long> statuses = {first.status, second.status};
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<long>{200, 409}));
  const Answer& loser = first.status == 409 ? first : second;
  // The message names picked_up as the starting status, which shows that the second request read
  // the row after the first had committed. Had it used a status read before waiting, both would
  // have succeeded.
  EXPECT_TRUE(IsError(loser, 409, "invalid_state", "Cannot move delivery from picked_up to picked_up"));
  // The refused request must not leave an audit entry either.
  EXPECT_EQ(Scalar("SELECT count(*) FROM audit_log WHERE action = 'delivery.status' AND entity_id = $1", id),
            "1");
}

}  // namespace
}  // namespace mirevo::delivery
