// The staff list, the shift log with clock-in and clock-out, and the staff tiles, over HTTP.
#include <gtest/gtest.h>

#include "internal/employees/sql.h"
#include "internal/employees/suite_test.h"
#include "internal/testutil/api.h"
#include "internal/testutil/pattern.h"

namespace mirevo::employees {
namespace {

using testing::Answer;

std::vector<std::string> Names(const Answer& a) {
  std::vector<std::string> names;
  for (const Json& e : a.body["data"])
    names.push_back(e["name"].is_null() ? "<none>" : e["name"].get<std::string>());
  return names;
}

// The rows are written once and the tests here only read them, so they can run in any order. One
// more Staff call would change the totals, the page cuts and the name lists of every test in the
// suite.
class StaffList : public testing::Suite {
 protected:
  // Beside the seeded owner ("Owner / Admin", General Manager): four named staff and one without a user.
  static void SetUpTestSuite() {
    // Must come first: Staff, Exec and OtherBranch all go through the harness that Start creates.
    Start("employees_list");
    // "abc" here and "Acc" in the next record both fit the pattern a_c, while only this one
    // contains ABC. The lower-case "kitchen" of the next record tells an exact department match
    // from one that ignores case.
    abc_ = Staff("Zoe abc", "Kitchen", "12.5");
    Staff("Yan Acc", "kitchen");
    Staff("Xia Brown", "Manager", std::nullopt, "on_leave");
    waiter_ = Staff("Wes Grey", "Waiter a_c");
    // An empty name makes Staff skip the users insert and bind a NULL user_id, so the LEFT JOIN
    // finds nothing and every user column comes back null.
    nameless_ = Staff("", "Kitchen", "9");
    // The employee is paired with each of the two named roles, which gives two user_roles rows.
    Exec(
        "INSERT INTO user_roles (user_id, role_id) SELECT e.user_id, r.id FROM employees e, roles r "
        "WHERE e.id = $1 AND r.name IN ('waiter', 'cashier')",
        waiter_);
    // An open shift in another branch still puts its employee on shift.
    std::string annex = OtherBranch();
    // No status is given, so the column's default applies; on_shift below is true only if that
    // default is 'open'.
    Exec("INSERT INTO shifts (branch_id, employee_id) VALUES ($1, $2)", annex, abc_);
  }
  static void TearDownTestSuite() { Stop(); }

  // Static, because SetUpTestSuite fills them once while gtest builds a new fixture object for
  // each test.
  static inline std::string abc_, waiter_, nameless_;
};

TEST_F(StaffList, RecordsCarryTheirUserRolesRateAndShift) {
  Answer a = Get("/employees");
  ASSERT_EQ(a.status, 200) << a.raw;
  // Five records from the set-up plus the seeded owner.
  EXPECT_EQ(a.body["total"], 6);
  EXPECT_EQ(a.body["page"], 1);
  EXPECT_EQ(a.body["per_page"], 25);
  // By display name; the record without a user comes last.
  EXPECT_EQ(Names(a), (std::vector<std::string>{"Owner / Admin", "Wes Grey", "Xia Brown", "Yan Acc",
                                                "Zoe abc", "<none>"}));
  // Index 4 relies on the order checked just above. The reference points into a.body, so the
  // answer has to outlive it.
  const Json& zoe = a.body["data"][4];
  std::vector<std::string> keys;
  // The keys are compared as a list, so a missing, extra or moved member fails. The expected order
  // is not alphabetical, so it also depends on Json keeping members in the order they were
  // written.
  for (const auto& [k, v] : zoe.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "user_id", "name", "username", "email", "phone", "job_title",
                                      "hourly_rate", "hired_at", "status", "role_names", "on_shift"}));
  EXPECT_EQ(zoe["id"], abc_);
  // The rate travels as text with two decimals: 12.5 went in and "12.50" comes out, so a
  // comparison as numbers would miss a change of format.
  EXPECT_EQ(zoe["hourly_rate"], "12.50");
  EXPECT_EQ(zoe["hired_at"], "2023-04-05");
  EXPECT_EQ(zoe["phone"], nullptr);
  // With no roles json_agg yields NULL, and the COALESCE in kSelectStaff turns that into an empty
  // array.
  EXPECT_EQ(zoe["role_names"], Json::array());
  EXPECT_EQ(zoe["on_shift"], true);

  const Json& wes = a.body["data"][1];
  std::vector<std::string> roles = wes["role_names"];
  // json_agg has no ORDER BY in the statement, so the order of the role names is open and is fixed
  // here before comparing.
  std::sort(roles.begin(), roles.end());
  EXPECT_EQ(roles, (std::vector<std::string>{"Cashier", "Waiter"}));
  // The omitted rate was bound as NULL and stays null instead of turning into zero.
  EXPECT_EQ(wes["hourly_rate"], nullptr);
  EXPECT_EQ(wes["on_shift"], false);

  const Json& none = a.body["data"][5];
  for (const char* k : {"user_id", "name", "username", "email", "phone"}) EXPECT_EQ(none[k], nullptr) << k;
  EXPECT_EQ(none["role_names"], Json::array());
  EXPECT_EQ(none["hourly_rate"], "9.00");
  // Index 2 is Xia Brown: staff on leave stay in the list with their status shown.
  EXPECT_EQ(a.body["data"][2]["status"], "on_leave");
}

// Rows and total come from separate statements that have to apply the same filter, so each case
// checks both.
TEST_F(StaffList, FiltersAsBuilt) {
  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // Names are expected in list order. An unknown key such as dept is ignored and department=all
  // filters nothing, so both answer all six. With q and department together both must hold: "a"
  // also occurs in Zoe abc, but only Yan Acc has the job title "kitchen".
  const std::vector<Case> cases = {
      // _ is a wildcard: a_c matches abc and Acc, and the job title "Waiter a_c" itself.
      {"q=a_c", {"Wes Grey", "Yan Acc", "Zoe abc"}},
      {"q=ABC", {"Zoe abc"}},
      // Job titles match; user names and e-mail addresses do not.
      {"q=itche", {"Yan Acc", "Zoe abc", "<none>"}},
      {"q=staff.test", {}},
      {"q=u1", {}},
      {"q=%25", {"Owner / Admin", "Wes Grey", "Xia Brown", "Yan Acc", "Zoe abc", "<none>"}},
      // The department is the exact job title, letter case included.
      {"department=Kitchen", {"Zoe abc", "<none>"}},
      {"department=kitchen", {"Yan Acc"}},
      {"department=manager", {}},
      {"department=all", {"Owner / Admin", "Wes Grey", "Xia Brown", "Yan Acc", "Zoe abc", "<none>"}},
      {"dept=Kitchen", {"Owner / Admin", "Wes Grey", "Xia Brown", "Yan Acc", "Zoe abc", "<none>"}},
      {"q=a&department=kitchen", {"Yan Acc"}},
  };
  for (const Case& c : cases) {
    // The query is sent as written in the table, so special characters are already percent-encoded
    // there: %25 arrives as a single %, which as a pattern matches everything.
    Answer a = Get("/employees?" + c.query);
    ASSERT_EQ(a.status, 200) << c.query << " " << a.raw;
    EXPECT_EQ(Names(a), c.names) << c.query;
    // Holds because no case expects more than the 25 rows of a default page; with more, the total
    // would exceed the names returned.
    EXPECT_EQ(a.body["total"], c.names.size()) << c.query;
    // Names gives an empty list for a null too, so this is what tells [] from null when nothing
    // matches.
    EXPECT_TRUE(a.body["data"].is_array()) << c.query;
  }
  // A filter value no SQL text can hold is refused, not dropped (which would answer every row).
  Answer bad = Get("/employees?department=%FF");
  // The byte FF cannot occur in UTF-8 text.
  EXPECT_EQ(bad.status, 422) << bad.raw;
  EXPECT_EQ(bad.Message(), "Invalid value format");
}

TEST_F(StaffList, PagesReportWhatTheyUsed) {
  // Four rows are skipped, which leaves the fifth and sixth of six.
  Answer second = Get("/employees?page=2&per_page=4");
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(Names(second), (std::vector<std::string>{"Zoe abc", "<none>"}));
  EXPECT_EQ(second.body["page"], 2);
  EXPECT_EQ(second.body["per_page"], 4);
  // The total counts all matches, not the two rows on this page.
  EXPECT_EQ(second.body["total"], 6);
  // A page beyond the end answers an empty array. The requested 500 is cut to 200, and the answer
  // reports the size used, not the one asked for.
  Answer past = Get("/employees?page=9&per_page=500");
  EXPECT_EQ(past.body["data"], Json::array());
  EXPECT_EQ(past.body["per_page"], 200);
}

// The server and the cook are shared by the tests, while the shifts are removed before each one,
// so every test can state exact counts.
class Shifts : public testing::Suite {
 protected:
  static void SetUpTestSuite() {
    Start("employees_shifts");
    cook_ = Staff("Cook One", "Kitchen", "20");
  }
  static void TearDownTestSuite() { Stop(); }
  void SetUp() override { Exec("DELETE FROM shifts"); }

  static Answer ClockIn(const std::string& body) { return Post("/employees/shifts/clock-in", body); }
  static Answer ClockOut(const std::string& id, const std::string& body) {
    return Post("/employees/shifts/" + id + "/clock-out", body);
  }
  // Counts the table itself over all branches, so a row that the branch's log would leave out is
  // still noticed.
  static int64_t ShiftCount() { return std::stoll(Scalar("SELECT count(*) FROM shifts")); }

  static inline std::string cook_;
};

TEST_F(Shifts, ClockInThenOutAnswersTheShiftAndASecondClockOutChangesNothing) {
  // Taken before the first write, so the comparison at the end covers the clock-in and both
  // clock-outs.
  int64_t trail = Trail();
  Answer in = ClockIn(R"({"employee_id":")" + cook_ + R"(","opening_float":50})");
  ASSERT_EQ(in.status, 200) << in.raw;
  const Json& s = in.body["data"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "employee_id", "employee_name", "started_at", "ended_at",
                                            "opening_float", "closing_cash", "status"}));
  EXPECT_EQ(s["employee_id"], cook_);
  EXPECT_EQ(s["employee_name"], "Cook One");
  // Money comes back as text with four decimals, whatever form the number had in the request.
  EXPECT_EQ(s["opening_float"], "50.0000");
  EXPECT_EQ(s["closing_cash"], nullptr);
  // The end time and the closing cash stay null until the clock-out sets them.
  EXPECT_EQ(s["ended_at"], nullptr);
  EXPECT_EQ(s["status"], "open");
  // The database's own text of the time: date, time with fractions, offset.
  EXPECT_TRUE(testutil::Match(s["started_at"].get<std::string>(),
                              R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)?[+-]\d\d(:\d\d)?)"))
      << s["started_at"];
  std::string id = s["id"];

  Answer out = ClockOut(id, R"({"closing_cash":125.75})");
  ASSERT_EQ(out.status, 200) << out.raw;
  EXPECT_EQ(out.body["data"]["status"], "closed");
  EXPECT_EQ(out.body["data"]["closing_cash"], "125.7500");
  EXPECT_EQ(out.body["data"]["opening_float"], "50.0000");
  // Kept to show that the second clock-out does not move the end time.
  std::string ended = out.body["data"]["ended_at"];

  // kClockOut matches no row once the status is 'closed', yet the answer is still 200 with the
  // stored shift. The 1 sent here must not replace 125.75.
  Answer again = ClockOut(id, R"({"closing_cash":1})");
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["data"]["ended_at"], ended);
  EXPECT_EQ(again.body["data"]["closing_cash"], "125.7500");
  EXPECT_EQ(Trail(), trail);
}

// Nothing stops an employee from having two shifts open at once, and a negative opening float is
// accepted.
TEST_F(Shifts, TwoClockInsGiveTwoOpenShiftsAndTheLogIsNewestFirst) {
  // The opening float is left out here; the log below shows it as "0.0000".
  ASSERT_EQ(ClockIn(R"({"employee_id":")" + cook_ + R"("})").status, 200);
  Answer second = ClockIn(R"({"employee_id":")" + cook_ + R"(","opening_float":-5.5})");
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.body["data"]["opening_float"], "-5.5000");
  // An older one, closed; and one of another branch, which the log leaves out.
  Exec(
      "INSERT INTO shifts (branch_id, employee_id, started_at, status) "
      "SELECT id, $1, now() - interval '3 days', 'closed' FROM branches ORDER BY created_at LIMIT 1",
      cook_);
  std::string annex = OtherBranch();
  Exec("INSERT INTO shifts (branch_id, employee_id) VALUES ($1, $2)", annex, cook_);

  Answer log = Get("/employees/shifts?per_page=2");
  ASSERT_EQ(log.status, 200) << log.raw;
  // Two clock-ins and the closed shift; the annex shift is a fourth row in the table but not in
  // this branch's log.
  EXPECT_EQ(log.body["total"], 3);
  ASSERT_EQ(log.body["data"].size(), 2u);
  // The later clock-in leads, since the log sorts by start time descending.
  EXPECT_EQ(log.body["data"][0]["id"], second.body["data"]["id"]);
  EXPECT_EQ(log.body["data"][0]["opening_float"], "-5.5000");
  EXPECT_EQ(log.body["data"][1]["opening_float"], "0.0000");
  // The third row, three days old, is alone on the second page.
  Answer last = Get("/employees/shifts?per_page=2&page=2");
  ASSERT_EQ(last.body["data"].size(), 1u);
  EXPECT_EQ(last.body["data"][0]["status"], "closed");

  Answer staff = Get("/employees?q=Cook");
  EXPECT_EQ(staff.body["data"][0]["on_shift"], true);
  // The tiles look at every branch: two open shifts here and one in the annex make three, while
  // the closed one is left out.
  EXPECT_EQ(Get("/employees/kpi").body["data"]["on_shift_now"], 3);
  // The shifts go before the branch they refer to. The branch is removed as well because SetUp
  // clears only shifts, and the server is shared with the other tests.
  Exec("DELETE FROM shifts WHERE branch_id = $1", annex);
  Exec("DELETE FROM branches WHERE id = $1", annex);
}

TEST_F(Shifts, BadInputIsRefusedAndWritesNothing) {
  // Planted directly, so the unreadable clock-outs aim at a real open shift and any change they
  // made would show in this row.
  std::string open = Scalar(
      "INSERT INTO shifts (branch_id, employee_id) SELECT branch_id, id FROM employees WHERE id = $1 "
      "RETURNING id",
      cook_);
  // Holds the answer itself, so the requests are sent while the vector below is being built, in
  // the order listed, and not in the loop.
  struct Case {
    std::string what;
    Answer answer;
    long status;
    std::string message;
  };
  // A well-formed UUID that belongs to no record, so it passes the format check: a clock-in then
  // fails on the reference with 422, a clock-out finds no shift and answers 404.
  const std::string unknown = "6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab";
  // A body that cannot be read, has a member of the wrong type or an unknown member gives 400. A
  // readable body with an unusable value gives 422: a missing employee is treated like a malformed
  // id, and 1e300 is valid JSON but too large for the amount.
  std::vector<Case> cases = {
      {"non-UUID employee", ClockIn(R"({"employee_id":"42"})"), 422, "Invalid value format"},
      {"empty employee", ClockIn(R"({"opening_float":3})"), 422, "Invalid value format"},
      {"unknown employee", ClockIn(R"({"employee_id":")" + unknown + R"("})"), 422,
       "Referenced record does not exist"},
      {"text float", ClockIn(R"({"employee_id":")" + cook_ + R"(","opening_float":"5"})"), 400, ""},
      {"unknown member", ClockIn(R"({"employee_id":")" + cook_ + R"(","float":5})"), 400, ""},
      {"broken body", ClockIn(R"({"employee_id":)"), 400, ""},
      {"huge float", ClockIn(R"({"employee_id":")" + cook_ + R"(","opening_float":1e300})"), 422,
       "Invalid numeric value"},
      {"unknown shift", ClockOut(unknown, R"({"closing_cash":1})"), 404, "Resource not found"},
      {"non-UUID shift", ClockOut("nope", R"({"closing_cash":1})"), 422, "Invalid value format"},
      {"unreadable clock-out body", ClockOut(open, "closing"), 400, ""},
      {"clock-out without a body", ClockOut(open, ""), 400, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.status, c.status) << c.what << ": " << c.answer.raw;
    if (c.status == 400) {
      EXPECT_EQ(c.answer.Code(), "bad_request") << c.what;
      // The text after the prefix depends on the parse error, so only the start is compared; rfind
      // from position 0 finds the prefix there or nowhere.
      EXPECT_EQ(c.answer.Message().rfind("Invalid JSON body: ", 0), 0u) << c.what << ": " << c.answer.raw;
    } else {
      EXPECT_EQ(c.answer.Message(), c.message) << c.what;
    }
  }
  // The planted shift is still the only one, so none of the refused clock-ins wrote a row.
  EXPECT_EQ(ShiftCount(), 1);
  // Joining text with NULL gives NULL, so the missing closing cash is shown as "-". "open-"
  // therefore means still open and without closing cash.
  EXPECT_EQ(Scalar("SELECT status || coalesce(closing_cash::text, '-') FROM shifts WHERE id = $1", open),
            "open-");
}

TEST_F(Shifts, EmptyLogIsAnEmptyList) {
  Answer log = Get("/employees/shifts");
  ASSERT_EQ(log.status, 200);
  // Compares the whole body, so the list has to be [] and not null, and the default page values
  // have to be present.
  EXPECT_EQ(log.body, Json::parse(R"({"data":[],"page":1,"per_page":25,"total":0})"));
}

// The plan test adds no rows, so the counting test starts from the seeded owner alone whichever
// runs first.
class Tiles : public testing::Suite {
 protected:
  static void SetUpTestSuite() { Start("employees_kpi"); }
  static void TearDownTestSuite() { Stop(); }
};

// The open shifts and a page of the log come from indexes, however long the log has grown.
TEST_F(Tiles, OpenShiftsAndTheLogAreReadFromIndexes) {
  // On tables this small the planner would prefer a sequential scan anyway. The setting makes such
  // scans very costly without forbidding them, so one still appears in the plan when no index
  // fits. It belongs to the session, so the plans have to be taken on the same connection.
  Exec("SET enable_seqscan = off");
  // The three plans are joined and searched as one text. The staff list is included because its
  // on_shift subquery reads shifts too; 25 and 0 are the log's limit and offset.
  std::string plan = testutil::PlanOf(h_->DB(), sql::kTiles) +
                     testutil::PlanOf(h_->DB(), sql::kSelectStaff + " WHERE " + sql::kStaffBranch) +
                     testutil::PlanOf(h_->DB(), sql::kListShifts, 25, 0);
  Exec("RESET enable_seqscan");
  EXPECT_EQ(plan.find("Seq Scan on shifts"), std::string::npos) << plan;
  EXPECT_NE(plan.find("idx_shifts_open"), std::string::npos) << plan;
  EXPECT_NE(plan.find("idx_shifts_started"), std::string::npos) << plan;
}

TEST_F(Tiles, CountOpenShiftsLateStartsAndExactLabourCost) {
  // With no open shift the SUM is NULL, which COALESCE turns into 0, and an aggregate without
  // GROUP BY still returns its one row.
  Answer none = Get("/employees/kpi");
  ASSERT_EQ(none.status, 200) << none.raw;
  // The seeded owner is the one active employee.
  EXPECT_EQ(none.raw, R"({"data":{"total_staff":1,"on_shift_now":0,"late_checkins":0,"labor_cost":0}})"
                      "\n");

  std::string a = Staff("Ana", "Kitchen", "10");
  // On leave, so not in total_staff, but an open shift counts for the tiles and the cost whatever
  // the employee's status.
  std::string b = Staff("Bo", "Kitchen", "7.25", "on_leave");
  std::string c = Staff("Cy", "Kitchen");  // no rate: adds no cost
  Staff("Di", "Kitchen", "30", "terminated");
  // Starts at 09:30:00 exactly (not late) and a second later (late), both in the session's time zone;
  // a late start that is closed does not count.
  auto start = [&](const std::string& employee, const std::string& at, const std::string& status) {
    // Counts from midnight of the current day in the session's time zone, the same zone in which
    // the tile reads the time of day. The start can lie ahead of now, depending on when the test
    // runs.
    Exec(
        "INSERT INTO shifts (branch_id, employee_id, started_at, status) "
        "SELECT branch_id, id, date_trunc('day', now()) + $2::interval, $3 FROM employees WHERE id = $1",
        employee, at, status);
  };
  start(a, "9 hours 30 minutes", "open");
  start(b, "9 hours 30 minutes 1 second", "open");
  // Late at any hour the test runs, and open, so it counts in two tiles while adding nothing to
  // the cost.
  start(c, "23 hours", "open");
  start(a, "11 hours", "closed");

  Answer k = Get("/employees/kpi");
  ASSERT_EQ(k.status, 200) << k.raw;
  const Json& d = k.body["data"];
  // The owner, Ana and Cy; Bo is on leave and Di is terminated.
  EXPECT_EQ(d["total_staff"], 3);
  EXPECT_EQ(d["on_shift_now"], 3);
  // Bo and Cy. Ana's open shift starts exactly on the limit, and her 11:00 start belongs to a
  // closed shift.
  EXPECT_EQ(d["late_checkins"], 2);

  // 10 × hours since the first start + 7.25 × hours since the second, in exact decimals: at most four
  // places, never a binary residue such as 12.000000000000002.
  std::optional<testutil::Groups> m = testutil::Search(k.raw, R"("labor_cost":(-?\d+(\.\d{1,4})?)\})");
  ASSERT_TRUE(m) << k.raw;
  // At noon this is 10 × 2.5 + 7.25 × 2.49972, or 43.1230. The two rates add up to 17.25 an hour,
  // so the cent of tolerance below covers about two seconds between the two measurements.
  std::string expected = Scalar(
      "SELECT ROUND((10 * EXTRACT(EPOCH FROM now() - (date_trunc('day', now()) + interval '9 hours 30 "
      "minutes')) "
      "+ 7.25 * EXTRACT(EPOCH FROM now() - (date_trunc('day', now()) + interval '9 hours 30 minutes 1 "
      "second'))) "
      "/ 3600, 4)");
  // Measured a moment apart: within a cent.
  EXPECT_NEAR(std::stod((*m)[1]), std::stod(expected), 0.01) << k.raw;
}

}  // namespace
}  // namespace mirevo::employees
