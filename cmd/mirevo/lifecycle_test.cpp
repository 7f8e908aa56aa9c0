// Start-up, fall-backs, fatal errors and shutdown, driving the real binary.
#include "cmd/mirevo/lifecycle.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include "internal/base/errors.h"
#include "internal/base/json.h"
#include "internal/base/strings.h"
#include "internal/testutil/http.h"
#include "internal/testutil/pattern.h"
#include "internal/testutil/testutil.h"

namespace mirevo::lifecycle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds a TCP port busy on an address until destroyed.
class Busy {
 public:
  explicit Busy(int port, const char* host = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &a.sin_addr);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
  }
  ~Busy() { ::close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_;
};

// A port p such that p..p+count-1 are free and no other test takes them.
int FreeRun(int count) {
  return testutil::ReservePorts(count);
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("mrv-life-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(PickHTTPAddr, FallsBackOverTenPorts) {
  int base = FreeRun(11);
  ASSERT_NE(base, 0);
  std::string addr = "127.0.0.1:" + std::to_string(base);
  EXPECT_EQ(PickHTTPAddr(addr), addr);
  {
    Busy first(base);
    EXPECT_EQ(PickHTTPAddr(addr), "127.0.0.1:" + std::to_string(base + 1));
  }
  std::vector<std::unique_ptr<Busy>> held;
  for (int i = 0; i < 10; ++i) held.push_back(std::make_unique<Busy>(base + i));
  try {
    PickHTTPAddr(addr);
    FAIL() << "all ten busy, yet a port was chosen";
  } catch (const base::Error& e) {
    EXPECT_EQ(std::string(e.what()), "ports " + std::to_string(base) + "-" + std::to_string(base + 9) +
                                         " on 127.0.0.1 are all in use");
  }
  held.clear();
  // IPv6 literals keep their brackets; a port written with a leading zero comes back plain.
  EXPECT_EQ(PickHTTPAddr("[::1]:" + std::to_string(base)), "[::1]:" + std::to_string(base));
  EXPECT_EQ(PickHTTPAddr("127.0.0.1:0" + std::to_string(base)), addr);
  EXPECT_THROW(PickHTTPAddr("localhost"), base::Error);
  EXPECT_THROW(PickHTTPAddr("127.0.0.1:http"), base::Error);
}

TEST(StartupErrorLog, UnderWorkingDirectoryAndDataDirectory) {
  TempDir dir;
  auto cwd = fs::current_path();
  fs::current_path(dir.path());
  ::unsetenv("MRV_DATA_DIR");
  WriteStartupErrorLog("first failure");
  ::setenv("MRV_DATA_DIR", (dir.path() / "data").c_str(), 1);
  WriteStartupErrorLog("second failure");
  // The data directory being the working directory: the same file gets the line twice.
  ::setenv("MRV_DATA_DIR", dir.path().c_str(), 1);
  WriteStartupErrorLog("third failure");
  ::unsetenv("MRV_DATA_DIR");
  fs::current_path(cwd);

  std::string here = ReadFile(dir.path() / "logs" / "startup-error.log");
  std::string data = ReadFile(dir.path() / "data" / "logs" / "startup-error.log");
  const testutil::Pattern line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) FATAL (first|second|third) failure)");
  std::vector<std::string> lines;
  std::stringstream ss(here);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u) << here;
  for (const auto& l : lines) EXPECT_TRUE(testutil::Match(l, line)) << l;
  EXPECT_NE(lines[0].find("first failure"), std::string::npos);
  EXPECT_NE(lines[2].find("third failure"), std::string::npos);
  EXPECT_NE(lines[3].find("third failure"), std::string::npos);
  EXPECT_NE(data.find("second failure"), std::string::npos);
  EXPECT_EQ(data.find("first failure"), std::string::npos);
}

// --- the binary ---

class BinaryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new testutil::TempDatabase("life"); }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }

  std::map<std::string, std::string> Env(int port) const {
    return {{"MRV_DATABASE_URL", db_->URL()},
            {"MRV_HTTP_ADDR", "127.0.0.1:" + std::to_string(port)},
            {"MRV_BOOTSTRAP_ADMIN_PASSWORD", kPassword},
            {"MRV_DATA_DIR", (dir_.path() / "data").string()},
            {"MRV_BACKUP_DIR", (dir_.path() / "backups").string()}};
  }

  static constexpr const char* kPassword = "s3cret-Owner-pass";
  static testutil::TempDatabase* db_;
  TempDir dir_;
};
testutil::TempDatabase* BinaryTest::db_ = nullptr;

// Port 0: the system's choice is the port that the listening line, the banner and the meta endpoint name.
TEST_F(BinaryTest, StartsServesAndStopsOnSigterm) {
  {
    testutil::ServerProcess server(testutil::ServerBinary(), Env(0), dir_.path().string());
    std::string base = server.WaitServing();
    ASSERT_NE(base, "") << server.Stderr();
    std::string port = base.substr(base.rfind(':') + 1);
    ASSERT_NE(port, "0");
    Json meta = Json::parse(testutil::Get(base + "/api/v1/meta").body);
    for (const auto& item : meta["lan_urls"]) {
      EXPECT_TRUE(base::EndsWith(item.get<std::string>(), ":" + port)) << item;
    }
    auto ready = testutil::Get(base + "/readyz");
    EXPECT_EQ(ready.status, 200);
    EXPECT_EQ(ready.body, "{\"database\":\"up\",\"schema_version\":22,\"status\":\"ready\"}\n");
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.Stderr();

    std::string out = server.Stdout();
    std::string err = server.Stderr();
    EXPECT_NE(out.find("  First run: owner account created  ->  admin\n"
                       "  Change this password after signing in: account menu \u2192 Change password.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n  Mirevo is running\n  Local : http://localhost:" + port + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("  Stop  : Ctrl+C\n\n"), std::string::npos);
    EXPECT_NE(err.find("INFO migrations applied count=22 latest=0022_sales_figures_of_a_sale.sql"),
              std::string::npos);
    EXPECT_NE(err.find("INFO first-run bootstrap created owner account username=admin"), std::string::npos);
    EXPECT_NE(err.find("INFO http listening addr=127.0.0.1:" + port + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("INFO Mirevo is running local=http://localhost:" + port + " "), std::string::npos)
        << err;
    EXPECT_NE(err.find("INFO request method=GET path=/readyz status=200 ms="), std::string::npos);
    EXPECT_NE(err.find("INFO shutdown requested signal=terminated"), std::string::npos);
    EXPECT_NE(err.find("INFO shutdown complete"), std::string::npos);
    // The password is never shown.
    EXPECT_EQ((out + err).find(kPassword), std::string::npos);
  }
  // A second start against the same database: nothing to migrate or seed.
  testutil::ServerProcess again(testutil::ServerBinary(), Env(0), dir_.path().string());
  ASSERT_NE(again.WaitServing(), "") << again.Stderr();
  again.Signal(SIGINT);
  EXPECT_EQ(again.Wait(), 0);
  EXPECT_EQ(again.Stderr().find("migrations applied"), std::string::npos);
  EXPECT_EQ(again.Stdout().find("First run"), std::string::npos);
  EXPECT_NE(again.Stderr().find("shutdown requested signal=interrupt"), std::string::npos);
}

// A client in the middle of sending a request does not hold up a stop.
TEST_F(BinaryTest, SigtermWithHalfSentRequestsStopsAtOnce) {
  struct Case {
    std::string name;
    std::string sent;
  };
  const Case cases[] = {
      {"half a header", "POST /api/v1/auth/login HTTP/1.1\r\nHost: t\r\nContent-Le"},
      {"half a body",
       "POST /api/v1/auth/login HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
       "Content-Length: 200\r\n\r\n{\"username\":\"adm"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    testutil::ServerProcess server(testutil::ServerBinary(), Env(0), dir_.path().string());
    std::string base = server.WaitServing();
    ASSERT_NE(base, "") << server.Stderr();
    int port = std::stoi(base.substr(base.rfind(':') + 1));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::send(fd, tc.sent.data(), tc.sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(tc.sent.size()));
    // Nothing outside the server shows that it has read the partial request; this gives it the chance.
    std::this_thread::sleep_for(200ms);
    auto start = std::chrono::steady_clock::now();
    server.Signal(SIGTERM);
    // Waiting for the client would pass the 15-second limit and end with status 1.
    EXPECT_EQ(server.Wait(), 0) << server.Stderr();
    std::cout << tc.name << ": stopped in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
    EXPECT_EQ(server.Stderr().find("ERROR fatal"), std::string::npos);
    ::close(fd);
  }
}

TEST_F(BinaryTest, BusyPortFallsBackAndTheMetaEndpointShowsIt) {
  int port = FreeRun(2);
  ASSERT_NE(port, 0);
  Busy busy(port);
  testutil::ServerProcess server(testutil::ServerBinary(), Env(port), dir_.path().string());
  std::string base = server.WaitServing();
  ASSERT_EQ(base, "http://127.0.0.1:" + std::to_string(port + 1)) << server.Stderr();
  auto meta = testutil::Get(base + "/api/v1/meta");
  EXPECT_EQ(meta.status, 200);
  Json parsed = Json::parse(meta.body);  // range-for over a member of a temporary reads freed memory
  for (const auto& item : parsed["lan_urls"]) {
    std::string url = item.get<std::string>();
    EXPECT_TRUE(base::EndsWith(url, ":" + std::to_string(port + 1))) << url;
  }
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(server.Stderr().find("WARN configured HTTP address busy, falling back from=127.0.0.1:" +
                                 std::to_string(port) + " to=127.0.0.1:" + std::to_string(port + 1)),
            std::string::npos)
      << server.Stderr();
  EXPECT_NE(server.Stdout().find("Local : http://localhost:" + std::to_string(port + 1)), std::string::npos);
}

TEST_F(BinaryTest, FatalErrorsEndWithStatusOneAndTheFatalLog) {
  int port = FreeRun(10);
  ASSERT_NE(port, 0);
  std::vector<std::unique_ptr<Busy>> held;
  for (int i = 0; i < 10; ++i) held.push_back(std::make_unique<Busy>(port + i));
  testutil::ServerProcess server(testutil::ServerBinary(), Env(port), dir_.path().string());
  EXPECT_EQ(server.Wait(), 1);
  std::string want = "HTTP listen: ports " + std::to_string(port) + "-" + std::to_string(port + 9) +
                     " on 127.0.0.1 are all in use";
  EXPECT_NE(server.Stderr().find("ERROR fatal err=\"" + want + "\""), std::string::npos) << server.Stderr();
  EXPECT_NE(ReadFile(dir_.path() / "logs" / "startup-error.log").find(" FATAL " + want), std::string::npos);
  EXPECT_NE(ReadFile(dir_.path() / "data" / "logs" / "startup-error.log").find(" FATAL " + want),
            std::string::npos);
}

size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Waits until the server's standard error holds the text; false when the process ends or time runs out.
bool WaitForLog(testutil::ServerProcess& server, const std::string& text) {
  for (int i = 0; i < 300; ++i) {
    if (server.Stderr().find(text) != std::string::npos) return true;
    if (!server.Running()) return false;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// A background task that dies is not left dead behind a server that looks ready: the failure is logged
// with the task's name and the process ends with status 1 for its supervisor to start it again.
TEST_F(BinaryTest, ADeadBackgroundTaskEndsTheProcess) {
  testutil::TempDatabase own("life_task");
  auto env = Env(0);
  env["MRV_DATABASE_URL"] = own.URL();
  testutil::ServerProcess server(testutil::ServerBinary(), env, dir_.path().string());
  ASSERT_NE(server.WaitServing(), "") << server.Stderr();
  // Not an outage: the outbox the dispatcher reads is gone.
  own.Connect()->ExecScript(base::Context(), "ALTER TABLE outbox_events RENAME TO outbox_events_gone");
  EXPECT_EQ(server.Wait(), 1) << server.Stderr();
  std::string err = server.Stderr();
  EXPECT_EQ(Occurrences(
                err, "ERROR background task failed task=\"realtime dispatcher\" err=\"realtime dispatcher: "),
            1u)
      << err;
  EXPECT_NE(err.find("does not exist"), std::string::npos) << err;  // the database's own answer
  EXPECT_NE(err.find("ERROR fatal err=\"realtime dispatcher: "), std::string::npos) << err;
  EXPECT_EQ(err.find("realtime: read outbox"), std::string::npos) << err;  // not taken for an outage
  EXPECT_NE(
      ReadFile(dir_.path() / "data" / "logs" / "startup-error.log").find(" FATAL realtime dispatcher: "),
      std::string::npos);
}

// A database that cannot be reached is waited out: one line when that begins, one when it ends, and the
// server goes on.
TEST_F(BinaryTest, ADatabaseOutageIsWaitedOutAndLoggedOnce) {
  testutil::TempDatabase own("life_outage");
  auto env = Env(0);
  env["MRV_DATABASE_URL"] = own.URL();
  testutil::ServerProcess server(testutil::ServerBinary(), env, dir_.path().string());
  std::string base = server.WaitServing();
  ASSERT_NE(base, "") << server.Stderr();
  auto admin = db::Conn::Open(base::Context(), testutil::AdminURL());
  base::Context ctx;
  admin->Exec(ctx, "ALTER DATABASE " + own.Name() + " ALLOW_CONNECTIONS false");
  admin->Exec(ctx, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1", own.Name());
  ASSERT_TRUE(WaitForLog(server, "WARN realtime: read outbox err=")) << server.Stderr();
  // Several passes of the dispatcher, all failing: only time shows that none logs again.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(testutil::Get(base + "/readyz").status, 503);
  admin->Exec(ctx, "ALTER DATABASE " + own.Name() + " ALLOW_CONNECTIONS true");
  ASSERT_TRUE(WaitForLog(server, "INFO realtime: database reachable again")) << server.Stderr();
  EXPECT_EQ(testutil::Get(base + "/readyz").status, 200);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0) << server.Stderr();
  std::string err = server.Stderr();
  EXPECT_EQ(Occurrences(err, "realtime: read outbox") + Occurrences(err, "realtime: mark published"), 1u)
      << err;
  EXPECT_EQ(Occurrences(err, "INFO realtime: database reachable again"), 1u) << err;
  EXPECT_EQ(err.find("background task failed"), std::string::npos) << err;
}

TEST_F(BinaryTest, InvalidConfigurationIsFatalBeforeLogging) {
  auto env = Env(0);
  env["MRV_ENV"] = "Production";
  env["MRV_LOG_FILE"] = (dir_.path() / "app.log").string();
  env.erase("MRV_DATA_DIR");
  testutil::ServerProcess server(testutil::ServerBinary(), env, dir_.path().string());
  EXPECT_EQ(server.Wait(), 1);
  // The first line form: no log file was set up yet.
  const testutil::Pattern first_form(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ERROR fatal err="invalid MRV_ENV \\"Production\\""\n)");
  EXPECT_TRUE(testutil::Search(server.Stderr(), first_form)) << server.Stderr();
  EXPECT_NE(ReadFile(dir_.path() / "logs" / "startup-error.log").find("FATAL invalid MRV_ENV \"Production\""),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir_.path() / "app.log"));
  EXPECT_FALSE(fs::exists(dir_.path() / "data"));
}

TEST_F(BinaryTest, LogFileGetsTheStructuredForm) {
  auto env = Env(0);
  env["MRV_LOG_FILE"] = (dir_.path() / "logs-out" / "app.log").string();
  testutil::ServerProcess server(testutil::ServerBinary(), env, dir_.path().string());
  std::string base = server.WaitServing();
  ASSERT_NE(base, "") << server.Stderr();
  testutil::Get(base + "/healthz");
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  std::string file = ReadFile(dir_.path() / "logs-out" / "app.log");
  const testutil::Pattern line(
      R"(time=\S+ level=INFO msg=request method=GET path=/healthz status=200 ms=\d+)");
  EXPECT_TRUE(testutil::Search(file, line)) << file;
  EXPECT_NE(file.find("level=INFO msg=\"logging to file\" file="), std::string::npos);
  EXPECT_NE(file.find("level=INFO msg=\"shutdown complete\""), std::string::npos);
  // Standard error carries the same lines, then the file.
  EXPECT_TRUE(testutil::Search(server.Stderr(), line));
  // Error envelopes go to standard error only.
  EXPECT_EQ(file.find("APIERROR"), std::string::npos);
}

TEST_F(BinaryTest, FirstRunWithoutPasswordSeedsNothing) {
  testutil::TempDatabase fresh("life_nopw");
  auto env = Env(0);
  env["MRV_DATABASE_URL"] = fresh.URL();
  env.erase("MRV_BOOTSTRAP_ADMIN_PASSWORD");
  testutil::ServerProcess server(testutil::ServerBinary(), env, dir_.path().string());
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_NE(server.Stderr().find("ERROR fatal err=\"bootstrap: MRV_BOOTSTRAP_ADMIN_PASSWORD is required"),
            std::string::npos)
      << server.Stderr();
  auto conn = fresh.Connect();
  EXPECT_EQ(conn->QueryRow(base::Context(), "SELECT count(*) FROM roles").Int(0), 0);
  EXPECT_EQ(conn->QueryRow(base::Context(), "SELECT count(*) FROM schema_migrations").Int(0), 22);
}

TEST_F(BinaryTest, UnreachableDatabaseIsFatal) {
  auto env = Env(0);
  env["MRV_DATABASE_URL"] = "postgres://u:p@127.0.0.1:1/none?sslmode=disable";
  testutil::ServerProcess server(testutil::ServerBinary(), env, dir_.path().string());
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_NE(server.Stderr().find("ERROR fatal err=\"ping: "), std::string::npos) << server.Stderr();
}

// --- the embedded server ---

// The embedded PostgreSQL refuses root: as root these run the server as the test user.
const char* kTestUser = "mirevo-test";

TEST(EmbeddedServer, RootIsRefusedBeforeAnythingIsCreated) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  testutil::ServerProcess server(testutil::ServerBinary(),
                                 {{"MRV_EMBEDDED_PG_PASSWORD", "pw"},
                                  {"MRV_BOOTSTRAP_ADMIN_PASSWORD", "pw"},
                                  {"MRV_DATA_DIR", (dir.path() / "data").string()},
                                  {"MRV_HTTP_ADDR", "127.0.0.1:0"}},
                                 dir.path().string());
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_NE(server.Stderr().find(
                "embedded PostgreSQL: embedded PostgreSQL cannot run as root (PostgreSQL refuses) "
                "\u2014 run the app as a normal user, or install PostgreSQL and set MRV_DATABASE_URL"),
            std::string::npos)
      << server.Stderr();
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "pgcache"));
}

// The binary to run with the embedded server and the user to run it as: as root, a private copy that the
// test user runs. Empty when there is no such user.
struct EmbeddedRun {
  std::string binary, user;
};
std::optional<EmbeddedRun> PrepareEmbedded(const TempDir& dir) {
  EmbeddedRun run{testutil::ServerBinary(), ""};
  if (::geteuid() != 0) return run;
  passwd* pw = ::getpwnam(kTestUser);
  if (!pw) return std::nullopt;
  run.user = kTestUser;
  // A private copy the user can run wherever the build lives.
  fs::copy_file(run.binary, dir.path() / "mirevo");
  run.binary = (dir.path() / "mirevo").string();
  for (const auto& p : {dir.path(), fs::path(run.binary)}) {
    if (::chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown " + p.string());
  }
  fs::permissions(dir.path(), fs::perms::owner_all);
  return run;
}

TEST(EmbeddedServer, StartsItsOwnDatabaseAndStopsIt) {
  TempDir dir;
  std::optional<EmbeddedRun> run = PrepareEmbedded(dir);
  if (!run) GTEST_SKIP() << "no user " << kTestUser << " to run PostgreSQL as";
  const std::string &binary = run->binary, &user = run->user;
  testutil::ServerProcess server(
      binary,
      {{"MRV_EMBEDDED_PG_PASSWORD", "p@ss:w/rd"},
       {"MRV_BOOTSTRAP_ADMIN_PASSWORD", "owner-pw"},
       // A port of its own: tests running beside this one start servers in 5432-5455.
       {"MRV_PG_PORT", std::to_string(testutil::ReservePorts())},
       {"MRV_HTTP_ADDR", "127.0.0.1:0"}},
      dir.path().string(), user);
  std::string base = server.WaitServing(120s);
  ASSERT_NE(base, "") << server.Stdout() << server.Stderr();
  EXPECT_EQ(testutil::Get(base + "/readyz").status, 200);
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "pgdata" / "postmaster.pid"));
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(60s), 0) << server.Stderr();
  const testutil::Pattern ready(R"(INFO embedded PostgreSQL ready port=\d+ data=data/pgdata)");
  EXPECT_TRUE(testutil::Search(server.Stderr(), ready)) << server.Stderr();
  EXPECT_NE(server.Stderr().find("INFO shutdown complete"), std::string::npos);
  // The embedded server stopped with us.
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "pgdata" / "postmaster.pid"));
}

// The postmaster named by the cluster's pid file.
pid_t Postmaster(const fs::path& pgdata) {
  std::string text = ReadFile(pgdata / "postmaster.pid");
  return static_cast<pid_t>(std::atoi(text.substr(0, text.find('\n')).c_str()));
}

// Whether the process runs (a zombie has ended).
bool Alive(pid_t pid) {
  std::string stat = ReadFile(fs::path("/proc") / std::to_string(pid) / "stat");
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Killed without a chance to stop anything, first the server and then its database: every next start
// comes up ready, and every write that was answered is still there.
TEST(EmbeddedServer, ComesBackAfterTheServerAndThenItsDatabaseAreKilled) {
  TempDir dir;
  std::optional<EmbeddedRun> run = PrepareEmbedded(dir);
  if (!run) GTEST_SKIP() << "no user " << kTestUser << " to run PostgreSQL as";
  fs::path pgdata = dir.path() / "data" / "pgdata";
  // Whatever happens below, no postmaster outlives the test.
  struct StopLeftover {
    fs::path pgdata;
    ~StopLeftover() {
      if (pid_t pm = Postmaster(pgdata); pm > 0 && Alive(pm)) ::kill(pm, SIGINT);
    }
  } stop_leftover{pgdata};

  std::string base;  // each start's own address
  std::map<std::string, std::string> env = {{"MRV_EMBEDDED_PG_PASSWORD", "embedded-pw"},
                                            {"MRV_BOOTSTRAP_ADMIN_PASSWORD", "owner-pw"},
                                            {"MRV_PG_PORT", std::to_string(testutil::ReservePorts())},
                                            {"MRV_HTTP_ADDR", "127.0.0.1:0"}};
  auto start = [&] {
    auto server = std::make_unique<testutil::ServerProcess>(run->binary, env, dir.path().string(), run->user);
    base = server->WaitServing(120s);
    EXPECT_NE(base, "") << server->Stdout() << server->Stderr();
    EXPECT_EQ(testutil::Get(base + "/readyz").status, 200);
    return server;
  };
  // The acknowledged writes: one session per answered sign-in.
  std::vector<std::string> sessions;
  auto sign_in = [&] {
    testutil::HTTPResponse r =
        testutil::Send("POST", base + "/api/v1/auth/login", R"({"username":"admin","password":"owner-pw"})",
                       {{"Content-Type", "application/json"}});
    ASSERT_EQ(r.status, 200) << r.body;
    for (const std::string& c : r.Headers("set-cookie")) {
      if (c.starts_with("mrv_session=")) sessions.push_back(c.substr(12, c.find(';') - 12));
    }
  };
  auto all_there = [&] {
    for (const std::string& s : sessions) {
      EXPECT_EQ(testutil::Get(base + "/api/v1/auth/me", {{"Cookie", "mrv_session=" + s}}).status, 200) << s;
    }
  };

  auto first = start();
  for (int i = 0; i < 3; ++i) sign_in();
  pid_t orphan = Postmaster(pgdata);
  ::kill(first->Pid(), SIGKILL);
  EXPECT_EQ(first->Wait(), 128 + SIGKILL);
  ASSERT_TRUE(Alive(orphan)) << "the database outlives a killed server";

  // The next start stops the database left running and starts it again.
  auto second = start();
  EXPECT_NE(
      second->Stderr().find("WARN stopping the embedded postgres left running pid=" + std::to_string(orphan)),
      std::string::npos)
      << second->Stderr();
  EXPECT_FALSE(Alive(orphan));
  all_there();
  for (int i = 0; i < 2; ++i) sign_in();

  // The database killed under the running server: noticed once, and the server ends with status 1.
  pid_t postmaster = Postmaster(pgdata);
  ASSERT_NE(postmaster, orphan);
  ::kill(postmaster, SIGKILL);
  EXPECT_EQ(second->Wait(60s), 1) << second->Stderr();
  std::string err = second->Stderr();
  EXPECT_EQ(Occurrences(err, "ERROR background task failed task=\"embedded PostgreSQL\""), 1u) << err;
  EXPECT_NE(err.find("postmaster (pid " + std::to_string(postmaster) + ") ended"), std::string::npos) << err;
  EXPECT_NE(err.find("ERROR fatal err=\"embedded PostgreSQL: "), std::string::npos) << err;

  auto third = start();
  EXPECT_EQ(sessions.size(), 5u);
  all_there();
  third->Signal(SIGTERM);
  EXPECT_EQ(third->Wait(60s), 0) << third->Stderr();
  EXPECT_FALSE(fs::exists(pgdata / "postmaster.pid"));
}

}  // namespace
}  // namespace mirevo::lifecycle
