// The router: routes by method and path pattern, named path parameters ("{id}"), a catch-all ("/*"),
// mountable sub-routers and per-route middleware. Unknown paths get a plain 404, known paths with
// another method a plain 405.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/httpserver/http.h"

namespace mirevo::httpserver {

// Wraps h in the middleware, the first one outermost.
Handler Wrap(Handler h, const std::vector<Middleware>& middleware);

class Router {
 public:
  // method "" matches every method. A pattern is "/literal/{param}/..."; a last segment "*" takes the
  // rest of the path.
  void Handle(std::string method, std::string pattern, Handler h, std::vector<Middleware> middleware = {});
  void Get(std::string pattern, Handler h, std::vector<Middleware> mw = {}) {
    Handle("GET", std::move(pattern), std::move(h), std::move(mw));
  }
  void Post(std::string pattern, Handler h, std::vector<Middleware> mw = {}) {
    Handle("POST", std::move(pattern), std::move(h), std::move(mw));
  }
  void Put(std::string pattern, Handler h, std::vector<Middleware> mw = {}) {
    Handle("PUT", std::move(pattern), std::move(h), std::move(mw));
  }
  // Every path under prefix goes to the sub-router (which answers its own 404 and 405).
  void Mount(std::string prefix, std::shared_ptr<Router> sub);

  Response Serve(Request& r) const;
  // The router as a handler.
  Handler AsHandler() const;

  struct RouteInfo {
    std::string method;
    std::string pattern;
  };
  // Every route, sub-routers' with their prefix (for tests and checks of the table).
  std::vector<RouteInfo> Routes() const;

 private:
  struct Route {
    std::string method;
    std::string pattern;
    std::vector<std::string> segments;
    Handler handler;
  };
  struct Mounted {
    std::string prefix;
    std::vector<std::string> segments;
    std::shared_ptr<Router> router;
  };
  // `allowed`: methods of routes above that matched the path under another method, so that a mount
  // that takes the path and finds nothing still answers 405.
  Response ServePath(Request& r, const std::vector<std::string>& segments, size_t offset,
                     std::vector<std::string> allowed) const;

  std::vector<Route> routes_;
  std::vector<Mounted> mounts_;
};

Response PlainNotFound();
Response PlainMethodNotAllowed(const std::vector<std::string>& allowed);

}  // namespace mirevo::httpserver
