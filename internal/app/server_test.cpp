/*
 * Checks the assembled server against a real migrated database. Most tests build a request by hand
 * and pass it through the middleware chain and router without a socket, then compare status,
 * headers and exact body. The last three exercise Listen, Start and Shutdown, two of them with a
 * bound port. One database and one directory serve the whole suite, while the server under test is
 * built anew for each test, so readiness answers and the stopped flag do not carry over from one
 * test to the next.
 */
#include "internal/app/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "internal/base/errors.h"
#include "internal/base/json.h"
#include "internal/httpserver/spa.h"
#include "internal/httpserver/test_support.h"
#include "internal/testutil/clock.h"
#include "internal/testutil/http.h"
#include "internal/testutil/pattern.h"
#include "internal/testutil/testutil.h"

namespace mirevo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using httpserver::ClientFiles;
using httpserver::Query;
using httpserver::testing::Since;
using httpserver::testing::StderrCapture;

// Owns a fresh directory and removes it with its contents on destruction. It declares no copy
// guard, so pass it by reference or pointer: a copy would remove the same directory a second time.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string, and its final text is the path created.
    std::string tmpl = (fs::temp_directory_path() / "mrv-shell-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload reports a failed removal through ec instead of throwing, which would
    // end the process if it left a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Both directories lie under dir, so removing dir clears them too. The environment and host name
// given here are the values MetaEndpoint expects back.
config::Config Config(const std::string& database_url, const std::string& dir, const std::string& http_addr) {
  return config::Load({{"MRV_DATABASE_URL", database_url},
                       {"MRV_DATA_DIR", dir + "/data"},
                       {"MRV_BACKUP_DIR", dir + "/backups"},
                       {"MRV_HTTP_ADDR", http_addr},
                       {"MRV_ENV", "test"},
                       {"MRV_LOCAL_HOSTNAME", "till.local"}});
}

// Runs one request through root_ on the calling thread. The connection side set up in Listen
// (run_inline, the sign-in lane, the long-answer places) plays no part here.
Response Call(const Server& s, std::string method, std::string target) {
  Request r;
  r.method = std::move(method);
  r.target = target;
  size_t q = target.find('?');
  // Routing sees the path without its query: "/healthz?verbose=1" gives path "/healthz" and
  // raw_query "verbose=1". With no '?' find returns npos, and substr then takes the whole target.
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.raw_query = target.substr(q + 1);
  r.query = Query::Parse(r.raw_query);
  r.remote_addr = "192.0.2.10:50000";
  return s.Serve(r);
}

// Returns the start page's bytes as carried in the program, or "" when there is none; callers that
// compare against it should first make sure it is not empty.
std::string ClientIndex() {
  for (const auto& f : ClientFiles()) {
    if (f.name == "index.html") return std::string(f.data);
  }
  return "";
}

// The machine's non-loopback IPv4 addresses, as the system lists them.
std::set<std::string> MachineIPv4() {
  // A set drops duplicates and order, so comparisons with it check which addresses are listed, not
  // their sequence.
  std::set<std::string> out;
  ifaddrs* list = nullptr;
  // LANURLs also gives an empty list when getifaddrs fails, so both sides of a comparison stay
  // empty together.
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may have no address at all, so the pointer is tested before its family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string(text).rfind("127.", 0) != 0) out.insert(text);
  }
  ::freeifaddrs(list);
  return out;
}

// GoogleTest makes a new fixture object for each test, so what the suite shares has to be static.
// Creating and migrating the database once keeps that cost out of the single tests.
class ShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database_ = new testutil::TempDatabase("httpshell");
    // release hands the connection object to the raw static pointer; from here TearDownTestSuite
    // has to delete it.
    db_ = db::DB::Connect(base::Context(), database_->URL()).release();
    db_->Migrate(base::Context());
    dir_ = new TempDir();
  }
  static void TearDownTestSuite() {
    // db_ is still null when setup threw before Connect returned. The pool is closed and deleted
    // before the temporary database it connects to.
    if (db_) db_->Close();
    delete db_;
    delete database_;
    delete dir_;
    db_ = nullptr;
    database_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    // Nothing binds port 9123, since server_ is reached through Call; the number shows up only in
    // the lan_urls of the meta answer.
    cfg_ = Config(database_->URL(), dir_->Path(), "0.0.0.0:9123");
    // The server keeps a pointer to *db_, not a copy. It is destroyed with the fixture object
    // after each test, well before the suite deletes db_.
    server_ = Server::New(*db_, cfg_);
  }

  static testutil::TempDatabase* database_;
  static db::DB* db_;
  static TempDir* dir_;
  config::Config cfg_;
  std::unique_ptr<Server> server_;
};
testutil::TempDatabase* ShellTest::database_ = nullptr;
db::DB* ShellTest::db_ = nullptr;
TempDir* ShellTest::dir_ = nullptr;

TEST_F(ShellTest, HealthProbe) {
  Response w = Call(*server_, "GET", "/healthz?verbose=1");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("Content-Type"), "application/json; charset=utf-8");
  std::optional<testutil::Groups> m = testutil::Match(
      w.body, R"(\{"status":"ok","time":"(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(\.\d{1,9})?Z"\}\n)");
  ASSERT_TRUE(m) << w.body;
  const testutil::Groups& g = *m;
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2030-01 becomes 130 and 0.
  tm.tm_year = std::stoi(g[1]) - 1900;
  tm.tm_mon = std::stoi(g[2]) - 1;
  tm.tm_mday = std::stoi(g[3]);
  tm.tm_hour = std::stoi(g[4]);
  tm.tm_min = std::stoi(g[5]);
  tm.tm_sec = std::stoi(g[6]);
  EXPECT_LE(std::abs(static_cast<long>(::timegm(&tm) - std::time(nullptr))), 5L) << w.body;  // now, in UTC
}

TEST_F(ShellTest, ReadinessProbe) {
  Response w = Call(*server_, "GET", "/readyz");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("Content-Type"), "application/json; charset=utf-8");
  // 22 is the schema version after Migrate has run. A migration that raises it has to change this
  // text and the two like it in StartServesUntilShutdown.
  EXPECT_EQ(w.body, "{\"database\":\"up\",\"schema_version\":22,\"status\":\"ready\"}\n");
}

// This database is never migrated, so reading the version fails with a PgError that is not a
// ConnError. Ping takes that as a server that is up and reports version 0 with status 200.
TEST_F(ShellTest, ReadinessWithoutSchemaIsVersionZero) {
  testutil::TempDatabase empty("httpshell_empty");
  auto db = db::DB::Connect(base::Context(), empty.URL());
  auto s = Server::New(*db, Config(empty.URL(), dir_->Path(), "0.0.0.0:9123"));
  Response w = Call(*s, "GET", "/readyz");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "{\"database\":\"up\",\"schema_version\":0,\"status\":\"ready\"}\n");
  db->Close();
}

TEST_F(ShellTest, ReadinessWhenTheDatabaseCannotBeReached) {
  db::PoolOptions one;
  // With a pool of one, a single held lease is enough to leave the ping without a connection.
  one.max_conns = 1;
  one.min_conns = 0;
  auto db = db::DB::Connect(base::Context(), database_->URL(), one);
  auto s = Server::New(*db, cfg_);
  const std::string down = "{\"database\":\"down\",\"status\":\"not_ready\"}\n";
  {
    // Every connection taken: the ping waits for one and gives up at its limit.
    db::Lease held = db->Pool().Acquire(base::Context());
    auto start = base::Clock::now();
    Response w = Call(*s, "GET", "/readyz");
    auto took = Since(start);
    EXPECT_EQ(w.status, 503);
    EXPECT_EQ(w.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(w.body, down);
    EXPECT_GE(took, 2500ms);  // it waited for a connection, which load can only make longer
    EXPECT_LT(took, 30s);     // and gave up by its own limit, long before the request's 60 s
    // Liveness does not depend on the database.
    EXPECT_EQ(Call(*s, "GET", "/healthz").status, 200);
  }
  // The lease went back at the end of the block. The "down" answer is dated from the start of its
  // ping, about 3 s ago and far beyond the 5 ms of sharing, so this call pings again without a
  // pause.
  EXPECT_EQ(Call(*s, "GET", "/readyz").status, 200);

  db->Close();
  // The answer just given is shared for a few milliseconds; the next one after that pings. Only the
  // clock ends the sharing.
  std::this_thread::sleep_for(2 * kReadyShared);
  auto start = base::Clock::now();
  Response w = Call(*s, "GET", "/readyz");
  EXPECT_EQ(w.status, 503);
  EXPECT_EQ(w.body, down);
  EXPECT_LT(Since(start), 2500ms);  // a closed pool answers at once, not after the 3-second limit
  w = Call(*s, "GET", "/healthz");
  EXPECT_EQ(w.status, 200);
  EXPECT_NE(w.body.find("\"status\":\"ok\""), std::string::npos);
}

TEST_F(ShellTest, MetaEndpoint) {
  Response w = Call(*server_, "GET", "/api/v1/meta");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("Content-Type"), "application/json; charset=utf-8");
  // Members in alphabetical order, no envelope.
  const testutil::Pattern form(
      R"(\{"environment":"test","hostname":"till\.local","lan_urls":\[[^\]]*\],"name":"Mirevo","version":"0\.1\.0-dev"\}\n)");
  EXPECT_TRUE(testutil::Match(w.body, form)) << w.body;
  Json j = Json::parse(w.body);
  ASSERT_TRUE(j["lan_urls"].is_array());
  std::set<std::string> hosts;
  const testutil::Pattern url(R"(http://(\d+\.\d+\.\d+\.\d+):9123)");
  for (const auto& u : j["lan_urls"]) {
    std::string text = u.get<std::string>();
    std::optional<testutil::Groups> m = testutil::Match(text, url);
    ASSERT_TRUE(m) << text;
    EXPECT_NE((*m)[1].rfind("127.", 0), 0u) << text;
    hosts.insert((*m)[1]);
  }
  // Equality catches both a missing address and an extra one, and still holds on a machine with no
  // network, where both sets are empty.
  EXPECT_EQ(hosts, MachineIPv4());
}

TEST(LANURLs, PortOfTheAddressHostPlaysNoPart) {
  std::set<std::string> machine = MachineIPv4();
  struct Case {
    std::string addr, port;
  };
  const Case cases[] = {
      {"0.0.0.0:9123", "9123"}, {"127.0.0.1:7000", "7000"}, {"[::]:8443", "8443"},
      {":5000", "5000"},        {"nohost", "8080"},         {"", "8080"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.addr);
    std::set<std::string> hosts;
    for (const std::string& u : LANURLs(tc.addr)) {
      const std::string tail = ":" + tc.port;
      ASSERT_EQ(u.rfind("http://", 0), 0u) << u;
      // Guards the subtraction below: on a shorter string the unsigned difference would wrap to a
      // huge position.
      ASSERT_GT(u.size(), tail.size());
      ASSERT_EQ(u.substr(u.size() - tail.size()), tail) << u;
      hosts.insert(u.substr(7, u.size() - 7 - tail.size()));
    }
    EXPECT_EQ(hosts, machine);
  }
}

// The root router knows the probes for GET alone, so POST /healthz and HEAD /readyz fall through
// to the catch-all client handler. "/apix" shows that the API mount matches a whole path segment,
// not a prefix of letters.
TEST_F(ShellTest, WhoAnswersWhichPath) {
  const std::string index = ClientIndex();
  // An empty index would also switch off the body checks below, because "" in the table means not
  // checked.
  ASSERT_NE(index.find("<title>Mirevo</title>"), std::string::npos);
  const std::string not_found = "404 page not found\n";
  struct Case {
    std::string method, target;
    int status;
    std::string body;  // "" when not checked
  };
  const Case cases[] = {
      // The API answers its own misses, plainly.
      {"GET", "/api/v1/x", 404, not_found},
      {"GET", "/api/v1/orders/unknown/thing", 404, not_found},
      {"GET", "/api/x", 404, not_found},
      {"GET", "/api", 404, not_found},
      {"GET", "/api/", 404, not_found},
      {"POST", "/api/v1/meta", 405, ""},
      // Everything else without a route of its own is the client's.
      {"GET", "/some/client/page", 200, index},
      {"GET", "/", 200, index},
      {"POST", "/healthz", 200, index},
      {"HEAD", "/readyz", 200, index},
      {"GET", "/apix", 200, index},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target);
    Response w = Call(*server_, tc.method, tc.target);
    EXPECT_EQ(w.status, tc.status);
    if (!tc.body.empty()) {
      EXPECT_EQ(w.body, tc.body);
    }
    if (tc.status == 405) {
      EXPECT_EQ(w.Header("Allow"), "GET");
    }
    if (tc.status == 404) {
      EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8");
    }
    if (tc.body == index) {
      EXPECT_EQ(w.Header("Content-Type"), "text/html; charset=utf-8");
    }
  }
}

// A point-of-sale page must not be framed by another site, and no answer is to be sniffed as another type.
TEST_F(ShellTest, EveryAnswerForbidsFramingAndSniffing) {
  // The asset's name is read from the carried files, so the test holds when the client is rebuilt
  // under other file names.
  std::string asset;
  for (const auto& f : ClientFiles()) {
    if (f.name.rfind("assets/", 0) == 0) asset = "/" + std::string(f.name);
  }
  ASSERT_FALSE(asset.empty());
  const std::pair<const char*, std::string> cases[] = {
      {"GET", "/healthz"},          {"GET", "/readyz"},
      {"GET", "/api/v1/meta"},      {"GET", "/api/v1/auth/me"},
      {"POST", "/api/v1/orders"},   {"GET", "/api/v1/x"},
      {"POST", "/api/v1/meta"},     {"GET", "/"},
      {"GET", "/some/client/page"}, {"GET", asset},
  };
  for (const auto& [method, target] : cases) {
    SCOPED_TRACE(std::string(method) + " " + target);
    Response w = Call(*server_, method, target);
    EXPECT_NE(w.status, 0);
    EXPECT_EQ(w.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(w.Header("Content-Security-Policy"), "frame-ancestors 'none'");
    // A lookup by name would not reveal a header set twice, so the loop counts the entries,
    // ignoring case; each match adds 1.
    size_t nosniff = 0;
    for (const auto& [k, v] : w.headers) nosniff += base::EqualFold(k, "X-Content-Type-Options");
    EXPECT_EQ(nosniff, 1u);
  }
}

TEST_F(ShellTest, RequestLogCoversAPIAndProbesOnly) {
  struct Case {
    std::string method, target;
    std::string line;  // "" for no line
  };
  const Case cases[] = {
      {"GET", "/healthz", "INFO request method=GET path=/healthz status=200 ms="},
      {"GET", "/readyz?full=1", "INFO request method=GET path=/readyz status=200 ms="},
      {"GET", "/api/v1/nope", "INFO request method=GET path=/api/v1/nope status=404 ms="},
      {"GET", "/api/v1/meta", "INFO request method=GET path=/api/v1/meta status=200 ms="},
      {"GET", "/some/client/page", ""},
      // The path decides, not who answers: the client's start page, but a probe's path.
      {"POST", "/healthz", "INFO request method=POST path=/healthz status=200 ms="},
      {"GET", "/api", ""},
      {"GET", "/assets/app.js", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target);
    // A new capture for each case keeps the line count below to this one request.
    StderrCapture cap;
    Call(*server_, tc.method, tc.target);
    std::string out = cap.Stop();
    if (tc.line.empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find(tc.line), std::string::npos) << out;
      // One newline means one line: a request must not be logged twice on its way through the
      // chain.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
  }
}

// Shutdown finds no HTTP server and just sets stopped_. Listen then returns "" before binding, and
// Start, finding http_ still null, returns without serving.
TEST_F(ShellTest, ShutdownBeforeStartLeavesNothingToServe) {
  // A signal can come before the serving task has made its server: that server must not start.
  auto s = Server::New(*db_, Config(database_->URL(), dir_->Path(), "127.0.0.1:0"));
  EXPECT_NO_THROW(s->Shutdown(base::WithTimeout(base::Context(), 1s)));
  auto started = std::async(std::launch::async, [&] { s->Start(); });
  // It returns instead of serving for good.
  ASSERT_EQ(started.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // get rethrows whatever Start threw on the other thread, so a failure there fails the test too.
  started.get();
  EXPECT_EQ(s->BoundAddress(), "");
}

TEST_F(ShellTest, StartServesUntilShutdown) {
  auto s = Server::New(*db_, Config(database_->URL(), dir_->Path(), "127.0.0.1:0"));
  EXPECT_EQ(s->BoundAddress(), "");

  // Capturing starts before the serving thread does, so that the "http listening" line is caught.
  StderrCapture cap;
  std::atomic<bool> returned{false};
  std::string error;
  std::thread serving([&] {
    // An exception leaving a thread's function would end the process, so its text is kept for the
    // assertion instead.
    try {
      s->Start();
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Set after error is written, so once the waiting thread sees it, the text can be read. It
    // also ends the wait early when Start fails and no address will ever appear.
    returned = true;
  });
  testutil::Eventually([&] { return !s->BoundAddress().empty() || returned; });
  std::string addr = s->BoundAddress();
  ASSERT_FALSE(addr.empty()) << error;

  auto res = testutil::Get("http://" + addr + "/readyz");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "{\"database\":\"up\",\"schema_version\":22,\"status\":\"ready\"}\n");
  // A burst of probes, some answered by a shared ping on a worker and some from the fresh answer on the
  // connection's thread: each gets the whole answer and its own log line.
  {
    std::atomic<int> good{0};
    std::vector<std::thread> probes;
    for (int t = 0; t < 8; ++t) {
      probes.emplace_back([&] {
        for (int i = 0; i < 40; ++i) {
          auto r = testutil::Get("http://" + addr + "/readyz");
          // The comparison adds 1 or 0 to the atomic, so the probing threads need no lock; a full
          // score is 8 * 40 = 320.
          good += r.status == 200 &&
                  r.body == "{\"database\":\"up\",\"schema_version\":22,\"status\":\"ready\"}\n";
        }
      });
    }
    for (auto& p : probes) p.join();
    EXPECT_EQ(good.load(), 8 * 40);
  }
  res = testutil::Get("http://" + addr + "/orders/42");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, ClientIndex());
  res = testutil::Get("http://" + addr + "/api/v1/nope");
  EXPECT_EQ(res.status, 404);

  EXPECT_NO_THROW(s->Shutdown(base::WithTimeout(base::Context(), 5s)));
  // Start has returned once the join is through, which makes reading error below free of a race.
  serving.join();
  EXPECT_EQ(error, "");
  std::string out = cap.Stop();
  // The line names the port the system chose, not the 0 asked for.
  EXPECT_NE(out.find("INFO http listening addr=" + addr + "\n"), std::string::npos) << out;
  size_t probe_lines = 0;
  for (size_t at = out.find("path=/readyz status=200"); at != std::string::npos;
       at = out.find("path=/readyz status=200", at + 1))
    ++probe_lines;
  // The single probe before the burst and the 320 in it make 321 lines; the other two requests
  // have different paths and do not count.
  EXPECT_EQ(probe_lines, 1u + 8 * 40);
}

TEST_F(ShellTest, StartFailsWhenTheAddressIsTaken) {
  // Holds its port for the whole test, so the server configured with the same address cannot bind
  // it.
  httpserver::testing::TestServer holder([](Request&) { return Response{}; });
  auto s = Server::New(*db_, Config(database_->URL(), dir_->Path(), holder.Addr()));
  StderrCapture cap;
  // Binding alone fails, before anything is announced; so does Start, which binds when nobody did.
  for (const auto& [name, call] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"Listen", [&] { s->Listen(); }}, {"Start", [&] { s->Start(); }}}) {
    try {
      // Listen stores http_ only after binding, so its failure leaves the server as it was, and
      // Start then tries to bind again and meets the same error.
      call();
      ADD_FAILURE() << name << " returned on a taken address";
    } catch (const base::Error& e) {
      EXPECT_NE(std::string(e.what()).find("listen tcp " + holder.Addr()), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(cap.Stop().find("http listening"), std::string::npos);
}

}  // namespace
}  // namespace mirevo::app
