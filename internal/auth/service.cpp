#include <sodium.h>

#include <chrono>

#include "internal/apierr/error.h"
#include "internal/auth/auth.h"
#include "internal/auth/password.h"
#include "internal/auth/sql.h"
#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/db/optional.h"
#include "internal/db/scan.h"

namespace mirevo::auth {

namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

std::vector<std::string> Texts(const db::Result& rows) {
  std::vector<std::string> out;
  out.reserve(rows.Rows());
  for (const db::Row& r : rows) out.push_back(r.Text(0));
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
  info.permissions = Texts(db_.Exec(ctx, sql::kPermissionsOfUser, u.id));
  info.roles = Texts(db_.Exec(ctx, sql::kRolesOfUser, u.id));
  return info;
}

std::pair<SessionToken, UserInfo> Service::Login(const base::Context& ctx, const base::Actor& caller,
                                                 const std::string& username, const std::string& password,
                                                 const std::string& user_agent) {
  db::Result users = db_.Exec(ctx, sql::kUserByUsername, username);
  if (users.Empty()) {
    // The same derivation as for a known user: the time taken tells nothing about the name.
    Matches(DummyHash(), password);
    throw apierr::ErrUnauthorized("Invalid username or password");
  }
  UserRow user = db::ScanRow<UserRow>(users[0]);
  if (!Matches(user.password_hash, password)) throw apierr::ErrUnauthorized("Invalid username or password");
  // Told only to whoever knows the password.
  if (!user.is_active) throw apierr::ErrUnauthorized("Account is disabled");
  SessionToken tok{NewToken(), NewToken(), ttl_};
  db_.Exec(ctx, sql::kCreateSession, user.id, Sha256Hex(tok.token), caller.address, user_agent,
           DurationText(ttl_));
  db::Optional("last sign-in time", [&] {
    db_.Exec(ctx, sql::kTouchLogin, user.id);
    return true;
  });
  return {tok, Build(ctx, user)};
}

UserInfo Service::Me(const base::Context& ctx, const std::string& token) {
  if (token.empty()) throw apierr::ErrUnauthorized("Not authenticated");
  db::Result rows = db_.Exec(ctx, sql::kFindCaller, Sha256Hex(token));
  if (rows.Empty()) throw apierr::ErrUnauthorized("Session expired or invalid");
  auto session = db::ScanRow<LiveSession>(rows[0]);
  double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto left = std::chrono::duration<double>(session.expires_at - now);
  if (left < ttl_ / 2) {
    db::Optional("session extension", [&] {
      db_.Exec(ctx, sql::kSlideSession, DurationText(ttl_), session.session_id);
      return true;
    });
  }
  return db::ScanRow<UserInfo>(rows[0]);
}

void Service::ChangePassword(const base::Context& ctx, const base::Actor& actor, const std::string& current,
                             const std::string& next) {
  if (CountRunes(next) < 8) throw apierr::ErrValidation("New password must be at least 8 characters");
  std::string stored = db_.QueryRow(ctx, sql::kPasswordHash, actor.user_id).Text(0);
  if (!Matches(stored, current)) throw apierr::ErrValidation("Current password is incorrect");
  db_.Exec(ctx, sql::kUpdatePassword, HashPassword(next), actor.user_id);
}

std::optional<std::string> Service::SessionIDFromToken(const base::Context& ctx, const std::string& token) {
  db::Result rows = db_.Exec(ctx, sql::kFindSession, Sha256Hex(token));
  if (rows.Empty()) return std::nullopt;
  return db::ScanRow<LiveSession>(rows[0]).session_id;
}

void Service::Logout(const base::Context& ctx, const std::string& session_id) {
  db_.Exec(ctx, sql::kRevokeSession, session_id);
}

}  // namespace mirevo::auth
