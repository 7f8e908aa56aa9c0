// The layout view and the layout save over HTTP, from an empty plan to one with floors, sections,
// fixtures and tables; a save is all or nothing.
#include <gtest/gtest.h>

#include "internal/restaurant/test_support.h"

namespace mirevo::restaurant {
namespace {

using testing::Refusal;
using testing::Reply;

// A suite of its own, because the test has to begin with no floors at all.
class Layout : public testing::FloorSuite {
 protected:
  static void SetUpTestSuite() { Start("restaurant_layout"); }
  static void TearDownTestSuite() { Stop(); }
};

// One story, since the plan's first floor decides what the view shows.
TEST_F(Layout, ViewFollowsTheFirstFloorsFirstSection) {
  auto empty = GET("/restaurant/layout");
  ASSERT_EQ(empty.status, 200) << empty.text;
  // With no section chosen, fixtures is null while tables is an empty list.
  EXPECT_EQ(empty.body, Json::parse(R"({"data":{"fixtures":null,"floors":[],"section_id":"","tables":[]}})"));

  // The first floor has no section: no section is chosen and every table shows.
  std::string upper = NewFloor("Upper", 2);
  // Created second but with the lower order number, so it must come first in the answer.
  std::string ground = NewFloor("Ground", 1);
  std::string roof = NewSection(upper, "Roof");
  std::string t1 = NewTable(roof, "R1");
  auto bare = GET("/restaurant/layout").Data();
  EXPECT_EQ(bare["section_id"], "");
  EXPECT_TRUE(bare["fixtures"].is_null());
  ASSERT_EQ(bare["tables"].size(), 1u);
  EXPECT_EQ(bare["tables"][0]["id"], t1);
  ASSERT_EQ(bare["floors"].size(), 2u);
  EXPECT_EQ(bare["floors"][0]["id"], ground);
  // A floor without sections answers an empty list, not null.
  EXPECT_EQ(bare["floors"][0]["sections"], Json::array());
  EXPECT_EQ(bare["floors"][1]["sections"][0],
            (Json{{"id", roof}, {"floor_id", upper}, {"name", "Roof"}, {"sort_order", 0}}));

  // Again created in reverse: Hall has the lower number, so it becomes the section shown by
  // default.
  std::string bar = NewSection(ground, "Bar", 2);
  std::string hall = NewSection(ground, "Hall", 1);
  std::string h1 = NewTable(hall, "H1");
  // The kitchen is added before the entrance, so sorting by kind gives another order than
  // insertion does.
  NewFixture(hall, "kitchen");
  std::string entrance = NewFixture(hall, "entrance", "Front door");
  NewFixture(bar, "bar");
  auto plan = GET("/restaurant/layout").Data();
  EXPECT_EQ(plan["section_id"], hall);
  ASSERT_EQ(plan["fixtures"].size(), 2u);
  EXPECT_EQ(plan["fixtures"][0]["id"], entrance);  // by kind
  EXPECT_EQ(plan["fixtures"][0], (Json{{"id", entrance},
                                       {"section_id", hall},
                                       {"kind", "entrance"},
                                       {"label", "Front door"},
                                       {"pos_x", 0.0},
                                       {"pos_y", 0.0},
                                       {"width", 80.0},
                                       {"height", 40.0},
                                       {"rotation", 0.0}}));
  EXPECT_TRUE(plan["fixtures"][1]["label"].is_null());
  // R1 on the upper floor was listed while no section was chosen; now that Hall is, it drops out.
  ASSERT_EQ(plan["tables"].size(), 1u);
  EXPECT_EQ(plan["tables"][0]["id"], h1);
  EXPECT_EQ(plan["floors"][0]["sections"][0]["id"], hall);
  EXPECT_EQ(plan["floors"][0]["sections"][1]["id"], bar);

  // A section in the query replaces the default one. Bar has a fixture but no table, and its
  // tables answer as an empty list.
  auto other = GET("/restaurant/layout?section_id=" + bar).Data();
  EXPECT_EQ(other["section_id"], bar);
  EXPECT_EQ(other["fixtures"].size(), 1u);
  EXPECT_EQ(other["tables"], Json::array());

  // A section id that is no UUID reads neither fixtures nor tables, but the view still answers.
  auto bad = GET("/restaurant/layout?section_id=hall");
  ASSERT_EQ(bad.status, 200) << bad.text;
  // The id is echoed as it was sent. The nulls below set an unreadable section apart from one that
  // is merely empty.
  EXPECT_EQ(bad.Data()["section_id"], "hall");
  EXPECT_TRUE(bad.Data()["fixtures"].is_null());
  EXPECT_TRUE(bad.Data()["tables"].is_null());
  EXPECT_EQ(bad.Data()["floors"].size(), 2u);
}

class LayoutSave : public testing::FloorSuite {
 protected:
  static void SetUpTestSuite() {
    Start("restaurant_layout_save");
    // One section holds the tables and fixtures of both tests in this suite.
    section_ = NewSection(NewFloor("Main"), "Hall");
  }
  static void TearDownTestSuite() { Stop(); }

  // Reads the stored row and not a reply. Status and version are included so that a save which
  // touched them would show.
  static std::string Geometry(const std::string& table) {
    return Value(
        "SELECT concat_ws(' ', pos_x, pos_y, width, height, rotation, shape, capacity, status, version) "
        "FROM tables WHERE id = $1",
        table);
  }
  // The kind is included because a save must leave it alone.
  static std::string FixtureGeometry(const std::string& fixture) {
    return Value(
        "SELECT concat_ws(' ', kind, pos_x, pos_y, width, height, rotation) FROM layout_fixtures WHERE id = "
        "$1",
        fixture);
  }

  static inline std::string section_;
};

TEST_F(LayoutSave, WritesGeometryShapeAndCapacityOnly) {
  // The status given here has to outlast the save below.
  std::string t = NewTable(section_, Unique("S"), 4, "occupied");
  // With an open order the answered record carries current_order, whose total is a text; sending
  // it back shows that the decoder accepts it.
  NewOrder(t, "open", 1, false, "12.3");
  std::string f = NewFixture(section_, "bar");
  // The table exactly as the board answered it, moved and reshaped.
  Json record = GET("/restaurant/tables/" + t).Data();
  ASSERT_TRUE(record["current_order"].is_object());
  // Stored with two decimals, so 140.125 becomes 140.13.
  record["pos_x"] = 140.125;
  record["pos_y"] = 80;
  record["width"] = 90;
  record["height"] = 90;
  record["rotation"] = 15.5;
  record["shape"] = "booth";
  record["capacity"] = 6;
  // The status, version and name are sent with new values that the save must ignore.
  record["status"] = "available";
  record["version"] = 9;
  record["name"] = "Renamed";
  // The kind and label are changed here as well, but only the geometry of a fixture is written.
  Json fixture = {{"id", f},     {"section_id", section_}, {"kind", "label"}, {"label", "x"},  {"pos_x", 10},
                  {"pos_y", 20}, {"width", 120},           {"height", 20},    {"rotation", 90}};
  Reply r = PUT("/restaurant/layout", Json{{"tables", {record}}, {"fixtures", {fixture}}});
  ASSERT_EQ(r.status, 204) << r.text;
  EXPECT_EQ(r.text, "");
  // The first seven values are the new ones; occupied and version 1 are those from before the
  // save.
  EXPECT_EQ(Geometry(t), "140.13 80.00 90.00 90.00 15.50 booth 6 occupied 1");
  // Searching backwards from position 0 tests only the start of the name, which would not match
  // after a rename to "Renamed".
  EXPECT_EQ(Value("SELECT name FROM tables WHERE id = $1", t).rfind("S ", 0), 0u);
  EXPECT_EQ(FixtureGeometry(f), "bar 10.00 20.00 120.00 20.00 90.00");
  // A layout save publishes no event.
  EXPECT_EQ(Count("SELECT count(*) FROM outbox_events"), 0);

  // A record without size or capacity writes zeros; an unknown id changes nothing.
  r = PUT("/restaurant/layout",
          Json{{"tables",
                {Json{{"id", t}, {"shape", "round"}},
                 Json{{"id", "0f6f0c4e-0000-4000-8000-000000000000"}, {"shape", "round"}}}}});
  ASSERT_EQ(r.status, 204) << r.text;
  // A save overwrites and does not merge: keys left out arrive as the zeros of Table, so a client
  // must send the full geometry and the capacity each time.
  EXPECT_EQ(Geometry(t), "0.00 0.00 0.00 0.00 0.00 round 0 occupied 1");
  // Both lists may be absent; the save then succeeds with nothing to write.
  EXPECT_EQ(PUT("/restaurant/layout", Json::object()).status, 204);
}

TEST_F(LayoutSave, OneBadRecordSavesNothing) {
  std::string a = NewTable(section_, Unique("A")), b = NewTable(section_, Unique("B"));
  std::string f = NewFixture(section_, "divider");
  std::string ta = Geometry(a), tb = Geometry(b), tf = FixtureGeometry(f);
  // A valid change placed first in each request, so it would remain if the records were saved one
  // by one.
  Json good = {{"id", a}, {"shape", "long"}, {"pos_x", 5}, {"width", 160}, {"height", 60}, {"capacity", 12}};
  Json fixture = {{"id", f}, {"pos_x", 300}};
  // The rows cover a missing shape, which arrives as an empty text, an unknown shape, a fixture id
  // that is no UUID and numbers out of range. The last two fail earlier, in decoding: an unknown
  // key and a number sent as text.
  struct Case {
    Json tables, fixtures;
    std::string want;  // "" for 400 from the decoder
  } cases[] = {
      {{good, Json{{"id", b}, {"pos_x", 1}}},
       {fixture},
       "422 validation Value is not allowed for this field"},
      {{good, Json{{"id", b}, {"shape", "oval"}}},
       {fixture},
       "422 validation Value is not allowed for this field"},
      {{good}, {fixture, Json{{"id", "f-2"}}}, "422 validation Invalid value format"},
      {{good, Json{{"id", b}, {"shape", "round"}, {"pos_x", -1e6}}},
       {fixture},
       "422 validation Invalid numeric value"},
      {{good}, {Json{{"id", f}, {"rotation", 10000}}}, "422 validation Invalid numeric value"},
      {{good, Json{{"id", b}, {"shape", "round"}, {"seats", 2}}}, {fixture}, ""},
      {{good}, {Json{{"id", f}, {"pos_x", "300"}}}, ""},
  };
  for (const Case& c : cases) {
    Reply r = PUT("/restaurant/layout", Json{{"tables", c.tables}, {"fixtures", c.fixtures}});
    if (c.want.empty()) {
      EXPECT_EQ(r.status, 400) << r.text;
    } else {
      EXPECT_EQ(Refusal(r), c.want) << c.tables.dump() << c.fixtures.dump();
    }
    // Compared with the state from before the first case, so no refused save may have left a
    // trace.
    EXPECT_EQ(Geometry(a), ta);
    EXPECT_EQ(Geometry(b), tb);
    EXPECT_EQ(FixtureGeometry(f), tf);
  }
}

}  // namespace
}  // namespace mirevo::restaurant
