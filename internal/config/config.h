// The process configuration, read once from MRV_* environment variables at start-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace mirevo::config {

// Plain record; read-only after start-up has set database_url and http_addr. The two passwords are
// secrets: nothing may print or log them, so the record has no printer and is never logged.
struct Config {
  std::string env;
  std::string http_addr;
  std::string database_url;
  std::string data_dir;
  std::string backup_dir;
  std::string local_hostname;
  std::chrono::nanoseconds session_ttl{};
  std::string update_endpoint;
  std::string ai_provider;
  int64_t login_rate_limit = 0;
  bool embedded_pg = false;
  int64_t pg_port = 0;
  std::string embedded_pg_password;
  std::string log_file;
  std::string bootstrap_admin_password;
};

inline constexpr const char* kDefaultLocalHostname = "mirevo.local";

// Reads the process environment, applies defaults and checks, creates the data and backup
// directories. Throws base::Error with the failure's text.
Config Load();

// The same over a given set of variables (tests).
Config Load(const std::map<std::string, std::string>& env);

}  // namespace mirevo::config
