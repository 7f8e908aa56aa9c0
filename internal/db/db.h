// The process's one PostgreSQL connection pool, its transaction wrapper, the carried schema
// migrations and the first-run seed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/embed.h"
#include "internal/db/conn.h"

namespace mirevo::db {

struct PoolOptions {
  int max_conns = 20;
  int min_conns = 2;
  std::chrono::seconds max_lifetime = std::chrono::minutes(30);
};

class Pool;

using PasswordHasher = std::function<std::string(std::string_view password)>;

// A connection borrowed from the pool; it goes back when the lease ends.
class Lease {
 public:
  Lease(Pool* pool, std::unique_ptr<Conn> conn, base::Clock::time_point born)
      : pool_(pool), conn_(std::move(conn)), born_(born) {}
  Lease(Lease&&) = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  Conn* operator->() const { return conn_.get(); }
  Conn& operator*() const { return *conn_; }

 private:
  Pool* pool_;
  std::unique_ptr<Conn> conn_;
  base::Clock::time_point born_;
};

class Pool {
 public:
  Pool(std::string conninfo, PoolOptions options);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Waits for a free connection (or opens one) until the context ends.
  Lease Acquire(const base::Context& ctx);
  // Wakes the maintainer to open the minimum now rather than at its next round.
  void OpenMinimum();
  void Close();

  struct Stats {
    int total;
    int idle;
  };
  Stats GetStats() const;
  const PoolOptions& Options() const { return options_; }

 private:
  friend class Lease;
  struct Idle {
    std::unique_ptr<Conn> conn;
    base::Clock::time_point born;
  };
  void Release(std::unique_ptr<Conn> conn, base::Clock::time_point born);
  void Maintain();

  std::string conninfo_;
  PoolOptions options_;
  mutable std::mutex mu_;
  std::condition_variable cv_;        // a connection came back or a slot opened
  std::condition_variable maint_cv_;  // wakes the maintainer for closing
  std::deque<Idle> idle_;             // guarded by mu_
  int total_ = 0;                     // guarded by mu_: open connections, idle or leased
  bool closed_ = false;               // guarded by mu_
  std::thread maintainer_;
};

struct RequestConn;
class DB;

// The connection a statement runs on: the request's own (see RequestScope), or a lease of its own when
// the request has none, or when the request's connection is busy or inside a transaction.
class Borrowed {
 public:
  explicit Borrowed(Lease lease) : own_(std::move(lease)), conn_(&**own_) {}
  Borrowed(Conn* conn, RequestConn* from) : conn_(conn), from_(from) {}
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  ~Borrowed();
  Conn* operator->() const { return conn_; }
  Conn& operator*() const { return *conn_; }

 private:
  std::optional<Lease> own_;
  Conn* conn_;
  RequestConn* from_ = nullptr;
};

// One pooled connection for the whole of a request: taken by its first statement, kept by the ones
// after it (transactions included) and given back when the scope ends. A statement made while a
// transaction runs on it (a read on the pool inside the transaction's body) takes a lease of its own.
class RequestScope {
 public:
  RequestScope(DB& db, const base::Context& ctx);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;
  // The context that carries the request's connection.
  const base::Context& Ctx() const { return ctx_; }

 private:
  std::shared_ptr<RequestConn> rc_;
  base::Context ctx_;
};

// One transaction on a leased connection; its statements use the context it was begun with.
class Tx {
 public:
  Tx(Conn& conn, base::Context ctx) : conn_(conn), ctx_(std::move(ctx)) {}
  const base::Context& Ctx() const { return ctx_; }
  Conn& Connection() { return conn_; }

  template <class... A>
  Result Exec(std::string_view sql, const A&... args) {
    return conn_.Exec(ctx_, sql, args...);
  }
  template <class... A>
  Row QueryRow(std::string_view sql, const A&... args) {
    return conn_.QueryRow(ctx_, sql, args...);
  }
  Result ExecParams(std::string_view sql, const std::vector<Param>& params) {
    return conn_.ExecParams(ctx_, sql, params);
  }
  void ExecScript(std::string_view sql) { conn_.ExecScript(ctx_, sql); }
  std::vector<Result> Pipeline(const std::vector<Statement>& statements) {
    return conn_.Pipeline(ctx_, statements);
  }

 private:
  Conn& conn_;
  base::Context ctx_;
};

// Begins a transaction on the connection, runs fn(Tx&), commits; any exception rolls back and passes
// through unchanged. Shared by DB::Tx and the domains' transaction wrapper.
template <class F>
auto RunInTx(Conn& conn, const base::Context& ctx, F&& fn) -> std::invoke_result_t<F, Tx&>;

// Rolls back an open transaction; the request's context may be what ended, so it runs under a short
// context of its own. When the rollback itself fails the connection is given up (and the failure
// logged): a connection in an unknown transaction state never goes back to the pool.
void Rollback(Conn& conn) noexcept;

class DB {
 public:
  // Parses the URL (pool keys stripped), opens the pool and pings the server within 5 seconds.
  // Errors: "parse database url: ...", "connect: ...", "ping: ...".
  static std::unique_ptr<DB> Connect(const base::Context& ctx, const std::string& url,
                                     PoolOptions options = PoolOptions());
  void Close();

  db::Pool& Pool() { return *pool_; }

  template <class F>
  auto Tx(const base::Context& ctx, F&& fn) -> std::invoke_result_t<F, db::Tx&> {
    Borrowed conn = Borrow(ctx);
    return RunInTx(*conn, ctx, std::forward<F>(fn));
  }

  // The request's connection (RequestScope) when it has one free, else a lease from the pool.
  Borrowed Borrow(const base::Context& ctx);

  // A statement on the request's connection or a pooled one.
  template <class... A>
  Result Exec(const base::Context& ctx, std::string_view sql, const A&... args) {
    Borrowed conn = Borrow(ctx);
    return conn->Exec(ctx, sql, args...);
  }
  template <class... A>
  Row QueryRow(const base::Context& ctx, std::string_view sql, const A&... args) {
    Borrowed conn = Borrow(ctx);
    return conn->QueryRow(ctx, sql, args...);
  }
  Result ExecParams(const base::Context& ctx, std::string_view sql, const std::vector<Param>& params) {
    Borrowed conn = Borrow(ctx);
    return conn->ExecParams(ctx, sql, params);
  }
  // A statement planned for its own values on every run (Conn::ExecParamsCustomPlan), for the reads
  // over a window whose best plan depends on the window's size.
  Result ExecParamsCustomPlan(const base::Context& ctx, std::string_view sql,
                              const std::vector<Param>& params) {
    Borrowed conn = Borrow(ctx);
    return conn->ExecParamsCustomPlan(ctx, sql, params);
  }
  template <class... A>
  Result ExecCustomPlan(const base::Context& ctx, std::string_view sql, const A&... args) {
    return ExecParamsCustomPlan(ctx, sql, std::vector<Param>{ToParam(args)...});
  }
  template <class... A>
  Row QueryRowCustomPlan(const base::Context& ctx, std::string_view sql, const A&... args) {
    Result r = ExecCustomPlan(ctx, sql, args...);
    if (r.Empty()) throw NoRowsError();
    return r[0];
  }
  // Independent reads in one round trip, each on its own (Conn::Each).
  std::vector<Answer> Each(const base::Context& ctx, const std::vector<Statement>& statements,
                           RowsPlan plan) {
    Borrowed conn = Borrow(ctx);
    return conn->Each(ctx, statements, plan);
  }
  // Independent statements in one round trip (Conn::Pipeline).
  std::vector<Result> Pipeline(const base::Context& ctx, const std::vector<Statement>& statements) {
    Borrowed conn = Borrow(ctx);
    return conn->Pipeline(ctx, statements);
  }
  Row QueryRowParams(const base::Context& ctx, std::string_view sql, const std::vector<Param>& params) {
    Result r = ExecParams(ctx, sql, params);
    if (r.Empty()) throw NoRowsError();
    return r[0];
  }
  void Ping(const base::Context& ctx);

  // Applies every carried migration not yet recorded; returns the names applied in this run.
  std::vector<std::string> Migrate(const base::Context& ctx);
  std::vector<std::string> Migrate(const base::Context& ctx, const std::vector<base::EmbeddedFile>& files);
  int64_t CurrentVersion(const base::Context& ctx);

  // The first-run seed; true when it created the owner account, whose password hash_password turns
  // into its stored hash (the caller's hasher: db knows no password scheme).
  bool Bootstrap(const base::Context& ctx, const std::string& admin_password,
                 const PasswordHasher& hash_password);

 private:
  explicit DB(std::unique_ptr<db::Pool> pool) : pool_(std::move(pool)) {}
  std::unique_ptr<db::Pool> pool_;
};

// The rows of one query as the server sends them, for answers too large to hold whole: one statement on
// the request's connection (or a lease of its own), whose rows the server sends as fast as they are
// taken, so that it reads on while the caller uses what came (one round trip, however many rows). The
// connection stays taken until the last row is read or the cursor is destroyed, past the end of the
// request if need be. Not for use by two threads at once.
class Cursor {
 public:
  // Reads the first row already, so that a statement that fails at once fails here.
  Cursor(DB& db, const base::Context& ctx, std::string_view sql, const std::vector<Param>& params,
         RowsPlan plan = RowsPlan::kKept);
  // Stops the statement if its rows were not read to the end.
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  // The next rows (as one result); an empty result once every row was read.
  Result Next();

 private:
  base::Context ctx_;
  Borrowed conn_;
  Result first_;  // read by the constructor, until handed out
  bool first_held_ = true;
  bool done_ = false;
};

// The migration files carried inside the program ("NNNN_name.sql").
const std::vector<base::EmbeddedFile>& MigrationFiles();

// The URL without the pool's own query keys (pool_*), which libpq does not know.
std::string StripPoolKeys(const std::string& url);

template <class F>
auto RunInTx(Conn& conn, const base::Context& ctx, F&& fn) -> std::invoke_result_t<F, Tx&> {
  conn.BeginTx();
  db::Tx tx(conn, ctx);
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F, db::Tx&>>) {
      fn(tx);
      conn.CommitTx(ctx);
    } else {
      auto result = fn(tx);
      conn.CommitTx(ctx);
      return result;
    }
  } catch (...) {
    Rollback(conn);
    throw;
  }
}

}  // namespace mirevo::db
