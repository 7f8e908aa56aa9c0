/*
 * Turns HTTP requests into calls on the sign-in service and its results into JSON answers and
 * cookies, and holds the sliding-window limiter and the guards that wrap other handlers. The
 * session guard resolves the session cookie through the service and leaves the user in the
 * request's context, where later handlers find it. The CSRF guard compares a request header with
 * the second cookie set at sign-in. Refusals are thrown as exceptions, except the limiter's, which
 * is written out as a response.
 */
#include "internal/auth/handlers.h"

#include <sodium.h>

#include "internal/apierr/apierr.h"
#include "internal/apierr/reply.h"
#include "internal/base/strings.h"
#include "internal/db/optional.h"

namespace mirevo::auth {

namespace {

// Fields() lists the accepted JSON keys; a body with another one, such as "remember", is answered
// with 400.
struct LoginReq {
  std::string username;
  std::string password;
  static constexpr auto Fields() {
    return std::tuple{base::F("username", &LoginReq::username), base::F("password", &LoginReq::password)};
  }
};

struct ChangePasswordReq {
  std::string current_password;
  std::string new_password;
  static constexpr auto Fields() {
    return std::tuple{base::F("current_password", &ChangePasswordReq::current_password),
                      base::F("new_password", &ChangePasswordReq::new_password)};
  }
};

struct LoginAnswer {
  std::string csrf_token;
  int64_t expires_in = 0;
  UserInfo user;
  static constexpr auto Fields() {
    return std::tuple{base::F("csrf_token", &LoginAnswer::csrf_token),
                      base::F("expires_in", &LoginAnswer::expires_in), base::F("user", &LoginAnswer::user)};
  }
};

// Shared by the admission check and Login, so both refuse the same bodies. Only emptiness is
// tested: a password of one space goes on to the service.
LoginReq LoginBody(const Request& r) {
  auto req = apierr::Body<LoginReq>(r);
  if (req.username.empty() || req.password.empty())
    throw apierr::ErrBadRequest("username and password are required");
  return req;
}

std::string CookieValue(const Request& r, const char* name) {
  return r.Cookie(name).value_or("");
}

// The sizes are compared first because sodium_memcmp reads a.size() bytes from both; its time does
// not depend on where they differ.
bool SameBytes(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

const UserInfo& SignedIn(const Request& r) {
  const UserInfo* user = apierr::CurrentUser(r.ctx);
  if (!user) throw apierr::ErrUnauthorized("Not authenticated");
  return *user;
}

}  // namespace

// --- rate limiter ---

bool RateLimit::Allow(const std::string& key, std::chrono::seconds* retry_after) {
  std::lock_guard<std::mutex> lock(mu_);
  auto now = now_();
  auto cutoff = now - window_;
  // Keys whose attempts all lie outside the window are dropped, at most once per window.
  if (now - last_sweep_ >= window_) {
    for (auto it = counts_.begin(); it != counts_.end();) {
      // Times are appended in order, so the last is the newest: once it is outside the window, so
      // are the others.
      if (it->second.empty() || it->second.back() <= cutoff) {
        it = counts_.erase(it);
      } else {
        ++it;
      }
    }
    last_sweep_ = now;
  }
  // Taken after the sweep, which could otherwise erase the entry this reference points to. A new
  // key starts with an empty queue.
  auto& times = counts_[key];
  while (!times.empty() && times.front() <= cutoff) times.pop_front();
  // Only admitted attempts are recorded, so refused ones do not prolong the wait.
  if (static_cast<int64_t>(times.size()) < limit_) {
    times.push_back(now);
    return true;
  }
  if (retry_after) {
    // With a 60 s window and the oldest attempt at 10 s, a call at 25.2 s has 44.8 s left and
    // reports 45. The queue is empty here only when the limit is zero or less; then the whole
    // window is reported.
    auto left = times.empty() ? window_ : times.front() + window_ - now;
    *retry_after = std::max(std::chrono::ceil<std::chrono::seconds>(left), std::chrono::seconds(1));
  }
  return false;
}

size_t RateLimit::Keys() const {
  std::lock_guard<std::mutex> lock(mu_);
  return counts_.size();
}

// The limiter is held by reference and must outlive the handlers; those wrapped with the same one
// share a budget per client address.
Middleware RateLimitMiddleware(RateLimit& limiter) {
  return [&limiter](Handler next) -> Handler {
    return [&limiter, next = std::move(next)](Request& r) {
      std::chrono::seconds wait{};
      if (limiter.Allow(r.ClientIP(), &wait)) return next(r);
      Response w;
      apierr::WriteError(
          w, std::make_exception_ptr(apierr::ErrRateLimited("Too many attempts, try again later")));
      w.SetHeader("Retry-After", std::to_string(wait.count()));
      return w;
    };
  };
}

// The limiter runs before the body check, so malformed bodies use up attempts too. The empty
// response only means the body passed; Login parses it again.
Handler AdmitLogin(RateLimit& limiter) {
  Handler check = [](Request& r) {
    LoginBody(r);
    return Response();
  };
  return apierr::Endpoint(RateLimitMiddleware(limiter)(std::move(check)));
}

// --- guards ---

Middleware AuthMiddleware::RequireAuth() {
  return [this](Handler next) -> Handler {
    return [this, next = std::move(next)](Request& r) {
      // A missing cookie is refused before the service is asked, so that answer needs no database.
      std::string token = CookieValue(r, "mrv_session");
      if (token.empty()) throw apierr::ErrUnauthorized("Not authenticated");
      // No live session is the service's 401; anything else is an error like any other.
      UserInfo user = svc_.Me(r.ctx, token);
      r.ctx = apierr::WithUser(r.ctx, std::move(user), r.ClientIP());
      return next(r);
    };
  };
}

Middleware AuthMiddleware::CSRF() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](Request& r) {
      if (r.method == "GET" || r.method == "HEAD" || r.method == "OPTIONS") return next(r);
      std::string cookie = CookieValue(r, "mrv_csrf");
      if (cookie.empty()) throw apierr::ErrForbidden("CSRF token missing");
      std::string header = r.Header("X-CSRF-Token");
      if (header.empty() || !SameBytes(header, cookie)) throw apierr::ErrForbidden("CSRF token mismatch");
      return next(r);
    };
  };
}

// --- endpoints ---

bool OverTLS(const Request& r) {
  // The first proxy's word; a client that claims it over plain HTTP only loses its own cookies.
  std::string proto = r.Header("X-Forwarded-Proto");
  // Without a comma find gives npos and the whole value is taken; "HTTPS, http" yields "HTTPS",
  // which matches regardless of case.
  std::string_view first = std::string_view(proto).substr(0, proto.find(','));
  while (!first.empty() && first.front() == ' ') first.remove_prefix(1);
  while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
  return base::EqualFold(first, "https");
}

std::string Handlers::Cookie(const Request& r, const std::string& name, const std::string& value,
                             bool http_only) const {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(svc_.SessionTTL()).count();
  std::string c = name + "=" + value + "; Path=/; Max-Age=" + std::to_string(seconds);
  if (http_only) c += "; HttpOnly";
  // Browsers drop Secure cookies that arrive over plain HTTP, and the server itself speaks only that.
  if (secure_ && OverTLS(r)) c += "; Secure";
  return c + "; SameSite=Lax";
}

std::string Handlers::SessionID(Request& r) {
  std::string token = CookieValue(r, "mrv_session");
  if (token.empty()) return "";
  // The outer optional is empty when the lookup gave no result, the inner when the token has no
  // live session; both become an empty id.
  return db::Optional("session", [&] { return svc_.SessionIDFromToken(r.ctx, token); })
      .value_or(std::nullopt)
      .value_or("");
}

Response Handlers::Login(Request& r) {
  LoginReq req = LoginBody(r);
  auto [tok, user] =
      svc_.Login(r.ctx, apierr::ActorOf(r), req.username, req.password, r.Header("User-Agent"));
  // The body carries the CSRF token but not the session token, which travels only in its cookie.
  LoginAnswer answer{tok.csrf, std::chrono::duration_cast<std::chrono::seconds>(tok.expires_in).count(),
                     user};
  Response w = apierr::OK(answer);
  w.AddHeader("Set-Cookie", Cookie(r, "mrv_session", tok.token, true));
  // Not HttpOnly, because page script must read the value to repeat it in X-CSRF-Token.
  w.AddHeader("Set-Cookie", Cookie(r, "mrv_csrf", tok.csrf, false));
  return w;
}

Response Handlers::Me(Request& r) {
  return apierr::OK(SignedIn(r));
}

Response Handlers::Logout(Request& r) {
  std::string id = SessionID(r);
  if (!id.empty()) {
    // Revocation goes through db::Optional and its result is ignored; the cookies are cleared
    // below either way.
    db::Optional("session revocation", [&] {
      svc_.Logout(r.ctx, id);
      return true;
    });
  }
  Response w = apierr::NoContent();
  // Name and Path must match those set at sign-in, or the browser keeps the old cookie.
  w.AddHeader("Set-Cookie", "mrv_session=; Path=/; Max-Age=0");
  w.AddHeader("Set-Cookie", "mrv_csrf=; Path=/; Max-Age=0");
  return w;
}

Response Handlers::ChangePassword(Request& r) {
  base::Actor actor = apierr::SignedInActor(r);
  auto req = apierr::Body<ChangePasswordReq>(r);
  // Ends every session of the user, this one included; the cookies stay for the browser to send in vain.
  svc_.ChangePassword(r.ctx, actor, req.current_password, req.new_password);
  return apierr::NoContent();
}

}  // namespace mirevo::auth
