/*
 * Runs the staff, shift and role statements on the shared database handle and scans their rows
 * into records. Writes that answer a record take the id and read it back through GetShift or
 * GetRole, so the reply has the same shape as a plain read. Only the grant save opens a
 * transaction.
 */
#include "internal/apierr/error.h"
#include "internal/db/db.h"
#include "internal/db/scan.h"
#include "internal/employees/employees.h"
#include "internal/employees/sql.h"
#include "internal/ops/tx.h"

namespace mirevo::employees {

StaffPage Service::List(const base::Context& ctx, const StaffFilter& filter, int64_t offset, int64_t limit) {
  db::Where where;
  where.And(sql::kStaffBranch);
  if (!filter.q.empty()) {
    // The filter compares two columns, so the pattern is bound twice: q "an" becomes "%an%" for
    // both.
    std::string pattern = "%" + filter.q + "%";
    where.And(sql::kStaffSearch, pattern, pattern);
  }
  if (!filter.department.empty() && filter.department != "all") {
    where.And(sql::kStaffDepartment, filter.department);
  }
  StaffPage out;
  out.total = db_.ExecParams(ctx, sql::kCountStaff + where.Sql(), where.Params())[0].Int(0);
  // Called after the count, which must cover the whole filtered list and not one page. It is also
  // a statement of its own because C++ does not fix the order in which arguments are evaluated.
  std::string page = where.Page(sql::kStaffOrder, limit, offset);
  out.rows =
      db::ScanAll<Employee>(db_.ExecParams(ctx, sql::kSelectStaff + where.Sql() + page, where.Params()));
  return out;
}

ShiftPage Service::ListShifts(const base::Context& ctx, int64_t offset, int64_t limit) {
  ShiftPage out;
  out.total = db_.QueryRow(ctx, sql::kCountShifts).Int(0);
  out.rows = db::ScanAll<Shift>(db_.Exec(ctx, sql::kListShifts, limit, offset));
  return out;
}

Shift Service::GetShift(const base::Context& ctx, const std::string& shift_id) {
  db::Result r = db_.Exec(ctx, sql::kGetShift, shift_id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  return db::ScanRow<Shift>(r[0]);
}

Shift Service::ClockIn(const base::Context& ctx, const ClockInInput& in) {
  // The empty id goes to the database as text too, which refuses it as not a UUID.
  std::string id = db_.QueryRow(ctx, sql::kClockIn, in.employee_id, in.opening_float.Text()).Text(0);
  return GetShift(ctx, id);
}

Shift Service::ClockOut(const base::Context& ctx, const std::string& shift_id, Money closing_cash) {
  // The result is not looked at: GetShift below answers an already closed shift as it stands and
  // reports an unknown id as not found.
  db_.Exec(ctx, sql::kClockOut, shift_id, closing_cash.Text());
  return GetShift(ctx, shift_id);
}

// The return type is qualified because inside the class the plain name KPI means this method, not
// the struct.
employees::KPI Service::KPI(const base::Context& ctx) {
  return db::ScanRow<employees::KPI>(db_.QueryRow(ctx, sql::kTiles));
}

std::vector<Role> Service::ListRoles(const base::Context& ctx) {
  return db::ScanAll<Role>(db_.Exec(ctx, sql::kListRoles));
}

std::vector<Permission> Service::ListPermissions(const base::Context& ctx) {
  return db::ScanAll<Permission>(db_.Exec(ctx, sql::kListPermissions));
}

std::vector<std::string> Service::PermissionsForRole(const base::Context& ctx, const std::string& role_id) {
  std::vector<std::string> codes;
  // An id without rows gives an empty list, not an error.
  for (db::Row row : db_.Exec(ctx, sql::kRoleCodes, role_id)) codes.push_back(row.Text(0));
  return codes;
}

void Service::SaveRolePermissions(const base::Context& ctx, const std::string& role_id,
                                  const std::vector<std::string>& codes) {
  ops::WithTx(ctx, db_, [&](db::Tx& tx) {
    // Taken before any grant changes, so concurrent saves queue here. If two saves each empty one
    // of the last two holding roles, the first commits and the second then finds no holder left
    // and is refused.
    bool guarded = !tx.Exec(sql::kLockManageRoles, kManageRoles).Empty();
    tx.Exec(sql::kDeleteGrants, role_id);
    tx.Exec(sql::kInsertGrants, role_id, db::ArrayLiteral(codes));
    // Checked after the writes, inside the transaction, so it sees the new grants; the throw
    // undoes both the delete and the insert.
    if (guarded && !tx.QueryRow(sql::kSomeoneHolds, kManageRoles).Bool(0)) {
      throw apierr::ErrState("At least one user must keep roles.manage");
    }
  });
}

Role Service::CreateRole(const base::Context& ctx, const RoleInput& in) {
  std::string id = db_.QueryRow(ctx, sql::kInsertRole, in.name, in.display_name).Text(0);
  return GetRole(ctx, id);
}

Role Service::GetRole(const base::Context& ctx, const std::string& role_id) {
  db::Result r = db_.Exec(ctx, sql::kGetRole, role_id);
  if (r.Empty()) throw apierr::ErrNotFound("Resource not found");
  return db::ScanRow<Role>(r[0]);
}

}  // namespace mirevo::employees
