// Sign-in, sessions, CSRF and the login rate limiter. Sessions live only in the database; the cookie
// carries an opaque token whose SHA-256 is all that is stored.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/apierr/user.h"
#include "internal/base/clock.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::auth {

using apierr::UserInfo;

// 32 random bytes as 64 lower-case hexadecimal characters.
std::string NewToken();
// Lower-case hexadecimal SHA-256 of the text's bytes.
std::string Sha256Hex(std::string_view text);
// A duration as "12h0m0s", which PostgreSQL reads as an interval.
std::string DurationText(std::chrono::nanoseconds d);

struct UserRow {
  std::string id, username, display_name, branch_id, password_hash;
  bool is_active = false;

  static constexpr auto Fields() {
    return std::tuple{base::F("id", &UserRow::id),
                      base::F("username", &UserRow::username),
                      base::F("display_name", &UserRow::display_name),
                      base::F("branch_id", &UserRow::branch_id),
                      base::F("password_hash", &UserRow::password_hash),
                      base::F("is_active", &UserRow::is_active)};
  }
};

// A live session, as read beside its user.
struct LiveSession {
  std::string session_id;
  double expires_at = 0;  // seconds since the epoch

  static constexpr auto Fields() {
    return std::tuple{base::F("session_id", &LiveSession::session_id),
                      base::F("expires_at", &LiveSession::expires_at)};
  }
};

struct SessionToken {
  std::string token;
  std::string csrf;
  std::chrono::nanoseconds expires_in{};
};

class Service {
 public:
  Service(db::DB& db, std::chrono::nanoseconds session_ttl) : db_(db), ttl_(session_ttl) {}

  // A new session for the caller's address (the caller is nobody yet).
  std::pair<SessionToken, UserInfo> Login(const base::Context& ctx, const base::Actor& caller,
                                          const std::string& username, const std::string& password,
                                          const std::string& user_agent);
  UserInfo Me(const base::Context& ctx, const std::string& token);
  void ChangePassword(const base::Context& ctx, const base::Actor& actor, const std::string& current,
                      const std::string& next);
  // The live session's id; nullopt when the token has none.
  std::optional<std::string> SessionIDFromToken(const base::Context& ctx, const std::string& token);
  void Logout(const base::Context& ctx, const std::string& session_id);
  std::chrono::nanoseconds SessionTTL() const { return ttl_; }

 private:
  UserInfo Build(const base::Context& ctx, const UserRow& u);
  db::DB& db_;
  std::chrono::nanoseconds ttl_;
};

// At most `limit` attempts per client address in any window.
class RateLimit {
 public:
  RateLimit(int64_t limit, base::Clock::duration window, base::NowFn now = base::SteadyNow)
      : limit_(limit), window_(window), now_(std::move(now)) {}
  // Counts an attempt of the key. False when it has used up its attempts; then `retry_after`, when
  // given, is set to the whole seconds until its oldest attempt leaves the window (at least one).
  bool Allow(const std::string& key, std::chrono::seconds* retry_after = nullptr);
  size_t Keys() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::deque<base::Clock::time_point>> counts_;  // guarded by mu_
  base::Clock::time_point last_sweep_{};                               // guarded by mu_
  int64_t limit_;
  base::Clock::duration window_;
  base::NowFn now_;
};

}  // namespace mirevo::auth
