#include "internal/embeddedpg/embeddedpg.h"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "internal/base/errors.h"
#include "internal/db/conn.h"
#include "internal/embeddedpg/launcher.h"
#include "internal/embeddedpg/test_support.h"
#include "internal/logging/logging.h"
#include "internal/testutil/clock.h"
#include "internal/testutil/http.h"

namespace mirevo::embeddedpg {
namespace {

using namespace std::chrono_literals;

#define SKIP_AS_ROOT() \
  if (IsRoot()) GTEST_SKIP() << "PostgreSQL refuses root; this runs as the unprivileged test user"

// Every path under dir with its type, mode and (for files) content.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return out;
  out["."] = std::to_string(st.st_mode) + (S_ISREG(st.st_mode) ? ":" + ReadFile(dir) : "");
  if (!S_ISDIR(st.st_mode)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    ::lstat(e.path().c_str(), &st);
    std::string value = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IRUSR)) value += ":" + ReadFile(e.path());
    out[fs::relative(e.path(), dir).string()] = value;
  }
  return out;
}

// Sends this process's standard output and error (and so the child processes') to a file.
class CapturedOutput {
 public:
  // Log lines gather in a buffer: those written before and inside go out on their own side.
  explicit CapturedOutput(const fs::path& file) {
    logging::Default().Flush();
    std::fflush(stdout);
    std::fflush(stderr);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    saved_out_ = ::dup(STDOUT_FILENO);
    saved_err_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedOutput() {
    logging::Default().Flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out_, STDOUT_FILENO);
    ::dup2(saved_err_, STDERR_FILENO);
    ::close(saved_out_);
    ::close(saved_err_);
  }

 private:
  int saved_out_, saved_err_;
};

// Whether any process's command line holds the text.
bool OnSomeCommandLine(const std::string& text) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ReadFile(e.path() / "cmdline").find(text) != std::string::npos) return true;
  }
  return false;
}

// A port no concurrent test starts a server on: left to walk 5432-5455, two starts that overlap can
// both find the same port free before either server binds it.
int64_t OwnPort() {
  return testutil::ReservePorts();
}

// ---- Start against a real server ----

class EmbeddedPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_AS_ROOT();
    old_umask_ = ::umask(022);
    data_ = tmp_.Path() / "data";
  }
  void TearDown() override {
    if (!IsRoot()) ::umask(old_umask_);
  }

  static int64_t QueryInt(const std::string& url, const std::string& sql) {
    auto conn = db::Conn::Open(base::WithTimeout(base::Context(), 10s), url);
    return conn->QueryRow(base::Context(), sql).Int(0);
  }

  TempDir tmp_;
  fs::path data_;
  mode_t old_umask_ = 0;
};

TEST_F(EmbeddedPgTest, FirstStartThenRestartReusesArchiveAndCluster) {
  // The password needs percent-encoding and must never show up in output or on a command line.
  const std::string password = "p@ss:w/rd %\xC3\xA9-._~";
  // As the program has it in its environment.
  ::setenv("MRV_EMBEDDED_PG_PASSWORD", password.c_str(), 1);
  ::setenv("MRV_BOOTSTRAP_ADMIN_PASSWORD", "owner-secret", 1);
  const fs::path output = tmp_.Path() / "output.log";
  const fs::path cache = data_ / "pgcache", archive = cache / ArchiveName();
  auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<Manager> m;
  {
    CapturedOutput capture(output);
    m = Start(data_.string(), OwnPort(), password);
  }
  auto first_start = std::chrono::steady_clock::now() - t0;

  uint32_t port = m->Port();
  EXPECT_EQ(m->DatabaseURL(), "postgres://mrv:p%40ss%3Aw%2Frd%20%25%C3%A9-._~@127.0.0.1:" +
                                  std::to_string(port) + "/mirevo?sslmode=disable");
  EXPECT_FALSE(OnSomeCommandLine(password));

  struct stat st {};
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(::lstat(archive.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(static_cast<size_t>(st.st_size), PgArchive().at(0).data.size());
  EXPECT_EQ(Names(cache), std::set<std::string>{ArchiveName()});
  // Unpacked with executable tools and the library links in place.
  EXPECT_EQ(::access((data_ / "pgruntime/bin/postgres").c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_symlink(data_ / "pgruntime/lib/libpq.so.5"));
  EXPECT_EQ(ReadFile(data_ / "pgdata/PG_VERSION"), "16\n");
  // The initdb password file is gone with its directory.
  EXPECT_EQ(Names(data_), (std::set<std::string>{"pgcache", "pgdata", "pgruntime"}));

  {
    auto conn = db::Conn::Open(base::WithTimeout(base::Context(), 10s), m->DatabaseURL());
    base::Context ctx;
    EXPECT_EQ(conn->QueryRow(ctx, "SELECT 1").Int(0), 1);
    db::Row who =
        conn->QueryRow(ctx, "SELECT current_user, current_database(), current_setting('server_version_num')");
    EXPECT_EQ(who.Text(0), "mrv");
    EXPECT_EQ(who.Text(1), "mirevo");
    EXPECT_EQ(who.Text(2).substr(0, 2), "16");
    EXPECT_EQ(conn->QueryRow(ctx, "SHOW listen_addresses").Text(0), "127.0.0.1");
    EXPECT_EQ(conn->QueryRow(ctx, "SHOW unix_socket_directories").Text(0), "");
    db::Row db = conn->QueryRow(ctx,
                                "SELECT datcollate, pg_encoding_to_char(encoding) FROM pg_database WHERE "
                                "datname = current_database()");
    EXPECT_EQ(db.Text(0), "C");
    EXPECT_EQ(db.Text(1), "UTF8");
    // The schema relies on these contributed extensions.
    conn->Exec(ctx, "CREATE EXTENSION btree_gist");
    conn->Exec(ctx, "CREATE EXTENSION pg_trgm");
    conn->ExecScript(ctx, "CREATE TABLE keep (v text); INSERT INTO keep VALUES ('survives')");
  }

  // The server's environment holds none of the program's settings, the password above all.
  {
    std::string pid = ReadFile(data_ / "pgdata/postmaster.pid");
    pid = pid.substr(0, pid.find('\n'));
    std::string environ_text = ReadFile(fs::path("/proc") / pid / "environ");
    EXPECT_FALSE(environ_text.empty());
    EXPECT_EQ(environ_text.find("MRV_"), std::string::npos);
    EXPECT_EQ(environ_text.find(password), std::string::npos);
  }

  m->Stop();
  EXPECT_FALSE(fs::exists(data_ / "pgdata/postmaster.pid"));
  EXPECT_TRUE(PortFree(port));
  m->Stop();  // once stopped, nothing more happens

  struct stat before {};
  ASSERT_EQ(::stat(archive.c_str(), &before), 0);
  WriteFile(data_ / "pgruntime/marker", "stale");
  t0 = std::chrono::steady_clock::now();
  {
    // A relative data directory (the default is one); the server must not depend on it later.
    CapturedOutput capture(output);
    auto cwd = fs::current_path();
    fs::current_path(tmp_.Path());
    m = Start("data", OwnPort(), password);
    fs::current_path(cwd);
  }
  auto warm_start = std::chrono::steady_clock::now() - t0;

  struct stat after {};
  ASSERT_EQ(::stat(archive.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_FALSE(fs::exists(data_ / "pgruntime/marker"));
  EXPECT_TRUE(fs::exists(data_ / "pgruntime/bin/postgres"));
  {
    auto conn = db::Conn::Open(base::WithTimeout(base::Context(), 10s), m->DatabaseURL());
    EXPECT_EQ(conn->QueryRow(base::Context(), "SELECT v FROM keep").Text(0), "survives");
  }
  m.reset();  // the destructor stops the server
  EXPECT_FALSE(fs::exists(data_ / "pgdata/postmaster.pid"));

  std::string log = ReadFile(output);
  EXPECT_NE(log.find("database system is ready to accept connections"), std::string::npos)
      << "the server's output reaches our standard output";
  EXPECT_EQ(log.find(password), std::string::npos);
  EXPECT_EQ(log.find("p%40ss"), std::string::npos);
  std::cout << "first start " << std::chrono::duration<double>(first_start).count() << " s, warm start "
            << std::chrono::duration<double>(warm_start).count() << " s\n";
}

TEST_F(EmbeddedPgTest, ChangedPasswordFailsTheWaitAndStopsTheServer) {
  const fs::path output = tmp_.Path() / "output.log";
  {
    CapturedOutput capture(output);
    Start(data_.string(), OwnPort(), "first")->Stop();
  }
  std::optional<Failure> failure;
  {
    CapturedOutput capture(output);
    // Long enough for the server to come up and refuse the password on a loaded machine.
    failure = Fails([&] { Start(CarriedFiles(), data_.string(), OwnPort(), "second", 15s); });
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text.rfind(
                "start embedded postgres: database mirevo did not accept connections as mrv within 15s: ", 0),
            0u)
      << failure->text;
  EXPECT_NE(failure->text.find("password authentication failed"), std::string::npos) << failure->text;
  EXPECT_EQ(failure->text, "start embedded postgres: " + failure->cause);
  EXPECT_FALSE(fs::exists(data_ / "pgdata/postmaster.pid")) << "the server was stopped again";

  // The cluster kept the password it was initialised with.
  std::unique_ptr<Manager> m;
  {
    CapturedOutput capture(output);
    m = Start(data_.string(), OwnPort(), "first");
  }
  EXPECT_EQ(QueryInt(m->DatabaseURL(), "SELECT 1"), 1);
  m->Stop();
}

// A data directory serves one server at a time, and only the postmaster its pid file names, started
// when the file says, is taken for one left running.
TEST_F(EmbeddedPgTest, OneServerPerDirectoryAndOnlyTheFilesOwnPostmasterIsStopped) {
  const fs::path output = tmp_.Path() / "output.log";
  const fs::path pgdata = data_ / "pgdata";
  std::unique_ptr<Manager> m;
  {
    CapturedOutput capture(output);
    m = Start(data_.string(), OwnPort(), "pw");
  }
  {
    CapturedOutput capture(output);
    auto failure = Fails([&] { Start(data_.string(), OwnPort(), "pw"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, "start embedded postgres: " + fs::absolute(data_).string() +
                                 " is in use by another running server");
  }
  EXPECT_EQ(QueryInt(m->DatabaseURL(), "SELECT 1"), 1) << "the running server was left alone";

  const std::string pidfile = ReadFile(pgdata / "postmaster.pid");
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = pidfile.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(pidfile.substr(at, nl - at));
  }
  ASSERT_GE(lines.size(), 3u);
  const auto postmaster = static_cast<pid_t>(std::stoll(lines[0]));
  auto with_line = [&](size_t n, const std::string& text) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i == n ? text : lines[i]) + "\n";
    return out;
  };
  // The same pid with another start time: a process that took a dead postmaster's pid. The same
  // postmaster named by a file over another directory: a copy of a directory in use.
  const fs::path elsewhere = tmp_.Path() / "copied";
  fs::create_directories(elsewhere);
  for (const std::string& file :
       {with_line(2, std::to_string(std::stoll(lines[2]) - 3600)), with_line(1, elsewhere.string())}) {
    WriteFile(pgdata / "postmaster.pid", file);
    EXPECT_EQ(StopLeftoverServer(pgdata.string(), 10s), 0) << file;
  }
  WriteFile(pgdata / "postmaster.pid", pidfile);
  EXPECT_EQ(QueryInt(m->DatabaseURL(), "SELECT 1"), 1);

  // The file's own postmaster, as a process that died would have left it.
  {
    CapturedOutput capture(output);
    EXPECT_EQ(StopLeftoverServer(pgdata.string(), 60s), postmaster);
  }
  EXPECT_NE(ReadFile(output).find("stopping the embedded postgres left running"), std::string::npos);
  EXPECT_FALSE(fs::exists(pgdata / "postmaster.pid")) << "a fast shutdown removes it";
  EXPECT_EQ(StopLeftoverServer(pgdata.string(), 10s), 0) << "nothing is left";
  m->Stop();  // its server has ended: nothing to stop, and the directory is free again
  {
    CapturedOutput capture(output);
    m = Start(data_.string(), OwnPort(), "pw");
  }
  EXPECT_EQ(QueryInt(m->DatabaseURL(), "SELECT 1"), 1);
  m->Stop();
}

// A postmaster killed outright whose parent never reaps it (an init that reaps no orphans; here this
// test, made their subreaper): its pid still answers, so PostgreSQL would refuse the file it left. The
// next start removes that file, and then starts.
TEST_F(EmbeddedPgTest, AKilledPostmasterNobodyReapsLeavesNoFileInTheWay) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Unset {
    ~Unset() {
      ::prctl(PR_SET_CHILD_SUBREAPER, 0);
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
    }
  } unset;
  const fs::path output = tmp_.Path() / "output.log";
  const fs::path pgdata = data_ / "pgdata";
  std::unique_ptr<Manager> m;
  {
    CapturedOutput capture(output);
    m = Start(data_.string(), OwnPort(), "pw");
  }
  const std::string pidfile = ReadFile(pgdata / "postmaster.pid");
  const auto postmaster = static_cast<pid_t>(std::stoll(pidfile.substr(0, pidfile.find('\n'))));
  auto state = [&](pid_t pid) {
    std::string stat = ReadFile(fs::path("/proc") / std::to_string(pid) / "stat");
    size_t paren = stat.rfind(')');
    std::istringstream rest(paren == std::string::npos ? "" : stat.substr(paren + 1));
    std::string st, ppid;
    rest >> st >> ppid;
    return st + " " + ppid;
  };
  ASSERT_TRUE(state(postmaster).ends_with(" " + std::to_string(::getpid()))) << "orphaned to this test";
  ASSERT_EQ(::kill(postmaster, SIGKILL), 0);
  ASSERT_TRUE(testutil::Eventually([&] { return state(postmaster)[0] == 'Z'; }));

  {
    CapturedOutput capture(output);
    EXPECT_EQ(StopLeftoverServer(pgdata.string(), 10s), 0) << "nothing was left running";
  }
  EXPECT_NE(ReadFile(output).find("removing the pid file of an embedded postgres that has ended"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(pgdata / "postmaster.pid"));
  m->Stop();  // its server has ended: nothing to stop
  // Its other processes end once they see their postmaster gone; until they have, PostgreSQL's own
  // check of the shared memory would refuse the start.
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
  {
    CapturedOutput capture(output);
    m = Start(data_.string(), OwnPort(), "pw");
  }
  EXPECT_EQ(QueryInt(m->DatabaseURL(), "SELECT 1"), 1);
  m->Stop();
}

// ---- Start failures before a server runs ----

TEST_F(EmbeddedPgTest, StartFailuresNameTheirStepAndKeepTheCause) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& data)> prepare;
    std::string prefix;
    std::string cause;  // "" when not checked exactly
  };
  const std::vector<Case> cases = {
      {"data dir is a file", [](const fs::path& d) { WriteFile(d, "x"); },
       "create postgres cache dir: ", "mkdir " + data_.string() + ": Not a directory"},
      {"archive name is a directory",
       [](const fs::path& d) { fs::create_directories(d / "pgcache" / ArchiveName()); },
       "write embedded postgres archive: ",
       "write " + (data_ / "pgcache" / ArchiveName()).string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(data_, ec);
    c.prepare(data_);
    auto before = Snapshot(data_);
    auto failure = Fails([&] { Start(data_.string(), OwnPort(), "pw"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, c.prefix + c.cause);
    EXPECT_EQ(failure->cause, c.cause);
    EXPECT_EQ(Snapshot(data_), before) << "a failed step leaves nothing behind";
  }
}

TEST_F(EmbeddedPgTest, ForeignPgdataIsRefusedAndLeftUntouched) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& pgdata)> prepare;
    std::string expect;  // part of the error
  };
  const std::vector<Case> cases = {
      {"foreign file",
       [](const fs::path& p) {
         fs::create_directories(p);
         WriteFile(p / "notes.txt", "mine");
       },
       "holds no PostgreSQL cluster (no PG_VERSION)"},
      {"other major version",
       [](const fs::path& p) {
         fs::create_directories(p / "base" / "1");
         WriteFile(p / "PG_VERSION", "15\n");
         WriteFile(p / "base" / "1" / "1259", "rows");
       },
       "version \"15\", not 16"},
      {"unreadable version file",
       [](const fs::path& p) {
         fs::create_directories(p);
         WriteFile(p / "PG_VERSION", "16\n");
         fs::permissions(p / "PG_VERSION", fs::perms::none);
       },
       "Permission denied"},
      {"not a directory", [](const fs::path& p) { WriteFile(p, "a file"); }, "is not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path pgdata = data_ / "pgdata";
    std::error_code ec;
    fs::remove_all(data_, ec);
    fs::create_directories(data_);
    c.prepare(pgdata);
    auto before = Snapshot(pgdata);
    auto failure = Fails([&] { Start(data_.string(), OwnPort(), "pw"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text.rfind("start embedded postgres: ", 0), 0u) << failure->text;
    EXPECT_NE(failure->text.find(c.expect), std::string::npos) << failure->text;
    EXPECT_EQ(Snapshot(pgdata), before);
  }
}

// The cached archive is what gets unpacked and run: a copy that differs from the carried one in any
// way is written again before it is used.
TEST_F(EmbeddedPgTest, CachedArchiveThatDiffersIsWrittenAgain) {
  fs::path cache = data_ / "pgcache", archive = cache / ArchiveName();
  fs::create_directories(cache);
  std::string_view full = PgArchive().at(0).data;
  std::string flipped(full);
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x40);
  struct Case {
    std::string name;
    std::string content;
  };
  const Case cases[] = {
      {"truncated", std::string(full.substr(0, full.size() / 2))},
      {"one byte changed, same size", flipped},
      {"not an archive", "#!/bin/sh\necho replaced\n"},
      {"empty", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    WriteFile(archive, tc.content);
    std::unique_ptr<Manager> m;
    std::optional<Failure> failure;
    {
      CapturedOutput capture(tmp_.Path() / "output.log");
      failure = Fails([&] { m = Start(data_.string(), OwnPort(), "pw"); });
    }
    ASSERT_FALSE(failure) << failure->text;
    EXPECT_TRUE(ReadFile(archive) == full);
    struct stat st {};
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    m.reset();
  }
  EXPECT_NE(ReadFile(tmp_.Path() / "output.log").find("differs from the carried one"), std::string::npos);
}

// A warm start uses the unpacked runtime again only when it is exactly what the carried archive holds.
TEST_F(EmbeddedPgTest, WarmStartReusesOnlyAnUntouchedRuntime) {
  const fs::path output = tmp_.Path() / "output.log";
  const fs::path runtime = data_ / "pgruntime";
  auto start = [&] {
    std::ofstream(output, std::ios::trunc).close();
    {
      CapturedOutput capture(output);
      Start(data_.string(), OwnPort(), "pw")->Stop();
    }
    return ReadFile(output);
  };
  start();  // first start: unpacks and initialises
  struct Case {
    std::string name;
    std::function<void()> change;
    bool reused;
  };
  const Case cases[] = {
      {"untouched", [] {}, true},
      {"a byte of the server changed",
       [&] {
         std::fstream f(runtime / "bin/postgres", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(4096);
         f.put('\x90');
       },
       false},
      {"a file added", [&] { WriteFile(runtime / "lib/extra.so", "x"); }, false},
      {"a file removed", [&] { fs::remove(runtime / "bin/pg_ctl"); }, false},
      {"a mode changed", [&] { fs::permissions(runtime / "bin/initdb", fs::perms::owner_all); }, false},
      {"a link pointing elsewhere",
       [&] {
         fs::remove(runtime / "lib/libpq.so.5");
         fs::create_symlink("libpq.so", runtime / "lib/libpq.so.5");
       },
       false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    tc.change();
    std::string log = start();
    EXPECT_EQ(log.find("reusing embedded postgres runtime") != std::string::npos, tc.reused) << log;
    EXPECT_EQ(log.find("unpacking embedded postgres") != std::string::npos, !tc.reused) << log;
    // Whatever was found, what runs afterwards is the carried runtime.
    EXPECT_TRUE(RuntimeMatches(runtime.string(), PgManifest().at(0).data));
  }
}

TEST_F(EmbeddedPgTest, LaunchRefusesAPortTakenMeanwhile) {
  HeldPort held(0);
  ASSERT_TRUE(held.Held());
  LaunchSettings s;
  s.base_dir = data_.string();
  s.archive = (data_ / "pgcache" / ArchiveName()).string();
  s.runtime_dir = (data_ / "pgruntime").string();
  s.pgdata = (data_ / "pgdata").string();
  s.port = held.Port();
  s.password = "pw";
  auto failure = Fails([&] { Launch(s); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "port " + std::to_string(held.Port()) + " is already in use");
  EXPECT_FALSE(fs::exists(data_));
}

}  // namespace
}  // namespace mirevo::embeddedpg
