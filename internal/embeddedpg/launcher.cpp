#include "internal/embeddedpg/launcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "internal/base/context.h"
#include "internal/base/errors.h"
#include "internal/base/fs.h"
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

}  // namespace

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

Server::~Server() {
  try {
    Stop();
  } catch (...) {
    logging::Warn("stop embedded postgres", {{"err", base::Message(std::current_exception())}});
  }
}

void Server::Stop() {
  if (stopped_) return;
  stopped_ = true;
  RunTool("pg_ctl stop", pg_ctl_, {"-D", pgdata_, "-m", "fast", "-w", "stop"});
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
