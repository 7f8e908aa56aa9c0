// Sign-in, sessions, cookies, CSRF and the login limiter over HTTP against the real server.
#include "internal/auth/auth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "internal/auth/password.h"
#include "internal/base/strings.h"
#include "internal/testutil/clock.h"
#include "internal/testutil/harness.h"
#include "internal/testutil/pattern.h"

namespace mirevo::auth {
namespace {

using namespace std::chrono_literals;
using testutil::Client;
using testutil::Harness;
using testutil::HTTPResponse;

std::string LoginBody(const std::string& user, const std::string& pass) {
  Json b = Json::object();
  b["username"] = user;
  b["password"] = pass;
  return base::Marshal(b);
}

HTTPResponse RawLogin(const Harness& h, const std::string& body,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
  headers.emplace_back("Content-Type", "application/json");
  return testutil::Send("POST", h.URL("/api/v1/auth/login"), body, headers);
}

std::string ErrorOf(const HTTPResponse& r) {
  try {
    return Json::parse(r.body)["error"]["message"].get<std::string>();
  } catch (...) {
    return "<" + r.body + ">";
  }
}

class AuthTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { h_ = new Harness("auth", {{"MRV_LOGIN_RATE_LIMIT", "1000"}}); }
  static void TearDownTestSuite() {
    delete h_;
    h_ = nullptr;
  }
  static Harness* h_;
};
Harness* AuthTest::h_ = nullptr;

TEST_F(AuthTest, SignInAnswerAndCookies) {
  HTTPResponse r = RawLogin(*h_, LoginBody("admin", Harness::kAdminPassword), {{"User-Agent", "till-7"}});
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> cookies = r.Headers("set-cookie");
  ASSERT_EQ(cookies.size(), 2u);
  const testutil::Pattern session(
      R"(mrv_session=[0-9a-f]{64}; Path=/; Max-Age=43200; HttpOnly; SameSite=Lax)");
  const testutil::Pattern csrf(R"(mrv_csrf=[0-9a-f]{64}; Path=/; Max-Age=43200; SameSite=Lax)");
  EXPECT_TRUE(testutil::Match(cookies[0], session)) << cookies[0];
  EXPECT_TRUE(testutil::Match(cookies[1], csrf)) << cookies[1];

  Json body = Json::parse(r.body);
  const Json& data = body["data"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : data.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"csrf_token", "expires_in", "user"}));
  EXPECT_EQ(data["csrf_token"], testutil::CookieFrom(r, "mrv_csrf"));
  EXPECT_EQ(data["expires_in"], 43200);
  EXPECT_EQ(data["user"]["username"], "admin");
  EXPECT_EQ(data["user"]["roles"], Json::array({"admin"}));
  EXPECT_EQ(data["user"]["permissions"].size(), 81u);

  // Only the SHA-256 of the token's text is stored, with the client's address and agent.
  std::string token = testutil::CookieFrom(r, "mrv_session");
  db::Row row =
      h_->DB().QueryRow(base::Context(),
                        "SELECT ip, user_agent, expires_at > now() + interval '11 hours 59 minutes' "
                        "FROM sessions WHERE token_hash = $1",
                        Sha256Hex(token));
  EXPECT_EQ(row.Text(0), "127.0.0.1");
  EXPECT_EQ(row.Text(1), "till-7");
  EXPECT_TRUE(row.Bool(2));
  EXPECT_EQ(
      h_->DB().QueryRow(base::Context(), "SELECT count(*) FROM sessions WHERE token_hash = $1", token).Int(0),
      0);
  EXPECT_FALSE(
      h_->DB()
          .QueryRow(base::Context(), "SELECT last_login_at IS NULL FROM users WHERE username='admin'")
          .Bool(0));
}

TEST_F(AuthTest, SignInRefusals) {
  h_->CreateUser("disabled_sam", "sam-password-1");
  h_->DB().Exec(base::Context(), "UPDATE users SET is_active = FALSE WHERE username = 'disabled_sam'");
  h_->CreateUser("odd_hash", "whatever-1");
  h_->DB().Exec(base::Context(),
                "UPDATE users SET password_hash = '$argon2i$v=19$m=65536,t=3,p=2$c2FsdHNhbHQ$aGFzaGhhc2g' "
                "WHERE username = 'odd_hash'");
  struct Case {
    std::string body;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {LoginBody("admin", "wrong"), 401, "Invalid username or password"},
      {LoginBody("nobody", "x"), 401, "Invalid username or password"},
      {LoginBody("Admin", Harness::kAdminPassword), 401, "Invalid username or password"},  // exact match
      // A disabled account is told only to whoever knows its password.
      {LoginBody("disabled_sam", "wrong"), 401, "Invalid username or password"},
      {LoginBody("disabled_sam", "sam-password-1"), 401, "Account is disabled"},
      {LoginBody("odd_hash", "whatever-1"), 401, "Invalid username or password"},
      {LoginBody("admin", ""), 400, "username and password are required"},
      {R"({"username":"admin","password":"x","remember":true})", 400,
       "Invalid JSON body: json: unknown field \"remember\""},
      {"", 400, "Invalid JSON body: EOF"},
  };
  for (const auto& tc : cases) {
    HTTPResponse r = RawLogin(*h_, tc.body);
    EXPECT_EQ(r.status, tc.status) << tc.body;
    EXPECT_EQ(ErrorOf(r), tc.message) << tc.body;
    EXPECT_TRUE(r.Headers("set-cookie").empty());
  }
  // A blank password is content, not absence.
  EXPECT_EQ(RawLogin(*h_, LoginBody("admin", " ")).status, 401);
}

TEST_F(AuthTest, MeAndGuardOrder) {
  Client admin = h_->Admin();
  HTTPResponse me = admin.Get("/api/v1/auth/me");
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(Json::parse(me.body)["data"]["username"], "admin");

  h_->CreateUser("norole", "norole-pass-1");
  Client norole = h_->Login("norole", "norole-pass-1");
  EXPECT_EQ(Json::parse(norole.Get("/api/v1/auth/me").body)["data"]["roles"], Json::array());
  EXPECT_EQ(Json::parse(norole.Get("/api/v1/auth/me").body)["data"]["permissions"], Json::array());

  Client nobody(h_, "", "");
  Client session_only(h_, norole.Session(), "");
  struct Case {
    const Client* client;
    testutil::CSRFHeader csrf_header;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {&nobody, testutil::CSRFHeader::kSend, 401, "Not authenticated"},
      {&session_only, testutil::CSRFHeader::kSend, 403, "CSRF token missing"},
      {&norole, testutil::CSRFHeader::kOmit, 403, "CSRF token mismatch"},
      {&norole, testutil::CSRFHeader::kSend, 403, "You do not have permission to perform this action"},
  };
  for (const auto& tc : cases) {
    HTTPResponse r = tc.client->Call("POST", "/api/v1/orders", "{}", tc.csrf_header);
    EXPECT_EQ(r.status, tc.status) << tc.message;
    EXPECT_EQ(ErrorOf(r), tc.message);
  }
  // A header that differs from the cookie, and a forged session token.
  EXPECT_EQ(ErrorOf(norole.Call("POST", "/api/v1/orders", "{}", testutil::CSRFHeader::kOmit,
                                {{"X-CSRF-Token", std::string(64, 'a')}})),
            "CSRF token mismatch");
  EXPECT_EQ(ErrorOf(Client(h_, std::string(64, 'f'), "").Get("/api/v1/auth/me")),
            "Session expired or invalid");
  // Reads never need the CSRF header.
  EXPECT_EQ(session_only.Call("GET", "/api/v1/auth/me", "", testutil::CSRFHeader::kOmit).status, 200);
}

TEST_F(AuthTest, SessionsSlideBelowHalfTheirLifetime) {
  Client c = h_->Admin();
  std::string hash = Sha256Hex(c.Session());
  auto set_left = [&](const char* interval) {
    h_->DB().Exec(base::Context(),
                  std::string("UPDATE sessions SET expires_at = now() + interval '") + interval +
                      "' WHERE token_hash = $1",
                  hash);
  };
  auto hours_left = [&] {
    return h_->DB()
        .QueryRow(base::Context(),
                  "SELECT extract(epoch FROM expires_at - now()) / 3600 FROM sessions WHERE token_hash = $1",
                  hash)
        .Double(0);
  };
  set_left("5 hours 59 minutes");
  ASSERT_EQ(c.Get("/api/v1/auth/me").status, 200);
  EXPECT_GT(hours_left(), 11.9);
  set_left("6 hours 1 minute");
  ASSERT_EQ(c.Get("/api/v1/auth/me").status, 200);
  EXPECT_LT(hours_left(), 6.1);
  // Expired and revoked sessions are gone for good.
  set_left("-1 second");
  EXPECT_EQ(ErrorOf(c.Get("/api/v1/auth/me")), "Session expired or invalid");
}

TEST_F(AuthTest, DisablingEndsLiveSessions) {
  h_->CreateUser("temp_tom", "tom-password-1");
  Client tom = h_->Login("temp_tom", "tom-password-1");
  ASSERT_EQ(tom.Get("/api/v1/auth/me").status, 200);
  h_->DB().Exec(base::Context(), "UPDATE users SET is_active = FALSE WHERE username = 'temp_tom'");
  EXPECT_EQ(ErrorOf(tom.Get("/api/v1/auth/me")), "Session expired or invalid");
  h_->DB().Exec(base::Context(), "UPDATE users SET is_active = TRUE WHERE username = 'temp_tom'");
  EXPECT_EQ(tom.Get("/api/v1/auth/me").status, 200);
}

TEST_F(AuthTest, SignOutEndsTheSessionAndClearsCookies) {
  Client c = h_->Admin();
  HTTPResponse out = c.Post("/api/v1/auth/logout", "");
  EXPECT_EQ(out.status, 204);
  EXPECT_EQ(out.body, "");
  EXPECT_EQ(out.Headers("set-cookie"),
            (std::vector<std::string>{"mrv_session=; Path=/; Max-Age=0", "mrv_csrf=; Path=/; Max-Age=0"}));
  EXPECT_EQ(ErrorOf(c.Get("/api/v1/auth/me")), "Session expired or invalid");
}

TEST_F(AuthTest, PasswordChangeEndsEverySessionOfTheUser) {
  h_->CreateUser("pat", "pat-password-1");
  std::string other_user = h_->CreateUser("quinn", "quinn-password-1");
  Client here = h_->Login("pat", "pat-password-1");
  Client elsewhere = h_->Login("pat", "pat-password-1");
  Client someone_else = h_->SessionFor(other_user);
  auto change = [&](const std::string& current, const std::string& next) {
    Json b = Json::object();
    b["current_password"] = current;
    b["new_password"] = next;
    return here.Post("/api/v1/auth/change-password", base::Marshal(b));
  };
  const std::string four_arabic = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8";  // 8 bytes, 4 letters
  const std::string eight_arabic = four_arabic + four_arabic;
  EXPECT_EQ(ErrorOf(change("wrong", "short77")), "New password must be at least 8 characters");
  EXPECT_EQ(ErrorOf(change("pat-password-1", four_arabic)), "New password must be at least 8 characters");
  EXPECT_EQ(ErrorOf(change("wrong-current", "long-enough-1")), "Current password is incorrect");
  // Refused changes end nothing.
  EXPECT_EQ(elsewhere.Get("/api/v1/auth/me").status, 200);
  HTTPResponse ok = change("pat-password-1", eight_arabic);
  EXPECT_EQ(ok.status, 204) << ok.body;
  // Whoever held the old password is locked out everywhere; other users are not touched.
  EXPECT_EQ(ErrorOf(here.Get("/api/v1/auth/me")), "Session expired or invalid");
  EXPECT_EQ(ErrorOf(elsewhere.Get("/api/v1/auth/me")), "Session expired or invalid");
  EXPECT_EQ(someone_else.Get("/api/v1/auth/me").status, 200);
  EXPECT_EQ(RawLogin(*h_, LoginBody("pat", "pat-password-1")).status, 401);
  EXPECT_EQ(RawLogin(*h_, LoginBody("pat", eight_arabic)).status, 200);
  EXPECT_FALSE(h_->DB()
                   .QueryRow(base::Context(), "SELECT must_change_password FROM users WHERE username='pat'")
                   .Bool(0));
}

// While the database cannot be reached, a signed-in terminal is told so instead of being signed out.
TEST_F(AuthTest, SessionCheckDuringAnOutageIs503) {
  Client c = h_->Admin();
  ASSERT_EQ(c.Get("/api/v1/auth/me").status, 200);
  base::Context ctx;
  db::Row mine = h_->DB().QueryRow(ctx, "SELECT current_database(), pg_backend_pid()");
  std::string name = mine.Text(0), keep = mine.Text(1);
  // The server's database refuses new connections and loses its open ones (this test's own stays).
  auto admin = db::Conn::Open(ctx, std::getenv("MRV_TEST_DATABASE_URL"));
  auto outage = [&](bool on) {
    admin->Exec(ctx,
                std::string("ALTER DATABASE \"") + name + "\" ALLOW_CONNECTIONS " + (on ? "false" : "true"));
    if (on) {
      admin->Exec(
          ctx, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND pid <> $2::int",
          name, keep);
    }
  };
  outage(true);
  struct Case {
    std::string name;
    Client client;
    int status;
    std::string message;
  };
  const Case during[] = {
      {"a live session", c, 503, "Service unavailable"},
      {"a forged token", Client(h_, std::string(64, 'f'), ""), 503, "Service unavailable"},
      {"no cookie", Client(h_, "", ""), 401, "Not authenticated"},
  };
  for (const auto& tc : during) {
    SCOPED_TRACE(tc.name);
    HTTPResponse r = tc.client.Get("/api/v1/auth/me");
    EXPECT_EQ(r.status, tc.status);
    EXPECT_EQ(ErrorOf(r), tc.message);
    if (tc.status == 503) {
      EXPECT_EQ(Json::parse(r.body)["error"]["code"], "unavailable");
    }
  }
  outage(false);
  // Back: the same session works, and no such session is still 401.
  // Until the pool has a connection again.
  HTTPResponse back;
  testutil::Eventually([&] { return (back = c.Get("/api/v1/auth/me")).status == 200; }, 30s, 100ms);
  EXPECT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(ErrorOf(Client(h_, std::string(64, 'f'), "").Get("/api/v1/auth/me")),
            "Session expired or invalid");
}

// Browsers drop Secure cookies that come over plain HTTP: only a request forwarded by a TLS proxy gets it.
TEST(AuthSecure, ProductionMarksCookiesSecureOverTLSOnly) {
  Harness prod("auth_prod", {{"MRV_ENV", "production"}, {"MRV_SESSION_TTL_HOURS", "1"}});
  Harness test("auth_test_env");
  struct Case {
    std::string name;
    const Harness* h;
    std::vector<std::pair<std::string, std::string>> headers;
    bool secure;
  };
  const Case cases[] = {
      {"production over plain HTTP", &prod, {}, false},
      {"production through a TLS proxy", &prod, {{"X-Forwarded-Proto", "https"}}, true},
      {"production, the first of two proxies over TLS", &prod, {{"X-Forwarded-Proto", "HTTPS, http"}}, true},
      {"production through a plain proxy", &prod, {{"X-Forwarded-Proto", "http"}}, false},
      {"test environment through a TLS proxy", &test, {{"X-Forwarded-Proto", "https"}}, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    HTTPResponse r = RawLogin(*tc.h, LoginBody("admin", Harness::kAdminPassword), tc.headers);
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.Headers("set-cookie").size(), 2u);
    for (const std::string& c : r.Headers("set-cookie")) {
      EXPECT_EQ(c.find("Secure") != std::string::npos, tc.secure) << c;
      if (tc.secure) {
        EXPECT_NE(c.find("; Secure; SameSite=Lax"), std::string::npos) << c;
      }
    }
  }
  HTTPResponse r = RawLogin(prod, LoginBody("admin", Harness::kAdminPassword));
  EXPECT_NE(r.Headers("set-cookie").at(0).find("; Max-Age=3600; "), std::string::npos);
  EXPECT_EQ(Json::parse(r.body)["data"]["expires_in"], 3600);
  EXPECT_NE(prod.Process().Stderr().find("WARN production over plain HTTP"), std::string::npos);
  EXPECT_EQ(test.Process().Stderr().find("WARN production over plain HTTP"), std::string::npos);
}

TEST(LoginRateLimit, EleventhAttemptIsRefused) {
  Harness h("auth_rl", {{"MRV_LOGIN_RATE_LIMIT", "10"}});
  // Whatever their outcome, ten attempts pass.
  for (int i = 0; i < 10; ++i) {
    HTTPResponse r = RawLogin(h, i % 2 ? LoginBody("admin", "wrong") : "{bad json");
    EXPECT_NE(r.status, 429) << i;
  }
  HTTPResponse refused = RawLogin(h, LoginBody("admin", Harness::kAdminPassword));
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(ErrorOf(refused), "Too many attempts, try again later");
  EXPECT_EQ(Json::parse(refused.body)["error"]["code"], "rate_limited");
  // The wait until the first attempt leaves the minute's window.
  std::optional<int64_t> wait = base::ParseInt(refused.Header("retry-after"));
  ASSERT_TRUE(wait) << refused.Header("retry-after");
  EXPECT_GE(*wait, 1);
  EXPECT_LE(*wait, 60);
}

// A rush of sign-ins: a few derive at once, off the workers, a bounded number wait and the rest are
// told to come back; a signed-in terminal is answered in the middle of it and the process stays small.
TEST(LoginStorm, SignedInRequestsAnswerAndMemoryStaysBounded) {
  Harness h("auth_storm", {{"MRV_LOGIN_RATE_LIMIT", "1000"}});
  Client me = h.Admin();
  ASSERT_EQ(me.Get("/api/v1/auth/me").status, 200);
  const int n = 32;
  std::atomic<int> sent{0}, answered{0}, refused{0}, other{0};
  std::atomic<bool> retry_after_missing{false};
  std::mutex others_mu;
  std::string others;  // the statuses counted in `other`
  std::vector<std::thread> storm;
  for (int i = 0; i < n; ++i) {
    storm.emplace_back([&, i] {
      ++sent;
      HTTPResponse r = RawLogin(h, LoginBody("admin", i % 2 ? "wrong-password" : Harness::kAdminPassword));
      if (r.status == 503) {
        ++refused;
        if (r.Header("retry-after").empty() || Json::parse(r.body)["error"]["code"] != "unavailable")
          retry_after_missing = true;
      } else if (r.status == 200 || r.status == 401) {
        ++answered;
      } else {
        ++other;
        std::lock_guard lock(others_mu);
        others += " " + std::to_string(r.status);
      }
    });
  }
  while (sent < n) std::this_thread::yield();
  // Sign-ins take a derivation each, a few at a time: most are still waiting while this is answered.
  HTTPResponse r = me.Get("/api/v1/auth/me");
  int answered_before = answered;
  for (auto& t : storm) t.join();
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_LT(answered_before, (n - refused) / 2) << "the signed-in request waited for the sign-ins";
  EXPECT_EQ(other, 0) << "statuses:" << others;
  EXPECT_FALSE(retry_after_missing);
  EXPECT_GT(refused, 0);  // more came at once than may wait
  EXPECT_GE(answered, 2 * MaxConcurrentDerivations());

  // Whatever their number, only a few derivations' memory is ever held.
  std::ifstream status("/proc/" + std::to_string(h.Process().Pid()) + "/status");
  int64_t peak_kib = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::stoll(line.substr(6));
  }
  ASSERT_GT(peak_kib, 0);
  EXPECT_LT(peak_kib, 300 * 1024) << "peak " << peak_kib / 1024 << " MiB";
  EXPECT_EQ(me.Get("/api/v1/auth/me").status, 200);
}

// Guessing through the password change counts against the sign-in budget of the address.
TEST(LoginRateLimit, PasswordChangeSharesTheBudget) {
  Harness h("auth_rl_change", {{"MRV_LOGIN_RATE_LIMIT", "3"}});
  Client c = h.SessionFor(h.CreateUser("ria", "ria-password-1"));
  auto change = [&] {
    return c.Post("/api/v1/auth/change-password",
                  R"({"current_password":"guess","new_password":"long-enough-1"})");
  };
  EXPECT_EQ(ErrorOf(change()), "Current password is incorrect");
  EXPECT_EQ(ErrorOf(change()), "Current password is incorrect");
  EXPECT_EQ(RawLogin(h, LoginBody("ria", "guess")).status, 401);
  HTTPResponse refused = change();
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(ErrorOf(refused), "Too many attempts, try again later");
  EXPECT_EQ(RawLogin(h, LoginBody("ria", "ria-password-1")).status, 429);
  // The guards come first: without a session the limiter is not reached.
  EXPECT_EQ(ErrorOf(Client(&h, "", "").Post("/api/v1/auth/change-password", "{}")), "Not authenticated");
}

TEST(RateLimit, WindowSlidesAndIdleKeysGo) {
  testutil::ManualClock clock;
  RateLimit rl(3, 200ms, clock.Fn());
  std::chrono::seconds wait{};
  EXPECT_TRUE(rl.Allow("a"));
  clock.Advance(100ms);
  EXPECT_TRUE(rl.Allow("a"));
  EXPECT_TRUE(rl.Allow("a"));
  EXPECT_FALSE(rl.Allow("a", &wait));
  EXPECT_EQ(wait, 1s);         // a fraction of a second left is still a whole second to wait
  EXPECT_TRUE(rl.Allow("b"));  // another address has its own budget
  // Refusals do not prolong the wait: once the first attempt is a window old, one more passes, and not
  // a moment before.
  clock.Advance(99ms);
  EXPECT_FALSE(rl.Allow("a"));
  clock.Advance(1ms);
  EXPECT_TRUE(rl.Allow("a"));
  EXPECT_FALSE(rl.Allow("a"));
  clock.Advance(250ms);
  EXPECT_TRUE(rl.Allow("c"));
  EXPECT_EQ(rl.Keys(), 1u);  // a and b had nothing inside the window any more
}

TEST(RateLimit, RetryAfterCountsFromTheOldestAttempt) {
  testutil::ManualClock clock;
  RateLimit rl(2, 60s, clock.Fn());
  std::chrono::seconds wait{};
  EXPECT_TRUE(rl.Allow("a"));
  clock.Advance(20s);
  EXPECT_TRUE(rl.Allow("a"));
  clock.Advance(500ms);
  EXPECT_FALSE(rl.Allow("a", &wait));
  EXPECT_EQ(wait, 40s);  // 39.5 s until the first attempt leaves, rounded up
  clock.Advance(39s);
  EXPECT_FALSE(rl.Allow("a", &wait));
  EXPECT_EQ(wait, 1s);
  clock.Advance(500ms);
  EXPECT_TRUE(rl.Allow("a"));  // the first left; the second still counts
  EXPECT_FALSE(rl.Allow("a", &wait));
  EXPECT_EQ(wait, 20s);
}

TEST(Tokens, FormatsAndDigests) {
  std::string t = NewToken();
  EXPECT_TRUE(testutil::Match(t, "[0-9a-f]{64}"));
  EXPECT_NE(t, NewToken());
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(DurationText(std::chrono::hours(12)), "12h0m0s");
  EXPECT_EQ(DurationText(std::chrono::seconds(3661)), "1h1m1s");
}

}  // namespace
}  // namespace mirevo::auth
