#include <unordered_map>

#include "internal/audit/audit.h"
#include "internal/base/json.h"
#include "internal/db/optional.h"
#include "internal/db/sql.h"
#include "internal/ops/tx.h"
#include "internal/settings/settings.h"

namespace mirevo::settings {

namespace {

const std::string kSelectAll =
    db::Sql("SELECT key, value::text FROM settings WHERE branch_id = {branch} ORDER BY key COLLATE \"C\"");

constexpr const char* kProfile = R"sql(
SELECT c.name, b.name, COALESCE(b.address, ''), COALESCE(b.phone, '')
  FROM branches b JOIN companies c ON c.id = b.company_id
 WHERE b.is_active
 LIMIT 1
)sql";

constexpr const char* kSplitObject = "SELECT key, value::text FROM jsonb_each($1::jsonb)";

// Every document in one statement, however many there are; the upsert locks an existing row before
// replacing it, so concurrent writes of a key serialise.
const std::string kUpsert = db::Sql(R"sql(
INSERT INTO settings (branch_id, key, value, updated_by)
SELECT {branch}, t.key, t.value::jsonb, $3 FROM unnest($1::text[], $2::text[]) AS t(key, value)
ON CONFLICT (branch_id, key) DO UPDATE
   SET value = EXCLUDED.value, updated_by = EXCLUDED.updated_by, updated_at = now()
)sql");

constexpr const char* kRenameBranch =
    "UPDATE branches SET name = $1, address = $2, phone = $3, updated_at = now() WHERE is_active";
constexpr const char* kRenameCompany =
    "UPDATE companies SET name = $1 WHERE id = (SELECT company_id FROM branches WHERE is_active LIMIT 1)";
// A profile document that is not an object has no members to keep.
constexpr const char* kProfileDocument = R"sql(
UPDATE settings
   SET value = (CASE WHEN jsonb_typeof(value) = 'object' THEN value ELSE '{}'::jsonb END)
               || jsonb_build_object('name', $1::text, 'address', $2::text, 'phone', $3::text),
       updated_by = $4, updated_at = now()
 WHERE key = 'company_profile' AND branch_id = (SELECT id FROM branches WHERE is_active LIMIT 1)
)sql";

// Settings audit rows carry no client address.
base::Actor WithoutAddress(const base::Actor& actor) {
  return base::Actor{actor.user_id, "", actor.branch_id};
}

}  // namespace

Documents NormalizeSettingsBody(Documents table) {
  if (table.size() != 2) return table;
  const std::string* key = nullptr;
  const std::string* value = nullptr;
  for (const auto& [k, text] : table) {
    if (k == "key") key = &text;
    if (k == "value") value = &text;
  }
  if (!key || !value) return table;
  Json name = Json::parse(*key, nullptr, false);
  if (!name.is_string() || name.get_ref<const std::string&>().empty()) return table;
  return Documents{{name.get<std::string>(), *value}};
}

std::vector<std::string> KeysOf(const Documents& table) {
  std::vector<std::string> keys;
  keys.reserve(table.size());
  for (const auto& [k, text] : table) keys.push_back(k);
  return keys;
}

Documents Service::Get(const base::Context& ctx) {
  db::Result rows = db_.Exec(ctx, kSelectAll);
  Documents docs;
  docs.reserve(rows.Rows());
  for (const db::Row& row : rows) docs.emplace_back(row.Text(0), row.Text(1));
  return docs;
}

View Service::GetView(const base::Context& ctx) {
  View v;
  for (auto& [key, text] : Get(ctx)) v.settings.emplace_back(std::move(key), base::RawJson{std::move(text)});
  v.profile = CompanyProfile(ctx);
  return v;
}

std::optional<Profile> Service::CompanyProfile(const base::Context& ctx) {
  return db::Optional("company profile", [&] {
    db::Row row = db_.QueryRow(ctx, kProfile);
    return Profile{row.Text(0), row.Text(1), row.Text(2), row.Text(3)};
  });
}

void Service::SaveBody(const base::Context& ctx, const base::Actor& actor, const std::string& object_text) {
  db::Result members = db_.Exec(ctx, kSplitObject, object_text);
  Documents table;
  table.reserve(members.Rows());
  for (const db::Row& row : members) table.emplace_back(row.Text(0), row.Text(1));
  Save(ctx, actor, NormalizeSettingsBody(std::move(table)));
}

void Service::Save(const base::Context& ctx, const base::Actor& actor, const Documents& table) {
  // One row per key; a key given twice keeps its last document, as writing them in turn would.
  std::vector<std::string> keys, documents;
  std::unordered_map<std::string, size_t> at;
  for (const auto& [key, text] : table) {
    auto [it, fresh] = at.emplace(key, keys.size());
    if (fresh) {
      keys.push_back(key);
      documents.push_back(text);
    } else {
      documents[it->second] = text;
    }
  }
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    if (!keys.empty()) {
      tx.Exec(kUpsert, db::ArrayLiteral(keys), db::ArrayLiteral(documents), db::NullIfEmpty(actor.user_id));
    }
    audit::Log(tx, WithoutAddress(actor),
               {"settings.save", "settings", "", std::nullopt, base::JSONObject({{"keys", KeysOf(table)}})});
  });
}

void Service::UpdateProfile(const base::Context& ctx, const base::Actor& actor, const ProfileInput& in) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    tx.Exec(kRenameBranch, in.name, in.address, in.phone);
    tx.Exec(kRenameCompany, in.name);
    tx.Exec(kProfileDocument, in.name, in.address, in.phone, db::NullIfEmpty(actor.user_id));
    audit::Log(
        tx, WithoutAddress(actor),
        {"settings.branch_profile", "branch", "", std::nullopt, base::JSONObject({{"name", in.name}})});
  });
}

}  // namespace mirevo::settings
