#include "internal/embeddedpg/launcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "internal/base/context.h"
#include "internal/base/errors.h"
#include "internal/base/fs.h"
#include "internal/base/strings.h"
#include "internal/db/conn.h"
#include "internal/logging/logging.h"

extern char** environ;

namespace mirevo::embeddedpg {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRetryPause = 200ms;
// One connection attempt may not eat the whole wait when the server accepts but does not answer.
constexpr auto kAttemptLimit = 5s;

std::string Seconds(base::Clock::duration d) {
  return fmt::format("{:g}s", std::chrono::duration<double>(d).count());
}

enum class Cluster { kNew, kExisting };

bool DirEmpty(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) throw base::Error(base::PathError("open", dir, errno));
  bool empty = true;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") {
      empty = false;
      break;
    }
  }
  int err = errno;
  ::closedir(d);
  if (empty && err != 0) throw base::Error(base::PathError("read", dir, err));
  return empty;
}

// What pgdata holds. Anything but nothing or a version 16 cluster is refused, and left as it is.
Cluster InspectPgdata(const std::string& pgdata) {
  struct stat st {};
  if (::stat(pgdata.c_str(), &st) != 0) {
    if (errno == ENOENT) return Cluster::kNew;
    throw base::Error(base::PathError("stat", pgdata, errno));
  }
  if (!S_ISDIR(st.st_mode))
    throw base::Error(pgdata + " is not a directory, so it cannot hold the database cluster");
  std::string version_file = (fs::path(pgdata) / "PG_VERSION").string();
  int fd = ::open(version_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err != ENOENT) {
      throw base::Error(base::PathError("read", version_file, err) + "; the cluster in " + pgdata +
                        " cannot be checked and is left untouched");
    }
    if (DirEmpty(pgdata)) return Cluster::kNew;
    throw base::Error(
        pgdata + " is not empty but holds no PostgreSQL cluster (no PG_VERSION); it is left untouched: " +
        "move its contents away or use another data directory");
  }
  char buf[64];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  int err = errno;
  ::close(fd);
  if (n < 0) {
    throw base::Error(base::PathError("read", version_file, err) + "; the cluster in " + pgdata +
                      " cannot be checked and is left untouched");
  }
  std::string version(buf, static_cast<size_t>(n));
  if (auto nl = version.find('\n'); nl != std::string::npos) version.resize(nl);
  while (!version.empty() && (version.back() == '\r' || version.back() == ' ')) version.pop_back();
  if (version == "16") return Cluster::kExisting;
  if (version.size() > 16) version = version.substr(0, 16) + "...";
  throw base::Error(pgdata + " holds a PostgreSQL cluster of version \"" + version +
                    "\", not 16; the embedded server cannot use it and leaves it untouched");
}

// The initdb password file, in a directory of its own (mode 0700) under the data directory, removed
// with that directory whatever happens.
class PasswordFile {
 public:
  static constexpr std::string_view kPrefix = ".initdb-";

  PasswordFile(const std::string& base_dir, const std::string& password) {
    RemoveLeftovers(base_dir);
    std::string tmpl = (fs::path(base_dir) / (std::string(kPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw base::Error(base::PathError("create", tmpl, errno));
    dir_ = tmpl;
    path_ = (fs::path(dir_) / "pwfile").string();
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) Fail("create", errno);
    std::string line = password + "\n";
    for (size_t done = 0; done < line.size();) {
      ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        ::close(fd);
        Fail("write", err);
      }
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) Fail("close", errno);
  }
  ~PasswordFile() { Remove(); }
  PasswordFile(const PasswordFile&) = delete;
  PasswordFile& operator=(const PasswordFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  // A crash during initdb leaves its password file behind; nothing but ours carries the prefix.
  static void RemoveLeftovers(const std::string& base_dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base_dir, ec)) {
      std::string name = e.path().filename().string();
      if (name.size() != kPrefix.size() + 6 || !name.starts_with(kPrefix) || !e.is_directory(ec)) continue;
      fs::remove_all(e.path(), ec);
    }
  }
  [[noreturn]] void Fail(const char* op, int err) {
    std::string text = base::PathError(op, path_, err);
    Remove();
    throw base::Error(text);
  }
  void Remove() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (ec) logging::Warn("remove initdb password file", {{"path", dir_}, {"err", ec.message()}});
  }

  std::string dir_;
  std::string path_;
};

void InitCluster(const LaunchSettings& s, const std::string& initdb) {
  logging::Info("initialising embedded postgres cluster", {{"dir", s.pgdata}});
  PasswordFile pwfile(s.base_dir, s.password);
  RunTool("initdb", initdb,
          {"-D", s.pgdata, std::string("-U") + kUser, "--pwfile=" + pwfile.Path(), "--auth=scram-sha-256",
           "--locale=C", "--encoding=UTF8"});
}

void CreateDatabase(const LaunchSettings& s, base::Clock::time_point deadline) {
  base::WrapErrors(std::string("create database ") + kDatabase + ": ", [&] {
    base::Context ctx = base::WithDeadline(base::Context(), deadline);
    auto conn = db::Conn::Open(ctx, ConnectionURL(s.password, s.port, "postgres"));
    conn->Exec(ctx, std::string("CREATE DATABASE ") + kDatabase);
  });
}

// Connects to the database until that works or the deadline passes.
void WaitReady(const LaunchSettings& s, base::Clock::time_point deadline) {
  std::string url = ConnectionURL(s.password, s.port, kDatabase);
  std::string last_error;
  while (true) {
    try {
      auto ctx = base::WithDeadline(base::Context(), std::min(deadline, base::Clock::now() + kAttemptLimit));
      db::Conn::Open(ctx, url);
      return;
    } catch (const std::exception& e) {
      // An attempt the deadline cut short says nothing new: keep what the server last answered.
      if (last_error.empty() || base::Clock::now() < deadline) last_error = e.what();
    }
    if (base::Clock::now() + kRetryPause >= deadline) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  throw base::Error(fmt::format("database {} did not accept connections as {} within {}: {}", kDatabase,
                                kUser, Seconds(s.start_timeout), last_error));
}

// Our environment without the program's own settings: the server and its tools need none of them, and
// MRV_EMBEDDED_PG_PASSWORD and the other secrets must not sit in a child's environment.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    if (entry.starts_with("MRV_")) continue;
    env.emplace_back(entry);
  }
  return env;
}

// The pid file's first three lines: the postmaster's pid (a standalone backend writes it negated), the
// data directory it serves and when it started, in seconds since the epoch. Zeros when there is no such
// file to read.
struct PidFile {
  int64_t pid = 0;
  std::string dir;
  int64_t started = 0;
};

PidFile ReadPidFile(const std::string& pgdata) {
  std::ifstream f(pgdata + "/postmaster.pid");
  std::string pid, dir, started;
  if (!std::getline(f, pid) || !std::getline(f, dir) || !std::getline(f, started)) return {};
  std::optional<int64_t> p = base::ParseInt(base::TrimSpace(pid));
  std::optional<int64_t> t = base::ParseInt(base::TrimSpace(started));
  if (!p || *p <= 1 || !t) return {};
  return {*p, std::string(base::TrimSpace(dir)), *t};
}

// Whether two paths name one directory; false when either cannot be resolved.
bool SameDirectory(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  fs::path ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// The state letter of /proc/pid/stat ('R', 'S', 'Z' for a process that has ended but not been reaped);
// 0 when it cannot be read.
char ProcessState(int64_t pid) {
  std::ifstream statf("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(statf, stat)) return 0;
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// When the process started, in seconds since the epoch, from /proc alone (readable whoever owns the
// process, unlike its working directory); 0 when it is gone.
int64_t ProcessStart(int64_t pid) {
  std::ifstream statf("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(statf, stat)) return 0;
  // The 22nd field, counted after the command name's closing parenthesis (the name may hold spaces).
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 > stat.size()) return 0;
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  std::optional<int64_t> ticks = base::ParseInt(field);
  std::ifstream boot("/proc/stat");
  std::string line;
  int64_t btime = 0;
  while (std::getline(boot, line)) {
    if (line.starts_with("btime ")) btime = base::ParseInt(base::TrimSpace(line.substr(6))).value_or(0);
  }
  long hz = ::sysconf(_SC_CLK_TCK);
  if (!ticks || btime == 0 || hz <= 0) return 0;
  return btime + *ticks / hz;
}

// Whether pid is a live postgres process of our user. The name alone: PostgreSQL keeps the program's
// name and rewrites only its arguments.
bool OurPostgres(int64_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream comm(proc + "/comm");
  std::string name;
  if (!std::getline(comm, name) || name != "postgres") return false;
  std::ifstream status(proc + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream ids(line.substr(4));
    int64_t real = -1, effective = -1;
    ids >> real >> effective;
    return effective == static_cast<int64_t>(::geteuid());
  }
  return false;
}

// Whether the pid file's postmaster still runs over pgdata: a postgres process of our user that started
// when the file says, in the directory the file names, which is ours (a copied directory's file names
// the one it was copied from). After a power loss the pid may name a newer process; its start time
// differs. Its working directory is checked too where it can be read: a process our user's init has not
// reaped yet hides it.
bool StillRunning(const PidFile& f, const std::string& pgdata) {
  if (f.pid == 0 || !SameDirectory(f.dir, pgdata) || !OurPostgres(f.pid)) return false;
  std::error_code ec;
  fs::path cwd = fs::read_symlink("/proc/" + std::to_string(f.pid) + "/cwd", ec);
  if (!ec && !SameDirectory(cwd.string(), pgdata)) return false;
  int64_t started = ProcessStart(f.pid);
  // Both are whole seconds, read from two clocks.
  return started != 0 && std::abs(started - f.started) <= 2;
}

// A handle on the process that becomes readable when it ends, whoever its parent is; -1 with errno set.
int OpenPidfd(int64_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

// Whether the process behind the handle ends within `wait`.
bool EndsWithin(int pidfd, std::chrono::milliseconds wait) {
  pollfd p{pidfd, POLLIN, 0};
  int rc = 0;
  while ((rc = ::poll(&p, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
  }
  return rc > 0;
}

// Removes pgdata's pid file when it still names pid, a postmaster known to have ended.
void RemoveStalePidFile(const std::string& pgdata, int64_t pid) {
  if (ReadPidFile(pgdata).pid != pid) return;
  std::error_code ec;
  fs::remove(fs::path(pgdata) / "postmaster.pid", ec);
  if (ec)
    throw base::Error(fmt::format("remove the pid file of the ended server (pid {}): {}", pid, ec.message()));
}

}  // namespace

int64_t StopLeftoverServer(const std::string& pgdata, std::chrono::steady_clock::duration limit) {
  PidFile f = ReadPidFile(pgdata);
  if (f.pid == 0) return 0;
  int64_t pid = f.pid;
  // The handle first: the process checked below is then the one signalled, even if it ends meanwhile
  // and its pid is taken again.
  int pidfd = OpenPidfd(pid);
  if (pidfd < 0) {
    if (errno == ESRCH) return 0;  // not running (a power loss): PostgreSQL clears its own file
    // A kernel or sandbox without the call: the file is left to PostgreSQL, which refuses to start over
    // a live postmaster and clears a stale file itself.
    if (errno == ENOSYS || errno == EPERM) return 0;
    throw base::Error(fmt::format("watch the server left running (pid {}): {}", pid, std::strerror(errno)));
  }
  if (!StillRunning(f, pgdata)) {
    ::close(pidfd);
    return 0;
  }
  // Killed, and never reaped: an init that reaps no orphans (as in many containers) leaves the ended
  // postmaster's pid answering kill(pid, 0), so PostgreSQL would take the file for a live server's.
  // Its file goes, as PostgreSQL removes one whose process is gone; PostgreSQL's own check of the shared
  // memory still refuses to start while any backend of that server lives on.
  if (ProcessState(pid) == 'Z') {
    ::close(pidfd);
    logging::Warn("removing the pid file of an embedded postgres that has ended",
                  {{"pid", pid}, {"dir", pgdata}});
    RemoveStalePidFile(pgdata, pid);
    return 0;
  }
  logging::Warn("stopping the embedded postgres left running", {{"pid", pid}, {"dir", pgdata}});
  // SIGINT is PostgreSQL's fast shutdown: sessions end, a checkpoint is written, the pid file goes. Sent
  // through the handle, so that it can only reach that process.
  bool stopped = ::syscall(SYS_pidfd_send_signal, pidfd, SIGINT, nullptr, 0) == 0 || errno == ESRCH;
  stopped = stopped && EndsWithin(pidfd, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  ::close(pidfd);
  if (!stopped) {
    throw base::Error(fmt::format("the server left running over {} (pid {}) did not stop within {}", pgdata,
                                  pid, Seconds(limit)));
  }
  // A fast shutdown removes the file itself; one that ends otherwise leaves it.
  RemoveStalePidFile(pgdata, pid);
  return pid;
}

void RunTool(const std::string& name, const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  words.push_back(path);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The tools' messages, and later the server's log, belong on our standard output; nothing else of
  // ours (sockets, files) is handed down.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // A blocked or ignored signal of ours must not reach the server.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env_words = ChildEnvironment();
  std::vector<char*> envp;
  for (auto& w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);

  std::fflush(stdout);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw base::Error(name + ": " + base::PathError("run", path, rc));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw base::Error(name + ": " + base::PathError("wait for", path, errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  if (WIFEXITED(status))
    throw base::Error(fmt::format("{} exited with status {}", name, WEXITSTATUS(status)));
  if (WIFSIGNALED(status))
    throw base::Error(fmt::format("{} was killed by signal {}", name, WTERMSIG(status)));
  throw base::Error(name + " ended abnormally");
}

Server::Server(std::string pg_ctl, std::string pgdata)
    : pg_ctl_(std::move(pg_ctl)), pgdata_(std::move(pgdata)) {
  // Started with -w, the server has written its pid file.
  pid_ = ReadPidFile(pgdata_).pid;
  if (pid_ != 0) pidfd_ = OpenPidfd(pid_);
  if (pid_ != 0 && pidfd_ < 0 && errno == ESRCH) ended_ = true;
}

Server::~Server() {
  try {
    Stop();
  } catch (...) {
    logging::Warn("stop embedded postgres", {{"err", base::Message(std::current_exception())}});
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

void Server::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (ended_ || (pidfd_ >= 0 && EndsWithin(pidfd_, 0ms))) return;  // nothing left to stop
  RunTool("pg_ctl stop", pg_ctl_, {"-D", pgdata_, "-m", "fast", "-w", "stop"});
}

void Server::Watch(const base::Context& ctx) {
  // Nothing restarts the server: when it ends, the caller ends too.
  while (!ctx.Done()) {
    if (ended_ || (pidfd_ >= 0 && EndsWithin(pidfd_, 250ms))) {
      ended_ = true;
      throw base::Error(fmt::format("postmaster (pid {}) ended", pid_));
    }
    if (pidfd_ < 0) ctx.SleepFor(1s);  // no handle on it (none was found): nothing to watch
  }
}

std::unique_ptr<Server> Launch(const LaunchSettings& s) {
  if (!PortFree(s.port)) throw base::Error(fmt::format("port {} is already in use", s.port));
  // initdb keeps only the first line of its password file.
  if (s.password.empty()) throw base::Error("the password of the embedded server is empty");
  if (s.password.find_first_of("\r\n") != std::string::npos) {
    throw base::Error("the password of the embedded server holds a line break");
  }
  // Refuse a foreign cluster before anything is unpacked or started.
  Cluster cluster = InspectPgdata(s.pgdata);

  auto started = base::Clock::now();
  // A runtime that holds exactly what the carried archive unpacks to is used again; anything else is
  // emptied and unpacked afresh.
  if (!s.manifest.empty() && RuntimeMatches(s.runtime_dir, s.manifest)) {
    logging::Info("reusing embedded postgres runtime", {{"dir", s.runtime_dir}});
  } else {
    std::error_code ec;
    fs::remove_all(s.runtime_dir, ec);
    if (ec) throw base::Error("empty " + s.runtime_dir + ": " + ec.message());
    base::MkdirAll(s.runtime_dir, 0750);
    logging::Info("unpacking embedded postgres", {{"dir", s.runtime_dir}});
    Unpack(s.archive, s.runtime_dir);
  }
  fs::path bin = fs::path(s.runtime_dir) / "bin";
  std::string pg_ctl = (bin / "pg_ctl").string();

  if (cluster == Cluster::kNew) InitCluster(s, (bin / "initdb").string());

  logging::Info("starting embedded postgres", {{"port", s.port}, {"dir", s.pgdata}});
  RunTool(
      "pg_ctl start", pg_ctl,
      {"-D", s.pgdata, "-w", "-t",
       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kStartTimeout).count()), "-o",
       fmt::format("-p {} -c listen_addresses=127.0.0.1 -c unix_socket_directories=''", s.port), "start"});
  auto server = std::make_unique<Server>(pg_ctl, s.pgdata);
  // From here on a failure stops the server again (the handle's destructor).
  auto deadline = base::Clock::now() + s.start_timeout;
  if (cluster == Cluster::kNew) CreateDatabase(s, deadline);
  WaitReady(s, deadline);
  logging::Info("embedded postgres ready", {{"port", s.port},
                                            {"new_cluster", cluster == Cluster::kNew},
                                            {"took", Seconds(base::Clock::now() - started)}});
  return server;
}

}  // namespace mirevo::embeddedpg
