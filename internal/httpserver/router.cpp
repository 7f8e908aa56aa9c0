/*
 * Splits request paths into segments and picks the handler that answers. Registration splits each
 * pattern and wraps its handler once, so serving only has to compare segments. A lookup tries the
 * router's own routes, then its mounts, then a lone "*" route, and ends in a plain 405 or 404. A
 * mount recurses into its sub-router with a larger offset into the segments, handing on the
 * methods of routes that fitted the path but not the request's method.
 */
#include "internal/httpserver/router.h"

#include <algorithm>

#include "internal/base/strings.h"

namespace mirevo::httpserver {

namespace {

// "/a/b/" -> {"a", "b", ""}; "/" -> {""}.
std::vector<std::string> Segments(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return base::Split(path, '/');
}

// "{}" has no name between the braces, fails the size test and is compared as literal text.
bool IsParam(const std::string& seg) {
  return seg.size() > 2 && seg.front() == '{' && seg.back() == '}';
}

// Matches pattern segments against path segments from offset; fills params.
bool Match(const std::vector<std::string>& pattern, const std::vector<std::string>& path, size_t offset,
           std::map<std::string, std::string, std::less<>>& params) {
  // The offset must not exceed path.size(), since this unsigned subtraction would wrap around.
  size_t n = path.size() - offset;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const std::string& p = pattern[i];
    // Tested before the length check, so a trailing "*" also matches when nothing is left:
    // {"files", "*"} takes the path {"files"}.
    if (p == "*" && i + 1 == pattern.size()) return true;
    if (i >= n) return false;
    const std::string& s = path[offset + i];
    if (IsParam(p)) {
      if (s.empty()) return false;
      // A later segment can still fail after this write, so the caller passes a fresh map for each
      // route and drops it on a mismatch.
      params[p.substr(1, p.size() - 2)] = s;
    } else if (p != s) {
      return false;
    }
  }
  return pattern.size() == n;
}

}  // namespace

Handler Wrap(Handler h, const std::vector<Middleware>& middleware) {
  // Walking backwards leaves the first entry outermost: {A, B} gives A(B(h)).
  for (auto it = middleware.rbegin(); it != middleware.rend(); ++it) h = (*it)(std::move(h));
  return h;
}

Response PlainNotFound() {
  Response w;
  w.status = 404;
  w.SetHeader("Content-Type", "text/plain; charset=utf-8");
  w.SetHeader("X-Content-Type-Options", "nosniff");
  w.body = "404 page not found\n";
  return w;
}

Response PlainMethodNotAllowed(const std::vector<std::string>& allowed) {
  Response w;
  w.status = 405;
  std::string allow;
  for (const auto& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
  if (!allow.empty()) w.SetHeader("Allow", allow);
  return w;
}

void Router::Handle(std::string method, std::string pattern, Handler h, std::vector<Middleware> middleware) {
  Route r;
  r.method = std::move(method);
  // The split has to come before the next line moves the pattern away.
  r.segments = Segments(pattern);
  r.pattern = std::move(pattern);
  r.handler = Wrap(std::move(h), middleware);
  routes_.push_back(std::move(r));
}

void Router::Mount(std::string prefix, std::shared_ptr<Router> sub) {
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  Mounted m{prefix, Segments(prefix), std::move(sub)};
  mounts_.push_back(std::move(m));
}

Response Router::Serve(Request& r) const {
  return ServePath(r, Segments(r.path), 0, {});
}

Handler Router::AsHandler() const {
  // Captures the bare pointer, so the router must outlive the handler.
  return [this](Request& r) { return Serve(r); };
}

namespace {

// At the first position where two matching patterns differ, a fixed segment beats a parameter.
bool MoreSpecific(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // "/orders/new" beats "/orders/{id}" at index 1. If no position differs in kind, the longer
  // pattern wins, and equal lengths give false both ways.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool pa = IsParam(a[i]) || a[i] == "*", pb = IsParam(b[i]) || b[i] == "*";
    if (pa != pb) return !pa;
  }
  return a.size() > b.size();
}

}  // namespace

Response Router::ServePath(Request& r, const std::vector<std::string>& path, size_t offset,
                           std::vector<std::string> allowed) const {
  const Route* best = nullptr;
  std::map<std::string, std::string, std::less<>> best_params;
  for (const Route& route : routes_) {
    // The catch-all comes last, after mounts.
    if (route.segments.size() == 1 && route.segments[0] == "*") continue;
    std::map<std::string, std::string, std::less<>> params;
    if (!Match(route.segments, path, offset, params)) continue;
    if (route.method.empty() || route.method == r.method) {
      // A tie does not replace the current best, so the route registered first keeps the request.
      if (!best || MoreSpecific(route.segments, best->segments)) {
        best = &route;
        best_params = std::move(params);
      }
    } else {
      allowed.push_back(route.method);
    }
  }
  if (best) {
    // Runs after any enclosing mount stored its prefix parameters, so on an equal name the route's
    // value wins.
    for (auto& [k, v] : best_params) r.params[k] = v;
    return best->handler(r);
  }
  // Longer mount prefixes first: "/orders/{id}/payments" before "/orders".
  std::vector<const Mounted*> mounts;
  for (const Mounted& m : mounts_) mounts.push_back(&m);
  // The stable sort keeps registration order among prefixes with the same number of segments.
  std::stable_sort(mounts.begin(), mounts.end(), [](const Mounted* a, const Mounted* b) {
    return a->segments.size() > b->segments.size();
  });
  for (const Mounted* m : mounts) {
    size_t n = m->segments.size();
    if (path.size() - offset < n) continue;
    std::map<std::string, std::string, std::less<>> params;
    bool prefix = true;
    for (size_t i = 0; i < n && prefix; ++i) {
      const std::string& seg = m->segments[i];
      const std::string& got = path[offset + i];
      if (IsParam(seg)) {
        prefix = !got.empty();
        params[seg.substr(1, seg.size() - 2)] = got;
      } else {
        prefix = seg == got;
      }
    }
    if (!prefix) continue;
    for (auto& [k, v] : params) r.params[k] = v;
    if (path.size() - offset == n) {
      // The mount point itself: "/api" is the sub-router's "/".
      std::vector<std::string> root = path;
      root.push_back("");
      // The first mount that fits is final: its sub-router's 404 or 405 is returned, and neither a
      // shorter prefix nor the catch-all gets a turn. The added empty segment is what the
      // sub-router's "/" pattern, {""}, compares equal to.
      return m->router->ServePath(r, root, offset + n, std::move(allowed));
    }
    return m->router->ServePath(r, path, offset + n, std::move(allowed));
  }
  for (const Route& route : routes_) {
    if (route.segments.size() == 1 && route.segments[0] == "*" &&
        (route.method.empty() || route.method == r.method)) {
      return route.handler(r);
    }
  }
  // A path known under another method only: 405, unless something above took the request.
  if (!allowed.empty()) return PlainMethodNotAllowed(allowed);
  return PlainNotFound();
}

std::vector<Router::RouteInfo> Router::Routes() const {
  std::vector<RouteInfo> out;
  for (const Route& r : routes_) out.push_back({r.method, r.pattern});
  for (const Mounted& m : mounts_) {
    for (RouteInfo info : m.router->Routes()) {
      std::string prefix = m.prefix == "/" ? "" : m.prefix;
      // Nested mounts build up from the inside: "/orders/{id}" becomes "/v1/orders/{id}", then
      // "/api/v1/orders/{id}". A sub-router's "/" is listed as the bare prefix, "/admin" and not
      // "/admin/".
      info.pattern = info.pattern == "/" && !prefix.empty() ? prefix : prefix + info.pattern;
      out.push_back(info);
    }
  }
  return out;
}

}  // namespace mirevo::httpserver
