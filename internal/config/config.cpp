/*
 * Builds the configuration from named variables, fills in defaults, checks the result and creates
 * the directories. Both Load overloads only supply a lookup function to LoadWith, which does all
 * the work, so the process environment and a given map follow the same rules. A missing variable
 * is looked up as an empty string and therefore counts as an empty one.
 */
#include "internal/config/config.h"

#include <cstdlib>
#include <functional>

#include "internal/base/errors.h"
#include "internal/base/fs.h"
#include "internal/base/strings.h"

namespace mirevo::config {

namespace {

using Getter = std::function<std::string(const char*)>;

std::string Or(const std::string& value, const char* fallback) {
  return value.empty() ? fallback : value;
}

// A positive whole number, else the fallback.
int64_t PositiveOr(const std::string& value, int64_t fallback) {
  auto n = base::ParseInt(value);
  return n && *n > 0 ? *n : fallback;
}

Config LoadWith(const Getter& get) {
  Config c;
  // Hours beyond what a 64-bit nanosecond count holds fall back like any other unusable value.
  constexpr int64_t kMaxHours = INT64_MAX / 3600 / 1000000000;
  // The limit is 2562047 hours; a larger count would overflow when session_ttl converts it to
  // nanoseconds.
  int64_t hours = PositiveOr(get("MRV_SESSION_TTL_HOURS"), 12);
  if (hours > kMaxHours) hours = 12;
  c.session_ttl = std::chrono::hours(hours);

  c.env = Or(get("MRV_ENV"), "development");
  c.http_addr = Or(get("MRV_HTTP_ADDR"), "0.0.0.0:8080");
  c.database_url = get("MRV_DATABASE_URL");
  c.data_dir = Or(get("MRV_DATA_DIR"), "./data");
  c.backup_dir = Or(get("MRV_BACKUP_DIR"), "./backups");
  c.local_hostname = Or(get("MRV_LOCAL_HOSTNAME"), kDefaultLocalHostname);
  c.update_endpoint = get("MRV_UPDATE_ENDPOINT");
  c.ai_provider = Or(get("MRV_AI_PROVIDER"), "mock");

  c.login_rate_limit = PositiveOr(get("MRV_LOGIN_RATE_LIMIT"), 10);

  // A database URL wins over the switch, and only the exact text "0" turns the embedded server
  // off.
  c.embedded_pg = c.database_url.empty() && get("MRV_EMBEDDED_PG") != "0";

  auto port = base::ParseInt(get("MRV_PG_PORT"));
  // Unlike the settings read through PositiveOr, zero is accepted here.
  c.pg_port = port && *port >= 0 && *port <= 65534 ? *port : 5432;

  c.embedded_pg_password = get("MRV_EMBEDDED_PG_PASSWORD");
  c.log_file = get("MRV_LOG_FILE");
  c.bootstrap_admin_password = get("MRV_BOOTSTRAP_ADMIN_PASSWORD");

  // The checks run before any directory is created, so a refused configuration leaves nothing on
  // disk.
  if (c.database_url.empty() && !c.embedded_pg) {
    throw base::Error(
        "MRV_DATABASE_URL is required (or enable the embedded PostgreSQL with MRV_EMBEDDED_PG=1)");
  }
  if (c.embedded_pg && c.embedded_pg_password.empty()) {
    throw base::Error(
        "MRV_EMBEDDED_PG_PASSWORD is required when the embedded PostgreSQL server is used "
        "(or set MRV_DATABASE_URL to use another server)");
  }
  if (c.env != "development" && c.env != "test" && c.env != "production") {
    throw base::Error("invalid MRV_ENV " + base::Quote(c.env));
  }
  // The data directory comes first and stays in place if the backup directory then fails.
  for (const std::string* dir : {&c.data_dir, &c.backup_dir}) {
    base::WrapErrors("create dir " + *dir + ": ", [&] { base::MkdirAll(*dir, 0750); });
  }
  return c;
}

}  // namespace

Config Load() {
  return LoadWith([](const char* name) {
    const char* v = std::getenv(name);
    // Building a std::string from a null pointer is undefined, so an unset variable becomes an
    // empty text.
    return std::string(v ? v : "");
  });
}

Config Load(const std::map<std::string, std::string>& env) {
  return LoadWith([&env](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  });
}

}  // namespace mirevo::config
