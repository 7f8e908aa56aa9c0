/*
 * Fills an empty database with the rows the application starts from: roles, permissions, a company
 * with one branch, the owner's account with its role and employee record, and the branch's
 * settings. Everything is inserted in a single transaction on one connection, so a failure at any
 * step leaves none of it behind. Parents go in before the rows that carry their ids. A database
 * that already has a user is left untouched.
 */
#include "internal/db/db.h"
#include "internal/db/seed.h"

namespace mirevo::db {

namespace {

// Runs one seed statement; a failure becomes "<what>: <cause>" and rolls the seed back.
template <class... A>
void Step(db::Tx& tx, const std::string& what, std::string_view sql, const A&... args) {
  base::WrapErrors(what + ": ", [&] { tx.Exec(sql, args...); });
}

}  // namespace

// Returns true once the seed is committed and false when a user exists; in that case the password
// is not looked at and may be empty.
bool DB::Bootstrap(const base::Context& ctx, const std::string& admin_password,
                   const PasswordHasher& hash_password) {
  int64_t users =
      base::WrapErrors("count users: ", [&] { return QueryRow(ctx, "SELECT count(*) FROM users").Int(0); });
  if (users > 0) return false;
  if (admin_password.empty()) {
    throw base::Error(
        "MRV_BOOTSTRAP_ADMIN_PASSWORD is required for the first run: set it to the initial password of the "
        "owner account admin");
  }
  // Hashed before a connection is leased, so none is held from the pool meanwhile, and a failure
  // here has no transaction to undo.
  std::string hash = base::WrapErrors("hash admin password: ", [&] { return hash_password(admin_password); });

  // BEGIN, the steps and COMMIT must share this one connection, because a transaction belongs to
  // its session.
  Lease conn = pool_->Acquire(ctx);
  base::WrapErrors("begin bootstrap tx: ", [&] { conn->ExecScript(ctx, "BEGIN"); });
  db::Tx tx(*conn, ctx);
  try {
    for (const auto& r : SeedRoles()) {
      Step(tx, "insert role " + std::string(r.name),
           "INSERT INTO roles (id, name, display_name, is_system) VALUES ($1,$2,$3,TRUE) ON CONFLICT (id) DO "
           "NOTHING",
           r.id, r.name, r.display_name);
    }
    for (const auto& p : SeedPermissions()) {
      Step(tx, "insert permission " + std::string(p.code),
           "INSERT INTO permissions (code, module, action, description) VALUES ($1,$2,$3,$4) "
           "ON CONFLICT (code) DO NOTHING",
           p.code, p.module, p.action, p.description);
    }
    // Must follow the permission loop: the SELECT takes whatever the table holds at that moment,
    // and on an empty table it would grant nothing.
    Step(tx, "grant admin permissions",
         "INSERT INTO role_permissions (role_id, permission_id) SELECT $1, id FROM permissions "
         "ON CONFLICT (role_id, permission_id) DO NOTHING",
         kSeedAdminRoleID);
    Step(tx, "insert company", "INSERT INTO companies (id, name) VALUES ($1,$2) ON CONFLICT (id) DO NOTHING",
         kSeedCompanyID, "Halvorn Restaurant Co.");
    Step(
        tx, "insert branch",
        "INSERT INTO branches (id, company_id, name, address, phone, is_active) VALUES ($1,$2,$3,'','',TRUE) "
        "ON CONFLICT (id) DO NOTHING",
        kSeedBranchID, kSeedCompanyID, "Main Branch");
    Step(tx, "insert admin user",
         "INSERT INTO users (id, branch_id, username, display_name, password_hash) VALUES ($1,$2,$3,$4,$5) "
         "ON CONFLICT (id) DO NOTHING",
         kSeedAdminUserID, kSeedBranchID, "admin", "Owner / Admin", hash);
    Step(tx, "insert admin role grant",
         "INSERT INTO user_roles (user_id, role_id) VALUES ($1,$2) ON CONFLICT (user_id, role_id) DO NOTHING",
         kSeedAdminUserID, kSeedAdminRoleID);
    Step(tx, "insert admin employee",
         "INSERT INTO employees (id, user_id, branch_id, job_title, hourly_rate, hired_at) "
         "VALUES ($1,$2,$3,$4,0,'2024-01-01') ON CONFLICT (id) DO NOTHING",
         kSeedAdminEmployeeID, kSeedAdminUserID, kSeedBranchID, "General Manager");
    // Each value must be valid JSON text, or the cast to jsonb fails and the whole seed with it.
    for (const auto& s : SeedSettings()) {
      Step(tx, "insert setting " + std::string(s.key),
           "INSERT INTO settings (branch_id, key, value) VALUES ($1,$2,$3::jsonb) ON CONFLICT (branch_id, "
           "key) DO NOTHING",
           kSeedBranchID, s.key, s.value);
    }
  } catch (...) {
    Rollback(*conn);
    throw;
  }
  base::WrapErrors("commit bootstrap tx: ", [&] { conn->ExecScript(ctx, "COMMIT"); });
  return true;
}

}  // namespace mirevo::db
