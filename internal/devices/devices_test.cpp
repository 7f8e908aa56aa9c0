// The devices view over HTTP against the real server.
#include "internal/devices/devices.h"

#include <gtest/gtest.h>

#include "internal/db/seed.h"
#include "internal/testutil/harness.h"

namespace mirevo::devices {
namespace {

using testutil::Client;
using testutil::Harness;
using testutil::HTTPResponse;

class DevicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new Harness("devices");
    admin_ = new Client(h_->Admin());
  }
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }
  void Clear() {
    h_->DB().ExecScript(ctx_, "DELETE FROM cash_drawers; DELETE FROM printers; DELETE FROM devices;");
  }
  // The first branch: a station, three devices and two printers; a second branch with one of each; two
  // drawers.
  void Fill() {
    Clear();
    db::Conn& c = h_->DB();
    const std::string first(db::kSeedBranchID);
    std::string station =
        c.QueryRow(ctx_, "INSERT INTO kitchen_stations (branch_id, name) VALUES ($1, 'Grill') RETURNING id",
                   first)
            .Text(0);
    station_ = station;
    auto device = [&](const std::string& branch, const std::string& name, const std::string& kind,
                      const std::string& status, const db::Param& station_id, const std::string& meta) {
      return c
          .QueryRow(
              ctx_,
              "INSERT INTO devices (branch_id, name, kind, address, station_id, status, last_seen_at, meta) "
              "VALUES ($1, $2, $3, $4, $5, $6, $7, $8::jsonb) RETURNING id",
              branch, name, kind, kind == "kds_screen" ? db::Param("10.0.0.7") : db::Param(), station_id,
              status, status == "online" ? db::Param("2025-03-09 14:02:03+00") : db::Param(), meta)
          .Text(0);
    };
    kds_ = device(first, "B screen", "kds_screen", "online", station, R"({"res": 1.50, "z": [1, 2]})");
    printer_dev_ = device(first, "A printer", "printer", "error", std::nullopt, "[1, 2]");
    device(first, "C till", "pos_terminal", "offline", std::nullopt, R"("text")");
    std::string annex =
        c.QueryRow(ctx_, "INSERT INTO branches (company_id, name) VALUES ($1, 'Annex') RETURNING id",
                   db::kSeedCompanyID)
            .Text(0);
    std::string annex_dev = device(annex, "Annex till", "tablet", "online", std::nullopt, "{}");
    c.Exec(
        ctx_,
        "INSERT INTO printers (device_id, branch_id, name, kind, station_id, is_default, group_name) VALUES "
        "($1, $2, 'P2 kitchen', 'kitchen', $3, true, 'hot line'), "
        "(NULL, $2, 'P1 receipt', 'receipt', NULL, false, NULL), "
        "($4, $5, 'Annex printer', 'receipt', NULL, false, NULL)",
        printer_dev_, first, station, annex_dev, annex);
    c.Exec(ctx_, "INSERT INTO cash_drawers (branch_id, name) VALUES ($1, 'Drawer 1'), ($1, 'Drawer 2')",
           first);
  }

  static Harness* h_;
  static Client* admin_;
  base::Context ctx_;
  std::string station_, kds_, printer_dev_;
};
Harness* DevicesTest::h_ = nullptr;
Client* DevicesTest::admin_ = nullptr;

TEST_F(DevicesTest, EmptyView) {
  Clear();
  HTTPResponse r = admin_->Get("/api/v1/devices");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(
      r.body,
      "{\"data\":{\"devices\":[],\"kpis\":{\"total_devices\":0,\"online\":0,\"offline\":0,\"printers\":0,"
      "\"cash_drawers\":0},\"printers\":[]}}\n");
}

TEST_F(DevicesTest, DevicesPrintersAndFigures) {
  Fill();
  HTTPResponse r = admin_->Get("/api/v1/devices");
  ASSERT_EQ(r.status, 200) << r.body;
  // meta passes through as stored: digits kept, the database's member order.
  EXPECT_NE(r.body.find(R"("meta":{"z":[1,2],"res":1.50})"), std::string::npos) << r.body;
  Json data = Json::parse(r.body)["data"];

  const Json& devices = data["devices"];
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0]["name"], "A printer");
  EXPECT_EQ(devices[1]["name"], "B screen");
  EXPECT_EQ(devices[2]["name"], "C till");
  std::vector<std::string> keys;
  for (const auto& [k, v] : devices[1].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "kind", "address", "station_id", "station_name",
                                            "status", "last_seen_at", "meta"}));
  EXPECT_EQ(devices[1]["id"], kds_);
  EXPECT_EQ(devices[1]["kind"], "kds_screen");
  EXPECT_EQ(devices[1]["address"], "10.0.0.7");
  EXPECT_EQ(devices[1]["station_id"], station_);
  EXPECT_EQ(devices[1]["station_name"], "Grill");
  EXPECT_EQ(devices[1]["status"], "online");
  EXPECT_EQ(devices[1]["last_seen_at"], "2025-03-09 14:02:03+00");
  // Stored values that are not objects answer null.
  EXPECT_TRUE(devices[0]["meta"].is_null());
  EXPECT_TRUE(devices[2]["meta"].is_null());
  EXPECT_TRUE(devices[0]["address"].is_null());
  EXPECT_TRUE(devices[0]["station_id"].is_null());
  EXPECT_TRUE(devices[0]["station_name"].is_null());
  EXPECT_TRUE(devices[0]["last_seen_at"].is_null());

  const Json& printers = data["printers"];
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0]["name"], "P1 receipt");
  keys.clear();
  for (const auto& [k, v] : printers[1].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "device_id", "name", "kind", "station_id", "station_name",
                                            "is_default", "group_name", "status"}));
  EXPECT_EQ(printers[1]["device_id"], printer_dev_);
  EXPECT_EQ(printers[1]["kind"], "kitchen");
  EXPECT_EQ(printers[1]["station_name"], "Grill");
  EXPECT_EQ(printers[1]["is_default"], true);
  EXPECT_EQ(printers[1]["group_name"], "hot line");
  EXPECT_EQ(printers[1]["status"], "error");
  // Without a device the printer has no status.
  EXPECT_TRUE(printers[0]["device_id"].is_null());
  EXPECT_TRUE(printers[0]["status"].is_null());
  EXPECT_TRUE(printers[0]["group_name"].is_null());
  EXPECT_EQ(printers[0]["is_default"], false);

  // Counted over every branch; 'error' counts as offline.
  EXPECT_EQ(data["kpis"],
            Json::parse(R"({"total_devices":4,"online":2,"offline":2,"printers":3,"cash_drawers":2})"));
}

// A part of the view that cannot be read is shown empty; the view still answers.
TEST_F(DevicesTest, FailedPartsAreNullOrZero) {
  Fill();
  db::Conn& c = h_->DB();
  c.ExecScript(ctx_, "ALTER TABLE printers RENAME COLUMN group_name TO group_label");
  HTTPResponse r = admin_->Get("/api/v1/devices");
  c.ExecScript(ctx_, "ALTER TABLE printers RENAME COLUMN group_label TO group_name");
  ASSERT_EQ(r.status, 200) << r.body;
  Json data = Json::parse(r.body)["data"];
  EXPECT_TRUE(data["printers"].is_null());
  EXPECT_EQ(data["devices"].size(), 3u);
  EXPECT_EQ(data["kpis"]["printers"], 3);

  c.ExecScript(ctx_, "ALTER TABLE cash_drawers RENAME TO cash_drawers_away");
  r = admin_->Get("/api/v1/devices");
  c.ExecScript(ctx_, "ALTER TABLE cash_drawers_away RENAME TO cash_drawers");
  ASSERT_EQ(r.status, 200) << r.body;
  data = Json::parse(r.body)["data"];
  EXPECT_EQ(data["kpis"],
            Json::parse(R"({"total_devices":0,"online":0,"offline":0,"printers":0,"cash_drawers":0})"));
  EXPECT_EQ(data["printers"].size(), 2u);
}

TEST_F(DevicesTest, NeedsDevicesView) {
  h_->CreateRole("device_viewer", {"devices.view"});
  Client viewer = h_->SessionFor(h_->CreateUser("viewer", "viewer-password-1", {"device_viewer"}));
  Client nobody = h_->SessionFor(h_->CreateUser("nobody", "nobody-password-1"));
  EXPECT_EQ(viewer.Get("/api/v1/devices").status, 200);
  HTTPResponse r = nobody.Get("/api/v1/devices");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Json::parse(r.body)["error"]["message"], "You do not have permission to perform this action");
}

}  // namespace
}  // namespace mirevo::devices
