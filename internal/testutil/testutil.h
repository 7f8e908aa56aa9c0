// Helpers for tests that need a real PostgreSQL server: the test command starts one and names it in
// MRV_TEST_DATABASE_URL; each suite makes its own fresh database there.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/db/conn.h"

namespace mirevo::testutil {

// The administrative URL of the test server; fails the test run when it is not set.
std::string AdminURL();

// The URL with its database name replaced.
std::string URLWithDatabase(const std::string& url, const std::string& database);

// A database of its own for a test suite, dropped when the object goes.
class TempDatabase {
 public:
  explicit TempDatabase(std::string_view prefix);
  ~TempDatabase();
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  const std::string& URL() const { return url_; }
  const std::string& Name() const { return name_; }
  std::unique_ptr<db::Conn> Connect() const;

 private:
  std::string name_;
  std::string url_;
};

}  // namespace mirevo::testutil
