// Settings and the company profile.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::settings {

using httpserver::Request;
using httpserver::Response;

// Settings keyed by name, each document as JSON text (the database's rendering of its JSONB value).
// Kept as text so that a document's digits and member order are never those of our own JSON writer.
using Documents = std::vector<std::pair<std::string, std::string>>;

// The company and branch profile shown beside the settings.
struct Profile {
  std::string company, branch, address, phone;
};

// {"key": <non-empty text>, "value": v} and nothing else is one setting named by `key`; any other
// table is stored as it stands.
Documents NormalizeSettingsBody(Documents table);
std::vector<std::string> KeysOf(const Documents& table);

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  Response HandleGet(Request& r);
  Response HandleSave(Request& r);
  Response HandleProfile(Request& r);

  // Every setting of the branch, in the byte order of their keys.
  Documents Get(const base::Context& ctx);
  // The first active branch with its company; nullopt when it cannot be read.
  std::optional<Profile> CompanyProfile(const base::Context& ctx);
  // Stores each document whole under its key, with one "settings.save" audit row, in one transaction.
  void Save(const base::Context& ctx, const std::string& actor_id, const Documents& table);
  // Renames the active branches and their company and sets the profile document's name, address and phone.
  void UpdateProfile(const base::Context& ctx, const std::string& actor_id, const std::string& name,
                     const std::string& address, const std::string& phone);

 private:
  db::DB& db_;
};

}  // namespace mirevo::settings
