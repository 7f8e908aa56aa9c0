#include <sodium.h>

#include "internal/auth/auth.h"
#include "internal/base/strings.h"

namespace mirevo::auth {

namespace {

struct LoginReq {
  std::string username;
  std::string password;
  void DecodeFields(apierr::Decoder& d) { d.Field("username", username).Field("password", password); }
};

struct ChangePasswordReq {
  std::string current_password;
  std::string new_password;
  void DecodeFields(apierr::Decoder& d) {
    d.Field("current_password", current_password).Field("new_password", new_password);
  }
};

Response Fail(const std::exception_ptr& e) {
  Response w;
  apierr::WriteError(w, e);
  return w;
}

Response NoContent() {
  Response w;
  w.status = 204;
  return w;
}

std::string CookieValue(const Request& r, const char* name) { return r.Cookie(name).value_or(""); }

bool SameBytes(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string ClientIP(const Request& r) { return r.ClientIP(); }

// --- rate limiter ---

bool RateLimit::Allow(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto now = std::chrono::steady_clock::now();
  auto cutoff = now - window_;
  // Keys whose attempts all lie outside the window are dropped, at most once per window.
  if (now - last_sweep_ >= window_) {
    for (auto it = counts_.begin(); it != counts_.end();) {
      if (it->second.empty() || it->second.back() <= cutoff) {
        it = counts_.erase(it);
      } else {
        ++it;
      }
    }
    last_sweep_ = now;
  }
  auto& times = counts_[key];
  while (!times.empty() && times.front() <= cutoff) times.pop_front();
  if (static_cast<int64_t>(times.size()) < limit_) {
    times.push_back(now);
    return true;
  }
  return false;
}

size_t RateLimit::Keys() const {
  std::lock_guard<std::mutex> lock(mu_);
  return counts_.size();
}

Middleware RateLimitMiddleware(RateLimit& limiter) {
  return [&limiter](Handler next) -> Handler {
    return [&limiter, next = std::move(next)](Request& r) {
      if (!limiter.Allow(ClientIP(r))) {
        return Fail(std::make_exception_ptr(apierr::ErrRateLimited("Too many attempts, try again later")));
      }
      return next(r);
    };
  };
}

// --- guards ---

Middleware AuthMiddleware::RequireAuth() {
  return [this](Handler next) -> Handler {
    return [this, next = std::move(next)](Request& r) {
      std::string token = CookieValue(r, "mrv_session");
      if (token.empty()) return Fail(std::make_exception_ptr(apierr::ErrUnauthorized("Not authenticated")));
      UserInfo user;
      try {
        user = svc_.Me(r.ctx, token);
      } catch (...) {
        return Fail(std::make_exception_ptr(apierr::ErrUnauthorized("Session expired or invalid")));
      }
      r.ctx = apierr::WithUser(r.ctx, std::move(user));
      return next(r);
    };
  };
}

Middleware AuthMiddleware::CSRF() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](Request& r) {
      if (r.method == "GET" || r.method == "HEAD" || r.method == "OPTIONS") return next(r);
      std::string cookie = CookieValue(r, "mrv_csrf");
      if (cookie.empty()) return Fail(std::make_exception_ptr(apierr::ErrForbidden("CSRF token missing")));
      std::string header = r.Header("X-CSRF-Token");
      if (header.empty() || !SameBytes(header, cookie)) {
        return Fail(std::make_exception_ptr(apierr::ErrForbidden("CSRF token mismatch")));
      }
      return next(r);
    };
  };
}

// --- endpoints ---

std::string Handlers::Cookie(const std::string& name, const std::string& value, bool http_only) const {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(svc_.SessionTTL()).count();
  std::string c = name + "=" + value + "; Path=/; Max-Age=" + std::to_string(seconds);
  if (http_only) c += "; HttpOnly";
  if (secure_) c += "; Secure";
  return c + "; SameSite=Lax";
}

std::string Handlers::SessionID(Request& r) {
  std::string token = CookieValue(r, "mrv_session");
  if (token.empty()) return "";
  try {
    return svc_.SessionIDFromToken(r.ctx, token);
  } catch (...) {
    return "";
  }
}

Response Handlers::Login(Request& r) {
  try {
    LoginReq req;
    apierr::JSONBody(r, req);
    if (req.username.empty() || req.password.empty()) {
      throw apierr::ErrBadRequest("username and password are required");
    }
    auto [tok, user] = svc_.Login(r.ctx, req.username, req.password, ClientIP(r), r.Header("User-Agent"));
    Response w;
    w.AddHeader("Set-Cookie", Cookie("mrv_session", tok.token, true));
    w.AddHeader("Set-Cookie", Cookie("mrv_csrf", tok.csrf, false));
    Json data = Json::object();
    data["csrf_token"] = tok.csrf;
    data["expires_in"] = std::chrono::duration_cast<std::chrono::seconds>(tok.expires_in).count();
    data["user"] = user.ToJSON();
    apierr::WriteJSON(w, 200, apierr::Data(data));
    return w;
  } catch (...) {
    return Fail(std::current_exception());
  }
}

Response Handlers::Me(Request& r) {
  const UserInfo* user = apierr::CurrentUser(r.ctx);
  if (!user) return Fail(std::make_exception_ptr(apierr::ErrUnauthorized("Not authenticated")));
  Response w;
  apierr::WriteJSON(w, 200, apierr::Data(user->ToJSON()));
  return w;
}

Response Handlers::Logout(Request& r) {
  std::string id = SessionID(r);
  if (!id.empty()) {
    try {
      svc_.Logout(r.ctx, id);
    } catch (...) {
    }
  }
  Response w = NoContent();
  w.AddHeader("Set-Cookie", "mrv_session=; Path=/; Max-Age=0");
  w.AddHeader("Set-Cookie", "mrv_csrf=; Path=/; Max-Age=0");
  return w;
}

Response Handlers::ChangePassword(Request& r) {
  try {
    const UserInfo* user = apierr::CurrentUser(r.ctx);
    if (!user) throw apierr::ErrUnauthorized("Not authenticated");
    ChangePasswordReq req;
    apierr::JSONBody(r, req);
    svc_.ChangePassword(r.ctx, user->id, req.current_password, req.new_password);
    std::string id = SessionID(r);
    if (!id.empty()) {
      try {
        svc_.Logout(r.ctx, id);
      } catch (...) {
      }
    }
    return NoContent();
  } catch (...) {
    return Fail(std::current_exception());
  }
}

}  // namespace mirevo::auth
