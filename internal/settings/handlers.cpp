#include <algorithm>
#include <sstream>

#include "internal/apierr/apierr.h"
#include "internal/ops/ops.h"
#include "internal/settings/settings.h"

namespace mirevo::settings {

namespace {

// The branch every setting belongs to; the system keeps exactly one.
constexpr const char* kBranch = "(SELECT id FROM branches LIMIT 1)";

std::string ActorOf(const Request& r) {
  const apierr::UserInfo* u = apierr::CurrentUser(r.ctx);
  return u ? u->id : std::string();
}

// The text of the body's first JSON value, which JSONBody has already accepted; whatever follows it
// is ignored there and must not reach the database either.
std::string FirstValueText(const Request& r) {
  std::string head = r.body.substr(0, std::min(r.body.size(), apierr::kMaxBodyBytes));
  std::istringstream in(head);
  Json ignored;
  try {
    in >> ignored;
  } catch (...) {
    return head;
  }
  // An object's last character is its closing brace: the reader stops right after it.
  auto end = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
  if (end == std::streampos(-1)) return head;
  return head.substr(0, static_cast<size_t>(end));
}

struct ProfileBody {
  std::string name, address, phone;
  void DecodeFields(apierr::Decoder& d) {
    d.Field("name", name).Field("address", address).Field("phone", phone);
  }
};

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
  Json name;
  try {
    name = Json::parse(*key);
  } catch (...) {
    return table;
  }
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
  db::Result rows = db_.Exec(ctx, std::string("SELECT key, value::text FROM settings WHERE branch_id = ") +
                                      kBranch + " ORDER BY key COLLATE \"C\"");
  Documents docs;
  docs.reserve(rows.Rows());
  for (const db::Row& row : rows) docs.emplace_back(row.Text(0), row.Text(1));
  return docs;
}

std::optional<Profile> Service::CompanyProfile(const base::Context& ctx) {
  try {
    db::Row row = db_.QueryRow(ctx,
                               "SELECT c.name, b.name, COALESCE(b.address, ''), COALESCE(b.phone, '') "
                               "FROM branches b JOIN companies c ON c.id = b.company_id "
                               "WHERE b.is_active LIMIT 1");
    return Profile{row.Text(0), row.Text(1), row.Text(2), row.Text(3)};
  } catch (...) {
    return std::nullopt;
  }
}

void Service::Save(const base::Context& ctx, const std::string& actor_id, const Documents& table) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    // The upsert locks an existing row before replacing it, so concurrent writes of a key serialise.
    const std::string upsert =
        std::string("INSERT INTO settings (branch_id, key, value, updated_by) VALUES (") + kBranch +
        ", $1, $2::jsonb, $3) ON CONFLICT (branch_id, key) DO UPDATE SET "
        "value = EXCLUDED.value, updated_by = EXCLUDED.updated_by, updated_at = now()";
    for (const auto& [key, text] : table) tx.Exec(upsert, key, text, db::NullIfEmpty(actor_id));
    Json after = Json::object();
    after["keys"] = KeysOf(table);
    ops::Audit(ctx, db_, &tx, actor_id, "settings.save", "settings", "", "", std::nullopt, after);
  });
}

void Service::UpdateProfile(const base::Context& ctx, const std::string& actor_id, const std::string& name,
                            const std::string& address, const std::string& phone) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    tx.Exec("UPDATE branches SET name = $1, address = $2, phone = $3, updated_at = now() WHERE is_active",
            name, address, phone);
    tx.Exec(
        "UPDATE companies SET name = $1 WHERE id = (SELECT company_id FROM branches WHERE is_active LIMIT 1)",
        name);
    // A profile document that is not an object has no members to keep.
    tx.Exec(
        "UPDATE settings SET value = (CASE WHEN jsonb_typeof(value) = 'object' THEN value ELSE '{}'::jsonb "
        "END) "
        "|| jsonb_build_object('name', $1::text, 'address', $2::text, 'phone', $3::text), "
        "updated_by = $4, updated_at = now() "
        "WHERE key = 'company_profile' AND branch_id = (SELECT id FROM branches WHERE is_active LIMIT 1)",
        name, address, phone, db::NullIfEmpty(actor_id));
    Json after = Json::object();
    after["name"] = name;
    ops::Audit(ctx, db_, &tx, actor_id, "settings.branch_profile", "branch", "", "", std::nullopt, after);
  });
}

Response Service::HandleGet(Request& r) {
  Response w;
  try {
    Documents docs = Get(r.ctx);
    Json settings = Json::object();
    for (const auto& [key, text] : docs) settings[key] = base::RawJSON(text);
    Json data = Json::object();
    if (std::optional<Profile> p = CompanyProfile(r.ctx)) {
      Json profile = Json::object();
      profile["address"] = p->address;
      profile["branch"] = p->branch;
      profile["company"] = p->company;
      profile["phone"] = p->phone;
      data["profile"] = std::move(profile);
    } else {
      data["profile"] = nullptr;
    }
    data["settings"] = std::move(settings);
    apierr::WriteJSON(w, 200, apierr::Data(std::move(data)));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleSave(Request& r) {
  Response w;
  try {
    std::map<std::string, Json> parsed;
    apierr::JSONBody(r, parsed);
    if (parsed.empty()) throw apierr::ErrBadRequest("no settings to save");
    // The database splits the object itself, so that each document is stored from its own text.
    db::Result members =
        db_.Exec(r.ctx, "SELECT key, value::text FROM jsonb_each($1::jsonb)", FirstValueText(r));
    Documents table;
    table.reserve(members.Rows());
    for (const db::Row& row : members) table.emplace_back(row.Text(0), row.Text(1));
    Save(r.ctx, ActorOf(r), NormalizeSettingsBody(std::move(table)));
    w.status = 204;
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleProfile(Request& r) {
  Response w;
  try {
    ProfileBody body;
    apierr::JSONBody(r, body);
    UpdateProfile(r.ctx, ActorOf(r), body.name, body.address, body.phone);
    w.status = 204;
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

}  // namespace mirevo::settings
