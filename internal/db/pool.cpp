/*
 * Lends a bounded set of Postgres connections and ties one of them to a request. Statements go
 * through DB::Borrow, which prefers the connection kept in the request's context and otherwise
 * takes a lease from the pool; the lease's destructor hands the connection back. A background
 * thread retires old idle connections and refills the minimum. total_ counts connections lent,
 * idle and still being opened, and changes under mu_ together with idle_.
 */
#include <libpq-fe.h>

#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/logging/logging.h"
#include "internal/logging/outage.h"

namespace mirevo::db {

namespace {
using namespace std::chrono_literals;
// How often idle connections are checked for age and the minimum is restored.
constexpr auto kMaintainEvery = 1s;
}  // namespace

Lease::~Lease() {
  // The original birth time goes back too, so lending a connection does not extend its lifetime.
  if (conn_) pool_->Release(std::move(conn_), born_);
}

Pool::Pool(std::string conninfo, PoolOptions options) : conninfo_(std::move(conninfo)), options_(options) {
  maintainer_ = std::thread([this] { Maintain(); });
}

Pool::~Pool() {
  Close();
}

// Tries an idle connection first, then opens a new one if there is room, then waits and starts
// over. Throws once the pool is closed or the context is done.
Lease Pool::Acquire(const base::Context& ctx) {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    if (closed_) throw ConnError("closed pool");
    ctx.ThrowIfDone();
    while (!idle_.empty()) {
      Idle item = std::move(idle_.front());
      idle_.pop_front();
      if (base::Clock::now() - item.born >= options_.max_lifetime || !item.conn->Healthy()) {
        --total_;
        lock.unlock();
        item.conn.reset();  // closing talks to the server: not under the lock
        lock.lock();
        continue;
      }
      return Lease(this, std::move(item.conn), item.born);
    }
    if (total_ < options_.max_conns) {
      // The slot is taken before the lock is dropped: with max_conns 10 and total_ 9, one caller
      // makes it 10 and the next has to wait, even though the connection is not open yet.
      ++total_;
      lock.unlock();
      try {
        auto conn = Conn::Open(ctx, conninfo_);
        return Lease(this, std::move(conn), base::Clock::now());
      } catch (...) {
        // A failed open returns its slot and wakes a waiter, who may now try.
        lock.lock();
        --total_;
        cv_.notify_one();
        throw;
      }
    }
    // The wait is cut to 100ms, or to the deadline if that is nearer, so the loop looks at the
    // context again even when no connection comes back.
    auto until = base::Clock::now() + 100ms;
    if (auto d = ctx.Deadline(); d && *d < until) until = *d;
    cv_.wait_until(lock, until);
  }
}

void Pool::Release(std::unique_ptr<Conn> conn, base::Clock::time_point born) {
  // A connection still inside a transaction is not reused, or the next borrower's statements would
  // join it.
  bool keep = conn->Healthy() && !conn->InTransaction();
  std::unique_lock<std::mutex> lock(mu_);
  if (!keep || closed_ || base::Clock::now() - born >= options_.max_lifetime) {
    --total_;
    cv_.notify_one();
    lock.unlock();
    conn.reset();
    return;
  }
  idle_.push_back(Idle{std::move(conn), born});
  cv_.notify_one();
}

// Runs on a fresh context, so a cancelled request can still roll back. If that fails, the broken
// mark makes Release drop the connection.
void Rollback(Conn& conn) noexcept {
  if (!conn.Healthy() || !conn.InTransaction()) return;
  try {
    conn.RollbackTx(base::WithTimeout(base::Context(), 5s));
  } catch (const std::exception& e) {
    logging::Warn("rollback failed: connection given up", {{"err", e.what()}});
    conn.MarkBroken();
  }
}

void Pool::Maintain() {
  logging::Outage refill("database pool refill recovered");
  std::unique_lock<std::mutex> lock(mu_);
  while (!closed_) {
    maint_cv_.wait_for(lock, kMaintainEvery);
    if (closed_) break;
    // Retire idle connections that reached their lifetime.
    std::vector<std::unique_ptr<Conn>> old;
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (base::Clock::now() - it->born >= options_.max_lifetime) {
        old.push_back(std::move(it->conn));
        it = idle_.erase(it);
        --total_;
      } else {
        ++it;
      }
    }
    // Keep the minimum open.
    int missing = options_.min_conns - total_;
    // Slots are reserved before unlocking, so Acquire cannot take them meanwhile. With min_conns 4
    // and total_ 1, three are missing and total_ becomes 4; each failed open takes one off again.
    // A negative difference adds nothing and skips the loop.
    total_ += std::max(missing, 0);
    lock.unlock();
    old.clear();
    for (int i = 0; i < missing; ++i) {
      std::unique_ptr<Conn> conn;
      try {
        conn = Conn::Open(base::WithTimeout(base::Context(), 5s), conninfo_);
        refill.Ended();
      } catch (const std::exception& e) {
        // The next round tries again (a request that needs a connection opens its own meanwhile); one
        // line for a run of failures, not one a second.
        refill.Failed("database pool refill failed", e.what());
      }
      std::lock_guard<std::mutex> relock(mu_);
      // The pool may have closed during the open; the new connection is then dropped, not queued.
      if (conn && !closed_) {
        idle_.push_back(Idle{std::move(conn), base::Clock::now()});
        cv_.notify_one();
      } else {
        --total_;
      }
    }
    lock.lock();
  }
}

void Pool::OpenMinimum() {
  // Only wakes the maintainer, which does the opening on its own thread; the caller does not wait
  // for it.
  maint_cv_.notify_all();
}

void Pool::Close() {
  std::deque<Idle> idle;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A repeated call, such as the destructor's after DB::Close, finds the thread joined and
    // returns.
    if (closed_ && !maintainer_.joinable()) return;
    closed_ = true;
    idle.swap(idle_);
    // Leases still out stay counted; Release closes them when they come back.
    total_ -= static_cast<int>(idle.size());
  }
  cv_.notify_all();
  maint_cv_.notify_all();
  // Joined without mu_, which Maintain needs to see closed_ and leave.
  if (maintainer_.joinable()) maintainer_.join();
  idle.clear();
}

Pool::Stats Pool::GetStats() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {total_, static_cast<int>(idle_.size())};
}

// libpq refuses URL parameters it does not know, so the pool_ ones are cut out:
// "?pool_x=5&sslmode=disable" becomes "?sslmode=disable", and "?pool_x=5" alone disappears with
// its question mark.
std::string StripPoolKeys(const std::string& url) {
  if (!base::StartsWith(url, "postgres://") && !base::StartsWith(url, "postgresql://")) return url;
  size_t q = url.find('?');
  if (q == std::string::npos) return url;
  std::string kept;
  for (const std::string& pair : base::Split(std::string_view(url).substr(q + 1), '&')) {
    if (pair.empty() || base::StartsWith(pair, "pool_")) continue;
    if (!kept.empty()) kept += '&';
    kept += pair;
  }
  return url.substr(0, q) + (kept.empty() ? "" : "?" + kept);
}

std::unique_ptr<DB> DB::Connect(const base::Context& ctx, const std::string& url, PoolOptions options) {
  std::string conninfo = StripPoolKeys(url);
  char* err = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &err);
  if (!parsed) {
    std::string text = err ? err : "invalid connection string";
    if (err) PQfreemem(err);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The client quotes parts of the URL, the password among them: never repeat them.
    std::string redacted;
    bool quoted = false;
    for (char c : text) {
      if (c == '"') {
        // An opening quote writes the dots and the closing one ends them: bad port "abc" here
        // becomes bad port "..." here.
        redacted += quoted ? "\"" : "\"...";
        quoted = !quoted;
      } else if (!quoted) {
        redacted += c;
      }
    }
    base::WrapErrors("parse database url: ", [&] { throw base::Error(redacted); });
  }
  // The parse only checks the string; the pool connects with conninfo itself.
  PQconninfoFree(parsed);
  std::unique_ptr<DB> db(
      base::WrapErrors("connect: ", [&] { return new DB(std::make_unique<db::Pool>(conninfo, options)); }));
  // A failed ping closes the pool with the handle.
  base::WrapErrors("ping: ", [&] { db->Ping(base::WithTimeout(ctx, 5s)); });
  // The server answers: a minimum it refuses (a connection limit, say) is told now, with its answer.
  db->pool_->OpenMinimum();
  return db;
}

void DB::Close() {
  pool_->Close();
}

void DB::Ping(const base::Context& ctx) {
  Borrowed conn = Borrow(ctx);
  conn->Ping(ctx);
}

// --- the request's connection ---

struct RequestConn {
  db::Pool* pool = nullptr;
  std::mutex mu;
  std::optional<Lease> lease;  // guarded by mu
  bool busy = false;           // guarded by mu: a statement or transaction runs on it
  bool closed = false;         // guarded by mu: the request has ended
};

namespace {
// Its address is the context key; the value is not read.
const char kRequestConnKey = 0;
}  // namespace

Borrowed::~Borrowed() {
  if (!from_) return;
  // Declared before the lock, so it is destroyed after the unlock and the pool gets the lease back
  // without mu held.
  std::optional<Lease> give_back;
  std::lock_guard<std::mutex> lock(from_->mu);
  from_->busy = false;
  if (from_->closed && from_->lease) {
    give_back.emplace(std::move(*from_->lease));
    from_->lease.reset();
  }
}

RequestScope::RequestScope(DB& db, const base::Context& ctx) : rc_(std::make_shared<RequestConn>()) {
  // No connection is taken yet; the first Borrow does that.
  rc_->pool = &db.Pool();
  ctx_ = ctx.WithValue(&kRequestConnKey, rc_);
}

RequestScope::~RequestScope() {
  std::optional<Lease> give_back;
  {
    std::lock_guard<std::mutex> lock(rc_->mu);
    rc_->closed = true;
    // A statement still running (on another thread that kept the context) keeps it until it ends.
    if (!rc_->busy && rc_->lease) {
      give_back.emplace(std::move(*rc_->lease));
      rc_->lease.reset();
    }
  }
}

// A request that is busy, ended, or bound to another pool gets a separate lease, so nested
// statements do not share one connection.
Borrowed DB::Borrow(const base::Context& ctx) {
  auto* rc = static_cast<RequestConn*>(const_cast<void*>(ctx.Value(&kRequestConnKey)));
  if (rc && rc->pool == pool_.get()) {
    std::unique_lock<std::mutex> lock(rc->mu);
    if (!rc->busy && !rc->closed) {
      // A connection that broke is dropped; the next statement takes a fresh one.
      if (rc->lease && !(*rc->lease)->Healthy()) rc->lease.reset();
      if (!rc->lease) rc->lease.emplace(pool_->Acquire(ctx));
      if (!(*rc->lease)->InTransaction()) {
        rc->busy = true;
        return Borrowed(&**rc->lease, rc);
      }
    }
  }
  return Borrowed(pool_->Acquire(ctx));
}

Cursor::Cursor(DB& db, const base::Context& ctx, std::string_view sql, const std::vector<Param>& params,
               RowsPlan plan)
    : ctx_(ctx), conn_(db.Borrow(ctx)) {
  conn_->StartRows(ctx_, sql, params, plan);
  try {
    // The first row is read here, so an error in the statement surfaces at construction.
    first_ = conn_->NextRow(ctx_);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the rows are dropped by hand.
    conn_->DropRows();
    throw;
  }
  done_ = first_.Empty();
}

Cursor::~Cursor() {
  // Unread rows are cleared before the connection is given back.
  if (!done_) conn_->DropRows();
}

Result Cursor::Next() {
  if (first_held_) {
    first_held_ = false;
    return std::move(first_);
  }
  if (done_) return Result();
  Result row;
  try {
    row = conn_->NextRow(ctx_);
  } catch (...) {
    conn_->DropRows();
    done_ = true;
    throw;
  }
  // An empty row marks the end; later calls return empty without asking the connection.
  done_ = row.Empty();
  return row;
}

}  // namespace mirevo::db
