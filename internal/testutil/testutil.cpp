#include "internal/testutil/testutil.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace mirevo::testutil {

std::string AdminURL() {
  const char* url = std::getenv("MRV_TEST_DATABASE_URL");
  if (!url || !*url) {
    throw std::runtime_error("MRV_TEST_DATABASE_URL is not set; run the tests through ./scripts/test");
  }
  return url;
}

std::string URLWithDatabase(const std::string& url, const std::string& database) {
  size_t scheme = url.find("://");
  size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  size_t query = url.find('?');
  std::string head = url.substr(0, path == std::string::npos ? std::min(query, url.size()) : path);
  std::string tail = query == std::string::npos ? "" : url.substr(query);
  return head + "/" + database + tail;
}

TempDatabase::TempDatabase(std::string_view prefix) {
  static std::atomic<int> counter{0};
  std::random_device rd;
  name_ = std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
          std::to_string(rd() % 1000000);
  auto admin = db::Conn::Open(base::Context(), AdminURL());
  admin->Exec(base::Context(), "CREATE DATABASE " + name_);
  url_ = URLWithDatabase(AdminURL(), name_);
}

TempDatabase::~TempDatabase() {
  try {
    auto admin = db::Conn::Open(base::Context(), AdminURL());
    admin->Exec(base::Context(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (...) {
    // Leftovers go with the throwaway server.
  }
}

std::unique_ptr<db::Conn> TempDatabase::Connect() const {
  return db::Conn::Open(base::Context(), url_);
}

LockHolder::LockHolder(const std::string& url) : conn_(db::Conn::Open(ctx_, url)) {
  conn_->ExecScript(ctx_, "BEGIN; SET LOCAL deadlock_timeout = '1h'");
}

LockHolder::~LockHolder() {
  try {
    conn_->ExecScript(ctx_, "ROLLBACK");
  } catch (const db::PgError&) {
    conn_->MarkBroken();  // closing the connection ends the transaction all the same
  }
}

int64_t LockHolder::Waiter() {
  // Inside a transaction pg_stat_activity holds still from its first read: each look takes it afresh.
  // Only a session this one blocks counts; a loaded machine may take many seconds to bring it here.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    conn_->Exec(ctx_, "SELECT pg_stat_clear_snapshot()");
    db::Result r = conn_->Exec(ctx_,
                               "SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                               "AND pg_backend_pid() = ANY (pg_blocking_pids(pid))");
    if (r.Rows() == 1) return r[0].Int(0);
    ::usleep(2000);
  }
  throw std::runtime_error("no session came to wait on the lock");
}

}  // namespace mirevo::testutil
