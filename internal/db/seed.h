// The first-run vocabulary: the system roles, the permission catalogue and the default settings.
#pragma once

#include <string_view>
#include <vector>

namespace mirevo::db {

struct SeedRole {
  std::string_view id, name, display_name;
};
struct SeedPermission {
  std::string_view code, module, action, description;
};
struct SeedSetting {
  std::string_view key, value;  // the value is the JSON text stored as written
};

const std::vector<SeedRole>& SeedRoles();
const std::vector<SeedPermission>& SeedPermissions();
const std::vector<SeedSetting>& SeedSettings();

inline constexpr std::string_view kSeedCompanyID = "00000000-0000-0000-0000-000000000001";
inline constexpr std::string_view kSeedBranchID = "00000000-0000-0000-0000-000000000002";
inline constexpr std::string_view kSeedAdminRoleID = "00000000-0000-0000-0000-000000000010";
inline constexpr std::string_view kSeedAdminUserID = "00000000-0000-0000-0000-000000000101";
inline constexpr std::string_view kSeedAdminEmployeeID = "00000000-0000-0000-0000-000000000201";

}  // namespace mirevo::db
