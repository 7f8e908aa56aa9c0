/*
 * Exercises the router and the RequestID, RequestLogger, Recoverer and Deadline middleware by
 * calling handlers directly, with no server or socket. Requests are built by hand, and small
 * handlers report what they saw through the response body, a captured vector or stderr. Most tests
 * walk a table of cases with a fresh request for each, because serving writes path parameters into
 * the request. The logger and deadline tests let real time pass and check mainly lower bounds, so
 * a slow machine does not break them.
 */
#include "internal/httpserver/router.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "internal/httpserver/middleware.h"
#include "internal/httpserver/test_support.h"
#include "internal/testutil/pattern.h"

namespace mirevo::httpserver {
namespace {

using namespace std::chrono_literals;
using testing::StderrCapture;

// The target is copied from r.path and not from the argument, which has been moved from by then.
Request Req(std::string method, std::string path) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.target = r.path;
  return r;
}

// A handler that answers 200 with its name and the path parameters it saw.
Handler Named(std::string name) {
  // The body lists parameters in the order r.params iterates, and expected strings such as "item
  // id=7 item=x9" depend on that order.
  return [name](Request& r) {
    Response w;
    w.status = 200;
    w.body = name;
    for (const auto& [k, v] : r.params) w.body += " " + k + "=" + v;
    return w;
  };
}

TEST(Router, RoutesByMethodAndPattern) {
  Router r;
  r.Get("/healthz", Named("health"));
  r.Get("/orders/{id}", Named("order"));
  r.Put("/orders/{id}", Named("put-order"));
  r.Post("/orders/{id}/items/{item}", Named("item"));
  r.Get("/orders/{id}/items/{item}", Named("get-item"));
  r.Get("/orders/new", Named("new-order"));  // after the parameter route, still preferred
  // The empty method accepts every request method, so "/any" cannot produce a 405.
  r.Handle("", "/any", Named("any"));
  r.Get("/", Named("root"));

  struct Case {
    std::string method, path;
    int status;
    std::string body;   // for 200
    std::string allow;  // for 405
  };
  // The Allow column follows registration order, not the alphabet: PUT on "/orders/7/items/x9"
  // meets the POST route first and the GET route second, hence "POST, GET". For DELETE on
  // "/orders/42" the fixed "/orders/new" does not match the path and adds nothing.
  const Case cases[] = {
      {"GET", "/healthz", 200, "health", ""},
      {"GET", "/", 200, "root", ""},
      {"GET", "/orders/42", 200, "order id=42", ""},
      {"PUT", "/orders/42", 200, "put-order id=42", ""},
      {"GET", "/orders/new", 200, "new-order", ""},
      {"GET", "/orders/news", 200, "order id=news", ""},
      {"POST", "/orders/7/items/x9", 200, "item id=7 item=x9", ""},
      {"DELETE", "/any", 200, "any", ""},
      {"PATCH", "/any", 200, "any", ""},
      // Known path, other method.
      {"POST", "/healthz", 405, "", "GET"},
      {"DELETE", "/orders/42", 405, "", "GET, PUT"},
      {"PUT", "/orders/7/items/x9", 405, "", "POST, GET"},
      // Unknown paths: an empty parameter, an extra or a missing segment, a trailing slash.
      {"GET", "/orders/", 404, "", ""},
      {"GET", "/orders", 404, "", ""},
      {"GET", "/orders/42/extra", 404, "", ""},
      {"GET", "/healthz/", 404, "", ""},
      {"GET", "/nope", 404, "", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.path);
    Request req = Req(tc.method, tc.path);
    Response w = r.Serve(req);
    EXPECT_EQ(w.status, tc.status);
    if (tc.status == 200) {
      EXPECT_EQ(w.body, tc.body);
    }
    // A 405 carries its information in the Allow header alone, while the 404 below has a fixed
    // text body.
    if (tc.status == 405) {
      EXPECT_EQ(w.Header("Allow"), tc.allow);
      EXPECT_EQ(w.body, "");
    }
    if (tc.status == 404) {
      EXPECT_EQ(w.body, "404 page not found\n");
      EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

// The shell's shape: probes, an /api sub-router that answers its own misses, a catch-all for the rest.
TEST(Router, MountsAndCatchAll) {
  auto api = std::make_shared<Router>();
  // This route overlaps the "/v1" mount below. GET is answered here, before mounts are looked at.
  // POST "/api/v1/meta" goes on into v1, which has no such route but was handed "GET" in the
  // allowed list, so it answers 405 and not 404.
  api->Get("/v1/meta", Named("meta"));
  auto v1 = std::make_shared<Router>();
  v1->Get("/orders/{id}", Named("v1-order"));
  api->Mount("/v1", v1);

  auto admin = std::make_shared<Router>();
  admin->Get("/", Named("admin-root"));
  admin->Get("/users", Named("admin-users"));

  auto payments = std::make_shared<Router>();
  // For "/orders/5/payments" the sub-router sees one empty segment, which equals this pattern;
  // "/{pid}" refuses it because a parameter may not be empty.
  payments->Get("/", Named("payments"));
  payments->Get("/{pid}", Named("payment"));

  Router root;
  root.Get("/healthz", Named("health"));
  root.Get("/readyz", Named("ready"));
  root.Mount("/api", api);
  // Takes three segments, so "/orders/5" is too short for it and falls to the catch-all, while
  // "/orders/5/payments/7" leaves "7" for the sub-router.
  root.Mount("/orders/{id}/payments", payments);
  root.Mount("/admin/", admin);  // a trailing slash on the prefix is ignored
  // Registered last here, but position does not matter: the router holds a lone "*" back until its
  // routes and mounts have had their turn.
  root.Handle("", "/*", Named("client"));

  struct Case {
    std::string method, path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/healthz", 200, "health"},
      // The probes are GET only: other methods fall to the catch-all, never 405.
      {"POST", "/healthz", 200, "client"},
      {"HEAD", "/readyz", 200, "client"},
      {"GET", "/api/v1/meta", 200, "meta"},
      {"GET", "/api/v1/orders/9", 200, "v1-order id=9"},
      // Misses under a mount are the sub-router's own answers, not the catch-all's.
      {"GET", "/api/v1/x", 404, "404 page not found\n"},
      {"GET", "/api/x", 404, "404 page not found\n"},
      {"GET", "/api", 404, "404 page not found\n"},
      {"GET", "/api/", 404, "404 page not found\n"},
      {"POST", "/api/v1/meta", 405, ""},
      {"DELETE", "/api/v1/orders/9", 405, ""},
      // The mount point itself is the sub-router's "/".
      {"GET", "/admin", 200, "admin-root"},
      {"GET", "/admin/", 200, "admin-root"},
      {"GET", "/admin/users", 200, "admin-users"},
      // A parameter in the prefix reaches the sub-router's handlers.
      {"GET", "/orders/5/payments", 200, "payments id=5"},
      {"GET", "/orders/5/payments/7", 200, "payment id=5 pid=7"},
      {"GET", "/orders/5/payments/7/x", 404, "404 page not found\n"},
      {"GET", "/orders/5", 200, "client"},
      // A prefix matches whole segments only.
      {"GET", "/apix", 200, "client"},
      {"GET", "/", 200, "client"},
      {"POST", "/some/client/page", 200, "client"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.path);
    Request req = Req(tc.method, tc.path);
    Response w = root.Serve(req);
    EXPECT_EQ(w.status, tc.status);
    EXPECT_EQ(w.body, tc.body);
    // Both 405 cases hit paths that are registered for GET alone, so one expected value serves
    // them.
    if (tc.status == 405) {
      EXPECT_EQ(w.Header("Allow"), "GET");
    }
  }
}

TEST(Router, PerRouteMiddlewareFirstIsOutermost) {
  // Declared before the router, whose handlers keep a reference to it.
  std::vector<std::string> trace;
  // Builds a middleware that records "name>" on the way in and "<name" on the way out, so the
  // trace shows the nesting as well as the order. The name and next handler are captured by value
  // because they must outlive the calls that made them.
  auto mark = [&trace](std::string name) -> Middleware {
    return [&trace, name](Handler next) -> Handler {
      return [&trace, name, next](Request& r) {
        trace.push_back(name + ">");
        Response w = next(r);
        trace.push_back("<" + name);
        return w;
      };
    };
  };
  // Stops the chain: what a failed guard does.
  Middleware deny = [](Handler) -> Handler {
    return [](Request&) {
      Response w;
      w.status = 401;
      return w;
    };
  };
  Router r;
  r.Get("/a",
        [&trace](Request&) {
          trace.push_back("handler");
          Response w;
          w.status = 200;
          return w;
        },
        {mark("session"), mark("csrf"), mark("perm")});
  r.Get("/b",
        [&trace](Request&) {
          trace.push_back("handler");
          return Response{};
        },
        {mark("session"), deny, mark("perm")});

  Request a = Req("GET", "/a");
  EXPECT_EQ(r.Serve(a).status, 200);
  EXPECT_EQ(trace, (std::vector<std::string>{"session>", "csrf>", "perm>", "handler", "<perm", "<csrf",
                                             "<session"}));

  trace.clear();
  Request b = Req("GET", "/b");
  EXPECT_EQ(r.Serve(b).status, 401);
  // The outer middleware still sees the 401 come back, which is why its closing mark is in the
  // trace.
  EXPECT_EQ(trace, (std::vector<std::string>{"session>", "<session"}));
}

TEST(Router, RoutesListsMountedRoutesWithTheirPrefix) {
  auto v1 = std::make_shared<Router>();
  v1->Get("/orders/{id}", Named("x"));
  v1->Post("/orders", Named("x"));
  auto api = std::make_shared<Router>();
  api->Get("/v1/meta", Named("x"));
  // The same "/v1" prefix appears as a literal route and as a mount, and both sets of routes have
  // to be listed.
  api->Mount("/v1", v1);
  Router root;
  root.Get("/healthz", Named("x"));
  root.Mount("/api", api);
  root.Handle("", "/*", Named("x"));

  // A set makes the comparison independent of listing order.
  std::set<std::pair<std::string, std::string>> got;
  for (const auto& info : root.Routes()) got.insert({info.method, info.pattern});
  std::set<std::pair<std::string, std::string>> want = {{"GET", "/healthz"},
                                                        {"", "/*"},
                                                        {"GET", "/api/v1/meta"},
                                                        {"GET", "/api/v1/orders/{id}"},
                                                        {"POST", "/api/v1/orders"}};
  EXPECT_EQ(got, want);
  // The set would swallow a route listed twice, so the raw count is checked too.
  EXPECT_EQ(root.Routes().size(), 5u);
}

TEST(RequestID, HeaderOrGeneratedId) {
  std::vector<std::string> seen;
  Handler h = Wrap(
      [&seen](Request& r) {
        // The middleware hands the id over in the request's context, which is where the handler
        // reads it.
        seen.push_back(RequestIDOf(r.ctx));
        Response w;
        w.status = 204;
        return w;
      },
      {RequestID()});

  Request given = Req("GET", "/x");
  // The name is stored in lower case directly in the header map, and the value is expected to
  // arrive unchanged.
  given.headers.emplace("x-request-id", "till-7/abc-000042");
  Response w = h(given);
  EXPECT_TRUE(w.Header("X-Request-Id").empty());  // not echoed
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "till-7/abc-000042");

  // Without the header each request gets a generated id; these become seen[1] to seen[3].
  for (int i = 0; i < 3; ++i) {
    Request r = Req("GET", "/x");
    h(r);
  }
  ASSERT_EQ(seen.size(), 4u);
  // The first group is the part that stays the same between requests, the second a six-digit
  // counter.
  const testutil::Pattern form(R"((.+/[A-Za-z0-9]+)-(\d{6}))");
  std::optional<testutil::Groups> m0 = testutil::Match(seen[1], form), m1 = testutil::Match(seen[2], form),
                                  m2 = testutil::Match(seen[3], form);
  ASSERT_TRUE(m0) << seen[1];
  ASSERT_TRUE(m1) << seen[2];
  ASSERT_TRUE(m2) << seen[3];
  EXPECT_EQ((*m0)[1], (*m1)[1]);  // one prefix per process
  EXPECT_EQ((*m1)[1], (*m2)[1]);
  // Exact steps of one hold because nothing else asks for an id between these calls. The zero
  // padding is harmless, since std::stoi reads base 10 by default.
  EXPECT_EQ(std::stoi((*m1)[2]), std::stoi((*m0)[2]) + 1);
  EXPECT_EQ(std::stoi((*m2)[2]), std::stoi((*m1)[2]) + 1);
  // The buffer starts zeroed and its last byte is kept out of the call, so the name is terminated
  // even when it fills the space.
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(seen[1].rfind(std::string(host) + "/", 0), 0u) << seen[1];

  // A context that never passed through the middleware yields an empty id.
  EXPECT_EQ(RequestIDOf(base::Context()), "");
}

TEST(RequestID, UniqueAcrossThreads) {
  std::mutex mu;
  std::set<std::string> ids;
  Handler h = Wrap(
      [&](Request& r) {
        // The lock protects the set only. The id was already assigned before the handler ran, so
        // the middleware itself is still called concurrently.
        std::lock_guard<std::mutex> lock(mu);
        ids.insert(RequestIDOf(r.ctx));
        return Response{};
      },
      {RequestID()});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // All the threads share one wrapped handler, and so one middleware instance.
    threads.emplace_back([&h] {
      for (int i = 0; i < 250; ++i) {
        Request r = Req("GET", "/x");
        h(r);
      }
    });
  }
  // Joining first makes it fine to read the set below without the lock.
  for (auto& t : threads) t.join();
  // 8 threads times 250 requests give 2000 ids; a single repeat would leave the set smaller.
  EXPECT_EQ(ids.size(), 2000u);
}

TEST(RequestLogger, LogsOnlyAPIAndProbePaths) {
  Handler h = Wrap(
      [](Request& r) {
        Response w;
        // Time spent inside the handler is what the line reports, so it has to pass.
        if (r.path == "/api/v1/slow") std::this_thread::sleep_for(30ms);
        if (r.path == "/api/v1/orders") w.status = 201;
        if (r.path == "/readyz") w.status = 503;
        if (r.path == "/api/v1/implicit") w.body = "body without a status";
        // Paths without a special case get an explicit 200. The implicit path has a body by now,
        // so its status stays 0, and the log line is expected to show 200 for it.
        if (w.status == 0 && w.body.empty()) w.status = 200;
        return w;
      },
      {RequestLogger()});

  struct Case {
    std::string method, path;
    std::string want;  // the expected tail of the line, "" for no line
  };
  // The silent cases mark the edges: "/api" and "/apix/y" lack the "/api/" start, and "/healthz/x"
  // shows that a probe path has to match exactly.
  const Case cases[] = {
      {"POST", "/api/v1/orders", "method=POST path=/api/v1/orders status=201 ms="},
      {"GET", "/healthz", "method=GET path=/healthz status=200 ms="},
      {"GET", "/readyz", "method=GET path=/readyz status=503 ms="},
      {"GET", "/api/v1/implicit", "method=GET path=/api/v1/implicit status=200 ms="},
      {"GET", "/", ""},
      {"GET", "/assets/app-abc.js", ""},
      {"GET", "/api", ""},
      {"GET", "/apix/y", ""},
      {"GET", "/healthz/x", ""},
      {"GET", "/orders/123", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.path);
    // Created anew for each case, before the call, so that only this request's output is in it.
    StderrCapture cap;
    Request r = Req(tc.method, tc.path);
    h(r);
    std::string out = cap.Stop();
    if (tc.want.empty()) {
      EXPECT_EQ(out, "");
      continue;
    }
    // The expected tail is pasted into the regular expression as it is, so entries in the table
    // must not contain characters with a special meaning there. The milliseconds are left open as
    // digits.
    const testutil::Pattern line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d INFO request )" + tc.want + R"(\d+\n)");
    EXPECT_TRUE(testutil::Match(out, line)) << out;
  }

  StderrCapture cap;
  Request slow = Req("GET", "/api/v1/slow");
  h(slow);
  std::string out = cap.Stop();
  std::optional<testutil::Groups> m = testutil::Search(out, R"(ms=(\d+)\n)");
  ASSERT_TRUE(m) << out;
  // sleep_for blocks for at least the time given, so 30 is a firm lower bound; an upper one would
  // depend on the machine's load.
  EXPECT_GE(std::stoi((*m)[1]), 30);
}

TEST(RequestLogger, StreamIsLoggedWhenItEnds) {
  // The test keeps its own reference so that it can end the stream after the handler has returned.
  auto stream = std::make_shared<Stream>();
  Handler h = Wrap(
      [stream](Request&) {
        Response w;
        w.status = 200;
        w.stream = stream;
        return w;
      },
      {RequestLogger()});
  StderrCapture before;
  Request r = Req("GET", "/api/v1/events");
  Response w = h(r);
  ASSERT_TRUE(w.stream);
  EXPECT_EQ(before.Stop(), "");       // nothing while the stream is open
  std::this_thread::sleep_for(20ms);  // the open stream's time, which the line has to cover
  // A second capture separates what is written at the end of the stream from the silence checked
  // above.
  StderrCapture after;
  stream->Finish();  // what the server core does when the stream ends
  std::string out = after.Stop();
  EXPECT_NE(out.find("INFO request method=GET path=/api/v1/events status=200 ms="), std::string::npos) << out;
  std::optional<testutil::Groups> m = testutil::Search(out, R"(ms=(\d+)\n)");
  ASSERT_TRUE(m) << out;
  // Measuring only until the handler returned would give roughly 0 here; at least 20 shows that
  // the open time is counted.
  EXPECT_GE(std::stoi((*m)[1]), 20);
}

TEST(Recoverer, ExceptionBecomes500WithEmptyBody) {
  struct Case {
    std::string name;
    std::function<void()> fail;
    std::string want;
  };
  const Case cases[] = {
      {"std exception", [] { throw std::runtime_error("boom in handler"); }, "panic: boom in handler\n"},
      {"other value", [] { throw 42; }, "panic: unknown exception\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Outside the recoverer, the logger sees the 500.
    Handler h = Wrap(
        [&tc](Request&) -> Response {
          // Each case throws here, so the return after it is not reached.
          tc.fail();
          return Response{};
        },
        {RequestLogger(), Recoverer()});
    StderrCapture cap;
    Request r = Req("GET", "/api/v1/orders");
    // Declared outside the macro because the checks below need the response after the guarded
    // call.
    Response w;
    EXPECT_NO_THROW(w = h(r));
    std::string err = cap.Stop();
    EXPECT_EQ(w.status, 500);
    EXPECT_EQ(w.body, "");
    // The error response gives the client no detail; the exception's text is expected on stderr
    // instead.
    EXPECT_TRUE(w.headers.empty());
    EXPECT_NE(err.find(tc.want), std::string::npos) << err;
    // Something of a stack follows the panic line.
    EXPECT_GT(err.size(), err.find(tc.want) + tc.want.size()) << err;
    EXPECT_NE(err.find("INFO request method=GET path=/api/v1/orders status=500"), std::string::npos) << err;
  }

  // With no exception the response passes through unchanged and stderr stays empty.
  Handler ok = Wrap(Named("fine"), {Recoverer()});
  StderrCapture cap;
  Request r = Req("GET", "/");
  Response w = ok(r);
  EXPECT_EQ(cap.Stop(), "");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "fine");
}

// A handler that overruns: it ignores its context until the deadline has passed.
void UntilPast(const base::Context& ctx) {
  while (!ctx.Done()) std::this_thread::sleep_for(1ms);
}

TEST(Deadline, LateHandlerWithoutAnswerGets504) {
  struct Case {
    std::string name;
    std::function<Response(Request&)> handler;
    int status;
    std::string body;
  };
  // The 504 needs both conditions: the deadline has passed and the response is empty. A late
  // handler that did answer keeps its 200, and an empty response in time keeps status 0. The late
  // answer coming through also shows that the middleware waits for the handler and does not
  // abandon it.
  const Case cases[] = {
      {"late, nothing written",
       [](Request& r) {
         UntilPast(r.ctx);
         return Response{};
       },
       504, ""},
      {"waits on the context, nothing written",
       [](Request& r) {
         // The 5 seconds are far beyond the 100 ms deadline, and false reports that the wait was
         // cut short.
         EXPECT_FALSE(r.ctx.SleepFor(5s));  // the deadline cuts the wait
         return Response{};
       },
       504, ""},
      {"late, wrote its own answer",
       [](Request& r) {
         UntilPast(r.ctx);
         Response w;
         w.status = 200;
         w.body = "done late";
         return w;
       },
       200, "done late"},
      {"in time, nothing written", [](Request&) { return Response{}; }, 0, ""},
      {"in time, answered",
       [](Request&) {
         Response w;
         w.status = 201;
         w.body = "made";
         return w;
       },
       201, "made"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Handler h = Wrap(tc.handler, {Deadline(100ms)});
    Request r = Req("GET", "/api/v1/x");
    Response w = h(r);
    EXPECT_EQ(w.status, tc.status);
    EXPECT_EQ(w.body, tc.body);
  }
}

TEST(Deadline, HandlerSeesTheDeadline) {
  std::optional<base::Clock::time_point> seen;
  Handler h = Wrap(
      [&seen](Request& r) {
        seen = r.ctx.Deadline();
        return Response{};
      },
      {Deadline(100ms)});
  Request r = Req("GET", "/x");
  auto before = base::Clock::now();
  h(r);
  auto after = base::Clock::now();
  ASSERT_TRUE(seen.has_value());
  // The deadline is set somewhere between the two clock readings, so it must lie between before +
  // 100ms and after + 100ms, however long the call took.
  EXPECT_GE(*seen, before + 100ms);
  EXPECT_LE(*seen, after + 100ms);

  // The default is the 60-second request deadline.
  Handler def = Wrap(
      [&seen](Request& req) {
        seen = req.ctx.Deadline();
        return Response{};
      },
      {Deadline()});
  Request r2 = Req("GET", "/x");
  before = base::Clock::now();
  def(r2);
  ASSERT_TRUE(seen.has_value());
  // The variable still holds the 100 ms deadline of the first run, so this lower bound is what
  // proves that the second handler stored a new one.
  EXPECT_GE(*seen, before + 60s);
  EXPECT_LE(*seen, base::Clock::now() + 60s);

  // A stream is never replaced by the 504, even past the deadline.
  Handler streaming = Wrap(
      [](Request& req) {
        // Past the deadline with status 0 and no body, this response would become a 504 if it had
        // no stream.
        UntilPast(req.ctx);
        Response w;
        w.stream = std::make_shared<Stream>();
        return w;
      },
      {Deadline(100ms)});
  Request r3 = Req("GET", "/api/v1/events");
  Response w = streaming(r3);
  // The stream pointer must survive as well as the status, since a replacement response would have
  // lost it.
  EXPECT_TRUE(w.stream);
  EXPECT_NE(w.status, 504);
}

}  // namespace
}  // namespace mirevo::httpserver
