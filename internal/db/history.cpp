#include "internal/db/history.h"

#include <string>

#include "internal/db/optional.h"

namespace mirevo::db {

namespace {
constexpr int64_t kPiledDifferences = 1000;
}  // namespace

int64_t CountHistory(const base::Context& ctx, DB& db, const History& h, const Where& where) {
  Result mark = db.Exec(ctx, kHistoryMark, std::string(h.table));
  if (mark.Empty()) {
    return db.QueryRowParams(ctx, CountAllSql(h.table, h.alias, where), where.Params()).Int(0);
  }
  if (mark[0].Bool(1)) {
    // Moving it waits for the writers of the moment; the count below is exact either way.
    Optional("history counts", [&] { return db.Exec(ctx, kAdvanceHistories).Rows(); });
    mark = db.Exec(ctx, kHistoryMark, std::string(h.table));
  }
  // The mark as read, written into the plan, has the rows since it counted from the created_at index;
  // the statement's own reading of the mark, which only moves on, decides which rows those are.
  Where live = where;
  live.And(std::string(h.alias) + ".created_at >= $?::timestamptz", mark[0].Text(0));
  Result kept =
      db.ExecParamsCustomPlan(ctx, CountKeptSql(h.table, h.counts, h.alias, where, live), live.Params());
  // Many rows of differences (a bulk write of old rows) are summed up again for the next read.
  if (kept[0].Int(1) > kPiledDifferences) {
    Optional("history counts", [&] { return db.Exec(ctx, kAdvanceHistories).Rows(); });
  }
  return kept[0].Int(0);
}

}  // namespace mirevo::db
