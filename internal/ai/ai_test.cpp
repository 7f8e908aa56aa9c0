// AI insights and text generation over HTTP against the real server and the built-in provider.
#include "internal/ai/ai.h"

#include <gtest/gtest.h>

#include "internal/db/seed.h"
#include "internal/testutil/harness.h"

namespace mirevo::ai {
namespace {

using testutil::Client;
using testutil::Harness;
using testutil::HTTPResponse;

// Checks what the AI endpoints answer and which ai_jobs rows they leave behind. AiEmpty and
// AiDisabled each start a server of their own, because they need a database without sales or the
// provider turned off. The AiTest cases share one server and one set of orders, whose dates lie in
// separate windows of March to June 2024, so the from and to of a request select the scene. As
// those cases also share ai_jobs, they compare row counts with an earlier count or look a row up
// by its feature. AiLower calls Lower directly and needs no server.
const std::string kAdminID(db::kSeedAdminUserID);

// Unwraps the "data" member of a successful answer. A status other than 200 marks the test as
// failed and prints the body, but does not stop it.
Json Data(const HTTPResponse& r) {
  EXPECT_EQ(r.status, 200) << r.body;
  return Json::parse(r.body, nullptr, false)["data"];
}

// Keeps the order of the answer, so comparing titles also checks the order of the rules.
std::vector<std::string> Titles(const Json& result) {
  std::vector<std::string> titles;
  for (const Json& i : result["insights"]) titles.push_back(i["title"]);
  return titles;
}

// Counts the rows of the whole database, including those that other tests on the same Harness have
// left.
int64_t Jobs(const Harness& h) {
  return h.DB().QueryRow(base::Context(), "SELECT count(*) FROM ai_jobs").Int(0);
}

TEST(AiEmpty, WithNoDataSalesAreUpByZeroAndAllIsGood) {
  Harness h("ai_empty");
  Client admin = h.Admin();
  Json status = Data(admin.Get("/api/v1/ai/status"));
  EXPECT_EQ(status, Json::parse(R"({"enabled":true,"provider":"mock"})"));

  // An empty object is a complete request: the provider puts its widest dates and its limit of 4
  // in place of what is missing.
  Json d = Data(admin.Post("/api/v1/ai/insights", "{}"));
  EXPECT_EQ(d["available"], true);
  Json want = Json::parse(R"({
    "summary": "Sales are up by 0.0% compared to the previous period.",
    "insights": [{"title": "All good", "body": "No anomalies detected in this period.", "tone": "success",
                  "action": "", "action_label": "", "source": "system"}],
    "provider": "mock", "model": "local-mock"})");
  EXPECT_EQ(d["result"], want);

  // The one job row, as written after the call.
  db::Row job =
      h.DB().QueryRow(base::Context(),
                      "SELECT feature, provider, model, status, error, latency_ms >= 0, usage::text, "
                      "created_by::text, finished_at IS NOT NULL, input::text, output IS NULL, "
                      "branch_id = (SELECT id FROM branches) FROM ai_jobs");
  // Neither the body nor the query string named a feature, so the row carries an empty one.
  EXPECT_EQ(job.Text(0), "");
  EXPECT_EQ(job.Text(1), "mock");
  EXPECT_EQ(job.Text(2), "mock-local");
  EXPECT_EQ(job.Text(3), "succeeded");
  // On success the error column holds an empty string and not NULL; Text alone might not show the
  // difference, hence the separate check.
  EXPECT_FALSE(job.IsNull(4));
  EXPECT_EQ(job.Text(4), "");
  EXPECT_TRUE(job.Bool(5));
  EXPECT_EQ(job.Text(6), "{}");
  EXPECT_EQ(job.Text(7), kAdminID);
  EXPECT_TRUE(job.Bool(8));
  EXPECT_EQ(job.Text(9), "{}");
  // The answer itself is not stored, even for a job that succeeded.
  EXPECT_TRUE(job.Bool(10));
  // The comparison in the query uses branches as a single value, which PostgreSQL accepts only
  // while the table has at most one row.
  EXPECT_TRUE(job.Bool(11));
}

TEST(AiDisabled, DisabledAnswersUnavailableAndWritesNoJob) {
  Harness h("ai_disabled", {{"MRV_AI_PROVIDER", "disabled"}});
  Client admin = h.Admin();
  // The provider name is a constant of the status handler, so it reads "mock" even while AI is
  // off; only `enabled` tells the two states apart.
  EXPECT_EQ(Data(admin.Get("/api/v1/ai/status")), Json::parse(R"({"enabled":false,"provider":"mock"})"));
  Json unavailable = Json::parse(R"({"available":false,"message":"AI unavailable"})");
  // Data also requires status 200 here: disabled AI is an ordinary answer for the client, not an
  // error.
  EXPECT_EQ(Data(admin.Post("/api/v1/ai/insights", R"({"query":"test"})")), unavailable);
  EXPECT_EQ(Data(admin.Post("/api/v1/ai/generate", R"({"feature":"translate","input":"x"})")), unavailable);
  // The strict body still comes first.
  HTTPResponse bad = admin.Post("/api/v1/ai/generate", R"({"feature":"translate","tone":"warm"})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Jobs(h), 0);
}

class AiTest : public ::testing::Test {
 protected:
  // Runs once, before the first AiTest case. The M orders feed the March window with all six
  // rules, the A orders the rounding case, the J orders a fall in sales, and Y1 sits exactly on
  // the food cost and delivery thresholds. Basil, 1.5 on hand against a reorder point of 5, is
  // low, while Flour with 50 is not. Changing an amount, a time or a quantity moves the expected
  // texts below.
  static void SetUpTestSuite() {
    h_ = new Harness("ai");
    admin_ = new Client(h_->Admin());
    // Timestamps without a zone are the session's, as the window's midnights are.
    h_->DB().ExecScript(base::Context(), R"sql(
      INSERT INTO products (branch_id, name, cost, price)
      SELECT b.id, p.name, p.cost, 10 FROM branches b,
        (VALUES ('Grilled Salmon', 8), ('Soup', 3), ('Wrap', 2), ('Tiny Tart', 1), ('Only Dish', 35)) p(name, cost);
      INSERT INTO orders (branch_id, order_no, dining_option, status, total, created_at)
      SELECT b.id, o.no, 'dine_in', o.status, o.total, o.at::timestamptz FROM branches b, (VALUES
        ('M1', 'completed', 100, '2024-03-10 13:10'), ('M2', 'refunded', 50, '2024-03-11 13:20'),
        ('M3', 'cancelled', 999, '2024-03-10 13:30'), ('M4', 'open', 50, '2024-03-11 20:00'),
        ('M5', 'completed', 100, '2024-03-09 13:05'),
        ('A1', 'completed', 1000, '2024-04-09 13:00'), ('A2', 'completed', 1001.5, '2024-04-10 13:00'),
        ('J1', 'completed', 200, '2024-06-09 13:00'), ('J2', 'completed', 100, '2024-06-10 13:00'),
        ('Y1', 'completed', 100, '2024-05-01 12:00')) o(no, status, total, at);
      INSERT INTO order_items (order_id, product_id, name, unit_price, quantity, line_total)
      SELECT o.id, p.id, i.name, 1, i.qty, i.total FROM (VALUES
        ('M1', 'Grilled Salmon', 5, 100), ('M2', 'Soup', 2, 20), ('M3', 'Wrap', 9, 90), ('M3', 'Tiny Tart', 1, 5),
        ('M4', 'Soup', 1, 10), ('Y1', 'Only Dish', 1, 100)) i(no, name, qty, total)
        JOIN orders o ON o.order_no = i.no JOIN products p ON p.name = i.name;
      INSERT INTO delivery_assignments (branch_id, order_id, driver_id, status, picked_up_at, delivered_at)
      SELECT o.branch_id, o.id, (SELECT id FROM users WHERE username = 'admin'), 'delivered', d.up::timestamptz,
             d.down::timestamptz
        FROM (VALUES ('M4', '2024-03-11 20:10', '2024-03-11 21:00'),
                     ('Y1', '2024-05-01 12:10', '2024-05-01 12:55')) d(no, up, down)
        JOIN orders o ON o.order_no = d.no;
      INSERT INTO ingredients (branch_id, name, unit, reorder_point) SELECT id, 'Basil', 'kg', 5 FROM branches;
      INSERT INTO ingredients (branch_id, name, unit, reorder_point) SELECT id, 'Flour', 'kg', 5 FROM branches;
      INSERT INTO inventory_locations (branch_id, name) SELECT id, 'Main store' FROM branches;
      INSERT INTO inventory_balances (ingredient_id, location_id, on_hand)
      SELECT i.id, l.id, CASE i.name WHEN 'Basil' THEN 1.5 ELSE 50 END FROM ingredients i, inventory_locations l;
    )sql");
  }
  // Deletes in the reverse order of creation, since the client was obtained from the harness.
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }
  // The query is appended to the path as it stands, so it has to bring its own "?".
  static Json Insights(const std::string& body, const std::string& query = "") {
    Json d = Data(admin_->Post("/api/v1/ai/insights" + query, body));
    EXPECT_EQ(d["available"], true) << d;
    return d["result"];
  }

  // Static because SetUpTestSuite runs before any fixture object exists; each test gets a new
  // AiTest object but the same server and client.
  static Harness* h_;
  static Client* admin_;
};

Harness* AiTest::h_ = nullptr;
Client* AiTest::admin_ = nullptr;

// Deliveries count from `from` on without an upper bound: the mean of 50 and 45 minutes, 47.5, reads 48.
TEST_F(AiTest, TheSixRulesInTheirOrderWithTheirTexts) {
  Json r = Insights(R"({"from":"2024-03-10","to":"2024-03-11","limit":10})");
  // The window's sales of 150 are set against the 100 of M5 on 9 March: (150 - 100) / 100 is
  // 50.0%.
  EXPECT_EQ(r["summary"], "Sales are up by 50.0% compared to the previous period.");
  Json want = Json::parse(R"([
    {"title": "Trending item", "body": "Grilled Salmon is the top seller with 5 units sold this period.",
     "tone": "success", "action": "", "action_label": "", "source": "sales"},
    {"title": "Low stock alert", "body": "Basil is low with only 1.5000 units on hand. Consider reordering.",
     "tone": "warning", "action": "inventory", "action_label": "View Inventory", "source": "inventory"},
    {"title": "Peak hours", "body": "Most orders arrive around 13:00. Consider adjusting staff schedules.",
     "tone": "info", "action": "", "action_label": "", "source": "orders"},
    {"title": "Food cost above target",
     "body": "Food cost is 37.7% of sales this period, above the typical 30-35% range.",
     "tone": "danger", "action": "", "action_label": "", "source": "costing"},
    {"title": "Delivery time rising",
     "body": "Average delivery time is 48 minutes \u2014 above the 45-minute target.",
     "tone": "warning", "action": "", "action_label": "", "source": "delivery"},
    {"title": "Promotion opportunity",
     "body": "Tiny Tart is underperforming \u2014 consider a promotion or menu repositioning.",
     "tone": "info", "action": "", "action_label": "", "source": "sales"}])");
  EXPECT_EQ(r["insights"], want) << r["insights"].dump(2);
  EXPECT_EQ(r["provider"], "mock");
  EXPECT_EQ(r["model"], "local-mock");
}

// In this window five rules fire before the promotion is looked at. A limit below 1 counts as 4,
// so the delivery insight is cut off and the promotion query is not even run.
TEST_F(AiTest, TheLimitCutsTheListAndDecidesThePromotion) {
  struct Case {
    std::string limit;
    std::vector<std::string> titles;
  } cases[] = {
      {"0", {"Trending item", "Low stock alert", "Peak hours", "Food cost above target"}},
      {"-3", {"Trending item", "Low stock alert", "Peak hours", "Food cost above target"}},
      {"1", {"Trending item"}},
      // Five collected: the promotion is not considered.
      {"5",
       {"Trending item", "Low stock alert", "Peak hours", "Food cost above target", "Delivery time rising"}},
  };
  for (const Case& c : cases) {
    // The limit goes in unquoted, as a JSON integer; a string would be ignored and give the
    // default.
    Json r = Insights(R"({"from":"2024-03-10","to":"2024-03-11","limit":)" + c.limit + "}");
    EXPECT_EQ(Titles(r), c.titles) << "limit " << c.limit;
  }
}

// The sales of the window are compared with those of the days just before `from`. For 10 to 11
// June that is J2's 100 against J1's 200, and the text says "down by 50.0%" without a minus sign.
TEST_F(AiTest, GrowthIsExactAndRoundedHalfAwayFromZero) {
  struct Case {
    std::string from, to, summary;
  } cases[] = {
      // 1001.5 against 1000: 0.15 exactly.
      {"2024-04-10", "2024-04-11", "Sales are up by 0.2% compared to the previous period."},
      {"2024-06-10", "2024-06-11", "Sales are down by 50.0% compared to the previous period."},
      // A single day has a previous period of no days.
      {"2024-04-10", "2024-04-10", "Sales are up by 0.0% compared to the previous period."},
      // Nothing before: growth 0, whatever the current sales.
      {"2024-03-09", "2024-03-12", "Sales are up by 0.0% compared to the previous period."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Insights(R"({"from":")" + c.from + R"(","to":")" + c.to + R"("})")["summary"], c.summary)
        << c.from;
  }
}

// Y1 sold one Only Dish with a cost of 35 for 100 and was delivered from 12:10 to 12:55. That is
// exactly 35% and 45 minutes, and both rules ask for more than that. Only three insights are then
// collected, so the promotion is considered, and the single product sold is both the best and the
// worst seller.
TEST_F(AiTest, ExactThresholdsDoNotTriggerAndOneItemIsBothTrendingAndPromoted) {
  Json r = Insights(R"({"from":"2024-05-01","to":"2024-05-01","limit":10})");
  EXPECT_EQ(Titles(r), (std::vector<std::string>{"Trending item", "Low stock alert", "Peak hours",
                                                 "Promotion opportunity"}));
  EXPECT_EQ(r["insights"][0]["body"], "Only Dish is the top seller with 1 units sold this period.");
  EXPECT_EQ(r["insights"][3]["body"],
            "Only Dish is underperforming \u2014 consider a promotion or menu repositioning.");
}

TEST_F(AiTest, TheBodyIsLenientAndTheQueryFillsWhatItLeft) {
  // The web client's body holds only `query`: the defaults apply (the whole span of dates, limit 4).
  Json client = Insights(R"({"query":"customer summary"})");
  // Over the whole span more than four rules fire, so the size of 4 shows the default limit and
  // not a lack of findings.
  EXPECT_EQ(Titles(client).size(), 4u);
  // A body that is not JSON is read as an empty request, not refused, and so gives the same
  // summary as the defaults.
  EXPECT_EQ(Insights("{not json")["summary"], client["summary"]);
  // Known members of the wrong type stay empty; the query gives from, to and the feature.
  Json q = Insights(R"({"limit":"ten","from":5,"extra":true})",
                    "?from=2024-03-10&to=2024-03-11&feature=from-query");
  EXPECT_EQ(q["summary"], "Sales are up by 50.0% compared to the previous period.");
  // The limit "ten" is not an integer and is dropped, which leaves the default of 4.
  EXPECT_EQ(Titles(q).size(), 4u);
  EXPECT_EQ(h_->DB()
                .QueryRow(base::Context(), "SELECT feature FROM ai_jobs ORDER BY created_at DESC LIMIT 1")
                .Text(0),
            "from-query");
  // The body's own members win over the query.
  Json b = Insights(R"({"from":"2024-06-10","to":"2024-06-11","feature":"body"})",
                    "?from=2024-03-10&to=2024-03-11");
  EXPECT_EQ(b["summary"], "Sales are down by 50.0% compared to the previous period.");
}

TEST_F(AiTest, TextGenerationFillsItsTemplates) {
  struct Case {
    std::string body, text;
  } cases[] = {
      {R"({"feature":"translate","input":"Soup of the day"})",
       "Soup of the day (translated: our in-house translation service is available when a provider is "
       "configured)"},
      {R"({"feature":"suggest_price","input":"Grilled Salmon","max_len":3})",
       "Based on similar menu items, a competitive price for Grilled Salmon would be between $12.90 and "
       "$15.90."},
      {R"({"feature":"menu_description","input":"Grilled Salmon \u00c9CLAIR \u0414\u041e\u041c"})",
       "Fresh, hand-crafted grilled salmon \u00e9clair \u0434\u043e\u043c made with premium ingredients and "
       "served "
       "with our signature sides. A guest favorite at Halvorn Restaurant Co."},
      {R"({"feature":"summary","prompt":"Summarise","input":"the week"})", "Summarise \u2014 the week"},
      {R"({"feature":"Translate","input":"the week"})", "the week"},
  };
  // Other cases may already have written jobs to the shared database, so only the difference is
  // checked.
  int64_t before = Jobs(*h_);
  for (const Case& c : cases) {
    Json d = Data(admin_->Post("/api/v1/ai/generate", c.body));
    EXPECT_EQ(d["available"], true);
    EXPECT_EQ(d["result"]["text"], c.text) << c.body;
    EXPECT_EQ(d["result"]["provider"], "mock");
    EXPECT_EQ(d["result"]["model"], "local-mock");
  }
  EXPECT_EQ(Jobs(*h_), before + 5);
  EXPECT_EQ(h_->DB()
                .QueryRow(base::Context(), "SELECT feature FROM ai_jobs ORDER BY created_at DESC LIMIT 1")
                .Text(0),
            "Translate");

  // A body that does not decode strictly: 400 and no job.
  for (const char* bad : {R"({"feature":"x","query":"y"})", R"({"feature":1})", "[", ""}) {
    HTTPResponse r = admin_->Post("/api/v1/ai/generate", bad);
    EXPECT_EQ(r.status, 400) << bad << " " << r.body;
  }
  EXPECT_EQ(Jobs(*h_), before + 5);
}

TEST_F(AiTest, ThePassedDeadlineThinsTheResultAndTheJobIsWrittenAfterIt) {
  // The lock needs a connection of its own, held open while the server works through others.
  std::unique_ptr<db::Conn> lock = db::Conn::Open(base::Context(), h_->DatabaseURL());
  // ACCESS EXCLUSIVE blocks even plain reads, so the sales query, the first one of the call, waits
  // until the deadline ends it.
  lock->ExecScript(base::Context(), "BEGIN; LOCK TABLE orders IN ACCESS EXCLUSIVE MODE");
  Json r = Insights(R"({"from":"2024-03-10","to":"2024-03-11","limit":10,"feature":"slow"})");
  lock->ExecScript(base::Context(), "ROLLBACK");
  EXPECT_EQ(r["summary"], "Sales are up by 0.0% compared to the previous period.");
  // Even the low stock insight is gone, although Basil is still low: the deadline covers the call
  // as a whole, so the queries after the blocked one get no time either.
  EXPECT_EQ(Titles(r), std::vector<std::string>{"All good"});
  db::Row job = h_->DB().QueryRow(base::Context(),
                                  "SELECT status, error, latency_ms FROM ai_jobs WHERE feature = 'slow'");
  EXPECT_EQ(job.Text(0), "succeeded");
  EXPECT_EQ(job.Text(1), "");
  // The waiting time is part of the job's latency, so this test takes at least kTimeoutMs, four
  // seconds.
  EXPECT_GE(job.Int(2), kTimeoutMs);
}

TEST_F(AiTest, OnlyAiViewersReachTheRoutes) {
  // The user is created with a name and a password only, and so may log in but lacks access to the
  // AI routes.
  h_->CreateUser("ai-nobody", "nobody-password-1");
  Client nobody = h_->Login("ai-nobody", "nobody-password-1");
  EXPECT_EQ(nobody.Get("/api/v1/ai/status").status, 403);
  EXPECT_EQ(nobody.Post("/api/v1/ai/insights", "{}").status, 403);
  EXPECT_EQ(nobody.Post("/api/v1/ai/generate", "{}").status, 403);
}

TEST(AiLower, LowerCaseBeyondAscii) {
  EXPECT_EQ(Lower("\u00c9CLAIR"), "\u00e9clair");
  EXPECT_EQ(Lower("Gr\u00dcN \u0394\u0395\u039b\u03a4\u0391 \u0414\u041e\u041c"),
            "gr\u00fcn \u03b4\u03b5\u03bb\u03c4\u03b1 \u0434\u043e\u043c");
  // Arabic letters have no case and must pass through unchanged.
  EXPECT_EQ(Lower("abc-123 \u0637\u0639\u0627\u0645"), "abc-123 \u0637\u0639\u0627\u0645");
  // The literal is split after \xff because a hex escape takes every hex digit that follows, and
  // "B" is one. The lone byte 0xFF is never valid UTF-8; it has to survive while its neighbours
  // are still lowered.
  EXPECT_EQ(Lower(std::string("A\xff"
                              "B",
                              3)),
            std::string("a\xff"
                        "b",
                        3));
}

}  // namespace
}  // namespace mirevo::ai
