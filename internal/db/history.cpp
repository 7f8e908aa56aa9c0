#include "internal/db/history.h"

#include <string>

#include "internal/db/optional.h"

namespace mirevo::db {

int64_t CountHistory(const base::Context& ctx, DB& db, const History& h, const Where& where) {
  Result mark = db.Exec(ctx, kHistoryMark, std::string(h.table));
  if (mark.Empty())
    return db.QueryRowParams(ctx, CountAllSql(h.table, h.alias, where), where.Params()).Int(0);
  if (mark[0].Bool(1)) {
    // Moving it waits for the writers of the moment; the count below is exact either way.
    Optional("history counts", [&] { return db.Exec(ctx, kAdvanceHistories).Rows(); });
    mark = db.Exec(ctx, kHistoryMark, std::string(h.table));
  }
  // The mark as read plans the count of the rows since it from the created_at index; the statement's
  // own reading of the mark, which only moves on, decides.
  Where live = where;
  live.And(std::string(h.alias) + ".created_at >= $?::timestamptz", mark[0].Text(0));
  return db.QueryRowParams(ctx, CountKeptSql(h.table, h.counts, h.alias, where, live), live.Params()).Int(0);
}

}  // namespace mirevo::db
