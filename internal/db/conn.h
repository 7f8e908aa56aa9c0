// A thin layer over libpq: one connection, parameterised statements, text results and errors that
// keep the server's SQLSTATE and constraint name, thrown as a small tree of types by SQLSTATE class.
// Every call honours its context: when the deadline passes or the context is cancelled, the statement
// is cancelled on the server.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/errors.h"

struct pg_conn;
struct pg_result;

namespace mirevo::db {

using PGresultPtr = std::shared_ptr<const pg_result>;

// The fields of a failure as the server reports them.
struct PgFields {
  std::string severity, sqlstate, message, constraint, detail;
};

// A failing statement or connection. Catch the kind you mean; the API edge maps the rest:
//
//   PgError                 any failure the server reported, or the connection's own
//   ├─ IntegrityViolation   class 23, an integrity constraint
//   │  ├─ UniqueViolation       23505
//   │  ├─ ExclusionViolation    23P01
//   │  ├─ ForeignKeyViolation   23503
//   │  └─ CheckViolation        23514
//   ├─ SerializationFailure 40001 and the deadlock 40P01: the transaction may succeed when retried
//   ├─ DataException        class 22, a value the statement could not take
//   └─ ConnError            class 08, or any failure after which the connection is gone
class PgError : public base::Error {
 public:
  // "ERROR: <message> (SQLSTATE <code>)"
  explicit PgError(PgFields fields);

  const std::string& Severity() const { return fields_.severity; }
  const std::string& SQLState() const { return fields_.sqlstate; }
  const std::string& ServerMessage() const { return fields_.message; }
  const std::string& ConstraintName() const { return fields_.constraint; }
  const std::string& Detail() const { return fields_.detail; }

  // The error of the tree's type for the fields' SQLSTATE, ready to throw.
  static std::exception_ptr For(PgFields fields);

 protected:
  PgError(std::string text, PgFields fields);

 private:
  PgFields fields_;
};

class IntegrityViolation : public PgError {
 public:
  using PgError::PgError;
};
class UniqueViolation : public IntegrityViolation {
 public:
  using IntegrityViolation::IntegrityViolation;
};
class ExclusionViolation : public IntegrityViolation {
 public:
  using IntegrityViolation::IntegrityViolation;
};
class ForeignKeyViolation : public IntegrityViolation {
 public:
  using IntegrityViolation::IntegrityViolation;
};
class CheckViolation : public IntegrityViolation {
 public:
  using IntegrityViolation::IntegrityViolation;
};
class SerializationFailure : public PgError {
 public:
  using PgError::PgError;
};
class DataException : public PgError {
 public:
  using PgError::PgError;
};

// The connection itself failed: it could not be opened, its socket broke, the server went away or
// ended the session.
class ConnError : public PgError {
 public:
  using PgError::PgError;
  // libpq's own message as the text; SQLSTATE 08006, connection failure.
  explicit ConnError(std::string message);
};

// The one value a single-row query throws when it found no row.
class NoRowsError : public base::Error {
 public:
  NoRowsError() : base::Error("no rows in result set") {}
};

// A statement parameter in text form; nullopt is SQL NULL.
using Param = std::optional<std::string>;

Param ToParam(std::nullopt_t);
Param ToParam(std::nullptr_t);
Param ToParam(const std::string& v);
Param ToParam(std::string_view v);
Param ToParam(const char* v);
Param ToParam(bool v);
Param ToParam(double v);
template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
Param ToParam(T v) {
  return std::to_string(v);
}
template <class T>
Param ToParam(const std::optional<T>& v) {
  return v ? ToParam(*v) : Param();
}
inline Param ToParam(const Param& v) {
  return v;
}

// An empty text travels as NULL.
Param NullIfEmpty(std::string_view v);

class Result;

// One row of a result; stays valid while any copy of its Result lives.
class Row {
 public:
  Row(std::shared_ptr<const pg_result> res, int row) : res_(std::move(res)), row_(row) {}

  int Columns() const;
  int Column(std::string_view name) const;  // throws when there is no such column
  int Find(std::string_view name) const;    // -1 when there is no such column
  bool IsNull(int col) const;
  bool IsNull(std::string_view name) const { return IsNull(Column(name)); }
  // Text of the value; "" for NULL.
  std::string Text(int col) const;
  std::string Text(std::string_view name) const { return Text(Column(name)); }
  // The same text in place, for as long as the row's result is held.
  std::string_view View(int col) const;
  std::optional<std::string> Opt(int col) const;
  std::optional<std::string> Opt(std::string_view name) const { return Opt(Column(name)); }
  int64_t Int(int col) const;
  int64_t Int(std::string_view name) const { return Int(Column(name)); }
  double Double(int col) const;
  double Double(std::string_view name) const { return Double(Column(name)); }
  bool Bool(int col) const;
  bool Bool(std::string_view name) const { return Bool(Column(name)); }

 private:
  std::shared_ptr<const pg_result> res_;
  int row_;
};

class Result {
 public:
  Result() = default;
  explicit Result(std::shared_ptr<const pg_result> res) : res_(std::move(res)) {}

  int Rows() const;
  int Columns() const;
  bool Empty() const { return Rows() == 0; }
  Row operator[](int row) const { return Row(res_, row); }
  // Rows changed by INSERT, UPDATE or DELETE.
  int64_t Affected() const;

  class Iterator {
   public:
    Iterator(const Result* r, int i) : r_(r), i_(i) {}
    Row operator*() const { return (*r_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return i_ != o.i_; }

   private:
    const Result* r_;
    int i_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, Rows()); }

 private:
  std::shared_ptr<const pg_result> res_;
};

// One statement of a pipeline: its text and its parameters.
struct Statement {
  std::string sql;
  std::vector<Param> params;
};
template <class... A>
Statement Stmt(std::string sql, const A&... args) {
  return Statement{std::move(sql), std::vector<Param>{ToParam(args)...}};
}

// One statement's answer of several sent together: its result, or its failure.
struct Answer {
  Result result;
  std::exception_ptr failure;
  // The result; the failure thrown when there is one.
  Result& Get() {
    if (failure) std::rethrow_exception(failure);
    return result;
  }
};

// How a read is planned. Kept: prepared once, its plan reused for any values, which saves the planning
// of every read. For its values: planned anew each time, for a statement whose values decide its best
// plan (whether its rows can come in order as they are read or only after a sort of them all, or a
// window of a day or of years over a large table).
enum class RowsPlan { kKept, kForItsValues };

class Conn {
 public:
  // Connects to a libpq connection string or URL within the context. Throws base::Error.
  static std::unique_ptr<Conn> Open(const base::Context& ctx, const std::string& conninfo);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs one statement with $1.. parameters (extended protocol; values never enter the SQL text).
  Result ExecParams(const base::Context& ctx, std::string_view sql, const std::vector<Param>& params);

  template <class... A>
  Result Exec(const base::Context& ctx, std::string_view sql, const A&... args) {
    return ExecParams(ctx, sql, std::vector<Param>{ToParam(args)...});
  }

  // Runs one statement unprepared, planned for its values on every run. A prepared statement switches
  // to one generic plan after a few runs; a read whose best plan depends on its values (a report over a
  // day or over a year) must not share one.
  Result ExecParamsCustomPlan(const base::Context& ctx, std::string_view sql,
                              const std::vector<Param>& params);

  // The single row of a query; NoRowsError when there is none.
  template <class... A>
  Row QueryRow(const base::Context& ctx, std::string_view sql, const A&... args) {
    Result r = Exec(ctx, sql, args...);
    if (r.Empty()) throw NoRowsError();
    return r[0];
  }

  // Sends the statements in one go and reads their results in order (libpq's pipeline mode): one round
  // trip for statements that do not wait on each other's results. After a failure the later ones do not
  // run; the first failure is thrown once every answer is in.
  std::vector<Result> Pipeline(const base::Context& ctx, const std::vector<Statement>& statements);

  // Statements each run on its own, sent in one go: one round trip for all, and a failure costs its own
  // statement only, whose answer holds it. `plan`: see RowsPlan. A lost connection or an ended context
  // throws.
  std::vector<Answer> Each(const base::Context& ctx, const std::vector<Statement>& statements, RowsPlan plan);

  // Runs a script of several statements without parameters (simple protocol).
  void ExecScript(const base::Context& ctx, std::string_view sql);

  // A transaction whose BEGIN is sent with its first statement, in the same round trip: nothing is sent
  // until then, and a transaction that ran no statement ends without a word to the server. The
  // connection counts as in a transaction from here on.
  void BeginTx();
  void CommitTx(const base::Context& ctx);
  void RollbackTx(const base::Context& ctx);

  // Drops what is left of an answer that is no longer wanted (and gives the connection up when even that
  // fails).
  void Discard() noexcept;

  // A statement whose rows come one at a time as the server sends them, which it does as fast as they
  // are taken: NextRow answers each as a result of one row, and an empty result after the last. Nothing
  // else may be sent on the connection before that end, or DropRows, which stops the statement on the
  // server and drops what is left (and gives the connection up when even that fails). `plan`: see
  // RowsPlan.
  void StartRows(const base::Context& ctx, std::string_view sql, const std::vector<Param>& params,
                 RowsPlan plan = RowsPlan::kKept);
  Result NextRow(const base::Context& ctx);
  void DropRows() noexcept;

  void Ping(const base::Context& ctx);

  // False once the connection is unusable (closed by the server, a broken socket, given up).
  bool Healthy() const;
  // Gives the connection up (a rollback that failed leaves it in an unknown state): it is closed, and
  // the pool drops it instead of handing it out again.
  void MarkBroken();
  // Not idle in a transaction or inside a failed one.
  bool InTransaction() const;

 private:
  explicit Conn(pg_conn* conn);
  enum class Mode { kScript, kPrepare, kPrepared, kUnprepared };
  // Sends one request (a script, a statement to prepare, a prepared statement to run, or one statement
  // parsed, planned and run at once) and collects its result, cancelling it on the server when the
  // context ends.
  Result Run(const base::Context& ctx, Mode mode, const std::string& text, const std::string& name,
             const std::vector<Param>* params);
  // Run's two halves: sending, and collecting the answer.
  void Start(const base::Context& ctx, Mode mode, const std::string& text, const std::string& name,
             const std::vector<Param>* params);
  Result Collect(const base::Context& ctx);
  void Wait(const base::Context& ctx, bool for_write);
  // The next result of what was sent, waiting (and cancelling on the server when the context ends);
  // nullptr when the current query has no more.
  PGresultPtr Next(const base::Context& ctx, std::string& ctx_err, base::Clock::time_point& give_up);
  const std::string& PreparedName(const base::Context& ctx, const std::string& text);
  // The prepared names of the statements, all valid at once.
  std::vector<std::string> PreparedNames(const base::Context& ctx, const std::vector<Statement>& statements);
  std::vector<Answer> EachOnce(const base::Context& ctx, const std::vector<Statement>& statements,
                               RowsPlan plan);
  void Cancel();
  // One statement to send in a pipeline: prepared (by name) or, with no name, parsed and planned at once.
  struct Outgoing {
    const std::string& text;
    const std::string& name;
    const std::vector<Param>& params;
  };
  // Sends one statement with its values (no result is read); false when it could not be sent.
  bool SendWithParams(const Outgoing& st);
  // Sends the due BEGIN, if any, and the statements in one go, then reads their results in order.
  std::vector<Result> Pipelined(const base::Context& ctx, const std::vector<Outgoing>& statements);
  // The due BEGIN on its own, for what cannot carry it.
  void SendDueBegin(const base::Context& ctx);

  pg_conn* conn_;
  bool begin_due_ = false;
  // Statements prepared on this connection, by their text.
  std::unordered_map<std::string, std::string> prepared_;
  uint64_t next_statement_ = 0;
  uint64_t clears_ = 0;  // times prepared_ was emptied to make room
};

}  // namespace mirevo::db
