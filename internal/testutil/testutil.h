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

// A transaction on a connection of its own that holds a lock, so that a statement of the server queues
// behind it and the test can act on that waiting session (end it, cancel it, close a deadlock over it).
class LockHolder {
 public:
  // Begins and runs `lock_sql` with its arguments. The holder never wins a deadlock check: the session
  // the test closes a cycle over is the one PostgreSQL ends.
  template <class... A>
  LockHolder(const std::string& url, std::string_view lock_sql, const A&... args) : LockHolder(url) {
    conn_->Exec(ctx_, lock_sql, args...);
  }
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  db::Conn& Conn() { return *conn_; }
  const base::Context& Ctx() const { return ctx_; }
  // The backend of the one session this holder blocks; throws when none comes within a minute.
  int64_t Waiter();

 private:
  explicit LockHolder(const std::string& url);
  base::Context ctx_;
  std::unique_ptr<db::Conn> conn_;
};

}  // namespace mirevo::testutil
