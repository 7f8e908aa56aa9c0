// Sign-in's transport: the session and CSRF guards, the login rate limit and the four endpoints.
#pragma once

#include <string>

#include "internal/auth/auth.h"
#include "internal/httpserver/http.h"

namespace mirevo::auth {

using httpserver::Handler;
using httpserver::Middleware;
using httpserver::Request;
using httpserver::Response;

// 429 "Too many attempts, try again later" beyond the limiter's allowance for the client's address.
Middleware RateLimitMiddleware(RateLimit& limiter);

// What a sign-in must pass before it may wait its turn to derive a key: the limiter counts it, then its
// body must be a sign-in with both members. Waits on nothing; an unwritten response lets it through,
// any other is its refusal.
Handler AdmitLogin(RateLimit& limiter);

// The request reached the TLS-terminating proxy over TLS: its X-Forwarded-Proto is "https".
bool OverTLS(const Request& r);

// The session check and the double-submit CSRF check. Both throw their refusals.
class AuthMiddleware {
 public:
  explicit AuthMiddleware(Service& svc) : svc_(svc) {}
  Middleware RequireAuth();
  Middleware CSRF();

 private:
  Service& svc_;
};

class Handlers {
 public:
  // secure: production, where cookies carry Secure on requests that came over TLS.
  Handlers(Service& svc, bool secure) : svc_(svc), secure_(secure) {}
  Response Login(Request& r);
  Response Me(Request& r);
  Response Logout(Request& r);
  Response ChangePassword(Request& r);

 private:
  std::string Cookie(const Request& r, const std::string& name, const std::string& value,
                     bool http_only) const;
  // The current session's id, "" when there is none or it cannot be read.
  std::string SessionID(Request& r);
  Service& svc_;
  bool secure_;
};

}  // namespace mirevo::auth
