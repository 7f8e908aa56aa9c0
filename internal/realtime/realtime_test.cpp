// The hub's fan-out and the event stream over HTTP with the dispatcher of the real server.
#include "internal/realtime/realtime.h"

#include <gtest/gtest.h>

#include "internal/httpserver/http.h"
#include "internal/testutil/clock.h"
#include "internal/testutil/harness.h"
#include "internal/testutil/pattern.h"

namespace mirevo::realtime {
namespace {

using namespace std::chrono_literals;

// How long to wait for what should come: far beyond the dispatcher's interval.
constexpr std::chrono::milliseconds kLong = 30s;

TEST(Hub, MessageFormat) {
  Json payload = Json::object();
  payload["order_id"] = "o-1";
  payload["method"] = "cash";
  payload["amount"] = 12.5;
  payload["nested"] = Json{{"z", 1}, {"a", "<b>"}};
  EXPECT_EQ(
      EventMessage(41, "payment.completed", payload),
      R"({"id":41,"payload":{"amount":12.5,"method":"cash","nested":{"a":"\u003cb\u003e","z":1},"order_id":"o-1"},)"
      R"("topic":"payment.completed"})");
  // A null payload stays in the message as a null member.
  EXPECT_EQ(EventMessage(1, "x", nullptr), R"({"id":1,"payload":null,"topic":"x"})");
}

// Two streams get the same 70 events, six more than kQueueSize. One is emptied after every event,
// the other is not read until the end.
TEST(Hub, AFullQueueDropsEventsForThatStreamOnly) {
  Hub hub;
  auto reading = std::make_shared<httpserver::Stream>();
  auto stalled = std::make_shared<httpserver::Stream>();
  hub.Add(reading);
  hub.Add(stalled);
  std::string got;
  for (int i = 1; i <= 70; ++i) {
    hub.Broadcast(i, "order.held", Json{{"order_id", std::to_string(i)}});
    got += reading->TakePending();
    reading->Sent();  // as the server core does once it has written them
  }
  // Counts frames by their "data: " prefix, resuming one character past each hit so that the
  // search moves on.
  auto count = [](const std::string& text) {
    size_t n = 0;
    for (size_t p = text.find("data: "); p != std::string::npos; p = text.find("data: ", p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(got), 70u);
  std::string queued = stalled->TakePending();
  // The stalled stream holds events 1 to 64, so when the queue is full it is the new event that is
  // dropped, not the oldest.
  EXPECT_EQ(count(queued), 64u);
  EXPECT_NE(queued.find(R"("id":64,)"), std::string::npos);
  EXPECT_EQ(queued.find(R"("id":65,)"), std::string::npos);
  // An unregistered stream is offered nothing more.
  hub.Remove(stalled);
  hub.Broadcast(71, "order.held", nullptr);
  // The earlier TakePending emptied this queue, so an empty result means that event 71 was not
  // added.
  EXPECT_EQ(stalled->TakePending(), "");
  EXPECT_EQ(hub.Streams(), 1u);
}

// The events published from `first_id` on, grouped by the statement that marked them (one published_at
// each), oldest first: the size of each group, and whether every row was marked exactly once.
struct Marked {
  std::vector<int64_t> batches;
  bool once = false;
};

// The suite shares one server whose dispatcher runs in the background. Tests write outbox rows
// directly and then wait for their effect, since a pass may start at any moment.
class EventStream : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { h_ = new testutil::Harness("realtime"); }
  static void TearDownTestSuite() {
    delete h_;
    h_ = nullptr;
  }
  static std::vector<std::pair<std::string, std::string>> Cookie(const testutil::Client& c) {
    return {{"Cookie", "mrv_session=" + c.Session()}};
  }
  // Inserts all events in one transaction, so the dispatcher sees either none or all of them.
  // Without it a pass could pick up the first few rows and the batch sizes would vary.
  void PublishCommitted(const std::vector<std::pair<std::string, std::string>>& events) {
    base::Context ctx;
    h_->DB().ExecScript(ctx, "BEGIN");
    for (const auto& [topic, payload] : events) {
      h_->DB().Exec(ctx, "INSERT INTO outbox_events (topic, payload) VALUES ($1, $2::jsonb)", topic, payload);
    }
    h_->DB().ExecScript(ctx, "COMMIT");
  }
  static int64_t Unpublished() {
    return h_->DB()
        .QueryRow(base::Context(), "SELECT count(*) FROM outbox_events WHERE published_at IS NULL")
        .Int(0);
  }
  // Waits until nothing is left unpublished.
  static Marked WaitMarked(int64_t first_id) {
    base::Context ctx;
    // A timeout is not reported here. Rows still unpublished are left out of the groups below, so
    // the caller's comparison of batch sizes fails.
    testutil::Eventually([] { return Unpublished() == 0; }, kLong, 50ms);
    Marked m;
    for (db::Row r :
         h_->DB().Exec(ctx,
                       "SELECT count(*) FROM outbox_events WHERE id >= $1 AND published_at IS NOT NULL "
                       "GROUP BY published_at ORDER BY min(id)",
                       first_id)) {
      m.batches.push_back(r.Int(0));
    }
    // False as soon as one row has been marked twice or not at all.
    m.once = h_->DB()
                 .QueryRow(ctx, "SELECT bool_and(attempts = 1) FROM outbox_events WHERE id >= $1", first_id)
                 .Bool(0);
    return m;
  }
  static testutil::Harness* h_;
};
testutil::Harness* EventStream::h_ = nullptr;

// Opens two streams with the same session, commits two events and expects the same text on both.
TEST_F(EventStream, CommittedEventsReachEveryOpenStreamInOrder) {
  testutil::Client c = h_->Admin();
  testutil::StreamReader a(h_->URL("/api/v1/events"), Cookie(c));
  testutil::StreamReader b(h_->URL("/api/v1/events"), Cookie(c));
  // The handler joins the hub before it hands the stream to the server, so a client that sees this
  // greeting is already registered. Publishing earlier could lose events, as they are not
  // replayed.
  ASSERT_TRUE(a.WaitFor(": connected\n\n", 1, kLong)) << a.Text();
  ASSERT_TRUE(b.WaitFor(": connected\n\n", 1, kLong));
  PublishCommitted({{"payment.completed", R"({"order_id":"o-9","method":"cash","amount":20.5})"},
                    {"order.paid", R"({"order_id":"o-9","total":20.5})"}});
  ASSERT_TRUE(a.WaitFor("data: ", 2, kLong)) << a.Text();
  ASSERT_TRUE(b.WaitFor("data: ", 2, kLong)) << b.Text();
  // The payload was inserted as order_id, method, amount but must arrive in name order. The two
  // groups capture the event ids.
  const testutil::Pattern both(
      R"(: connected\n\ndata: \{"id":(\d+),"payload":\{"amount":20.5,"method":"cash","order_id":"o-9"\},"topic":"payment.completed"\}\n\n)"
      R"(data: \{"id":(\d+),"payload":\{"order_id":"o-9","total":20.5\},"topic":"order.paid"\}\n\n)");
  std::string text = a.Text();
  std::optional<testutil::Groups> m = testutil::Match(text, both);
  ASSERT_TRUE(m) << text;
  EXPECT_LT(std::stoll((*m)[1]), std::stoll((*m)[2]));
  EXPECT_EQ(b.Text(), text);
  // Marked published after the broadcast.
  EXPECT_TRUE(testutil::Eventually([] { return Unpublished() == 0; }, kLong, 50ms)) << Unpublished();
}

// Uses 60 events, below the 64 a stream can queue, so none may be dropped even if the reader lags,
// and below the 200 of a batch, so one pass takes them all.
TEST_F(EventStream, ABatchReachesTheStreamInOrderAndIsMarkedInOneStatement) {
  testutil::Client c = h_->Admin();
  testutil::StreamReader s(h_->URL("/api/v1/events"), Cookie(c));
  ASSERT_TRUE(s.WaitFor(": connected\n\n", 1, kLong)) << s.Text();
  std::vector<std::pair<std::string, std::string>> events;
  for (int i = 0; i < 60; ++i) events.emplace_back("order.held", R"({"n":)" + std::to_string(i) + "}");
  PublishCommitted(events);
  ASSERT_TRUE(s.WaitFor("data: ", 60, kLong)) << s.Text();
  std::string text = s.Text();
  const testutil::Pattern line(R"(data: \{"id":(\d+),"payload":\{"n":(\d+)\},"topic":"order.held"\}\n\n)");
  std::vector<int64_t> ids;
  int n = 0;
  for (const testutil::Groups& g : testutil::SearchAll(text, line)) {
    // The payload numbers must run 0, 1, 2 and so on without gaps, which checks order and
    // completeness together.
    EXPECT_EQ(std::stoi(g[2]), n++);
    ids.push_back(std::stoll(g[1]));
  }
  ASSERT_EQ(ids.size(), 60u) << text;
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  Marked m = WaitMarked(ids.front());
  // A single group of 60 means that one statement marked them all.
  EXPECT_EQ(m.batches, std::vector<int64_t>{60});
  EXPECT_TRUE(m.once);
}

// 450 rows at 200 per pass make two full batches and a rest of 50. No stream is needed, because
// events are marked published whether or not anyone listens.
TEST_F(EventStream, ABacklogDrainsOldestFirstInFullBatches) {
  std::vector<std::pair<std::string, std::string>> events(450, {"order.held", "{}"});
  PublishCommitted(events);
  int64_t first =
      h_->DB()
          .QueryRow(base::Context(), "SELECT min(id) FROM outbox_events WHERE published_at IS NULL")
          .Int(0);
  Marked m = WaitMarked(first);
  EXPECT_EQ(m.batches, (std::vector<int64_t>{200, 200, 50}));
  EXPECT_TRUE(m.once);
}

// Shows that a stream receives only what is broadcast while it is registered.
TEST_F(EventStream, EventsBeforeAStreamOpensAreNotReplayed) {
  PublishCommitted({{"order.held", R"({"order_id":"early"})"}});
  // The early event must be published before the stream opens; otherwise the dispatcher could
  // still broadcast it to the new stream.
  ASSERT_TRUE(testutil::Eventually([] { return Unpublished() == 0; }, kLong, 50ms));
  testutil::Client c = h_->Admin();
  testutil::StreamReader s(h_->URL("/api/v1/events"), Cookie(c));
  ASSERT_TRUE(s.WaitFor(": connected", 1, kLong));
  // One published after the stream opened comes after anything the stream could have been given first.
  PublishCommitted({{"order.held", R"({"order_id":"late"})"}});
  ASSERT_TRUE(s.WaitFor("late", 1, kLong)) << s.Text();
  EXPECT_EQ(s.Text().find("early"), std::string::npos) << s.Text();
}

// Without a session the endpoint answers 401, while a user who was given no permission codes may
// still listen.
TEST_F(EventStream, NeedsASessionButNoCodeAndEndsWithTheClient) {
  auto none = testutil::Get(h_->URL("/api/v1/events"));
  EXPECT_EQ(none.status, 401);
  EXPECT_NE(none.body.find("Not authenticated"), std::string::npos);

  h_->CreateUser("stream_no_codes", "stream-pass-1");
  testutil::Client plain = h_->Login("stream_no_codes", "stream-pass-1");
  {
    // The inner scope matters: the reader's destruction at its end closes the connection, which is
    // the departure the server is then expected to log.
    testutil::StreamReader s(h_->URL("/api/v1/events"), Cookie(plain));
    ASSERT_TRUE(s.WaitFor(": connected", 1, kLong)) << s.Text();
    EXPECT_EQ(s.Status(), 0);  // still open
  }
  // The server notices the client went away, unregisters the stream and logs the request.
  bool logged = testutil::Eventually(
      [] { return h_->Process().Stderr().find("path=/api/v1/events status=200") != std::string::npos; },
      kLong, 50ms);
  EXPECT_TRUE(logged) << h_->Process().Stderr();
}

}  // namespace
}  // namespace mirevo::realtime
