#include "internal/db/conn.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "internal/base/json.h"
#include "internal/logging/logging.h"

namespace mirevo::db {

namespace {

using namespace std::chrono_literals;

// How long a cancelled statement may take to come back before the connection is given up.
constexpr auto kCancelGrace = 5s;
// Waits are cut into slices so that a cancelled context is noticed promptly.
constexpr size_t kMaxPrepared = 1000;
constexpr auto kPollSlice = 100ms;
// An answer being dropped: each of its results must come within kResultWait, all within kDiscardLimit.
constexpr auto kResultWait = 5s;
constexpr auto kDiscardLimit = 60s;

std::string Field(const PGresult* res, int code) {
  const char* v = PQresultErrorField(res, code);
  return v ? v : "";
}

std::string TrimNewline(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

PgFields FieldsOf(const PGresult* res) {
  return PgFields{Field(res, PG_DIAG_SEVERITY), Field(res, PG_DIAG_SQLSTATE),
                  Field(res, PG_DIAG_MESSAGE_PRIMARY), Field(res, PG_DIAG_CONSTRAINT_NAME),
                  Field(res, PG_DIAG_MESSAGE_DETAIL)};
}

const PgFields kBadResponse{"ERROR", "08P01", "bad response from server", "", ""};
const PgFields kNulInText{"ERROR", "22021", "invalid byte sequence for encoding \"UTF8\": 0x00", "", ""};

// A prepared statement the server no longer runs as prepared: a table changed under it
// ("cached plan must not change result type") or it was discarded.
class StaleStatement : public PgError {
 public:
  using PgError::PgError;
};

// The first failure of what was sent; after it the connection may be gone too, and then that is the
// failure (the server's words kept).
[[noreturn]] void ThrowFailure(const PgFields& first, pg_conn* conn) {
  if (PQstatus(conn) == CONNECTION_BAD) throw ConnError(first);
  std::rethrow_exception(PgError::For(first));
}

int PollTimeoutMs(const base::Context& ctx, base::Clock::time_point limit) {
  auto now = base::Clock::now();
  auto until = std::min(limit, now + kPollSlice);
  if (auto d = ctx.Deadline()) until = std::min(until, *d);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::max<int64_t>(ms, 0));
}

std::string TextOf(const PgFields& f) {
  return (f.severity.empty() ? "ERROR" : f.severity) + ": " + f.message + " (SQLSTATE " + f.sqlstate + ")";
}

// Values travel as C strings: a NUL would silently cut one short. The server refuses NUL in text.
void RefuseNul(const std::vector<Param>& params) {
  for (const auto& p : params) {
    if (p && p->find('\0') != std::string::npos) throw DataException(kNulInText);
  }
}

// The parameters as libpq takes them: null for NULL.
std::vector<const char*> ValuesOf(const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  return values;
}

// libpq's pipeline mode for the life of the value; the connection may be given up (null) meanwhile.
class PipelineMode {
 public:
  explicit PipelineMode(pg_conn*& conn) : conn_(conn) {
    if (!PQenterPipelineMode(conn_)) throw ConnError(TrimNewline(PQerrorMessage(conn_)));
  }
  ~PipelineMode() {
    if (conn_) PQexitPipelineMode(conn_);
  }
  PipelineMode(const PipelineMode&) = delete;
  PipelineMode& operator=(const PipelineMode&) = delete;

 private:
  pg_conn*& conn_;
};

// The name that sends a statement unprepared, parsed and planned at once.
const std::string kUnnamed;
}  // namespace

// The text is made before the fields move in (the order of a call's arguments is not fixed).
PgError::PgError(PgFields fields) : base::Error(TextOf(fields)), fields_(std::move(fields)) {}

PgError::PgError(std::string text, PgFields fields)
    : base::Error(std::move(text)), fields_(std::move(fields)) {}

ConnError::ConnError(std::string message) : PgError(message, PgFields{"", "08006", message, "", ""}) {}

std::exception_ptr PgError::For(PgFields f) {
  const std::string s = f.sqlstate;
  auto of_class = [&s](const char* c) { return s.size() == 5 && s.compare(0, 2, c) == 0; };
  if (s == "23505") return std::make_exception_ptr(UniqueViolation(std::move(f)));
  if (s == "23P01") return std::make_exception_ptr(ExclusionViolation(std::move(f)));
  if (s == "23503") return std::make_exception_ptr(ForeignKeyViolation(std::move(f)));
  if (s == "23514") return std::make_exception_ptr(CheckViolation(std::move(f)));
  if (of_class("23")) return std::make_exception_ptr(IntegrityViolation(std::move(f)));
  if (s == "40001" || s == "40P01") return std::make_exception_ptr(SerializationFailure(std::move(f)));
  if (of_class("22")) return std::make_exception_ptr(DataException(std::move(f)));
  if (of_class("08")) return std::make_exception_ptr(ConnError(std::move(f)));
  if (s == "0A000" || s == "26000") return std::make_exception_ptr(StaleStatement(std::move(f)));
  return std::make_exception_ptr(PgError(std::move(f)));
}

Param ToParam(std::nullopt_t) {
  return std::nullopt;
}
Param ToParam(std::nullptr_t) {
  return std::nullopt;
}
Param ToParam(const std::string& v) {
  return v;
}
Param ToParam(std::string_view v) {
  return std::string(v);
}
Param ToParam(const char* v) {
  return v ? Param(v) : Param();
}
Param ToParam(bool v) {
  return std::string(v ? "true" : "false");
}
Param ToParam(double v) {
  // NaN and infinities have no JSON form; PostgreSQL spells them this way.
  if (std::isnan(v)) return std::string("NaN");
  if (std::isinf(v)) return std::string(v > 0 ? "Infinity" : "-Infinity");
  return base::FormatFloat(v);
}
Param NullIfEmpty(std::string_view v) {
  return v.empty() ? Param() : Param(std::string(v));
}

// --- Row / Result ---

int Row::Columns() const {
  return PQnfields(res_.get());
}

int Row::Find(std::string_view name) const {
  int n = PQnfields(res_.get());
  for (int i = 0; i < n; ++i) {
    if (name == PQfname(res_.get(), i)) return i;
  }
  return -1;
}

int Row::Column(std::string_view name) const {
  int i = Find(name);
  if (i < 0) throw base::Error("no column " + std::string(name) + " in result");
  return i;
}

bool Row::IsNull(int col) const {
  return PQgetisnull(res_.get(), row_, col) != 0;
}

std::string Row::Text(int col) const {
  const char* v = PQgetvalue(res_.get(), row_, col);
  return std::string(v, static_cast<size_t>(PQgetlength(res_.get(), row_, col)));
}

std::string_view Row::View(int col) const {
  return {PQgetvalue(res_.get(), row_, col), static_cast<size_t>(PQgetlength(res_.get(), row_, col))};
}

std::optional<std::string> Row::Opt(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Text(col);
}

int64_t Row::Int(int col) const {
  std::string t = Text(col);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) {
    throw base::Error("column " + std::string(PQfname(res_.get(), col)) + ": not an integer: \"" + t + "\"");
  }
  return v;
}

double Row::Double(int col) const {
  std::string t = Text(col);
  if (t.empty()) return 0;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) {
    throw base::Error("column " + std::string(PQfname(res_.get(), col)) + ": not a number: \"" + t + "\"");
  }
  return v;
}

bool Row::Bool(int col) const {
  return Text(col) == "t";
}

int Result::Rows() const {
  return res_ ? PQntuples(res_.get()) : 0;
}
int Result::Columns() const {
  return res_ ? PQnfields(res_.get()) : 0;
}

int64_t Result::Affected() const {
  if (!res_) return 0;
  const char* n = PQcmdTuples(const_cast<PGresult*>(res_.get()));
  return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

// --- Conn ---

Conn::Conn(pg_conn* conn) : conn_(conn) {}

Conn::~Conn() {
  if (conn_) PQfinish(conn_);
}

std::unique_ptr<Conn> Conn::Open(const base::Context& ctx, const std::string& conninfo) {
  ctx.ThrowIfDone();
  const char* keys[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
  const char* values[] = {conninfo.c_str(), "UTF8", "mirevo", nullptr};
  PGconn* raw = PQconnectStartParams(keys, values, 1);
  if (!raw) throw ConnError("out of memory opening a database connection");
  std::unique_ptr<Conn> conn(new Conn(raw));
  // Server notices (such as "already exists, skipping") are not errors and must not reach standard error.
  PQsetNoticeProcessor(
      raw, [](void*, const char*) {}, nullptr);
  if (PQstatus(raw) == CONNECTION_BAD) throw ConnError(TrimNewline(PQerrorMessage(raw)));
  PostgresPollingStatusType st = PGRES_POLLING_WRITING;
  while (true) {
    if (st == PGRES_POLLING_OK) break;
    if (st == PGRES_POLLING_FAILED) throw ConnError(TrimNewline(PQerrorMessage(raw)));
    conn->Wait(ctx, st == PGRES_POLLING_WRITING);
    st = PQconnectPoll(raw);
  }
  return conn;
}

void Conn::Wait(const base::Context& ctx, bool for_write) {
  // Waits until the socket is ready or the context ends (then throws).
  while (true) {
    ctx.ThrowIfDone();
    pollfd pfd{PQsocket(conn_), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    if (pfd.fd < 0) throw ConnError("database connection has no socket");
    int rc = ::poll(&pfd, 1, PollTimeoutMs(ctx, base::Clock::now() + kPollSlice));
    if (rc > 0) return;
    if (rc < 0 && errno != EINTR) throw ConnError("poll on database connection failed");
  }
}

void Conn::Cancel() {
  PGcancel* c = PQgetCancel(conn_);
  if (!c) return;
  char err[256];
  PQcancel(c, err, sizeof err);
  PQfreeCancel(c);
}

Result Conn::Run(const base::Context& ctx, Mode mode, const std::string& text, const std::string& name,
                 const std::vector<Param>* params) {
  // A due BEGIN goes ahead of the first statement that runs, in the same message or pipeline; preparing
  // a statement needs no transaction and leaves it due.
  if (begin_due_ && mode == Mode::kScript) {
    begin_due_ = false;
    Start(ctx, mode, "BEGIN;" + text, name, params);
    return Collect(ctx);
  }
  if (begin_due_ && mode != Mode::kPrepare) {
    return std::move(Pipelined(ctx, {{text, mode == Mode::kPrepared ? name : kUnnamed, *params}})[0]);
  }
  Start(ctx, mode, text, name, params);
  return Collect(ctx);
}

void Conn::Discard() noexcept {
  if (!conn_) return;
  // The statement's own failure is an answer like any other. Rows the server sent before it stopped
  // may be many, and are taken for as long as they keep coming: only a connection whose next result
  // does not come in time is given up.
  const base::Clock::time_point last = base::Clock::now() + kDiscardLimit;
  std::string why;
  base::Clock::time_point give_up{};
  try {
    while (true) {
      const base::Context ctx =
          base::WithDeadline(base::Context(), std::min(last, base::Clock::now() + kResultWait));
      if (!Next(ctx, why, give_up) || PQstatus(conn_) == CONNECTION_BAD || !why.empty()) break;
    }
    if (why.empty() && PQstatus(conn_) != CONNECTION_BAD) return;
    if (why.empty()) why = TrimNewline(PQerrorMessage(conn_));
  } catch (const std::exception& e) {
    why = e.what();
  }
  logging::Warn("dropping an answer failed: connection given up", {{"err", why}});
  MarkBroken();
}

void Conn::StartRows(const base::Context& ctx, std::string_view sql, const std::vector<Param>& params,
                     RowsPlan plan) {
  if (!conn_) throw ConnError("database connection is closed");
  RefuseNul(params);
  std::string text(sql);
  // Rows come one at a time from a statement sent alone.
  SendDueBegin(ctx);
  if (plan == RowsPlan::kKept) {
    Start(ctx, Mode::kPrepared, text, PreparedName(ctx, text), &params);
  } else {
    Start(ctx, Mode::kUnprepared, text, {}, &params);
  }
  if (!PQsetSingleRowMode(conn_)) throw ConnError("single-row mode refused");
}

Result Conn::NextRow(const base::Context& ctx) {
  if (!conn_) throw ConnError("database connection is closed");
  std::string ctx_err;
  base::Clock::time_point give_up{};
  PGresultPtr res = Next(ctx, ctx_err, give_up);
  if (!res) return Result();
  ExecStatusType status = PQresultStatus(res.get());
  if (status == PGRES_SINGLE_TUPLE && ctx_err.empty()) return Result(std::move(res));
  // The end, or a failure: what is left up to the end of the statement is taken first.
  std::optional<PgFields> failure;
  if (status == PGRES_FATAL_ERROR) failure = FieldsOf(res.get());
  if (status == PGRES_BAD_RESPONSE) failure = kBadResponse;
  while (PGresultPtr rest = Next(ctx, ctx_err, give_up)) {
    if (!failure && PQresultStatus(rest.get()) == PGRES_FATAL_ERROR) failure = FieldsOf(rest.get());
  }
  if (!ctx_err.empty()) throw base::ContextError(ctx_err);
  if (failure) ThrowFailure(*failure, conn_);
  if (PQstatus(conn_) == CONNECTION_BAD) throw ConnError(TrimNewline(PQerrorMessage(conn_)));
  return Result();
}

void Conn::DropRows() noexcept {
  if (!conn_ || PQtransactionStatus(conn_) != PQTRANS_ACTIVE) return;
  Cancel();
  Discard();
}

void Conn::Start(const base::Context& ctx, Mode mode, const std::string& text, const std::string& name,
                 const std::vector<Param>* params) {
  ctx.ThrowIfDone();
  int ok;
  if (mode == Mode::kScript) {
    ok = PQsendQuery(conn_, text.c_str());
  } else if (mode == Mode::kPrepare) {
    ok = PQsendPrepare(conn_, name.c_str(), text.c_str(), 0, nullptr);
  } else {
    ok = SendWithParams({text, mode == Mode::kPrepared ? name : kUnnamed, *params});
  }
  if (!ok) throw ConnError(TrimNewline(PQerrorMessage(conn_)));
}

bool Conn::SendWithParams(const Outgoing& st) {
  std::vector<const char*> values = ValuesOf(st.params);
  const int n = static_cast<int>(values.size());
  return st.name.empty()
             ? PQsendQueryParams(conn_, st.text.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0) != 0
             : PQsendQueryPrepared(conn_, st.name.c_str(), n, values.data(), nullptr, nullptr, 0) != 0;
}

Result Conn::Collect(const base::Context& ctx) {
  std::string ctx_err;
  base::Clock::time_point give_up{};
  std::shared_ptr<const pg_result> last;
  std::optional<PgFields> first_error;
  while (PGresultPtr res = Next(ctx, ctx_err, give_up)) {
    ExecStatusType status = PQresultStatus(res.get());
    if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) {
      if (!first_error && status == PGRES_FATAL_ERROR) first_error = FieldsOf(res.get());
    } else if (status == PGRES_BAD_RESPONSE) {
      if (!first_error) first_error = kBadResponse;
    } else {
      last = std::move(res);
    }
    if (PQstatus(conn_) == CONNECTION_BAD) break;
  }
  if (!ctx_err.empty()) throw base::ContextError(ctx_err);
  if (first_error) ThrowFailure(*first_error, conn_);
  if (PQstatus(conn_) == CONNECTION_BAD) throw ConnError(TrimNewline(PQerrorMessage(conn_)));
  return Result(std::move(last));
}

Result Conn::ExecParamsCustomPlan(const base::Context& ctx, std::string_view sql,
                                  const std::vector<Param>& params) {
  if (!conn_) throw ConnError("database connection is closed");
  RefuseNul(params);
  // The unnamed statement: the server plans it for these values, and nothing is kept.
  return Run(ctx, Mode::kUnprepared, std::string(sql), "", &params);
}

Result Conn::ExecParams(const base::Context& ctx, std::string_view sql, const std::vector<Param>& params) {
  if (!conn_) throw ConnError("database connection is closed");
  RefuseNul(params);
  std::string text(sql);
  for (int attempt = 0;; ++attempt) {
    // Each statement is parsed and planned once per connection.
    std::string name = PreparedName(ctx, text);
    try {
      return Run(ctx, Mode::kPrepared, text, name, &params);
    } catch (const StaleStatement&) {
      // Prepare it afresh, and try once more when no transaction was spoilt by the failure.
      prepared_.erase(text);
      if (attempt > 0 || InTransaction()) throw;
    }
  }
}

PGresultPtr Conn::Next(const base::Context& ctx, std::string& ctx_err, base::Clock::time_point& give_up) {
  while (PQisBusy(conn_)) {
    if (ctx_err.empty() && ctx.Done()) {
      ctx_err = ctx.Err();
      Cancel();
      give_up = base::Clock::now() + kCancelGrace;
    }
    if (!ctx_err.empty() && base::Clock::now() >= give_up) {
      PQfinish(conn_);
      conn_ = nullptr;
      throw base::ContextError(ctx_err);
    }
    pollfd pfd{PQsocket(conn_), POLLIN, 0};
    int timeout = ctx_err.empty() ? PollTimeoutMs(ctx, base::Clock::now() + kPollSlice) : 100;
    int rc = ::poll(&pfd, 1, timeout);
    if (rc < 0 && errno != EINTR) throw ConnError("poll on database connection failed");
    if (rc > 0 && !PQconsumeInput(conn_)) throw ConnError(TrimNewline(PQerrorMessage(conn_)));
  }
  PGresult* raw = PQgetResult(conn_);
  if (!raw) return nullptr;
  return PGresultPtr(raw, [](const pg_result* r) { PQclear(const_cast<PGresult*>(r)); });
}

const std::string& Conn::PreparedName(const base::Context& ctx, const std::string& text) {
  auto it = prepared_.find(text);
  if (it != prepared_.end()) return it->second;
  if (prepared_.size() >= kMaxPrepared) {
    ExecScript(ctx, "DEALLOCATE ALL");
    prepared_.clear();
    ++clears_;
  }
  std::string name = "mrv" + std::to_string(next_statement_++);
  Run(ctx, Mode::kPrepare, text, name, nullptr);
  return prepared_.emplace(text, name).first->second;
}

std::vector<Result> Conn::Pipeline(const base::Context& ctx, const std::vector<Statement>& statements) {
  if (!conn_) throw ConnError("database connection is closed");
  for (const Statement& st : statements) RefuseNul(st.params);
  // Statements are prepared first, once per connection, as single statements are.
  std::vector<std::string> names = PreparedNames(ctx, statements);
  std::vector<Outgoing> outgoing;
  outgoing.reserve(statements.size());
  for (size_t i = 0; i < statements.size(); ++i)
    outgoing.push_back({statements[i].sql, names[i], statements[i].params});
  return Pipelined(ctx, outgoing);
}

std::vector<Result> Conn::Pipelined(const base::Context& ctx, const std::vector<Outgoing>& statements) {
  ctx.ThrowIfDone();
  PipelineMode pipeline(conn_);
  const bool begin = begin_due_;
  begin_due_ = false;
  if (begin && !PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0)) {
    throw ConnError(TrimNewline(PQerrorMessage(conn_)));
  }
  for (const Outgoing& st : statements) {
    if (!SendWithParams(st)) throw ConnError(TrimNewline(PQerrorMessage(conn_)));
  }
  if (!PQpipelineSync(conn_)) throw ConnError(TrimNewline(PQerrorMessage(conn_)));

  std::vector<Result> out(statements.size());
  std::optional<PgFields> first_error;
  std::string ctx_err;
  base::Clock::time_point give_up{};
  for (size_t i = 0; i < statements.size() + (begin ? 1 : 0); ++i) {
    // Each statement's results end with a null result; the BEGIN's come first.
    while (PGresultPtr res = Next(ctx, ctx_err, give_up)) {
      ExecStatusType status = PQresultStatus(res.get());
      if (status == PGRES_FATAL_ERROR) {
        if (!first_error) first_error = FieldsOf(res.get());
      } else if (status == PGRES_BAD_RESPONSE) {
        if (!first_error) first_error = kBadResponse;
      } else if (status != PGRES_PIPELINE_ABORTED && (!begin || i > 0)) {
        out[begin ? i - 1 : i] = Result(std::move(res));
      }
      if (PQstatus(conn_) == CONNECTION_BAD) throw ConnError(TrimNewline(PQerrorMessage(conn_)));
    }
  }
  // The sync's own result closes the pipeline.
  while (PGresultPtr res = Next(ctx, ctx_err, give_up)) {
    if (PQresultStatus(res.get()) == PGRES_PIPELINE_SYNC) break;
  }
  if (!ctx_err.empty()) throw base::ContextError(ctx_err);
  if (first_error) ThrowFailure(*first_error, conn_);
  return out;
}

std::vector<std::string> Conn::PreparedNames(const base::Context& ctx,
                                             const std::vector<Statement>& statements) {
  // Preparing one may empty the connection's statements to make room, those named before it among them:
  // they are then prepared again.
  while (true) {
    const uint64_t clears = clears_;
    std::vector<std::string> names;
    names.reserve(statements.size());
    for (const Statement& st : statements) names.push_back(PreparedName(ctx, st.sql));
    if (clears == clears_) return names;
  }
}

std::vector<Answer> Conn::Each(const base::Context& ctx, const std::vector<Statement>& statements,
                               RowsPlan plan) {
  if (!conn_) throw ConnError("database connection is closed");
  for (const Statement& st : statements) RefuseNul(st.params);
  SendDueBegin(ctx);
  std::vector<Answer> out = EachOnce(ctx, statements, plan);
  // A kept plan whose tables changed shape is prepared afresh and the reads sent once more, as a single
  // statement is, when no transaction was spoilt by the failure.
  auto stale = [](const Answer& a) {
    if (!a.failure) return false;
    try {
      std::rethrow_exception(a.failure);
    } catch (const StaleStatement&) {
      return true;
    } catch (...) {
      return false;  // any other failure stays the answer's own
    }
  };
  if (plan != RowsPlan::kKept || InTransaction() || std::none_of(out.begin(), out.end(), stale)) return out;
  for (const Statement& st : statements) prepared_.erase(st.sql);
  return EachOnce(ctx, statements, plan);
}

std::vector<Answer> Conn::EachOnce(const base::Context& ctx, const std::vector<Statement>& statements,
                                   RowsPlan plan) {
  std::vector<std::string> names;
  if (plan == RowsPlan::kKept) names = PreparedNames(ctx, statements);
  ctx.ThrowIfDone();
  PipelineMode pipeline(conn_);
  // A sync after each: a statement that fails ends only its own implicit transaction.
  for (size_t i = 0; i < statements.size(); ++i) {
    if (!SendWithParams({statements[i].sql, names.empty() ? kUnnamed : names[i], statements[i].params}) ||
        !PQpipelineSync(conn_)) {
      throw ConnError(TrimNewline(PQerrorMessage(conn_)));
    }
  }
  std::vector<Answer> out(statements.size());
  std::string ctx_err;
  base::Clock::time_point give_up{};
  for (Answer& answer : out) {
    std::optional<PgFields> failure;
    // The statement's results end with a null result, then comes its sync's.
    while (PGresultPtr res = Next(ctx, ctx_err, give_up)) {
      ExecStatusType status = PQresultStatus(res.get());
      if (status == PGRES_FATAL_ERROR) {
        if (!failure) failure = FieldsOf(res.get());
      } else if (status == PGRES_BAD_RESPONSE) {
        if (!failure) failure = kBadResponse;
      } else {
        answer.result = Result(std::move(res));
      }
      if (PQstatus(conn_) == CONNECTION_BAD) throw ConnError(TrimNewline(PQerrorMessage(conn_)));
    }
    while (PGresultPtr res = Next(ctx, ctx_err, give_up)) {
      if (PQresultStatus(res.get()) == PGRES_PIPELINE_SYNC) break;
    }
    if (PQstatus(conn_) == CONNECTION_BAD) throw ConnError(TrimNewline(PQerrorMessage(conn_)));
    if (failure) {
      try {
        ThrowFailure(*failure, conn_);
      } catch (...) {
        answer.failure = std::current_exception();
      }
    }
  }
  if (!ctx_err.empty()) throw base::ContextError(ctx_err);
  return out;
}

void Conn::ExecScript(const base::Context& ctx, std::string_view sql) {
  if (!conn_) throw ConnError("database connection is closed");
  Run(ctx, Mode::kScript, std::string(sql), "", nullptr);
}

void Conn::BeginTx() {
  begin_due_ = true;
}

void Conn::SendDueBegin(const base::Context& ctx) {
  if (!begin_due_) return;
  begin_due_ = false;
  Run(ctx, Mode::kScript, "BEGIN", "", nullptr);
}

void Conn::CommitTx(const base::Context& ctx) {
  if (begin_due_) {
    begin_due_ = false;
    return;
  }
  ExecScript(ctx, "COMMIT");
}

void Conn::RollbackTx(const base::Context& ctx) {
  if (begin_due_) {
    begin_due_ = false;
    return;
  }
  ExecScript(ctx, "ROLLBACK");
}

void Conn::Ping(const base::Context& ctx) {
  ExecScript(ctx, ";");
}

void Conn::MarkBroken() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  begin_due_ = false;
}

bool Conn::Healthy() const {
  return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

bool Conn::InTransaction() const {
  if (!conn_) return false;
  if (begin_due_) return true;
  auto st = PQtransactionStatus(conn_);
  return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
}

}  // namespace mirevo::db
