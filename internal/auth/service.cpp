#include <sodium.h>

#include <chrono>

#include "internal/apierr/error.h"
#include "internal/auth/auth.h"
#include "internal/auth/password.h"
#include "internal/base/json.h"
#include "internal/base/strings.h"
#include "internal/db/optional.h"

namespace mirevo::auth {

namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

UserRow ReadUser(const db::Row& r) {
  return UserRow{r.Text("id"),        r.Text("username"),      r.Text("display_name"),
                 r.Text("branch_id"), r.Text("password_hash"), r.Bool("is_active")};
}

constexpr const char* kUserColumns = "id, username, display_name, branch_id, password_hash, is_active";

// Unicode characters, not bytes.
size_t CountRunes(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    i += static_cast<size_t>(base::DecodeRune(s, i).second);
    ++n;
  }
  return n;
}

}  // namespace

std::string NewToken() {
  if (sodium_init() < 0) throw base::Error("libsodium could not be initialised");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return Hex(bytes, sizeof bytes);
}

std::string Sha256Hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return Hex(digest, sizeof digest);
}

std::string DurationText(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  auto h = duration_cast<hours>(d);
  auto m = duration_cast<minutes>(d - h);
  auto s = duration_cast<seconds>(d - h - m);
  return std::to_string(h.count()) + "h" + std::to_string(m.count()) + "m" + std::to_string(s.count()) + "s";
}

// --- Repository ---

UserRow Repository::FindUserByUsername(const base::Context& ctx, const std::string& username) {
  return ReadUser(
      db_.QueryRow(ctx, std::string("SELECT ") + kUserColumns + " FROM users WHERE username=$1", username));
}

UserRow Repository::FindUserByID(const base::Context& ctx, const std::string& id) {
  return ReadUser(db_.QueryRow(ctx, std::string("SELECT ") + kUserColumns + " FROM users WHERE id=$1", id));
}

std::vector<std::string> Repository::PermissionsForUser(const base::Context& ctx,
                                                        const std::string& user_id) {
  std::vector<std::string> codes;
  for (db::Row r : db_.Exec(ctx,
                            "SELECT DISTINCT p.code FROM user_roles ur "
                            "JOIN role_permissions rp ON rp.role_id = ur.role_id "
                            "JOIN permissions p ON p.id = rp.permission_id WHERE ur.user_id = $1",
                            user_id)) {
    codes.push_back(r.Text(0));
  }
  return codes;
}

std::vector<std::string> Repository::RolesForUser(const base::Context& ctx, const std::string& user_id) {
  std::vector<std::string> names;
  for (db::Row r : db_.Exec(ctx,
                            "SELECT r.name FROM user_roles ur JOIN roles r ON r.id = ur.role_id "
                            "WHERE ur.user_id = $1 ORDER BY r.name",
                            user_id)) {
    names.push_back(r.Text(0));
  }
  return names;
}

void Repository::CreateSession(const base::Context& ctx, const std::string& user_id,
                               const std::string& token_hash, const std::string& ip,
                               const std::string& user_agent, std::chrono::nanoseconds lifetime) {
  db_.Exec(ctx,
           "INSERT INTO sessions (user_id, token_hash, ip, user_agent, expires_at) "
           "VALUES ($1, $2, $3, $4, now() + $5::interval)",
           user_id, token_hash, ip, user_agent, DurationText(lifetime));
}

SessionRow Repository::FindSession(const base::Context& ctx, const std::string& token_hash) {
  db::Row r = db_.QueryRow(
      ctx,
      "SELECT s.id, s.user_id, extract(epoch FROM s.expires_at)::float8 AS expires "
      "FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.token_hash = $1 AND s.revoked_at IS NULL AND s.expires_at > now() AND u.is_active",
      token_hash);
  return SessionRow{r.Text("id"), r.Text("user_id"), r.Double("expires")};
}

namespace {

// The same lists as PermissionsForUser and RolesForUser, in the same order, beside the session.
constexpr const char* kFindCaller = R"sql(
SELECT s.id, s.user_id, extract(epoch FROM s.expires_at)::float8 AS expires, u.username, u.display_name,
       u.branch_id,
       array_to_json(ARRAY(SELECT r.name FROM user_roles ur JOIN roles r ON r.id = ur.role_id
                            WHERE ur.user_id = s.user_id ORDER BY r.name))::text AS roles,
       array_to_json(ARRAY(SELECT DISTINCT p.code FROM user_roles ur
                             JOIN role_permissions rp ON rp.role_id = ur.role_id
                             JOIN permissions p ON p.id = rp.permission_id WHERE ur.user_id = s.user_id))::text
           AS permissions
  FROM sessions s JOIN users u ON u.id = s.user_id
 WHERE s.token_hash = $1 AND s.revoked_at IS NULL AND s.expires_at > now() AND u.is_active
)sql";

std::vector<std::string> TextList(const std::string& json_array) {
  std::vector<std::string> out;
  Json list = Json::parse(json_array, nullptr, false);
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const Json& item : list) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

std::pair<SessionRow, UserInfo> Repository::FindCaller(const base::Context& ctx,
                                                       const std::string& token_hash) {
  db::Row r = db_.QueryRow(ctx, kFindCaller, token_hash);
  SessionRow session{r.Text("id"), r.Text("user_id"), r.Double("expires")};
  UserInfo info;
  info.id = session.user_id;
  info.username = r.Text("username");
  info.display_name = r.Text("display_name");
  info.branch_id = r.Text("branch_id");
  info.roles = TextList(r.Text("roles"));
  info.permissions = TextList(r.Text("permissions"));
  return {std::move(session), std::move(info)};
}

void Repository::SlideSession(const base::Context& ctx, const std::string& session_id,
                              std::chrono::nanoseconds lifetime) {
  db_.Exec(ctx, "UPDATE sessions SET expires_at = now() + $1::interval WHERE id = $2 AND revoked_at IS NULL",
           DurationText(lifetime), session_id);
}

void Repository::RevokeSession(const base::Context& ctx, const std::string& session_id) {
  db_.Exec(ctx, "UPDATE sessions SET revoked_at = now() WHERE id = $1", session_id);
}

void Repository::TouchLogin(const base::Context& ctx, const std::string& user_id) {
  db_.Exec(ctx, "UPDATE users SET last_login_at = now() WHERE id = $1", user_id);
}

void Repository::UpdatePassword(const base::Context& ctx, const std::string& user_id,
                                const std::string& hash) {
  // A changed password locks out whoever held the old one: no session of the user outlives it.
  db_.Exec(ctx,
           "WITH changed AS (UPDATE users SET password_hash = $1, must_change_password = FALSE, "
           "updated_at = now() WHERE id = $2 RETURNING id) "
           "UPDATE sessions SET revoked_at = now() WHERE user_id IN (SELECT id FROM changed) "
           "AND revoked_at IS NULL",
           hash, user_id);
}

std::string Repository::PasswordHash(const base::Context& ctx, const std::string& user_id) {
  return db_.QueryRow(ctx, "SELECT password_hash FROM users WHERE id = $1", user_id).Text(0);
}

// --- Service ---

namespace {

bool Matches(const std::string& stored, const std::string& password) {
  try {
    return VerifyPassword(stored, password);
  } catch (const base::Error&) {
    return false;  // an unusable hash counts as a mismatch
  }
}

}  // namespace

UserInfo Service::Build(const base::Context& ctx, const UserRow& u) {
  UserInfo info;
  info.id = u.id;
  info.username = u.username;
  info.display_name = u.display_name;
  info.branch_id = u.branch_id;
  info.permissions = repo_.PermissionsForUser(ctx, u.id);
  info.roles = repo_.RolesForUser(ctx, u.id);
  return info;
}

std::pair<SessionToken, UserInfo> Service::Login(const base::Context& ctx, const std::string& username,
                                                 const std::string& password, const std::string& ip,
                                                 const std::string& user_agent) {
  UserRow user;
  try {
    user = repo_.FindUserByUsername(ctx, username);
  } catch (const db::NoRowsError&) {
    // The same derivation as for a known user: the time taken tells nothing about the name.
    Matches(DummyHash(), password);
    throw apierr::ErrUnauthorized("Invalid username or password");
  }
  if (!Matches(user.password_hash, password)) throw apierr::ErrUnauthorized("Invalid username or password");
  // Told only to whoever knows the password.
  if (!user.is_active) throw apierr::ErrUnauthorized("Account is disabled");
  SessionToken tok{NewToken(), NewToken(), ttl_};
  repo_.CreateSession(ctx, user.id, Sha256Hex(tok.token), ip, user_agent, ttl_);
  db::Optional("last sign-in time", [&] {
    repo_.TouchLogin(ctx, user.id);
    return true;
  });
  return {tok, Build(ctx, user)};
}

UserInfo Service::Me(const base::Context& ctx, const std::string& token) {
  if (token.empty()) throw apierr::ErrUnauthorized("Not authenticated");
  std::pair<SessionRow, UserInfo> caller;
  try {
    caller = repo_.FindCaller(ctx, Sha256Hex(token));
  } catch (const db::NoRowsError&) {
    throw apierr::ErrUnauthorized("Session expired or invalid");
  }
  const SessionRow& s = caller.first;
  double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto left = std::chrono::duration<double>(s.expires_at - now);
  if (left < ttl_ / 2) {
    db::Optional("session extension", [&] {
      repo_.SlideSession(ctx, s.id, ttl_);
      return true;
    });
  }
  return std::move(caller.second);
}

void Service::ChangePassword(const base::Context& ctx, const std::string& user_id, const std::string& current,
                             const std::string& next) {
  if (CountRunes(next) < 8) throw apierr::ErrValidation("New password must be at least 8 characters");
  std::string stored = repo_.PasswordHash(ctx, user_id);
  if (!Matches(stored, current)) throw apierr::ErrValidation("Current password is incorrect");
  repo_.UpdatePassword(ctx, user_id, HashPassword(next));
}

std::string Service::SessionIDFromToken(const base::Context& ctx, const std::string& token) {
  return repo_.FindSession(ctx, Sha256Hex(token)).id;
}

void Service::Logout(const base::Context& ctx, const std::string& session_id) {
  repo_.RevokeSession(ctx, session_id);
}

}  // namespace mirevo::auth
