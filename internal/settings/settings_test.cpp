// The settings store and the company profile over HTTP against the real server.
#include "internal/settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "internal/db/seed.h"
#include "internal/testutil/harness.h"

namespace mirevo::settings {
namespace {

using testutil::Client;
using testutil::Harness;
using testutil::HTTPResponse;

const std::string kAdminID(db::kSeedAdminUserID);

// Names come in the iteration order of the object, and callers compare them as a list, so the
// order counts as well as the set.
std::vector<std::string> MemberNames(const Json& obj) {
  std::vector<std::string> names;
  for (const auto& [k, v] : obj.items()) names.push_back(k);
  return names;
}

// One audit_log row as the checks need it. The two flags carry SQL's own IS NULL result, because
// NULL and empty text could not be told apart once read as text.
struct AuditRow {
  std::string action, entity_type, actor, ip;
  bool entity_null = false, before_null = false;
  Json after;
};

// One server, database and admin session serve every test of the suite, so a write made by one
// test is seen by those after it. A test that needs a known state must set it up itself, and one
// that changes shared documents should put them back or remove its own keys.
class SettingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new Harness("settings");
    admin_ = new Client(h_->Admin());
  }
  // The client came from the harness, so it goes first and the harness last, the reverse of the
  // set-up order.
  static void TearDownTestSuite() {
    delete admin_;
    delete h_;
  }
  db::Conn& DB() { return h_->DB(); }
  int64_t Count(const std::string& sql) { return DB().QueryRow(ctx_, sql).Int(0); }
  // The stored text of a key, "" when absent.
  std::string Stored(const std::string& key) {
    // The empty result can stand for a missing row because the text of a JSONB value is never
    // empty: even an empty JSON string is rendered as its two quotes.
    db::Result r = DB().Exec(ctx_, "SELECT value::text FROM settings WHERE key = $1", key);
    return r.Empty() ? "" : r[0].Text(0);
  }
  AuditRow LastAudit(const std::string& action) {
    // Takes the newest row of the action by id, so call it right after the write under test; a
    // later write of the same action would hide the earlier row.
    db::Row r =
        DB().QueryRow(ctx_,
                      "SELECT action, entity_type, entity_id IS NULL, COALESCE(actor_id::text, ''), ip, "
                      "before IS NULL, after::text FROM audit_log WHERE action = $1 ORDER BY id DESC LIMIT 1",
                      action);
    // The initialisers follow the member order of AuditRow and not the select list: the texts in
    // columns 3 and 4 come before the flags in columns 2 and 5.
    return AuditRow{r.Text(0), r.Text(1), r.Text(3), r.Text(4), r.Bool(2), r.Bool(5), Json::parse(r.Text(6))};
  }
  // A body without the expected envelope is returned in angle brackets instead of throwing, so the
  // comparison fails and shows what the server really sent.
  std::string ErrorMessage(const HTTPResponse& r) {
    try {
      return Json::parse(r.body)["error"]["message"].get<std::string>();
    } catch (...) {
      return "<" + r.body + ">";
    }
  }

  static Harness* h_;
  static Client* admin_;
  base::Context ctx_;
};
Harness* SettingsTest::h_ = nullptr;
Client* SettingsTest::admin_ = nullptr;

// A server of its own: the read of a fresh install, then of a store without profile and without settings.
TEST(SettingsReadTest, FreshStoreProfileAndEmptyStore) {
  // The test deactivates the branches and deletes all settings, which would break the tests that
  // share the suite's database.
  Harness h("settings_read");
  Client admin = h.Admin();
  HTTPResponse r = admin.Get("/api/v1/settings");
  ASSERT_EQ(r.status, 200) << r.body;
  // Documents go out as the database renders them, without white space: digits and member order kept.
  EXPECT_NE(r.body.find(R"("dining_options":{"dine_in":true,"delivery":true,"takeaway":true,)"
                        R"("packaging_fee":0.50,"default_order_mode":"dine_in"})"),
            std::string::npos)
      << r.body;
  // JSONB keeps the trailing zeros of a number. A trip through a double would lose them, and 10.0
  // and 10.00 could no longer be told apart in the answer.
  EXPECT_NE(r.body.find(R"("rate":10.0,)"), std::string::npos);
  EXPECT_NE(r.body.find(R"("deposit_amount":10.00,)"), std::string::npos);
  // The database writes a space after each colon, so finding none in the whole body shows that the
  // white space was taken out of the documents.
  EXPECT_EQ(r.body.find(": "), std::string::npos);

  Json data = Json::parse(r.body)["data"];
  EXPECT_EQ(MemberNames(data), (std::vector<std::string>{"profile", "settings"}));
  // These are the seeded keys in byte order, as the ORDER BY of kSelectAll returns them. A
  // document added to the seed must be added here and to the count further down.
  EXPECT_EQ(MemberNames(data["settings"]),
            (std::vector<std::string>{
                "ai_config", "company_profile", "currency", "dining_options", "inventory_settings",
                "kitchen_settings", "notifications", "payment_methods", "pos_behavior", "receipt_settings",
                "reservation_settings", "service_charge", "supplier_settings", "taxes"}));
  EXPECT_EQ(data["settings"]["taxes"][0]["rate"], 8.5);
  EXPECT_EQ(data["settings"]["company_profile"]["tax_id"], "TAX-987654");
  EXPECT_EQ(
      data["profile"],
      Json::parse(R"({"address":"","branch":"Main Branch","company":"Halvorn Restaurant Co.","phone":""})"));

  // No active branch: the profile cannot be read, the settings still can.
  h.DB().Exec(base::Context(), "UPDATE branches SET is_active = false");
  r = admin.Get("/api/v1/settings");
  ASSERT_EQ(r.status, 200) << r.body;
  data = Json::parse(r.body)["data"];
  // CompanyProfile filters on is_active, finds no row and gives nullopt, which goes out as null
  // while the request still succeeds.
  EXPECT_TRUE(data["profile"].is_null());
  EXPECT_EQ(data["settings"].size(), 14u);

  h.DB().Exec(base::Context(), "DELETE FROM settings");
  r = admin.Get("/api/v1/settings");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Json::parse(r.body)["data"]["settings"], Json::object());
  EXPECT_NE(r.body.find(R"("settings":{})"), std::string::npos) << r.body;
}

TEST_F(SettingsTest, NormalisationOfKeyAndValue) {
  struct Case {
    const char* name;
    const char* body;
    std::map<std::string, std::string> stored;  // key -> the database's text of the document
  };
  // Only the first two bodies have exactly the members key and value with a non-empty text as key.
  // The others miss one of these conditions, so each of their members becomes a document of its
  // own.
  const std::vector<Case> cases = {
      {"key and value name one setting",
       R"({"key": "taxes", "value": [{"id": "t-1", "rate": 5.50}]})",
       {{"taxes", R"([{"id": "t-1", "rate": 5.50}])"}}},
      {"value may be null", R"({"value": null, "key": "n_doc"})", {{"n_doc", "null"}}},
      {"a third member",
       R"({"key": "k3", "value": 1, "extra": true})",
       {{"key", R"("k3")"}, {"value", "1"}, {"extra", "true"}}},
      {"an empty key", R"({"key": "", "value": 2})", {{"key", R"("")"}, {"value", "2"}}},
      {"a key that is a number", R"({"key": 7, "value": 2})", {{"key", "7"}, {"value", "2"}}},
      {"a key that is null", R"({"key": null, "value": 3})", {{"key", "null"}, {"value", "3"}}},
      {"a key alone", R"({"key": "lonely"})", {{"key", R"("lonely")"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what an earlier case stored under these names; otherwise the check for absent keys
    // below would find the old rows.
    DB().Exec(ctx_, "DELETE FROM settings WHERE key IN ('key', 'value', 'extra', 'n_doc')");
    HTTPResponse r = admin_->Put("/api/v1/settings", c.body);
    ASSERT_EQ(r.status, 204) << r.body;
    EXPECT_TRUE(r.body.empty());
    for (const auto& [key, text] : c.stored) EXPECT_EQ(Stored(key), text) << key;
    // The wrapper's own names must not turn into documents unless the case expects them. For the
    // taxes body this shows that no rows called key and value were written beside taxes.
    for (const char* k : {"key", "value", "extra"}) {
      if (!c.stored.count(k)) {
        EXPECT_EQ(Stored(k), "") << k;
      }
    }

    // The audit row lists exactly the keys written, after normalisation.
    AuditRow a = LastAudit("settings.save");
    EXPECT_EQ(a.entity_type, "settings");
    EXPECT_TRUE(a.entity_null);
    EXPECT_EQ(a.actor, kAdminID);
    EXPECT_EQ(a.ip, "");
    EXPECT_TRUE(a.before_null);
    ASSERT_EQ(MemberNames(a.after), std::vector<std::string>{"keys"});
    // Compared as sets, since the order of the keys in the audit row is not under test. The size
    // check after it catches a key listed twice, which a set would hide.
    std::set<std::string> keys(a.after["keys"].begin(), a.after["keys"].end());
    std::set<std::string> want;
    for (const auto& [key, text] : c.stored) want.insert(key);
    EXPECT_EQ(keys, want);
    EXPECT_EQ(a.after["keys"].size(), want.size());
  }
  DB().Exec(ctx_, "DELETE FROM settings WHERE key IN ('key', 'value', 'extra')");

  // The normalised form is read back under its key.
  HTTPResponse g = admin_->Get("/api/v1/settings");
  ASSERT_EQ(g.status, 200);
  // The first case stored this document and no later case wrote to taxes, so it is still there.
  // The rate keeps its digits as 5.50, while the spaces of the stored text are gone.
  EXPECT_NE(g.body.find(R"("taxes":[{"id":"t-1","rate":5.50}])"), std::string::npos) << g.body;
}

TEST_F(SettingsTest, RefusedBodiesWriteNothing) {
  struct Case {
    const char* body;
    const char* message;  // exact, or the prefix when it ends in ": "
  };
  // An empty object and null are well-formed but hold nothing to save, so they get the plain
  // message. The other bodies are blank, not an object, or cut off, and fail as JSON bodies.
  for (const Case& c : std::vector<Case>{{"{}", "no settings to save"},
                                         {"null", "no settings to save"},
                                         {" \n", "Invalid JSON body: "},
                                         {R"([{"key": "taxes"}])", "Invalid JSON body: "},
                                         {R"("taxes")", "Invalid JSON body: "},
                                         {R"({"taxes": )", "Invalid JSON body: "}}) {
    SCOPED_TRACE(c.body);
    // Both values are taken anew for each body, because the shared database already holds audit
    // rows and a taxes document from other tests.
    int64_t audits = Count("SELECT count(*) FROM audit_log WHERE action = 'settings.save'");
    std::string taxes = Stored("taxes");
    HTTPResponse r = admin_->Put("/api/v1/settings", c.body);
    ASSERT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(Json::parse(r.body)["error"]["code"], "bad_request");
    std::string msg = ErrorMessage(r);
    std::string want = c.message;
    // The tail after the prefix is the parser's own wording, so it is not compared; it only has to
    // be there, which the length check shows.
    if (want.size() > 2 && want.substr(want.size() - 2) == ": ") {
      EXPECT_EQ(msg.rfind(want, 0), 0u) << msg;
      EXPECT_GT(msg.size(), want.size()) << msg;
    } else {
      EXPECT_EQ(msg, want);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM audit_log WHERE action = 'settings.save'"), audits);
    EXPECT_EQ(Stored("taxes"), taxes);
  }
}

TEST_F(SettingsTest, WritesReplaceDocumentsWhole) {
  // Ages the row and clears its author first. A freshly seeded row would pass the one-hour check
  // below even if the upsert left updated_at alone.
  DB().Exec(
      ctx_,
      "UPDATE settings SET updated_at = now() - interval '1 day', updated_by = NULL WHERE key = 'currency'");
  // Several keys at once; the document is stored from its own text (digits kept), and what follows the
  // object in the body is ignored.
  HTTPResponse r = admin_->Put("/api/v1/settings",
                               R"( {"currency": {"rounding_method": "half_even"},
                                    "opening_hours": {"mon": ["09:00", "17:00"], "fee": 1.50, "big": 123456789012345678901234567890},
                                    "pos_settings": "compact"} trailing text)");
  ASSERT_EQ(r.status, 204) << r.body;
  // Only the member just sent is left: the upsert replaces the document and does not merge it with
  // the seeded one.
  EXPECT_EQ(Stored("currency"), R"({"rounding_method": "half_even"})");
  EXPECT_EQ(Stored("pos_settings"), R"("compact")");
  db::Row row = DB().QueryRow(ctx_,
                              "SELECT updated_by::text, updated_at > now() - interval '1 hour' FROM settings "
                              "WHERE key = 'currency'");
  EXPECT_EQ(row.Text(0), kAdminID);
  EXPECT_TRUE(row.Bool(1));

  HTTPResponse g = admin_->Get("/api/v1/settings");
  ASSERT_EQ(g.status, 200);
  EXPECT_NE(g.body.find(R"("currency":{"rounding_method":"half_even"})"), std::string::npos) << g.body;
  // JSONB orders members by key length and then by bytes, so mon, fee, big come back as big, fee,
  // mon. The 30-digit number fits neither a 64-bit integer nor a double exactly, so its digits
  // survive only if the document is passed on as text.
  EXPECT_NE(
      g.body.find(
          R"("opening_hours":{"big":123456789012345678901234567890,"fee":1.50,"mon":["09:00","17:00"]})"),
      std::string::npos)
      << g.body;
  Json data = Json::parse(g.body)["data"]["settings"];
  EXPECT_EQ(data["currency"], Json::parse(R"({"rounding_method":"half_even"})"));
  EXPECT_EQ(data["pos_settings"], "compact");
}

// A failure anywhere, the audit row included, leaves nothing of the write.
// The documents stay free in number: a write of 100,000 keys is stored whole and read back whole.
TEST_F(SettingsTest, AHundredThousandKeysWriteAndReadBack) {
  const int n = 100000;
  std::string body = "{";
  // Counts down so that the keys are sent in another order than the one expected back. The last
  // round, i = 0, closes the object instead of adding a comma.
  for (int i = n - 1; i >= 0; --i) {
    body += "\"wide_" + std::to_string(i) + "\":" + std::to_string(i) + (i ? "," : "}");
  }
  HTTPResponse w = admin_->Put("/api/v1/settings", body);
  ASSERT_EQ(w.status, 204) << w.body.substr(0, 200);
  // An underscore in LIKE matches any one character; the backslash makes it a literal one, so that
  // only the keys of this test are counted.
  EXPECT_EQ(Count("SELECT count(*) FROM settings WHERE key LIKE 'wide\\_%'"), n);
  EXPECT_EQ(LastAudit("settings.save").after["keys"].size(), static_cast<size_t>(n));

  HTTPResponse r = admin_->Get("/api/v1/settings");
  ASSERT_EQ(r.status, 200);
  std::istringstream in(r.body);
  Json settings = base::ReadValue(in)["data"]["settings"];
  std::vector<std::string> wide;
  for (const auto& [k, v] : settings.items()) {
    if (k.rfind("wide_", 0) == 0) {
      wide.push_back(k);
      // Each value is the number in its own key, wide_42 holding 42, so a key paired with another
      // key's document would show here. The 5 skips the prefix wide_.
      EXPECT_EQ(v, std::stoi(k.substr(5)));
    }
  }
  ASSERT_EQ(wide.size(), static_cast<size_t>(n));
  EXPECT_TRUE(std::is_sorted(wide.begin(), wide.end()));  // byte order of the keys
  // Removes the rows so that later tests do not read 100,000 extra documents with every request
  // for the settings.
  DB().Exec(ctx_, "DELETE FROM settings WHERE key LIKE 'wide\\_%'");
}

// Anyone may ask for the display settings; a general document of 100,000 members, nested ones among
// them, still gives its own three members, and the currency document its symbol.
TEST_F(SettingsTest, DisplayOverAHundredThousandMembers) {
  // The previous texts are kept to be put back afterwards, since other tests share these
  // documents. An empty text means that the key was absent.
  const std::string saved_general = Stored("general_settings"), saved_currency = Stored("currency");
  std::string general = R"({"language":"العربية",)";
  for (int i = 0; i < 100000; ++i) {
    // Even members are numbers and odd ones are objects with a currency of their own: m0 is 0 and
    // m1 holds EUR. A search that looked below the top level would pick up EUR in place of CHF.
    general +=
        "\"m" + std::to_string(i) + "\":" + (i % 2 ? "{\"currency\":\"EUR\"}" : std::to_string(i)) + ",";
  }
  general += R"("date_format":"DD/MM/YYYY","currency":"CHF"})";
  // Writes straight to the table, without the service, so no audit row is added. An empty text
  // deletes the key, which lets the same helper restore a document that did not exist before.
  auto store = [&](const std::string& key, const std::string& text) {
    if (text.empty()) {
      DB().Exec(ctx_, "DELETE FROM settings WHERE key = $1", key);
      return;
    }
    DB().Exec(ctx_,
              "INSERT INTO settings (branch_id, key, value) VALUES ($1, $2, $3::jsonb) "
              "ON CONFLICT (branch_id, key) DO UPDATE SET value = EXCLUDED.value",
              db::kSeedBranchID, key, text);
  };
  store("general_settings", general);
  store("currency", R"({"code":"USD","symbol":"Fr."})");
  HTTPResponse r = Client(h_, "", "").Get("/api/v1/settings/display");
  // Restored before the first assertion, because a failed ASSERT leaves the test at once and the
  // large document would stay behind.
  store("general_settings", saved_general);
  store("currency", saved_currency);
  ASSERT_EQ(r.status, 200) << r.body;
  // The code is the general document's top-level CHF, taken neither from the nested EUR members
  // nor from the USD of the currency document, which gives only the symbol.
  EXPECT_EQ(Json::parse(r.body)["data"],
            Json::parse(R"({"language":"العربية","currency_code":"CHF","currency_symbol":"Fr.",)"
                        R"("date_format":"DD/MM/YYYY"})"));
}

TEST_F(SettingsTest, FailedWriteRollsBackWhole) {
  // The trigger refuses an audit row only when its keys list contains zz_refused, so other audit
  // rows still go through. Save writes the audit row after the upsert, so both documents are
  // already written inside the transaction when the error comes.
  DB().ExecScript(ctx_, R"(
    CREATE FUNCTION refuse_audit() RETURNS trigger LANGUAGE plpgsql AS $$
    BEGIN
      IF NEW.after->'keys' ? 'zz_refused' THEN RAISE EXCEPTION 'refused by test'; END IF;
      RETURN NEW;
    END $$;
    CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log FOR EACH ROW EXECUTE FUNCTION refuse_audit();
  )");
  std::string taxes = Stored("taxes");
  HTTPResponse r = admin_->Put("/api/v1/settings", R"({"taxes": [], "zz_refused": 1})");
  // Dropped before the checks, so that the trigger does not outlive this test whatever they find.
  DB().ExecScript(ctx_, "DROP TRIGGER refuse_audit ON audit_log; DROP FUNCTION refuse_audit();");
  EXPECT_EQ(r.status, 500) << r.body;
  // Had the upsert been committed on its own, taxes would now be an empty array and zz_refused
  // would exist.
  EXPECT_EQ(Stored("taxes"), taxes);
  EXPECT_EQ(Stored("zz_refused"), "");
}

// The steps build on each other and leave the shared database changed: the company_profile
// document is gone, and branch and company are both called Last. A test placed after this one must
// not count on the seeded profile.
TEST_F(SettingsTest, ProfileWrite) {
  std::string before_doc = Stored("company_profile");
  // The profile statement updates an existing document only, so the comparison further down needs
  // one to start from.
  ASSERT_NE(before_doc, "");
  HTTPResponse r =
      admin_->Put("/api/v1/settings/profile", R"({"name": "Brasserie Nord", "address": "4 Quay Road"})");
  ASSERT_EQ(r.status, 204) << r.body;

  db::Row b =
      DB().QueryRow(ctx_,
                    "SELECT b.name, b.address, b.phone, c.name, b.updated_at > now() - interval '1 hour' "
                    "FROM branches b JOIN companies c ON c.id = b.company_id");
  EXPECT_EQ(b.Text(0), "Brasserie Nord");
  EXPECT_EQ(b.Text(1), "4 Quay Road");
  EXPECT_FALSE(b.IsNull(2));  // an absent phone is stored as empty text, not NULL
  EXPECT_EQ(b.Text(2), "");
  // The one name in the body goes to the branch and to its company alike.
  EXPECT_EQ(b.Text(3), "Brasserie Nord");
  EXPECT_TRUE(b.Bool(4));

  // The three members are set; every other member stays.
  nlohmann::json doc = nlohmann::json::parse(Stored("company_profile"));
  // Plain nlohmann::json compares objects by their members whatever their order, so the place of
  // the three members in the stored text does not matter.
  nlohmann::json want = nlohmann::json::parse(before_doc);
  want["name"] = "Brasserie Nord";
  want["address"] = "4 Quay Road";
  want["phone"] = "";
  EXPECT_EQ(doc, want);
  EXPECT_EQ(
      DB().QueryRow(ctx_, "SELECT updated_by::text FROM settings WHERE key = 'company_profile'").Text(0),
      kAdminID);

  AuditRow a = LastAudit("settings.branch_profile");
  EXPECT_EQ(a.entity_type, "branch");
  EXPECT_TRUE(a.entity_null);
  EXPECT_EQ(a.actor, kAdminID);
  EXPECT_EQ(a.ip, "");
  EXPECT_TRUE(a.before_null);
  EXPECT_EQ(a.after, Json::parse(R"({"name":"Brasserie Nord"})"));

  HTTPResponse g = admin_->Get("/api/v1/settings");
  ASSERT_EQ(g.status, 200);
  EXPECT_EQ(
      Json::parse(g.body)["data"]["profile"],
      Json::parse(
          R"({"address":"4 Quay Road","branch":"Brasserie Nord","company":"Brasserie Nord","phone":""})"));

  // A member the body does not know: nothing is written.
  r = admin_->Put("/api/v1/settings/profile", R"({"name": "X", "city": "Y"})");
  EXPECT_EQ(r.status, 400) << r.body;
  // A known member of the wrong type is refused like an unknown one. The company name is read
  // after both requests and still has to be the one from the first write.
  r = admin_->Put("/api/v1/settings/profile", R"({"name": 5})");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(DB().QueryRow(ctx_, "SELECT name FROM companies").Text(0), "Brasserie Nord");

  // A profile document of another shape becomes an object of the three members.
  ASSERT_EQ(admin_->Put("/api/v1/settings", R"({"company_profile": ["odd"]})").status, 204);
  r = admin_->Put("/api/v1/settings/profile", R"({"name": "N", "address": "A", "phone": "P"})");
  ASSERT_EQ(r.status, 204) << r.body;
  // Joining an array and an object with || would append the object to the array, so the statement
  // first swaps a value that is not an object for an empty one. That is why "odd" is gone.
  EXPECT_EQ(nlohmann::json::parse(Stored("company_profile")),
            nlohmann::json::parse(R"({"name":"N","address":"A","phone":"P"})"));

  // Without a profile document the branch and company are still written.
  DB().Exec(ctx_, "DELETE FROM settings WHERE key = 'company_profile'");
  r = admin_->Put("/api/v1/settings/profile", R"({"name": "Last", "address": "", "phone": "555"})");
  ASSERT_EQ(r.status, 204) << r.body;
  // The update found no row and must not have created one.
  EXPECT_EQ(Stored("company_profile"), "");
  // In SQL a NULL operand makes the whole || result NULL, so this text also shows that the empty
  // address was stored as empty text.
  EXPECT_EQ(DB().QueryRow(ctx_, "SELECT name || '|' || address || '|' || phone FROM branches").Text(0),
            "Last||555");
}

// The reader holds settings.view alone, which opens the read and neither write; the user without a
// role may not even read.
TEST_F(SettingsTest, PermissionCodes) {
  h_->CreateRole("settings_reader", {"settings.view"});
  Client reader = h_->SessionFor(h_->CreateUser("reader", "reader-password-1", {"settings_reader"}));
  Client nobody = h_->SessionFor(h_->CreateUser("nobody", "nobody-password-1"));

  EXPECT_EQ(reader.Get("/api/v1/settings").status, 200);
  // Both bodies would be accepted from a user who may write, so the 403 comes from the permission
  // and not from the content.
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/api/v1/settings", R"({"taxes": []})"}, {"/api/v1/settings/profile", R"({"name": "x"})"}}) {
    HTTPResponse r = reader.Put(path, body);
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(ErrorMessage(r), "You do not have permission to perform this action");
  }
  EXPECT_EQ(nobody.Get("/api/v1/settings").status, 403);
  // An empty array is what the refused request carried; finding it stored would mean that the
  // write ran despite the 403.
  EXPECT_NE(Stored("taxes"), "[]");
}

}  // namespace
}  // namespace mirevo::settings
