/*
 * Reads and writes the settings documents and the company profile through the statements in
 * settings/sql.h. A request body is split into members by the database, reduced by
 * NormalizeSettingsBody and then stored by Save. Save and UpdateProfile each run their statements
 * and one audit entry in a single transaction, so a failed audit insert undoes the write as well.
 * GetView combines two separate reads, the documents and the profile.
 */
#include <unordered_map>

#include "internal/audit/audit.h"
#include "internal/base/json.h"
#include "internal/db/optional.h"
#include "internal/db/sql.h"
#include "internal/ops/tx.h"
#include "internal/settings/settings.h"
#include "internal/settings/sql.h"

namespace mirevo::settings {

namespace {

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
  // The key's text is itself JSON: "taxes" with its quotes parses to a string, while 7 or null
  // parses to something else and leaves the table as it is. The last argument makes bad text give
  // a discarded value instead of throwing.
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
  db::Result rows = db_.Exec(ctx, sql::kSelectAll);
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
    db::Row row = db_.QueryRow(ctx, sql::kProfile);
    return Profile{row.Text(0), row.Text(1), row.Text(2), row.Text(3)};
  });
}

void Service::SaveBody(const base::Context& ctx, const base::Actor& actor, const std::string& object_text) {
  db::Result members = db_.Exec(ctx, sql::kSplitObject, object_text);
  Documents table;
  table.reserve(members.Rows());
  for (const db::Row& row : members) table.emplace_back(row.Text(0), row.Text(1));
  Save(ctx, actor, NormalizeSettingsBody(std::move(table)));
}

void Service::Save(const base::Context& ctx, const base::Actor& actor, const Documents& table) {
  // One row per key; a key given twice keeps its last document, as writing them in turn would.
  std::vector<std::string> keys, documents;
  // Maps a key to its index in both arrays, which must stay parallel because unnest pairs them by
  // position. For a=1, b=2, a=3 they end as {a, b} and {3, 2}. A key left in twice would make the
  // upsert touch one row twice, which PostgreSQL refuses.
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
      tx.Exec(sql::kUpsert, db::ArrayLiteral(keys), db::ArrayLiteral(documents),
              db::NullIfEmpty(actor.user_id));
    }
    audit::Log(tx, WithoutAddress(actor),
               {"settings.save", "settings", "", std::nullopt, base::JSONObject({{"keys", KeysOf(table)}})});
  });
}

void Service::UpdateProfile(const base::Context& ctx, const base::Actor& actor, const ProfileInput& in) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    tx.Exec(sql::kRenameBranch, in.name, in.address, in.phone);
    tx.Exec(sql::kRenameCompany, in.name);
    // Updates an existing row only: without a company_profile document it changes nothing, and the
    // two renames above still stand.
    tx.Exec(sql::kProfileDocument, in.name, in.address, in.phone, db::NullIfEmpty(actor.user_id));
    audit::Log(
        tx, WithoutAddress(actor),
        {"settings.branch_profile", "branch", "", std::nullopt, base::JSONObject({{"name", in.name}})});
  });
}

}  // namespace mirevo::settings
