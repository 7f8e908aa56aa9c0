// The HTTP shell: the router with the middleware chain, the probes, the meta endpoint, the API
// mount and the carried web client.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/base/embed.h"
#include "internal/config/config.h"
#include "internal/db/db.h"
#include "internal/httpserver/deps.h"
#include "internal/httpserver/router.h"
#include "internal/httpserver/server.h"

namespace mirevo::httpserver {

inline constexpr const char* kVersion = "0.1.0-dev";

class Server {
 public:
  // Builds the container and the router; no database call.
  static std::unique_ptr<Server> New(db::DB& db, const config::Config& cfg);

  // Listens on the configured address and serves until a graceful shutdown (then returns) or a
  // failure (then throws).
  void Start();
  // Graceful stop within the context; nothing to do before Start made the server.
  void Shutdown(const base::Context& ctx);

  Deps& GetDeps() { return *deps_; }
  const Router& GetRouter() const { return *router_; }
  // The root handler: middleware chain and router.
  Response Serve(Request& r) const { return root_(r); }
  std::string BoundAddress() const;

  Response HandleHealth(Request& r);
  Response HandleReady(Request& r);
  Response HandleMeta(Request& r);

 private:
  Server() = default;
  void RegisterRoutes(Router& api_v1);

  config::Config cfg_;
  db::DB* db_ = nullptr;
  std::unique_ptr<Deps> deps_;
  std::shared_ptr<Router> router_;
  Handler root_;
  std::shared_ptr<auth::Handlers> auth_handlers_;
  mutable std::mutex http_mu_;
  std::shared_ptr<HTTPServer> http_;
  bool stopped_ = false;
};

// "http://<IPv4>:<port>" for every non-loopback IPv4 address of the machine's interfaces.
std::vector<std::string> LANURLs(const std::string& addr);

// The carried web client's files, served with the single-page fall-back.
Handler SPAHandler(const std::vector<base::EmbeddedFile>& files);
const std::vector<base::EmbeddedFile>& ClientFiles();

}  // namespace mirevo::httpserver
