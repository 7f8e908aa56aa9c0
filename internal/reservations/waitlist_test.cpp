// The waitlist over HTTP: adding, the order of the open entries, and status changes with their stamps
// and table, which move nothing else.
#include <gtest/gtest.h>

#include "internal/restaurant/test_support.h"

namespace mirevo::reservations {
namespace {

using restaurant::testing::Keys;
using restaurant::testing::Refusal;
using restaurant::testing::Reply;

// Set up once for the whole suite, so entries of one test may still be there in the next; a test
// that needs an empty list deletes them itself.
class Waitlist : public restaurant::testing::FloorSuite {
 protected:
  static void SetUpTestSuite() {
    Start("reservations_waitlist");
    // The section is needed only for the table that a party is seated at.
    section_ = NewSection(NewFloor("Ground"), "Hall");
  }
  static void TearDownTestSuite() { Stop(); }

  // Gives the new id, or an empty text when the add was refused, so that an error reply is not
  // searched for an id. The failed EXPECT has by then marked the test as failed.
  static std::string Add(const std::string& name, int priority = 0) {
    Reply r =
        POST("/reservations/waitlist", Json{{"guest_name", name}, {"party_size", 2}, {"priority", priority}});
    EXPECT_EQ(r.status, 201) << r.text;
    return r.status == 201 ? r.Data()["id"].get<std::string>() : "";
  }
  static Reply Move(const std::string& id, const Json& body) {
    return POST("/reservations/waitlist/" + id + "/status", body);
  }

  static inline std::string section_;
};

// The body also carries a status, an id and a time of adding; they are accepted by the decoder but
// must have no effect.
TEST_F(Waitlist, AddingStoresAWaitingEntry) {
  Reply r = POST("/reservations/waitlist", Json{{"guest_name", "Omar"},
                                                {"party_size", 3},
                                                {"phone", "0790000000"},
                                                {"table_pref", "window"},
                                                {"quoted_wait_min", 20},
                                                {"status", "seated"},
                                                {"id", "x"},
                                                {"added_at", "yesterday"}});
  ASSERT_EQ(r.status, 201) << r.text;
  const Json& e = r.Data();
  // The full list of keys is compared, so a member added to the reply or lost from it fails here.
  EXPECT_EQ(Keys(e), (std::vector<std::string>{"id", "guest_name", "phone", "party_size", "table_pref",
                                               "status", "priority", "quoted_wait_min", "added_at"}));
  std::string id = e["id"];
  EXPECT_EQ(e["status"], "waiting");  // whatever the body says
  EXPECT_EQ(e["priority"], 0);
  EXPECT_EQ(e["quoted_wait_min"], 20);
  EXPECT_EQ(e["table_pref"], "window");
  // The reply must show the database's own time as the database writes it, not the "yesterday"
  // that was sent.
  EXPECT_EQ(e["added_at"], Value("SELECT added_at::text FROM waitlist_entries WHERE id = $1", id));
  // The creator is not part of the reply, so it is read from the row and compared with the id of
  // the admin user.
  EXPECT_EQ(
      Value(
          "SELECT (created_by = (SELECT id FROM users WHERE username = 'admin'))::text FROM waitlist_entries "
          "WHERE id = $1",
          id),
      "true");
  // Optional fields left out of the body must answer as null, not as an empty text or 0.
  Reply bare = POST("/reservations/waitlist", Json{{"guest_name", "Ana"}, {"party_size", 1}});
  for (const char* k : {"phone", "table_pref", "quoted_wait_min"}) EXPECT_TRUE(bare.Data()[k].is_null()) << k;
  // Adding an entry publishes no event and writes no audit row.
  EXPECT_EQ(Count("SELECT count(*) FROM outbox_events"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM audit_log WHERE entity_type = 'waitlist'"), 0);

  // The refused bodies below must leave this count as it is.
  int64_t before = Count("SELECT count(*) FROM waitlist_entries");
  for (const Json& body : {Json{{"guest_name", ""}, {"party_size", 2}}, Json{{"party_size", 2}},
                           Json{{"guest_name", "G"}, {"party_size", 0}}, Json{{"guest_name", "G"}}}) {
    EXPECT_EQ(Refusal(POST("/reservations/waitlist", body)),
              "422 validation guest name and party size are required")
        << body.dump();
  }
  // An unknown key is refused with 400, unlike the 422 for a missing name or size.
  EXPECT_EQ(
      POST("/reservations/waitlist", Json{{"guest_name", "G"}, {"party_size", 2}, {"notes", "x"}}).status,
      400);
  EXPECT_EQ(Count("SELECT count(*) FROM waitlist_entries"), before);
}

TEST_F(Waitlist, OpenEntriesByPriorityThenLongestWaiting) {
  // Emptied first, because the whole list is compared below.
  Rows("DELETE FROM waitlist_entries");
  EXPECT_EQ(GET("/reservations/waitlist").body, Json::parse(R"({"data":[]})"));
  // VIP alone gets a priority above 0, so it must lead although others have waited longer.
  std::string first = Add("First"), second = Add("Second"), vip = Add("VIP", 2);
  std::string notified = Add("Notified"), offered = Add("Offered");
  // Each n sets a waiting time of 60 - 10 * n minutes: Notified 60, First 50, Second 40, VIP 30,
  // Offered 20. Notified was added after First, so the order of adding cannot pass for the order
  // of waiting.
  Rows(
      "UPDATE waitlist_entries SET added_at = now() - make_interval(mins => 60 - 10 * p.n) "
      "FROM (VALUES ($1::uuid, 1), ($2::uuid, 2), ($3::uuid, 3), ($4::uuid, 0), ($5::uuid, 4)) AS p(id, n) "
      "WHERE waitlist_entries.id = p.id",
      first, second, vip, notified, offered);
  // A notified or offered party is still open and keeps its place in the list.
  Rows("UPDATE waitlist_entries SET status = 'notified' WHERE id = $1", notified);
  Rows("UPDATE waitlist_entries SET status = 'offered' WHERE id = $1", offered);
  // These four statuses close an entry, so none of the entries added here may be listed.
  for (const char* s : {"seated", "skipped", "cancelled", "expired"}) {
    Rows("UPDATE waitlist_entries SET status = $2 WHERE id = $1", Add(s), s);
  }
  std::vector<std::string> ids;
  Reply list = GET("/reservations/waitlist");
  for (const Json& e : list.Data()) ids.push_back(e["id"]);
  // Priority puts VIP first; the other four follow by time waited, whichever open status they
  // have.
  EXPECT_EQ(ids, (std::vector<std::string>{vip, notified, first, second, offered}));
}

TEST_F(Waitlist, StatusChangesStampAndCarryTheirTable) {
  std::string table = NewTable(section_, "W1");
  std::string id = Add("Party");
  // Both stamps and the table as one text, so a single comparison shows whether any of them
  // changed.
  auto stamps = [&] {
    return Value(
        "SELECT concat_ws('|', notified_at, seated_at, table_id) FROM waitlist_entries WHERE id = $1", id);
  };

  Reply r = Move(id, Json{{"status", "notified"}, {"table_id", table}});
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.Data()["status"], "notified");
  // Kept as text for the comparison with the second stamp below.
  std::string notified_at = Value("SELECT notified_at::text FROM waitlist_entries WHERE id = $1", id);
  EXPECT_FALSE(notified_at.empty());
  EXPECT_EQ(Value("SELECT table_id::text FROM waitlist_entries WHERE id = $1", id), table);
  // Notified again: stamped again.
  ASSERT_EQ(Move(id, Json{{"status", "notified"}, {"table_id", table}}).status, 200);
  // Strictly later than the first stamp, which shows that it was replaced and not kept.
  EXPECT_EQ(Count("SELECT count(*) FROM waitlist_entries WHERE id = $1 AND notified_at > $2::timestamptz", id,
                  notified_at),
            1);
  // No table in the body clears it; other statuses keep the stamps.
  ASSERT_EQ(Move(id, Json{{"status", "offered"}}).status, 200);
  EXPECT_EQ(Value("SELECT (table_id IS NULL AND seated_at IS NULL AND notified_at IS NOT NULL)::text FROM "
                  "waitlist_entries WHERE id = $1",
                  id),
            "true");
  // Seated at a table: stamped, and neither the table nor any order moves.
  ASSERT_EQ(Move(id, Json{{"status", "seated"}, {"table_id", table}}).status, 200);
  EXPECT_EQ(Count("SELECT count(*) FROM waitlist_entries WHERE id = $1 AND seated_at IS NOT NULL", id), 1);
  EXPECT_EQ(Status(table), "available");
  // A status change of the table would have counted its version up.
  EXPECT_EQ(Version(table), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM orders"), 0);
  // Any status may follow any other.
  EXPECT_EQ(Move(id, Json{{"status", "waiting"}, {"table_id", nullptr}}).Data()["status"], "waiting");

  // Taken after the last accepted move, so that the refusals below can be shown to leave the
  // stamps and the table alone.
  std::string kept = stamps();
  // A well-formed id that matches nothing differs by its role: for the table it is a 422 about the
  // reference, for the entry a 404. A malformed id is 422 for both, and an empty table_id counts
  // as malformed, not as no table.
  struct Case {
    std::string id;
    Json body;
    std::string want;
  } cases[] = {
      {id, {{"status", "gone"}}, "422 validation Value is not allowed for this field"},
      {id, {{"status", ""}}, "422 validation Value is not allowed for this field"},
      {id,
       {{"status", "seated"}, {"table_id", "6c2a1f0e-0000-4000-8000-000000000000"}},
       "422 validation Referenced record does not exist"},
      {id, {{"status", "seated"}, {"table_id", ""}}, "422 validation Invalid value format"},
      {id, {{"status", "seated"}, {"table_id", "W1"}}, "422 validation Invalid value format"},
      {"0b6f9d2c-0000-4000-8000-000000000000", {{"status", "seated"}}, "404 not_found Resource not found"},
      {"w-1", {{"status", "seated"}}, "422 validation Invalid value format"},
      {id,
       {{"status", "seated"}, {"guests", 2}},
       "400 bad_request Invalid JSON body: json: unknown field \"guests\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(Move(c.id, c.body)), c.want) << c.body.dump();
  EXPECT_EQ(stamps(), kept);
  EXPECT_EQ(Value("SELECT status FROM waitlist_entries WHERE id = $1", id), "waiting");
}

}  // namespace
}  // namespace mirevo::reservations
