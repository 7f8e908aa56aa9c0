#include "cmd/mirevo/lifecycle.h"

#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/app/server.h"
#include "internal/auth/password.h"
#include "internal/base/errors.h"
#include "internal/base/fs.h"
#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/embeddedpg/embeddedpg.h"
#include "internal/logging/logging.h"
#include "internal/realtime/realtime.h"
#include "internal/updater/updater.h"

namespace mirevo::lifecycle {

namespace {

using namespace std::chrono_literals;
constexpr auto kShutdownLimit = 15s;
// Background tasks get this long to notice the cancelled context before the pool closes.
// Longer than a cancelled statement may take to come back (the database layer's own grace).
constexpr auto kBackgroundStopLimit = 10s;

// Joins path parts and resolves "." and ".." the way a path cleaner does ("./data" + "pgdata" ->
// "data/pgdata").
std::string JoinPath(const std::string& dir, const std::string& name) {
  std::string joined = dir.empty() ? name : dir + "/" + name;
  bool absolute = !joined.empty() && joined[0] == '/';
  std::vector<std::string> parts;
  for (const std::string& seg : base::Split(joined, '/')) {
    if (seg.empty() || seg == ".") continue;
    if (seg == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    if (seg == ".." && absolute) continue;
    parts.push_back(seg);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// One value handed from a task to the main task: the HTTP server's result, a signal, or the failure that
// ended a background task.
struct Event {
  enum Kind { kServerEnded, kSignal, kTaskFailed } kind;
  std::exception_ptr error;
  int signal = 0;
};

class Mailbox {
 public:
  void Put(Event e) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!event_) event_ = std::move(e);
    cv_.notify_all();
  }
  Event Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return event_.has_value(); });
    return *event_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Event> event_;  // guarded by mu_
};

int g_signal_pipe[2] = {-1, -1};

extern "C" void OnSignal(int sig) {
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t ignored = ::write(g_signal_pipe[1], &b, 1);
  (void)ignored;
}

// Delivers SIGINT and SIGTERM into the mailbox from a thread of their own.
std::thread WatchSignals(std::shared_ptr<Mailbox> box) {
  if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0)
    throw base::Error("signal pipe: " + std::string(std::strerror(errno)));
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  return std::thread([box] {
    unsigned char b = 0;
    while (true) {
      ssize_t n = ::read(g_signal_pipe[0], &b, 1);
      if (n == 1) {
        box->Put(Event{Event::kSignal, nullptr, b});
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      return;
    }
  });
}

std::string SignalName(int sig) {
  return sig == SIGINT ? "interrupt" : sig == SIGTERM ? "terminated" : "signal";
}

// Runs background tasks under the context; Stop waits a bounded time for them. A task retries what it
// can itself; an error that escapes it is logged with the task's name and stops the process, so that its
// supervisor starts it afresh instead of leaving it running without the task.
class BackgroundTasks {
 public:
  BackgroundTasks(base::Context parent, std::shared_ptr<Mailbox> box) : box_(std::move(box)) {
    auto [ctx, cancel] = base::WithCancel(parent);
    ctx_ = ctx;
    cancel_ = cancel;
  }
  const base::Context& Ctx() const { return ctx_; }
  void Go(std::string name, std::function<void(const base::Context&)> fn) {
    auto done = std::make_shared<std::promise<void>>();
    futures_.push_back(done->get_future());
    std::thread([name = std::move(name), fn = std::move(fn), ctx = ctx_, box = box_, done] {
      try {
        fn(ctx);
      } catch (...) {
        std::exception_ptr error = base::Wrap(name + ": ", std::current_exception());
        logging::Error("background task failed", {{"task", name}, {"err", base::Message(error)}});
        box->Put(Event{Event::kTaskFailed, error, 0});
      }
      done->set_value();
    }).detach();
  }
  // Cancels and waits; false when a task did not end in time.
  bool Stop(std::chrono::steady_clock::duration limit) {
    cancel_();
    auto until = std::chrono::steady_clock::now() + limit;
    bool all = true;
    for (auto& f : futures_) all = f.wait_until(until) == std::future_status::ready && all;
    futures_.clear();
    return all;
  }

 private:
  base::Context ctx_;
  std::function<void()> cancel_;
  std::shared_ptr<Mailbox> box_;
  std::vector<std::future<void>> futures_;
};

bool ProbeListen(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res) != 0) return false;
  bool ok = false;
  for (addrinfo* a = res; a && !ok; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ok = ::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
  }
  ::freeaddrinfo(res);
  return ok;
}

}  // namespace

std::string PickHTTPAddr(const std::string& addr) {
  auto hp = base::SplitHostPort(addr);
  if (!hp) throw base::Error("address " + addr + ": missing port in address");
  auto port = base::ParseInt(hp->port);
  if (!port) throw base::Error("strconv.Atoi: parsing " + base::Quote(hp->port) + ": invalid syntax");
  for (int64_t p = *port; p <= *port + 9; ++p) {
    if (p < 0 || p > 65535) continue;
    std::string candidate = base::JoinHostPort(hp->host, std::to_string(p));
    if (ProbeListen(hp->host, std::to_string(p))) return candidate;
  }
  throw base::Error("ports " + std::to_string(*port) + "-" + std::to_string(*port + 9) + " on " + hp->host +
                    " are all in use");
}

void SetupLogging(const config::Config& cfg) {
  if (cfg.log_file.empty()) return;
  try {
    base::MkdirAll(DirOf(cfg.log_file), 0750);
  } catch (const std::exception& e) {
    logging::Warn("log file dir unavailable", {{"err", e.what()}});
    return;
  }
  int fd = ::open(cfg.log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) {
    logging::Warn("log file unavailable", {{"err", base::PathError("open", cfg.log_file, errno)}});
    return;
  }
  logging::Default().UseFile(logging::FdSink(fd));
  logging::Info("logging to file", {{"file", cfg.log_file}});
}

void WriteStartupErrorLog(const std::string& error_text) {
  std::vector<std::string> dirs;
  const char* data_dir = std::getenv("MRV_DATA_DIR");
  if (data_dir && *data_dir) dirs.push_back(JoinPath(data_dir, "logs"));
  dirs.push_back("logs");
  std::string line = base::NowRFC3339Local(false) + " FATAL " + error_text + "\n";
  for (const std::string& dir : dirs) {
    try {
      base::MkdirAll(dir, 0750);
    } catch (...) {
      continue;
    }
    std::string file = dir + "/startup-error.log";
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) continue;
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
  }
}

void ReportFatal(const std::exception_ptr& error) {
  std::string text = base::Message(error);
  logging::Error("fatal", {{"err", text}});
  WriteStartupErrorLog(text);
}

namespace {

// Closes the pool on every way out; leaves it allocated when the HTTP server could not be stopped in
// time, since its handlers may still hold connections.
struct ClosePool {
  std::unique_ptr<db::DB>& db;
  bool& keep;
  ~ClosePool() {
    if (!db) return;
    db->Close();
    if (keep) (void)db.release();
  }
};

// What the start brought up, gone down in the reverse order on every way out: the HTTP server, the pool,
// then the embedded server (its handle's destructor stops it and logs a failure).
struct Started {
  config::Config cfg;
  std::unique_ptr<embeddedpg::Manager> pg;
  std::unique_ptr<db::DB> database;
  bool keep_objects = false;
  ClosePool close_pool{database, keep_objects};
  std::unique_ptr<app::Server> server;
};

// The background tasks use the pool and the hub: they are stopped and waited for before either goes, and
// when one does not end in time both stay allocated for the rest of the process.
struct StopBackground {
  BackgroundTasks& tasks;
  Started& started;
  ~StopBackground() {
    if (!tasks.Stop(kBackgroundStopLimit)) {
      started.keep_objects = true;
      (void)started.server.release();
    }
  }
};

// The configuration, the embedded server when it is asked for, the pool with its migrations and the
// first-run owner, and the HTTP server bound to its address.
void StartUp(const base::Context& bg, Started& s) {
  config::Config& cfg = s.cfg;
  cfg = config::Load();
  SetupLogging(cfg);

  if (cfg.embedded_pg) {
    s.pg = base::WrapErrors("embedded PostgreSQL: ", [&] {
      return embeddedpg::Start(cfg.data_dir, cfg.pg_port, cfg.embedded_pg_password);
    });
    cfg.database_url = s.pg->DatabaseURL();
    logging::Info("embedded PostgreSQL ready",
                  {{"port", static_cast<int64_t>(s.pg->Port())}, {"data", JoinPath(cfg.data_dir, "pgdata")}});
  }

  s.database = db::DB::Connect(bg, cfg.database_url);
  std::vector<std::string> applied = s.database->Migrate(bg);
  if (!applied.empty()) {
    logging::Info("migrations applied",
                  {{"count", static_cast<int64_t>(applied.size())}, {"latest", applied.back()}});
  }

  bool created = base::WrapErrors("bootstrap: ", [&] {
    return s.database->Bootstrap(bg, cfg.bootstrap_admin_password, auth::HashPassword);
  });
  if (created) {
    logging::Info("first-run bootstrap created owner account", {{"username", "admin"}});
    std::cout << "  First run: owner account created  ->  admin\n"
              << "  Change this password after signing in: account menu \u2192 Change password.\n"
              << std::flush;
  }

  std::string chosen = base::WrapErrors("HTTP listen: ", [&] { return PickHTTPAddr(cfg.http_addr); });
  if (chosen != cfg.http_addr) {
    logging::Warn("configured HTTP address busy, falling back", {{"from", cfg.http_addr}, {"to", chosen}});
    cfg.http_addr = chosen;
  }

  s.server = app::Server::New(*s.database, cfg);
  // Bound before the announcement, so that it names the port that answers (the system's choice for 0),
  // and a port taken since the probe fails here rather than after the banner.
  cfg.http_addr = s.server->Listen();
}

void StartBackground(BackgroundTasks& background, Started& s) {
  db::DB& pool = *s.database;
  realtime::Hub& hub = *s.server->GetServices().hub;
  background.Go("realtime dispatcher",
                [&pool, &hub](const base::Context& ctx) { realtime::Dispatcher(ctx, pool, hub); });
  // Nothing restarts the embedded server: when it dies the process ends, and the next start brings it up.
  if (s.pg) background.Go("embedded PostgreSQL", [&pg = s.pg](const base::Context& ctx) { pg->Watch(ctx); });
  background.Go("update check", [endpoint = s.cfg.update_endpoint,
                                 data_dir = s.cfg.data_dir](const base::Context& ctx) {
    try {
      updater::CheckAndApplyUpdate(ctx, endpoint, data_dir, app::kVersion);
    } catch (...) {
      logging::Warn("update check failed (non-blocking)", {{"err", base::Message(std::current_exception())}});
    }
  });
}

void Announce(const config::Config& cfg) {
  std::string port = base::SplitHostPort(cfg.http_addr)->port;
  std::string local = "http://localhost:" + port;
  logging::Info("Mirevo is running", {{"local", local}, {"lan", app::LANURLs(cfg.http_addr)}});
  std::cout << "\n  Mirevo is running\n  Local : " << local << "\n";
  for (const std::string& url : app::LANURLs(cfg.http_addr)) std::cout << "  LAN   : " << url << "\n";
  std::cout << "  Stop  : Ctrl+C\n\n" << std::flush;
}

// After the event that ends the serving: the HTTP server's own end is the result; a signal or a failed
// background task stops the server gracefully first, and the task's failure is then the result.
void ShutDown(const base::Context& bg, Started& s, const Event& e, std::thread& http_task) {
  if (e.kind == Event::kServerEnded) {
    http_task.join();
    if (e.error) std::rethrow_exception(e.error);
    return;
  }
  if (e.kind == Event::kSignal) logging::Info("shutdown requested", {{"signal", SignalName(e.signal)}});
  try {
    s.server->Shutdown(base::WithTimeout(bg, kShutdownLimit));
  } catch (...) {
    // Requests are still running: leave the server and the pool allocated for the rest of the process.
    http_task.detach();
    (void)s.server.release();
    s.keep_objects = true;
    throw;
  }
  http_task.join();
  if (e.kind == Event::kTaskFailed) std::rethrow_exception(e.error);
  logging::Info("shutdown complete");
}

// The background tasks and the HTTP server until a signal, the server's end or a task's failure, then
// the stop.
void Serve(const base::Context& bg, Started& s) {
  auto box = std::make_shared<Mailbox>();
  BackgroundTasks background(bg, box);
  StopBackground stop_background{background, s};
  StartBackground(background, s);
  Announce(s.cfg);

  std::thread http_task([&server = s.server, box] {
    std::exception_ptr result;
    try {
      server->Start();
    } catch (...) {
      result = std::current_exception();
    }
    box->Put(Event{Event::kServerEnded, result, 0});
  });
  std::thread signal_task = WatchSignals(box);
  signal_task.detach();
  ShutDown(bg, s, box->Wait(), http_task);
}

}  // namespace

void Run() {
  base::Context bg;
  Started started;
  StartUp(bg, started);
  Serve(bg, started);
}

int Main() {
  try {
    Run();
    return 0;
  } catch (...) {
    ReportFatal(std::current_exception());
    return 1;
  }
}

}  // namespace mirevo::lifecycle
