// Helpers for statements kept as named constants: the one definition of the branch, and the WHERE
// clauses of list filters built with numbered parameters only.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/db/conn.h"

namespace mirevo::db {

// The company's one branch: every row that records a branch takes the first row of `branches`.
inline constexpr std::string_view kBranch = "(SELECT id FROM branches ORDER BY created_at, id LIMIT 1)";

// The statement with each "{branch}" replaced by kBranch.
std::string Sql(std::string_view text);

// A PostgreSQL array literal of the texts ("{\"a\",\"b\"}"), for a `$1::text[]` parameter.
std::string ArrayLiteral(const std::vector<std::string>& items);

// " WHERE a AND b ..." over parameters $1..$n. In a clause, each "$?" stands for the next parameter.
class Where {
 public:
  Where() = default;
  // Parameters the statement numbers before the filter's own.
  explicit Where(std::vector<Param> leading) : params_(std::move(leading)) {}

  template <class... A>
  Where& And(std::string_view clause, const A&... values) {
    std::vector<Param> given{ToParam(values)...};
    Append(clause, given);
    return *this;
  }
  // The next parameter's placeholder, bound to the value ("LIMIT $3").
  std::string Bind(Param value);
  // " ORDER BY <order> LIMIT $n OFFSET $m" with the two bound.
  std::string Page(std::string_view order_by, int64_t limit, int64_t offset);

  // "" when no clause was added.
  std::string Sql() const { return clauses_.empty() ? std::string() : " WHERE " + clauses_; }
  const std::vector<Param>& Params() const { return params_; }

 private:
  void Append(std::string_view clause, const std::vector<Param>& values);
  std::string clauses_;
  std::vector<Param> params_;
};

// --- the kept counts of long histories (history.h) ---

// The mark of history $1 and whether it has fallen two days behind.
inline const std::string kHistoryMark =
    "SELECT counted_before::text, counted_before < now() - interval '2 days' FROM history_marks WHERE name = "
    "$1";
// Every history's mark moved on to a day ago.
inline const std::string kAdvanceHistories = "SELECT advance_history_counts(now() - interval '1 day')";

inline std::string CountAllSql(std::string_view table, std::string_view alias, const Where& where) {
  return "SELECT count(*) FROM " + std::string(table) + " " + std::string(alias) + where.Sql();
}
// The kept count of what `where` selects before the mark and the rows since it (`live` is `where` and
// the planner's bound on created_at), then the number of rows of differences that were summed.
inline std::string CountKeptSql(std::string_view table, std::string_view counts, std::string_view alias,
                                const Where& where, const Where& live) {
  std::string a(alias);
  return "SELECT k.n + (SELECT count(*) FROM " + std::string(table) + " " + a + live.Sql() + " AND " + a +
         ".created_at >= h.counted_before), k.rows FROM history_marks h, (SELECT coalesce(sum(" + a +
         ".n), 0)::bigint AS n, count(*) AS rows FROM " + std::string(counts) + " " + a + where.Sql() +
         ") k WHERE h.name = '" + std::string(table) + "'";
}

}  // namespace mirevo::db
