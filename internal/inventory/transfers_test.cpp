// Transfers between locations through the real server: creation, the state machine, the stock each
// step moves, the events and audit rows, and the list.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "internal/base/json.h"
#include "internal/inventory/fixture_test.h"
#include "internal/testutil/harness.h"

namespace mirevo::inventory {
namespace {

using testing::Fixture;

// Drives the transfer endpoints over HTTP and checks both the answer and the rows it leaves
// behind. One harness and one admin client serve the whole suite, so the tests share a database;
// each test makes its own locations and ingredients and reads back just the rows tied to them.
// Draft creates a transfer, Step moves it on by send, receive or cancel, and the fixture's queries
// then look at batches, balances, movements, events and audit rows. A transfer has to be drafted
// before it can be stepped, and the order of the steps is itself under test.
class TransferTest : public ::testing::Test {
 protected:
  // Runs once, before the first TransferTest object is built. The member f_ is initialised from
  // h_->DB(), so h_ must be set by then.
  static void SetUpTestSuite() {
    h_ = new testutil::Harness("inventory_transfers");
    admin_ = new testutil::Client(h_->Admin());
  }
  // The client goes before the harness it was obtained from, the reverse of the order of creation.
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }
  // Puts the settings back before each test. They live in the shared database, and the send test
  // points the second one at its own destination, which would otherwise carry over into the tests
  // after it.
  void SetUp() override { f_.Settings(false, ""); }

  // The path is what follows the collection: empty to create, "/<id>/send" for a step. Steps are
  // posted with an empty body.
  testutil::HTTPResponse Call(const std::string& path, const std::string& body = "") {
    return admin_->Post("/api/v1/inventory/transfers" + path, body);
  }
  static Json Data(const testutil::HTTPResponse& r) { return Json::parse(r.body)["data"]; }
  static std::string Message(const testutil::HTTPResponse& r) {
    return Json::parse(r.body)["error"]["message"].get<std::string>();
  }
  // A draft transfer of the given (ingredient, quantity) lines; fails the test unless it is created.
  std::string Draft(const std::string& from, const std::string& to,
                    const std::vector<std::pair<std::string, double>>& lines) {
    Json items = Json::array();
    for (auto& [ing, q] : lines) items.push_back(Json{{"ingredient_id", ing}, {"quantity", q}});
    // The status is checked with EXPECT because an ASSERT cannot be used in a function that
    // returns a value. After a refusal the lookup of the id below still runs and finds no string
    // to return.
    testutil::HTTPResponse r =
        Call("", Json{{"from_location", from}, {"to_location", to}, {"items", items}}.dump());
    EXPECT_EQ(r.status, 201) << r.body;
    return Data(r)["id"].get<std::string>();
  }
  // Returns the new status on 200 and the error message otherwise, so accepted and refused steps
  // are checked in the same one-line form. The HTTP status is compared with `want` here, and
  // callers compare the text.
  std::string Step(const std::string& id, const std::string& step, long want = 200) {
    testutil::HTTPResponse r = Call("/" + id + "/" + step);
    EXPECT_EQ(r.status, want) << step << ": " << r.body;
    return r.status == 200 ? Data(r)["status"].get<std::string>() : Message(r);
  }
  // The figure is kept on the balance of one ingredient at one location. In these tests it is the
  // source's row that carries it while goods are on the way. It comes as text with four decimals,
  // such as "5.0000".
  std::string InTransit(const std::string& ing, const std::string& loc) {
    return f_.Text(
        "SELECT in_transit::text FROM inventory_balances WHERE ingredient_id = $1 AND location_id = $2", ing,
        loc);
  }

  static testutil::Harness* h_;
  static testutil::Client* admin_;
  Fixture f_{h_->DB()};
};
testutil::Harness* TransferTest::h_ = nullptr;
testutil::Client* TransferTest::admin_ = nullptr;

TEST_F(TransferTest, CreationNumbersADraftAndRefusesBadInput) {
  std::string a = f_.Location("Cold room"), b = f_.Location("Bar"), ing = f_.Ingredient("0", "2.5");
  // Works out the next transfer number without using one up. While is_called is false the sequence
  // has yet to hand out last_value, so that value comes next; afterwards it is last_value + 1. A
  // new sequence at 1 gives TRF-0001, and one that has handed out 7 gives TRF-0008. This must be
  // read before the request, which advances the sequence.
  db::Row seq = f_.Rows("SELECT last_value, is_called FROM seq_transfer")[0];
  int64_t next = seq.Bool(1) ? seq.Int(0) + 1 : seq.Int(0);

  testutil::HTTPResponse r =
      Call("", Json{{"from_location", a},
                    {"to_location", b},
                    {"expected_date", "2031-02-03"},
                    {"notes", "for the weekend"},
                    {"items", Json::array({Json{{"ingredient_id", ing}, {"quantity", 4}},
                                           Json{{"ingredient_id", ing}, {"quantity", 1.5}}})}}
                   .dump());
  ASSERT_EQ(r.status, 201) << r.body;
  Json t = Data(r);
  EXPECT_EQ(t["transfer_no"], fmt::format("TRF-{:04d}", next));
  EXPECT_EQ(t["status"], "draft");
  EXPECT_EQ(t["from_location"], a);
  EXPECT_EQ(t["from_location_name"], "Cold room");
  EXPECT_EQ(t["to_location_name"], "Bar");
  // The request gives no transfer date, so the current date is filled in. The expected value is
  // asked of the database so that both sides use its clock and time zone.
  EXPECT_EQ(t["transfer_date"], f_.Text("SELECT CURRENT_DATE::text"));
  EXPECT_EQ(t["expected_date"], "2031-02-03");
  EXPECT_EQ(t["notes"], "for the weekend");
  EXPECT_EQ(t["items"].size(), 2u);  // one ingredient on two lines stays two lines
  // Quantity times the ingredient's average cost: 4 x 2.5 + 1.5 x 2.5 = 10 + 3.75 = 13.75. The ten
  // decimals are the four of a quantity and the six of a cost added together, as numeric
  // multiplication does in PostgreSQL.
  EXPECT_EQ(t["value"], "13.7500000000");
  // Collects the keys in the order they were answered, so the comparison fixes the order of the
  // members as well as their names.
  std::vector<std::string> keys;
  for (auto& [k, v] : t.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "transfer_no", "from_location", "to_location",
                                            "from_location_name", "to_location_name", "status",
                                            "transfer_date", "expected_date", "notes", "items", "value"}));
  // Takes the newest creation row, which belongs to the request above because nothing else creates
  // transfers in between.
  db::Row audit = f_.Rows(
      "SELECT entity_type, entity_id, after::text FROM audit_log "
      "WHERE action = 'inventory.transfer.create' ORDER BY id DESC LIMIT 1")[0];
  EXPECT_EQ(audit.Text(0), "stock_transfer");
  EXPECT_EQ(audit.Text(1), t["id"].get<std::string>());
  // The stored JSON prints shorter keys first, so "to" stands before "from" whatever order it was
  // written in.
  EXPECT_EQ(audit.Text(2), R"({"to": ")" + b + R"(", "from": ")" + a + R"("})");

  // Notes and the expected date may be left out, and then read as null.
  r = Call("", Json{{"from_location", a},
                    {"to_location", b},
                    {"items", Json::array({Json{{"ingredient_id", ing}, {"quantity", 1}}})}}
                   .dump());
  EXPECT_TRUE(Data(r)["notes"].is_null());
  EXPECT_TRUE(Data(r)["expected_date"].is_null());

  // Counted before the refused requests and compared again after them: a request that stored its
  // header and failed on a line would raise the count.
  int64_t transfers = f_.Int("SELECT count(*) FROM stock_transfers");
  // The first line is valid and the second carries the quantity under test, so a check that
  // stopped at the first line would let these bodies through.
  auto body = [&](const std::string& from, const std::string& to, double q) {
    return Json{{"from_location", from},
                {"to_location", to},
                {"items", Json::array({Json{{"ingredient_id", ing}, {"quantity", 1}},
                                       Json{{"ingredient_id", ing}, {"quantity", q}}})}}
        .dump();
  };
  struct Case {
    std::string body;
    long status;
    std::string message;
  };
  // The same location id in capitals. As text it differs from the original, as a UUID it is equal,
  // so this case gets past the "must differ" answer and is refused with another message. The cast
  // to unsigned char is needed because toupper is undefined for negative values.
  std::string upper = a;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The cases also fix the order of the checks. The first has equal locations and no items, and
  // the locations are reported. Two empty locations count as equal. The last has no items either,
  // yet its unknown member gives 400 instead of 422, so the body's shape is judged before its
  // content.
  for (const Case& c : std::vector<Case>{
           {R"({"from_location":")" + a + R"(","to_location":")" + a + R"(","items":[]})", 422,
            "source and destination must differ"},
           {R"({"from_location":"","to_location":""})", 422, "source and destination must differ"},
           {R"({"from_location":")" + a + R"(","to_location":")" + b + R"(","items":[]})", 422,
            "transfer needs at least one item"},
           {body(a, b, 0), 422, "quantity must be positive"},
           {body(a, b, -1), 422, "quantity must be positive"},
           {body(a, b, 0.00001), 422, "quantity must be positive"},  // nothing left at the stored scale
           {body(a, upper, 1), 422, "Value is not allowed for this field"},
           {body(a, "00000000-0000-0000-0000-00000000beef", 1), 422, "Referenced record does not exist"},
           {R"({"from_location":")" + a + R"(","to_location":")" + b + R"(","items":[],"urgent":true})", 400,
            ""},
       }) {
    testutil::HTTPResponse res = Call("", c.body);
    EXPECT_EQ(res.status, c.status) << c.body << " -> " << res.body;
    // An empty message in a case means that just the status is checked.
    if (!c.message.empty()) {
      EXPECT_EQ(Message(res), c.message) << c.body;
    }
  }
  EXPECT_EQ(f_.Int("SELECT count(*) FROM stock_transfers"), transfers);
}

TEST_F(TransferTest, SendTakesFromTheSourceAndReceiveKeepsTheBatches) {
  std::string src = f_.Location(), dst = f_.Location(), ing = f_.Ingredient("0", "9");
  // An average of 9 lies above each batch cost used below (2, 3 and 1), so any averaging over the
  // batches would show as a lower figure at the end.
  f_.Rows("UPDATE ingredients SET avg_cost = 9 WHERE id = $1", ing);
  // The source holds 3 that expire in two days and 4 without a date, 7 in total. The batch number
  // is set so that its journey to the destination can be followed.
  std::string soon = f_.Batch(ing, src, "3", "2", 2);
  f_.Rows("UPDATE inventory_batches SET batch_no = 'LOT-1' WHERE id = $1", soon);
  std::string undated = f_.Batch(ing, src, "4", "3", std::nullopt, 5);
  std::string at_dst = f_.Batch(ing, dst, "10", "1", 1);  // sooner still, but at the destination
  // The setting names the destination here, and the send must still draw from the transfer's own
  // source.
  f_.Settings(false, dst);

  // Dated stock leaves before undated: 5 takes all 3 of the dated batch and 2 of the undated one,
  // which keeps 2. The source falls from 7 to 2 on hand and shows 5 in transit.
  std::string id = Draft(src, dst, {{ing, 5}});
  EXPECT_EQ(Step(id, "send"), "in_transit");
  EXPECT_EQ(f_.BatchQty(soon), "0.0000");
  EXPECT_EQ(f_.BatchQty(undated), "2.0000");
  EXPECT_EQ(f_.BatchQty(at_dst), "10.0000");
  EXPECT_EQ(f_.OnHand(ing, src), "2.0000");
  EXPECT_EQ(InTransit(ing, src), "5.0000");
  // Read by ingredient, not by transfer, so a stray movement would show up too. The fixture's own
  // batches write none, which is why exactly three are expected.
  db::Result moves = f_.Rows(
      "SELECT kind, location_id::text, quantity::text, reference_type, reason, "
      "reference_id::text FROM stock_movements WHERE ingredient_id = $1 ORDER BY id",
      ing);
  ASSERT_EQ(moves.Rows(), 3);
  // One issue for each batch drawn from, then a single transfer_out for the line's total. Both
  // kinds are negative, yet on hand fell by 5 and not by 10: transfer_out records the same goods
  // again, so adding up every kind would count them twice.
  EXPECT_EQ(moves[0].Text(0) + moves[0].Text(2) + moves[0].Text(3) + moves[0].Text(4),
            "issue-3.0000order_itemconsumption");
  EXPECT_EQ(moves[1].Text(0) + moves[1].Text(2), "issue-2.0000");
  EXPECT_EQ(moves[2].Text(0) + moves[2].Text(2) + moves[2].Text(3) + moves[2].Text(4),
            "transfer_out-5.0000stock_transfertransfer sent");
  // The issues point at the transfer by id as well, although their reference type is order_item,
  // and each movement is booked at the source.
  for (db::Row m : moves) {
    EXPECT_EQ(m.Text(1), src);
    EXPECT_EQ(m.Text(5), id);
  }
  db::Result events =
      f_.Rows("SELECT topic, payload::text FROM outbox_events WHERE aggregate_id = $1 ORDER BY id", id);
  // One event after creation and send together, so creating the draft announced nothing.
  ASSERT_EQ(events.Rows(), 1);
  EXPECT_EQ(events[0].Text(0), "transfer.status_changed");
  EXPECT_EQ(events[0].Text(1), R"({"status": "in_transit", "transfer_id": ")" + id + R"("})");
  db::Row sent = f_.Rows(
      "SELECT before::text, after::text FROM audit_log WHERE action = 'inventory.transfer.send' "
      "AND entity_id = $1",
      id)[0];
  EXPECT_EQ(sent.Text(0), R"({"status": "draft"})");
  EXPECT_EQ(sent.Text(1), R"({"status": "in_transit"})");

  // Receiving clears the 5 in transit and leaves the source's on hand alone, since the send
  // already lowered it. The destination goes from 10 to 15.
  EXPECT_EQ(Step(id, "receive"), "completed");
  EXPECT_EQ(InTransit(ing, src), "0.0000");
  EXPECT_EQ(f_.OnHand(ing, src), "2.0000");
  EXPECT_EQ(f_.OnHand(ing, dst), "15.0000");
  // Joins each transfer_in movement to the batch it filled, which leaves out the batch the
  // destination already had. COALESCE turns a missing date or batch number into "-" so that it can
  // be joined into the compared text.
  db::Result arrived = f_.Rows(
      "SELECT b.quantity::text, b.unit_cost::text, COALESCE(b.expires_at::text, '-'), COALESCE(b.batch_no, "
      "'-'), "
      "b.source_type, m.kind, m.quantity::text, m.unit_cost::text, m.reason FROM inventory_batches b "
      "JOIN stock_movements m ON m.batch_id = b.id AND m.kind = 'transfer_in' "
      "WHERE b.location_id = $1 AND b.ingredient_id = $2 ORDER BY m.id",
      dst, ing);
  // Two batches were drawn from, so two arrive, each with its own cost and expiry. Stopping here
  // on a mismatch keeps the indexing below within range.
  ASSERT_EQ(arrived.Rows(), 2);
  EXPECT_EQ(
      arrived[0].Text(0) + "@" + arrived[0].Text(1) + " " + arrived[0].Text(2) + " " + arrived[0].Text(3),
      "3.0000@2.000000 " + f_.Text("SELECT (CURRENT_DATE + 2)::text") + " LOT-1");
  // The goods without a date stay without one and keep their cost of 3, not the ingredient's
  // average of 9.
  EXPECT_EQ(arrived[1].Text(0) + "@" + arrived[1].Text(1) + " " + arrived[1].Text(2), "2.0000@3.000000 -");
  EXPECT_EQ(arrived[0].Text(4), "transfer");
  EXPECT_EQ(arrived[0].Text(6) + "@" + arrived[0].Text(7) + " " + arrived[0].Text(8),
            "3.0000@2.000000 transfer received");
  // Moving stock between locations leaves the ingredient's average cost as it was.
  EXPECT_EQ(f_.Text("SELECT avg_cost::text FROM ingredients WHERE id = $1", ing), "9.000000");
  // Index 1 is the second event of this transfer, the one written on receipt.
  EXPECT_EQ(
      f_.Rows("SELECT payload->>'status' FROM outbox_events WHERE aggregate_id = $1 ORDER BY id", id)[1].Text(
          0),
      "completed");
  db::Row t = f_.Rows(
      "SELECT received_by IS NOT NULL, received_at IS NOT NULL, sent_at IS NOT NULL, version "
      "FROM stock_transfers WHERE id = $1",
      id)[0];
  EXPECT_TRUE(t.Bool(0) && t.Bool(1) && t.Bool(2));
  // The version starts at 1 and rises with each step: 2 after the send, 3 after the receipt.
  EXPECT_EQ(t.Int(3), 3);
  EXPECT_EQ(
      f_.Text(
          "SELECT after::text FROM audit_log WHERE action = 'inventory.transfer.receive' AND entity_id = $1",
          id),
      R"({"status": "completed"})");
}

TEST_F(TransferTest, EveryRefusedStepAnswersConflictAndChangesNothing) {
  // With 100 in stock the refusals for this ingredient can come from the transfer's state alone,
  // not from a shortage.
  std::string src = f_.Location(), dst = f_.Location(), ing = f_.Ingredient();
  f_.Batch(ing, src, "100", "1");
  // One transfer is walked from draft to completed, and the steps that do not fit are tried at
  // each stop on the way.
  std::string id = Draft(src, dst, {{ing, 1}});
  EXPECT_EQ(Step(id, "receive", 409), "Only in-transit transfers can be received");
  EXPECT_EQ(Step(id, "send"), "in_transit");
  EXPECT_EQ(Step(id, "send", 409), "Transfer cannot be sent from in_transit");
  EXPECT_EQ(Step(id, "receive"), "completed");
  EXPECT_EQ(Step(id, "send", 409), "Transfer cannot be sent from completed");
  EXPECT_EQ(Step(id, "receive", 409), "Only in-transit transfers can be received");
  EXPECT_EQ(Step(id, "cancel", 409), "Completed transfers cannot be cancelled");
  // The refused cancel is sent again to read its code, which Step does not return. A wrong state
  // answers invalid_state, while the shortage further down answers conflict, both with status 409.
  EXPECT_EQ(Json::parse(Call("/" + id + "/cancel").body)["error"]["code"], "invalid_state");

  std::string draft = Draft(src, dst, {{ing, 1}});
  EXPECT_EQ(Step(draft, "cancel"), "cancelled");
  EXPECT_EQ(Step(draft, "cancel"), "cancelled");  // again: allowed, one more audit row
  EXPECT_EQ(
      f_.Int("SELECT count(*) FROM audit_log WHERE action = 'inventory.transfer.cancel' AND entity_id = $1",
             draft),
      2);
  // The repeated cancel counts as a change too: 1 for the draft, then 2 and 3.
  EXPECT_EQ(f_.Int("SELECT version FROM stock_transfers WHERE id = $1", draft), 3);
  EXPECT_EQ(Step(draft, "send", 409), "Transfer cannot be sent from cancelled");
  EXPECT_EQ(Step(draft, "receive", 409), "Only in-transit transfers can be received");
  // Cancelling writes audit rows but no event, so listeners to the outbox hear nothing of it.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM outbox_events WHERE aggregate_id = $1", draft), 0);

  // A pending transfer (set from outside) can be sent.
  std::string pending = Draft(src, dst, {{ing, 1}});
  f_.Rows("UPDATE stock_transfers SET status = 'pending' WHERE id = $1", pending);
  EXPECT_EQ(Step(pending, "send"), "in_transit");

  // A well-formed id that matches nothing gives 404; text that is not an id at all gives 422.
  const std::string missing = "00000000-0000-0000-0000-00000000abcd";
  for (const char* step : {"send", "receive", "cancel"}) {
    EXPECT_EQ(Step(missing, step, 404), "Resource not found");
  }
  EXPECT_EQ(admin_->Get("/api/v1/inventory/transfers/" + missing).status, 404);
  EXPECT_EQ(admin_->Get("/api/v1/inventory/transfers/not-an-id").status, 422);

  // Short stock at the source fails the send although another location holds plenty.
  std::string other = f_.Location(), ing2 = f_.Ingredient();
  f_.Batch(ing2, src, "1", "1");
  f_.Batch(ing2, other, "100", "1", 1);
  // The source has 1 of the 5 needed, hence short by 4.00. The other location's 100 expire sooner
  // and would be the first choice if the source did not limit the search.
  std::string short_one = Draft(src, dst, {{ing2, 5}});
  // Call is used instead of Step because both the code and the message are needed from one answer.
  testutil::HTTPResponse r = Call("/" + short_one + "/send");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Json::parse(r.body)["error"]["code"], "conflict");
  EXPECT_EQ(Message(r), "Insufficient stock to consume ingredient (short by 4.00)");
  // The failed send leaves no trace: the transfer is still a draft and the 1 in stock was not
  // taken.
  EXPECT_EQ(f_.Text("SELECT status FROM stock_transfers WHERE id = $1", short_one), "draft");
  EXPECT_EQ(f_.OnHand(ing2, src), "1.0000");
}

// Stock of 10 covers one send of 6 but not two. A second send that got as far as the stock would
// also answer 409, with a shortage message, so the message check below is what proves that it was
// stopped by the transfer's state.
TEST_F(TransferTest, TwoSimultaneousSendsSendOnce) {
  std::string src = f_.Location(), dst = f_.Location(), ing = f_.Ingredient();
  f_.Batch(ing, src, "10", "1");
  std::string id = Draft(src, dst, {{ing, 6}});
  auto send = [&] { return Call("/" + id + "/send"); };
  // The async policy starts each request on its own thread at once. The default policy may put a
  // call off until get(), which would run the two one after the other.
  auto one = std::async(std::launch::async, send), two = std::async(std::launch::async, send);
  testutil::HTTPResponse a = one.get(), b = two.get();
  // Either request may win, so the statuses are compared as a sum, and the loser is picked out by
  // its 409.
  EXPECT_EQ(a.status + b.status, 200 + 409) << a.body << b.body;
  EXPECT_EQ(Message(a.status == 409 ? a : b), "Transfer cannot be sent from in_transit");
  EXPECT_EQ(f_.OnHand(ing, src), "4.0000");
  EXPECT_EQ(InTransit(ing, src), "6.0000");
}

TEST_F(TransferTest, CancellingInTransitPutsTheGoodsBack) {
  std::string src = f_.Location(), dst = f_.Location(), ing = f_.Ingredient();
  std::string a = f_.Batch(ing, src, "2", "1", 3), b = f_.Batch(ing, src, "5", "2");
  // The first line takes the 2 of batch a and 1 of batch b, the second another 1 of b. That makes
  // three issues from two lines and two batches, and 7 - 4 = 3 stay on hand.
  std::string id = Draft(src, dst, {{ing, 3}, {ing, 1}});
  EXPECT_EQ(Step(id, "send"), "in_transit");
  EXPECT_EQ(InTransit(ing, src), "4.0000");
  EXPECT_EQ(f_.OnHand(ing, src), "3.0000");
  // The first batch has expired on the way: the goods still go back into it.
  f_.Rows("UPDATE inventory_batches SET expires_at = CURRENT_DATE - 1 WHERE id = $1", a);
  // Remembered so that the check after the cancel shows that it added no event.
  int64_t events = f_.Int("SELECT count(*) FROM outbox_events WHERE aggregate_id = $1", id);

  EXPECT_EQ(Step(id, "cancel"), "cancelled");
  // Each quantity returns to the batch it was taken from, so both batches are back at their first
  // figures and costs and dates need no copying.
  EXPECT_EQ(f_.BatchQty(a), "2.0000");
  EXPECT_EQ(f_.BatchQty(b), "5.0000");
  EXPECT_EQ(f_.OnHand(ing, src), "7.0000");
  EXPECT_EQ(InTransit(ing, src), "0.0000");
  // The destination has no balance row at all, as opposed to one holding zero, because the goods
  // never arrived.
  EXPECT_EQ(f_.OnHand(ing, dst), "none");
  EXPECT_EQ(
      f_.Int(
          "SELECT count(*) FROM stock_movements WHERE kind = 'return' AND reference_type = 'stock_transfer' "
          "AND reference_id = $1 AND reverses_id IS NOT NULL AND reason = 'transfer cancelled'",
          id),
      3);
  // Three returns, one for each issue and each pointing at the movement it reverses. The
  // transfer_out row gets no return of its own.
  EXPECT_EQ(f_.Int("SELECT count(*) FROM outbox_events WHERE aggregate_id = $1", id), events);
  EXPECT_EQ(
      f_.Text(
          "SELECT after::text FROM audit_log WHERE action = 'inventory.transfer.cancel' AND entity_id = $1",
          id),
      R"({"status": "cancelled"})");
  // A second cancel returns nothing more.
  EXPECT_EQ(Step(id, "cancel"), "cancelled");
  // Still 7; a second return of the 4 would make 11.
  EXPECT_EQ(f_.OnHand(ing, src), "7.0000");
  EXPECT_EQ(Step(id, "receive", 409), "Only in-transit transfers can be received");
}

TEST_F(TransferTest, ATransferWhoseSourceRaisedNothingInTransitStillArrives) {
  // As left by a send while the source had no balance row, which got one before the receipt.
  std::string src = f_.Location(), dst = f_.Location(), ing = f_.Ingredient();
  std::string id = Draft(src, dst, {{ing, 2}});
  // The status is written straight to the table, so no stock is taken and nothing is added to
  // in_transit, while receiving sees a transfer on its way.
  f_.Rows("UPDATE stock_transfers SET status = 'in_transit' WHERE id = $1", id);
  f_.Rows("INSERT INTO inventory_balances (ingredient_id, location_id, on_hand) VALUES ($1, $2, 0)", ing,
          src);
  EXPECT_EQ(Step(id, "receive"), "completed");
  // The receipt of 2 finds nothing in transit to take off, and the figure stays at zero instead of
  // falling to -2.
  EXPECT_EQ(InTransit(ing, src), "0.0000");
}

TEST_F(TransferTest, ListFiltersByStatusLocationsAndNumber) {
  // The locations are new, and each list query below names one of them, so transfers left by other
  // tests in the shared database do not show up.
  std::string x = f_.Location(), y = f_.Location(), z = f_.Location(), ing = f_.Ingredient("0", "2");
  f_.Batch(ing, x, "100", "1");
  std::string first = Draft(x, y, {{ing, 1}}), second = Draft(x, z, {{ing, 2}}),
              third = Draft(y, z, {{ing, 3}});
  Step(second, "send");
  std::string no = f_.Text("SELECT transfer_no FROM stock_transfers WHERE id = $1", third);

  // Returns the ids in the order answered. List rows must come without their items, which the
  // request for a single transfer includes.
  auto ids = [&](const std::string& query) {
    testutil::HTTPResponse r = admin_->Get("/api/v1/inventory/transfers" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    Json page = Json::parse(r.body);
    for (auto& t : page["data"]) {
      EXPECT_FALSE(t.contains("items"));
      out.push_back(t["id"].get<std::string>());
    }
    return out;
  };
  // Newest first: `second` was created after `first`.
  EXPECT_EQ(ids("?from=" + x), (std::vector<std::string>{second, first}));
  EXPECT_EQ(ids("?from=" + x + "&status=in_transit"), (std::vector<std::string>{second}));
  EXPECT_EQ(ids("?to=" + z), (std::vector<std::string>{third, second}));
  // substr(4) drops "TRF-" and leaves the digits, so the search has to match a part of the number.
  // The next query uses the prefix in small letters, which shows that case is ignored.
  EXPECT_EQ(ids("?q=" + no.substr(4) + "&to=" + z), (std::vector<std::string>{third}));
  EXPECT_EQ(ids("?q=trf-&from=" + y), (std::vector<std::string>{third}));
  EXPECT_TRUE(ids("?status=completed&from=" + y).empty());

  // With one row to a page, page 2 holds the older of the two transfers from x, while the total
  // still counts both.
  testutil::HTTPResponse page = admin_->Get("/api/v1/inventory/transfers?from=" + x + "&per_page=1&page=2");
  Json p = Json::parse(page.body);
  EXPECT_EQ(p["total"], 2);
  EXPECT_EQ(p["page"], 2);
  EXPECT_EQ(p["per_page"], 1);
  ASSERT_EQ(p["data"].size(), 1u);
  EXPECT_EQ(p["data"][0]["id"], first);
  EXPECT_EQ(p["data"][0]["value"], "2.0000000000");
  // Nothing leaves z, and the answer is then an empty array, not null.
  EXPECT_TRUE(Json::parse(admin_->Get("/api/v1/inventory/transfers?from=" + z).body)["data"].is_array());

  // `from` is a location id in this list, not the start of a period, so a date is refused as
  // malformed.
  testutil::HTTPResponse bad = admin_->Get("/api/v1/inventory/transfers?from=2024-01-01");
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(Message(bad), "Invalid value format");

  Json one = Data(admin_->Get("/api/v1/inventory/transfers/" + first));
  ASSERT_EQ(one["items"].size(), 1u);
  EXPECT_EQ(one["items"][0]["ingredient_id"], ing);
  // A line's quantity is answered as a JSON number, whereas the transfer's value is text.
  EXPECT_EQ(one["items"][0]["quantity"], 1);
}

}  // namespace
}  // namespace mirevo::inventory
