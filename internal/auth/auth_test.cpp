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
#include "internal/httpserver/test_support.h"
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

// A sign-in sent from a local address of the test's choosing (any 127.x.y.z), so that each terminal
// of a rush has an address of its own: its status and, for a refusal, its Retry-After and code.
struct Raw {
  int status = 0;
  std::string retry_after, code;
};
Raw LoginFrom(const Harness& h, const std::string& from, const std::string& body) {
  int port = std::stoi(base::SplitHostPort(h.URL("").substr(std::string("http://").size()))->port);
  httpserver::testing::RawConn c(port, from);
  Raw out;
  if (!c.Send("POST /api/v1/auth/login HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
              "Connection: close\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body))
    return out;
  auto r = c.ReadResponse(std::chrono::milliseconds(120000));
  if (!r) return out;
  out.status = r->status;
  out.retry_after = r->Header("retry-after");
  Json j = Json::parse(r->body, nullptr, false);
  if (j.is_object() && j.contains("error")) out.code = j["error"].value("code", "");
  return out;
}

// The server's peak resident memory so far.
int64_t PeakKiB(Harness& h) {
  std::ifstream status("/proc/" + std::to_string(h.Process().Pid()) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// A shift signing in at once, each from a terminal of its own: every sign-in waits its turn and
// succeeds, holding no key memory while it waits, and a signed-in terminal is answered in the middle
// of it. One address alone holds only a few places: beyond them it is told when to come back.
TEST(LoginStorm, AShiftSignsInTogetherWithinBoundedMemory) {
  Harness h("auth_storm", {{"MRV_LOGIN_RATE_LIMIT", "1000"}});
  Client me = h.Admin();
  ASSERT_EQ(me.Get("/api/v1/auth/me").status, 200);
  int64_t peak_before = PeakKiB(h);
  const int n = 64;
  std::vector<Raw> got(n);
  std::atomic<int> sent{0}, answered{0};
  std::vector<std::thread> shift;
  for (int i = 0; i < n; ++i) {
    shift.emplace_back([&, i] {
      ++sent;
      got[i] = LoginFrom(h, "127.0.1." + std::to_string(i + 1), LoginBody("admin", Harness::kAdminPassword));
      ++answered;
    });
  }
  while (sent < n) std::this_thread::yield();
  // Sign-ins take a derivation each, a few at a time: most are still waiting while this is answered.
  HTTPResponse r = me.Get("/api/v1/auth/me");
  int answered_before = answered;
  for (auto& t : shift) t.join();
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_LT(answered_before, n / 2) << "the signed-in request waited for the sign-ins";
  int ok = 0;
  std::string others;
  for (const Raw& g : got) {
    if (g.status == 200)
      ++ok;
    else
      others += " " + std::to_string(g.status);
  }
  EXPECT_EQ(ok, n) << "other statuses:" << others;
  // Whatever their number, only the running derivations' memory is held, 64 MiB each.
  int64_t peak = PeakKiB(h);
  ASSERT_GT(peak_before, 0);
  EXPECT_LT(peak - peak_before, (MaxConcurrentDerivations() * 64 + 64) * 1024)
      << "peak " << peak / 1024 << " MiB, " << peak_before / 1024 << " MiB before";

  // A dozen at once from one address: a few take places, the rest come back when told to.
  std::vector<Raw> one(12);
  std::vector<std::thread> rush;
  for (size_t i = 0; i < one.size(); ++i) {
    rush.emplace_back([&, i] { one[i] = LoginFrom(h, "127.0.2.1", LoginBody("admin", "wrong-password")); });
  }
  for (auto& t : rush) t.join();
  int wrong = 0, busy = 0;
  for (const Raw& g : one) {
    if (g.status == 401) ++wrong;
    if (g.status == 503 && !g.retry_after.empty() && g.code == "unavailable") ++busy;
  }
  EXPECT_EQ(wrong + busy, 12);
  EXPECT_GE(wrong, 1);
  EXPECT_GE(busy, 1);
  EXPECT_EQ(me.Get("/api/v1/auth/me").status, 200);
}

// A guest with no password floods the sign-in from one address, with bodies that are no sign-in and
// attempts beyond the limiter: only the few attempts the limiter lets through take a place in the
// sign-in lane, and staff signing in from their own terminals meanwhile are all let in.
TEST(LoginStorm, AFloodFromOneAddressKeepsNoOneElseOut) {
  Harness h("auth_flood", {{"MRV_LOGIN_RATE_LIMIT", "10"}});
  const std::string garbage = "{\"username\": \"" + std::string(7000, 'x');
  std::atomic<bool> stop{false};
  std::atomic<int> flooded{0}, refused_at_once{0};
  std::mutex seen_mu;
  std::map<int, int> seen;  // other statuses, by status
  std::vector<std::thread> flood;
  for (int i = 0; i < 64; ++i) {
    flood.emplace_back([&, i] {
      while (!stop) {
        Raw g = LoginFrom(h, "127.0.3.1", i % 2 ? garbage : LoginBody("admin", "guess"));
        ++flooded;
        if (g.status == 400 || g.status == 429 || g.status == 503) {
          ++refused_at_once;
        } else {
          std::lock_guard lock(seen_mu);
          ++seen[g.status];
        }
      }
    });
  }
  ASSERT_TRUE(testutil::Eventually([&] { return flooded >= 256; }, 60s));
  std::vector<Raw> staff(8);
  std::vector<std::thread> signing_in;
  for (size_t i = 0; i < staff.size(); ++i) {
    signing_in.emplace_back([&, i] {
      staff[i] =
          LoginFrom(h, "127.0.4." + std::to_string(i + 1), LoginBody("admin", Harness::kAdminPassword));
    });
  }
  for (auto& t : signing_in) t.join();
  stop = true;
  for (auto& t : flood) t.join();
  for (size_t i = 0; i < staff.size(); ++i) EXPECT_EQ(staff[i].status, 200) << i;
  // Every flooding request but the few the limiter let through was refused where it was read: not a
  // sign-in, too many attempts, or its address's few places taken.
  std::string others;
  for (auto [status, count] : seen) others += " " + std::to_string(count) + "×" + std::to_string(status);
  EXPECT_GE(refused_at_once, flooded - 10) << others;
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
