// Staff and shifts: the staff list, the shift log with clock-in and clock-out, the staff tiles, and the
// roles with their permission grants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/decimal.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::employees {

using base::F;
using base::Money;
// employees.hourly_rate is NUMERIC(10,2): twelve and a half reads "12.50".
using Rate = base::Fixed<2>;

// One staff record with its linked user; the user's members are null when there is none.
struct Employee {
  std::string id;
  std::optional<std::string> user_id, name, username, email, phone, job_title;
  std::optional<Rate> hourly_rate;
  std::optional<std::string> hired_at;
  std::string status;
  std::vector<std::string> role_names;
  bool on_shift = false;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Employee::id),
                      F("user_id", &Employee::user_id),
                      F("name", &Employee::name),
                      F("username", &Employee::username),
                      F("email", &Employee::email),
                      F("phone", &Employee::phone),
                      F("job_title", &Employee::job_title),
                      F("hourly_rate", &Employee::hourly_rate),
                      F("hired_at", &Employee::hired_at),
                      F("status", &Employee::status),
                      F("role_names", &Employee::role_names),
                      F("on_shift", &Employee::on_shift)};
  }
};

struct Shift {
  std::string id, employee_id;
  std::optional<std::string> employee_name;
  std::string started_at;  // the database's text of the timestamp with its offset
  std::optional<std::string> ended_at;
  Money opening_float;
  std::optional<Money> closing_cash;
  std::string status;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Shift::id),
                      F("employee_id", &Shift::employee_id),
                      F("employee_name", &Shift::employee_name),
                      F("started_at", &Shift::started_at),
                      F("ended_at", &Shift::ended_at),
                      F("opening_float", &Shift::opening_float),
                      F("closing_cash", &Shift::closing_cash),
                      F("status", &Shift::status)};
  }
};

// The staff tiles; the labour cost is exact to four decimals and written as a JSON number.
struct KPI {
  int64_t total_staff = 0, on_shift_now = 0, late_checkins = 0;
  Money labor_cost;

  static constexpr auto Fields() {
    return std::tuple{F("total_staff", &KPI::total_staff), F("on_shift_now", &KPI::on_shift_now),
                      F("late_checkins", &KPI::late_checkins),
                      F("labor_cost", &KPI::labor_cost, base::kNumber)};
  }
};

struct Role {
  std::string id, name, display_name;
  bool is_system = false;
  int64_t perm_count = 0;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Role::id), F("name", &Role::name), F("display_name", &Role::display_name),
                      F("is_system", &Role::is_system), F("perm_count", &Role::perm_count)};
  }
};

struct Permission {
  std::string id, code, module, action;
  std::optional<std::string> description;

  static constexpr auto Fields() {
    return std::tuple{F("id", &Permission::id), F("code", &Permission::code),
                      F("module", &Permission::module), F("action", &Permission::action),
                      F("description", &Permission::description)};
  }
};

// GET /roles: the roles and the whole catalogue.
struct RolesAndCatalogue {
  std::vector<Role> roles;
  std::vector<Permission> permissions;

  static constexpr auto Fields() {
    return std::tuple{F("roles", &RolesAndCatalogue::roles),
                      F("permissions", &RolesAndCatalogue::permissions)};
  }
};

// --- request bodies ---

struct ClockInInput {
  std::string employee_id;
  Money opening_float;
  static constexpr auto Fields() {
    return std::tuple{F("employee_id", &ClockInInput::employee_id),
                      F("opening_float", &ClockInInput::opening_float)};
  }
};

struct ClockOutInput {
  Money closing_cash;
  static constexpr auto Fields() { return std::tuple{F("closing_cash", &ClockOutInput::closing_cash)}; }
};

struct RoleInput {
  std::string name, display_name;
  static constexpr auto Fields() {
    return std::tuple{F("name", &RoleInput::name), F("display_name", &RoleInput::display_name)};
  }
};

struct GrantsInput {
  std::vector<std::string> codes;
  static constexpr auto Fields() { return std::tuple{F("codes", &GrantsInput::codes)}; }
};

struct StaffFilter {
  std::string q;           // over display names and job titles; its % and _ act as wildcards
  std::string department;  // the exact job title; "" and "all" filter nothing
};

struct StaffPage {
  std::vector<Employee> rows;
  int64_t total = 0;
};

struct ShiftPage {
  std::vector<Shift> rows;
  int64_t total = 0;
};

// The only code whose last holder a grant save may not remove: no route assigns roles, so nobody could
// give it back.
inline constexpr const char* kManageRoles = "roles.manage";

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  StaffPage List(const base::Context& ctx, const StaffFilter& filter, int64_t offset, int64_t limit);
  // The branch's shifts, newest start first.
  ShiftPage ListShifts(const base::Context& ctx, int64_t offset, int64_t limit);
  // Opens a shift; nothing is checked beyond what the table enforces.
  Shift ClockIn(const base::Context& ctx, const ClockInInput& in);
  // Closes an open shift in one conditional statement; a closed one is answered unchanged.
  Shift ClockOut(const base::Context& ctx, const std::string& shift_id, Money closing_cash);
  Shift GetShift(const base::Context& ctx, const std::string& shift_id);
  employees::KPI KPI(const base::Context& ctx);

  std::vector<Role> ListRoles(const base::Context& ctx);
  std::vector<Permission> ListPermissions(const base::Context& ctx);
  std::vector<std::string> PermissionsForRole(const base::Context& ctx, const std::string& role_id);
  // Replaces the role's grants by the known codes of the list, all or nothing. Refused with 409 when no
  // active user would keep roles.manage.
  void SaveRolePermissions(const base::Context& ctx, const std::string& role_id,
                           const std::vector<std::string>& codes);
  Role CreateRole(const base::Context& ctx, const RoleInput& in);
  Role GetRole(const base::Context& ctx, const std::string& role_id);

 private:
  db::DB& db_;
};

}  // namespace mirevo::employees
