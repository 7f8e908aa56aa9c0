#include "internal/app/server.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <map>

#include "internal/apierr/apierr.h"
#include "internal/auth/handlers.h"
#include "internal/auth/password.h"
#include "internal/base/strings.h"
#include "internal/httpserver/middleware.h"
#include "internal/httpserver/spa.h"
#include "internal/logging/logging.h"

namespace mirevo::app {

using httpserver::Handler;
using httpserver::Middleware;
using httpserver::Router;

namespace {
using namespace std::chrono_literals;
constexpr auto kReadyPing = 3s;
// Sign-ins waiting for a derivation, which hold no key memory while they wait: enough for a whole shift
// signing in at once. Beyond them, or beyond the few places one address may hold, the next is told to
// come back.
constexpr int kSignInQueue = 128;
constexpr int kSignInPlacesPerAddress = 4;
// Long answers waiting for one of their places (they hold nothing while they wait); one address holds
// at most a quarter of them, so that no client can fill the queue for everyone.
constexpr int kLongAnswersQueue = 128;
constexpr int kLongAnswersPerAddress = 32;
constexpr const char* kBusyRetrySeconds = "2";

// Every statement of one request runs on one pooled connection, taken at the first and returned when
// the handler returns (a stream's answer goes on without it).
Middleware OneConnection(db::DB& db) {
  return [&db](Handler next) -> Handler {
    return [&db, next = std::move(next)](Request& r) {
      db::RequestScope scope(db, r.ctx);
      r.ctx = scope.Ctx();
      return next(r);
    };
  };
}
}  // namespace

std::unique_ptr<Server> Server::New(db::DB& db, const config::Config& cfg) {
  std::unique_ptr<Server> s(new Server());
  s->cfg_ = cfg;
  s->db_ = &db;
  s->services_ = NewServices(db, cfg);
  s->auth_guards_ = std::make_unique<auth::AuthMiddleware>(*s->services_->auth);
  s->ready_ = std::make_unique<ReadyProbe>(db);

  auto root = std::make_shared<Router>();
  Server* self = s.get();
  root->Get("/healthz", [self](Request& r) { return self->HandleHealth(r); });
  root->Get("/readyz", [self](Request& r) { return self->HandleReady(r); });
  auto api = std::make_shared<Router>();
  api->Get("/v1/meta", [self](Request& r) { return self->HandleMeta(r); });
  auto v1 = std::make_shared<Router>();
  s->RegisterRoutes(*v1);
  api->Mount("/v1", v1);
  root->Mount("/api", api);
  root->Handle("", "/*", httpserver::SPAHandler(httpserver::ClientFiles()));
  s->router_ = root;
  s->root_ = httpserver::Wrap(
      root->AsHandler(), {httpserver::SecurityHeaders(), httpserver::RequestID(), httpserver::RequestLogger(),
                          httpserver::Recoverer(), httpserver::Deadline(), OneConnection(db)});
  s->busy_ = httpserver::Wrap(
      [](Request&) {
        Response w;
        apierr::WriteError(w, std::make_exception_ptr(apierr::ErrUnavailable("Service unavailable")));
        w.SetHeader("Retry-After", kBusyRetrySeconds);
        return w;
      },
      {httpserver::SecurityHeaders(), httpserver::RequestID(), httpserver::RequestLogger()});
  // A sign-in is counted by the limiter and its body checked where it was read: the ones refused (a
  // flood from one address, garbage) are answered at once and never take a place in the sign-in lane.
  Handler admit_login = auth::AdmitLogin(*s->services_->login_rl);
  s->admit_ = [admit_login](Request& r) {
    if (r.path != "/api/v1/auth/login") return Response();
    Response w = admit_login(r);
    if (!w.Written()) return w;
    Handler refusal = [&w](Request&) { return std::move(w); };
    return httpserver::Wrap(std::move(refusal), {httpserver::SecurityHeaders(), httpserver::RequestID(),
                                                 httpserver::RequestLogger()})(r);
  };
  return s;
}

std::string Server::Listen() {
  {
    std::lock_guard<std::mutex> lock(http_mu_);
    if (http_ || stopped_) return http_ ? cfg_.http_addr : "";
  }
  httpserver::ServerOptions opt;
  opt.addr = cfg_.http_addr;
  // A handler beyond the pool's size could only wait for a connection: more workers just add wake-ups.
  opt.workers = db_->Pool().Options().max_conns;
  // What slow readers of long answers have not yet taken waits on the disk, beside the database.
  opt.spool_dir = cfg_.data_dir;
  // The health probe, the meta endpoint and the client's files touch neither the database nor a lock
  // that waits; nor does the readiness probe while its shared answer is fresh.
  opt.run_inline = [ready = ready_.get()](const Request& r) {
    if (r.path == "/readyz") return r.method == "GET" && ready->Fresh();
    return r.path == "/healthz" || r.path == "/api/v1/meta" ||
           (r.path.rfind("/api/", 0) != 0 && r.path != "/api");
  };
  // Sign-ins and password changes each derive a key in 64 MiB: a few at a time, off the workers, so that
  // a rush of them neither holds up signed-in terminals nor grows the process without bound.
  opt.heavy.takes = [](const Request& r) {
    return r.method == "POST" && (r.path == "/api/v1/auth/login" || r.path == "/api/v1/auth/change-password");
  };
  opt.heavy.admit = admit_;
  opt.heavy.threads = auth::MaxConcurrentDerivations();
  opt.heavy.queue = kSignInQueue;
  opt.heavy.per_client = kSignInPlacesPerAddress;
  opt.heavy.refuse = busy_;
  // The long answers (a supplier's whole statement, every delivery task) each hold a connection of the
  // pool while their rows are read: a quarter of the pool at most, so that however many clients ask
  // for them, the rest of the pool is there for everyone else.
  opt.long_answers.takes = [](const Request& r) {
    return r.method == "GET" &&
           (r.path == "/api/v1/purchases/statement" || r.path == "/api/v1/delivery/tasks");
  };
  opt.long_answers.places = std::max(db_->Pool().Options().max_conns / 4, 1);
  // An answer that turns out to fit in one piece (an empty list) never waits behind the long ones; as
  // many again as make them may wait holding their first pieces: long answers hold at most half the
  // pool.
  opt.long_answers.holds = opt.long_answers.places;
  // A maker may wait on its rows: one thread for each long answer in flight.
  opt.maker_threads = opt.long_answers.places;
  opt.long_answers.queue = kLongAnswersQueue;
  opt.long_answers.per_client = kLongAnswersPerAddress;
  opt.long_answers.refuse = busy_;
  auto http = std::make_shared<httpserver::HTTPServer>(opt, root_);
  http->Listen();
  // Port 0 asks the system for one: from here on the address is the one bound, as written in the
  // configuration (its host kept), so that the log, the banner and the meta endpoint name a port that
  // answers.
  cfg_.http_addr = base::JoinHostPort(base::SplitHostPort(cfg_.http_addr)->host,
                                      base::SplitHostPort(http->BoundAddress())->port);
  {
    std::lock_guard<std::mutex> lock(http_mu_);
    // A shutdown that came first leaves nothing to serve.
    if (stopped_) return "";
    http_ = http;
  }
  logging::Info("http listening", {{"addr", cfg_.http_addr}});
  if (SecureCookies(cfg_)) {
    logging::Warn(
        "production over plain HTTP: session cookies carry Secure only on requests that a TLS proxy "
        "forwards with X-Forwarded-Proto: https");
  }
  return cfg_.http_addr;
}

void Server::Start() {
  Listen();
  std::shared_ptr<httpserver::HTTPServer> http;
  {
    std::lock_guard<std::mutex> lock(http_mu_);
    http = http_;
  }
  if (http) http->Serve();
}

void Server::Shutdown(const base::Context& ctx) {
  std::shared_ptr<httpserver::HTTPServer> http;
  {
    std::lock_guard<std::mutex> lock(http_mu_);
    stopped_ = true;
    http = http_;
  }
  if (http) http->Shutdown(ctx);
}

std::string Server::BoundAddress() const {
  std::lock_guard<std::mutex> lock(http_mu_);
  return http_ ? http_->BoundAddress() : "";
}

Response Server::HandleHealth(Request&) {
  Json j = Json::object();
  j["status"] = "ok";
  j["time"] = base::NowRFC3339NanoUTC();
  Response w;
  apierr::WriteJSON(w, 200, j);
  return w;
}

Response Server::HandleReady(Request& r) {
  return ready_->Answer(r.on_io_thread);
}

namespace {
int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
constexpr int64_t kSharedNanos = std::chrono::nanoseconds(kReadyShared).count();
}  // namespace

bool ReadyProbe::Fresh() const {
  int64_t since = since_.load(std::memory_order_acquire);
  if (since == 0) return false;  // no answer yet to give
  int64_t now = SteadyNanos();
  if (now - since < kSharedNanos) return true;
  int64_t running = running_.load(std::memory_order_acquire);
  return running != 0 && now - running < kSharedNanos;
}

Response ReadyProbe::Answer(bool no_wait) {
  std::shared_ptr<const Response> given;
  {
    std::unique_lock<std::mutex> lock(mu_);
    // A request sent inline because the answer was fresh takes it even if it went stale a moment later
    // (the thread was preempted): it must neither ping nor wait on the connection's thread.
    if (last_ && (no_wait || SteadyNanos() - since_.load() < kSharedNanos)) {
      given = last_;
    } else if (pinging_) {
      uint64_t seen = generation_;
      done_.wait(lock, [&] { return generation_ != seen; });
      given = last_;
    } else {
      pinging_ = true;
      int64_t started = SteadyNanos();
      running_.store(started, std::memory_order_release);
      lock.unlock();
      // The answer is everyone's: it must not end with the context of the request that happened to ping.
      auto w = std::make_shared<const Response>(Ping());
      lock.lock();
      last_ = w;
      since_.store(started, std::memory_order_release);
      running_.store(0, std::memory_order_release);
      pinging_ = false;
      ++generation_;
      done_.notify_all();
      given = std::move(w);
    }
  }
  return *given;
}

Response ReadyProbe::Ping() {
  auto ctx = base::WithTimeout(base::Context(), kReadyPing);
  Response w;
  auto down = [&w] {
    Json j = Json::object();
    j["database"] = "down";
    j["status"] = "not_ready";
    apierr::WriteJSON(w, 503, j);
    return w;
  };
  // One round trip answers both: any answer of the server means it is up; only a failing read of the
  // version (no migrations table) leaves it at 0.
  int64_t version = 0;
  try {
    version = db_.CurrentVersion(ctx);
  } catch (const db::PgError& e) {
    // A connection that failed is no answer.
    if (dynamic_cast<const db::ConnError*>(&e)) return down();
    version = 0;
  } catch (...) {
    return down();  // no connection in time
  }
  Json j = Json::object();
  j["database"] = "up";
  j["schema_version"] = version;
  j["status"] = "ready";
  apierr::WriteJSON(w, 200, j);
  return w;
}

Response Server::HandleMeta(Request&) {
  Json j = Json::object();
  j["environment"] = cfg_.env;
  j["hostname"] = cfg_.local_hostname;
  j["lan_urls"] = LANURLs(cfg_.http_addr);
  j["name"] = "Mirevo";
  j["version"] = kVersion;
  Response w;
  apierr::WriteJSON(w, 200, j);
  return w;
}

std::vector<std::string> LANURLs(const std::string& addr) {
  std::string port = "8080";
  if (auto hp = base::SplitHostPort(addr)) port = hp->port;
  std::vector<std::string> urls;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return urls;
  // Interfaces in index order, each with its addresses in the order the system lists them.
  std::map<unsigned, std::vector<std::string>> by_interface;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || !a->ifa_name) continue;
    unsigned index = ::if_nametoindex(a->ifa_name);
    uint32_t v4 = 0;
    if (a->ifa_addr->sa_family == AF_INET) {
      v4 = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& v6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr;
      if (!IN6_IS_ADDR_V4MAPPED(&v6)) continue;
      v4 = (uint32_t(v6.s6_addr[12]) << 24) | (uint32_t(v6.s6_addr[13]) << 16) |
           (uint32_t(v6.s6_addr[14]) << 8) | v6.s6_addr[15];
    } else {
      continue;
    }
    if ((v4 >> 24) == 127) continue;  // loopback
    std::string ip = std::to_string(v4 >> 24) + "." + std::to_string((v4 >> 16) & 255) + "." +
                     std::to_string((v4 >> 8) & 255) + "." + std::to_string(v4 & 255);
    by_interface[index].push_back("http://" + ip + ":" + port);
  }
  ::freeifaddrs(list);
  for (auto& [index, list_urls] : by_interface) {
    for (auto& u : list_urls) urls.push_back(std::move(u));
  }
  return urls;
}

}  // namespace mirevo::app
