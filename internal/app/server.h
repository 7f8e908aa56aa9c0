// The program's HTTP face: the router with the middleware chain, the probes, the meta endpoint, the API
// mount with every route and its guard, and the carried web client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/app/services.h"
#include "internal/auth/handlers.h"
#include "internal/config/config.h"
#include "internal/db/db.h"
#include "internal/httpserver/router.h"
#include "internal/httpserver/server.h"

namespace mirevo::app {

using httpserver::Request;
using httpserver::Response;

// How long one readiness answer serves the requests that follow it.
inline constexpr std::chrono::milliseconds kReadyShared{5};

// Readiness shared by the requests of a few milliseconds: one ping answers every request that arrives
// for kReadyShared after it began, so a burst of probes costs the database one statement and a request
// that finds a fresh answer needs no worker thread. While the next ping runs, for its first
// kReadyShared, requests take the answer before it where they were read rather than each waiting on a
// worker; after that they wait for the ping's own answer.
class ReadyProbe {
 public:
  explicit ReadyProbe(db::DB& db) : db_(db) {}
  // A fresh answer is there: the request can be answered where it was read.
  bool Fresh() const;
  // no_wait: on the connection's thread, where only the last answer may be given.
  Response Answer(bool no_wait = false);

 private:
  // Never throws: any failure is the "down" answer.
  Response Ping();

  db::DB& db_;
  std::atomic<int64_t> since_{0};    // steady-clock nanoseconds at the start of the ping answered
  std::atomic<int64_t> running_{0};  // the same for the ping under way, 0 when none is
  std::mutex mu_;
  std::condition_variable done_;
  std::shared_ptr<const Response> last_;  // guarded by mu_; copied outside it
  bool pinging_ = false;                  // guarded by mu_
  uint64_t generation_ = 0;               // guarded by mu_: pings completed
};

class Server {
 public:
  // Builds the container and the router; no database call.
  static std::unique_ptr<Server> New(db::DB& db, const config::Config& cfg);

  // Binds the configured address (throws when it cannot) and returns the address bound: the configured
  // one with the port the system chose for port 0. "" after a shutdown came first. Start calls it when
  // nobody did.
  std::string Listen();
  // Listens when not yet done, then serves until a graceful shutdown (then returns) or a failure (then
  // throws).
  void Start();
  // Graceful stop within the context; nothing to do before Start made the server.
  void Shutdown(const base::Context& ctx);

  Services& GetServices() { return *services_; }
  const httpserver::Router& GetRouter() const { return *router_; }
  // The root handler: middleware chain and router.
  Response Serve(Request& r) const { return root_(r); }
  std::string BoundAddress() const;

  Response HandleHealth(Request& r);
  Response HandleReady(Request& r);
  Response HandleMeta(Request& r);

 private:
  Server() = default;
  // The /api/v1 route table (routes.cpp).
  void RegisterRoutes(httpserver::Router& api_v1);

  config::Config cfg_;
  db::DB* db_ = nullptr;
  std::unique_ptr<Services> services_;
  std::shared_ptr<httpserver::Router> router_;
  httpserver::Handler root_;
  // The answer to a sign-in beyond the derivation queue.
  httpserver::Handler busy_;
  httpserver::Handler admit_;
  // The session and CSRF guards of every authenticated route.
  std::unique_ptr<auth::AuthMiddleware> auth_guards_;
  std::unique_ptr<ReadyProbe> ready_;
  mutable std::mutex http_mu_;
  std::shared_ptr<httpserver::HTTPServer> http_;  // guarded by http_mu_
  bool stopped_ = false;                          // guarded by http_mu_
};

// "http://<IPv4>:<port>" for every non-loopback IPv4 address of the machine's interfaces.
std::vector<std::string> LANURLs(const std::string& addr);

}  // namespace mirevo::app
