#include <sodium.h>

#include <chrono>

#include "internal/apierr/error.h"
#include "internal/auth/auth.h"
#include "internal/auth/password.h"
#include "internal/auth/sql.h"
#include "internal/base/json.h"
#include "internal/base/strings.h"
#include "internal/db/db.h"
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

SessionRow ReadSession(const db::Row& r) {
  return SessionRow{r.Text("id"), r.Text("user_id"), r.Double("expires")};
}

std::vector<std::string> Texts(const db::Result& rows) {
  std::vector<std::string> out;
  out.reserve(rows.Rows());
  for (const db::Row& r : rows) out.push_back(r.Text(0));
  return out;
}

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

std::optional<UserRow> Repository::FindUserByUsername(const base::Context& ctx, const std::string& username) {
  db::Result rows = db_.Exec(ctx, sql::kUserByUsername, username);
  if (rows.Empty()) return std::nullopt;
  return ReadUser(rows[0]);
}

std::vector<std::string> Repository::PermissionsForUser(const base::Context& ctx,
                                                        const std::string& user_id) {
  return Texts(db_.Exec(ctx, sql::kPermissionsOfUser, user_id));
}

std::vector<std::string> Repository::RolesForUser(const base::Context& ctx, const std::string& user_id) {
  return Texts(db_.Exec(ctx, sql::kRolesOfUser, user_id));
}

void Repository::CreateSession(const base::Context& ctx, const std::string& user_id,
                               const std::string& token_hash, const std::string& ip,
                               const std::string& user_agent, std::chrono::nanoseconds lifetime) {
  db_.Exec(ctx, sql::kCreateSession, user_id, token_hash, ip, user_agent, DurationText(lifetime));
}

std::optional<SessionRow> Repository::FindSession(const base::Context& ctx, const std::string& token_hash) {
  db::Result rows = db_.Exec(ctx, sql::kFindSession, token_hash);
  if (rows.Empty()) return std::nullopt;
  return ReadSession(rows[0]);
}

std::optional<std::pair<SessionRow, UserInfo>> Repository::FindCaller(const base::Context& ctx,
                                                                      const std::string& token_hash) {
  db::Result rows = db_.Exec(ctx, sql::kFindCaller, token_hash);
  if (rows.Empty()) return std::nullopt;
  db::Row r = rows[0];
  SessionRow session = ReadSession(r);
  UserInfo info;
  info.id = session.user_id;
  info.username = r.Text("username");
  info.display_name = r.Text("display_name");
  info.branch_id = r.Text("branch_id");
  info.roles = TextList(r.Text("roles"));
  info.permissions = TextList(r.Text("permissions"));
  return std::pair{std::move(session), std::move(info)};
}

void Repository::SlideSession(const base::Context& ctx, const std::string& session_id,
                              std::chrono::nanoseconds lifetime) {
  db_.Exec(ctx, sql::kSlideSession, DurationText(lifetime), session_id);
}

void Repository::RevokeSession(const base::Context& ctx, const std::string& session_id) {
  db_.Exec(ctx, sql::kRevokeSession, session_id);
}

void Repository::TouchLogin(const base::Context& ctx, const std::string& user_id) {
  db_.Exec(ctx, sql::kTouchLogin, user_id);
}

void Repository::UpdatePassword(const base::Context& ctx, const std::string& user_id,
                                const std::string& hash) {
  db_.Exec(ctx, sql::kUpdatePassword, hash, user_id);
}

std::string Repository::PasswordHash(const base::Context& ctx, const std::string& user_id) {
  return db_.QueryRow(ctx, sql::kPasswordHash, user_id).Text(0);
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

std::pair<SessionToken, UserInfo> Service::Login(const base::Context& ctx, const base::Actor& caller,
                                                 const std::string& username, const std::string& password,
                                                 const std::string& user_agent) {
  std::optional<UserRow> user = repo_.FindUserByUsername(ctx, username);
  if (!user) {
    // The same derivation as for a known user: the time taken tells nothing about the name.
    Matches(DummyHash(), password);
    throw apierr::ErrUnauthorized("Invalid username or password");
  }
  if (!Matches(user->password_hash, password)) throw apierr::ErrUnauthorized("Invalid username or password");
  // Told only to whoever knows the password.
  if (!user->is_active) throw apierr::ErrUnauthorized("Account is disabled");
  SessionToken tok{NewToken(), NewToken(), ttl_};
  repo_.CreateSession(ctx, user->id, Sha256Hex(tok.token), caller.address, user_agent, ttl_);
  db::Optional("last sign-in time", [&] {
    repo_.TouchLogin(ctx, user->id);
    return true;
  });
  return {tok, Build(ctx, *user)};
}

UserInfo Service::Me(const base::Context& ctx, const std::string& token) {
  if (token.empty()) throw apierr::ErrUnauthorized("Not authenticated");
  auto caller = repo_.FindCaller(ctx, Sha256Hex(token));
  if (!caller) throw apierr::ErrUnauthorized("Session expired or invalid");
  const SessionRow& s = caller->first;
  double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto left = std::chrono::duration<double>(s.expires_at - now);
  if (left < ttl_ / 2) {
    db::Optional("session extension", [&] {
      repo_.SlideSession(ctx, s.id, ttl_);
      return true;
    });
  }
  return std::move(caller->second);
}

void Service::ChangePassword(const base::Context& ctx, const base::Actor& actor, const std::string& current,
                             const std::string& next) {
  if (CountRunes(next) < 8) throw apierr::ErrValidation("New password must be at least 8 characters");
  std::string stored = repo_.PasswordHash(ctx, actor.user_id);
  if (!Matches(stored, current)) throw apierr::ErrValidation("Current password is incorrect");
  repo_.UpdatePassword(ctx, actor.user_id, HashPassword(next));
}

std::optional<std::string> Service::SessionIDFromToken(const base::Context& ctx, const std::string& token) {
  std::optional<SessionRow> session = repo_.FindSession(ctx, Sha256Hex(token));
  if (!session) return std::nullopt;
  return session->id;
}

void Service::Logout(const base::Context& ctx, const std::string& session_id) {
  repo_.RevokeSession(ctx, session_id);
}

}  // namespace mirevo::auth
