// Settings and the company profile.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::settings {

using base::F;

// Settings keyed by name, each document as JSON text (the database's rendering of its JSONB value).
// Kept as text so that a document's digits and member order are never those of our own JSON writer.
using Documents = std::vector<std::pair<std::string, std::string>>;

// The company and branch profile shown beside the settings.
struct Profile {
  std::string company, branch, address, phone;

  static constexpr auto Fields() {
    return std::tuple{F("address", &Profile::address), F("branch", &Profile::branch),
                      F("company", &Profile::company), F("phone", &Profile::phone)};
  }
};

struct ProfileInput {
  std::string name, address, phone;

  static constexpr auto Fields() {
    return std::tuple{F("name", &ProfileInput::name), F("address", &ProfileInput::address),
                      F("phone", &ProfileInput::phone)};
  }
};

// GET /settings: the profile (null when it cannot be read) and every document by key.
struct View {
  std::optional<Profile> profile;
  std::vector<std::pair<std::string, base::RawJson>> settings;

  static constexpr auto Fields() {
    return std::tuple{F("profile", &View::profile), F("settings", &View::settings)};
  }
};

// What every client shows before and without a grant.
struct Display {
  std::string language, currency_code, currency_symbol, date_format;

  static constexpr auto Fields() {
    return std::tuple{F("language", &Display::language), F("currency_code", &Display::currency_code),
                      F("currency_symbol", &Display::currency_symbol),
                      F("date_format", &Display::date_format)};
  }
};

// {"key": <non-empty text>, "value": v} and nothing else is one setting named by `key`; any other
// table is stored as it stands.
Documents NormalizeSettingsBody(Documents table);
std::vector<std::string> KeysOf(const Documents& table);

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // Every setting of the branch, in the byte order of their keys.
  Documents Get(const base::Context& ctx);
  View GetView(const base::Context& ctx);
  // Public: the sign-in page and users without settings.view show the restaurant's language.
  Display GetDisplay(const base::Context& ctx);
  // The first active branch with its company; nullopt when it cannot be read.
  std::optional<Profile> CompanyProfile(const base::Context& ctx);
  // Splits the object text into its members (the database does, so each document keeps its own text)
  // and saves them. 400 "no settings to save" for an empty object.
  void SaveBody(const base::Context& ctx, const base::Actor& actor, const std::string& object_text);
  // Stores each document whole under its key, with one "settings.save" audit row, in one transaction.
  void Save(const base::Context& ctx, const base::Actor& actor, const Documents& table);
  // Renames the active branches and their company and sets the profile document's name, address and phone.
  void UpdateProfile(const base::Context& ctx, const base::Actor& actor, const ProfileInput& in);

 private:
  db::DB& db_;
};

}  // namespace mirevo::settings
