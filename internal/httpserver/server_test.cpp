#include "internal/httpserver/server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "internal/apierr/apierr.h"
#include "internal/base/json.h"
#include "internal/httpserver/test_support.h"
#include "internal/testutil/clock.h"
#include "internal/testutil/http.h"

namespace mirevo::httpserver {
namespace {

using namespace std::chrono_literals;
using testing::Millis;
using testing::RawConn;
using testing::Since;
using testing::TestServer;

constexpr size_t kMiB = 1 << 20;

// How long a test waits for something that should happen: far beyond any limit it sets, so that a
// loaded machine never loses.
constexpr Millis kLong = 30s;
// How long a test waits for a close that the short limit it set should cause: many times that limit,
// and still short of the server's default limit for headers (10 s), so that a limit not honoured shows.
constexpr Millis kBeforeTheDefault = 9s;

Response Text(int status, std::string body) {
  Response w;
  w.status = status;
  w.SetHeader("Content-Type", "text/plain; charset=utf-8");
  w.body = std::move(body);
  return w;
}

// Body bytes that tell their own position, so a cut or a shuffled body shows.
char PatternAt(size_t i) {
  return static_cast<char>('a' + (i * 7 + i / 26) % 26);
}
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = PatternAt(i);
  return s;
}
bool IsPattern(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != PatternAt(i)) return false;
  }
  return true;
}

// Describes what the handler received.
Response Describe(Request& r) {
  Json j = Json::object();
  j["method"] = r.method;
  j["target"] = r.target;
  j["path"] = r.path;
  j["raw_query"] = r.raw_query;
  j["y"] = r.query.Get("y");
  j["thing"] = r.Header("X-Thing");
  j["remote"] = r.remote_addr;
  j["body"] = r.body.size() > 100 ? "" : r.body;
  j["size"] = r.body.size();
  j["truncated"] = r.body_truncated;
  j["intact"] = IsPattern(r.body);
  Response w;
  w.status = 200;
  w.SetHeader("Content-Type", "application/json");
  w.body = j.dump();
  return w;
}

Json BodyJSON(const testing::RawResponse& res) {
  return Json::parse(res.body);
}

TEST(HTTPServer, RequestFieldsAndKeepAlive) {
  TestServer srv([](Request& r) {
    if (r.path == "/throw") throw std::runtime_error("handler failed");
    return Describe(r);
  });
  RawConn c(srv.Port());
  ASSERT_TRUE(c.Connected());

  // Forwarding headers never replace the peer's address.
  ASSERT_TRUE(
      c.Send("GET /a%20b/c?x=1&y=two%20words HTTP/1.1\r\nHost: t\r\nX-Thing: v1\r\n"
             "X-Forwarded-For: 10.9.9.9\r\nX-Real-IP: 10.9.9.8\r\n\r\n"));
  auto res = c.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(base::EqualFold(res->Header("connection"), "close"));
  Json j = BodyJSON(*res);
  EXPECT_EQ(j["method"], "GET");
  EXPECT_EQ(j["target"], "/a%20b/c?x=1&y=two%20words");
  EXPECT_EQ(j["path"], "/a b/c");
  EXPECT_EQ(j["raw_query"], "x=1&y=two%20words");
  EXPECT_EQ(j["y"], "two words");
  EXPECT_EQ(j["thing"], "v1");
  EXPECT_EQ(j["remote"], c.LocalAddr());

  // The same connection carries the next request, and two sent in one go are answered in order.
  ASSERT_TRUE(c.Send("POST /b HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello"));
  res = c.ReadResponse();
  ASSERT_TRUE(res);
  j = BodyJSON(*res);
  EXPECT_EQ(j["method"], "POST");
  EXPECT_EQ(j["body"], "hello");
  EXPECT_EQ(j["remote"], c.LocalAddr());

  ASSERT_TRUE(
      c.Send("GET /p1 HTTP/1.1\r\nHost: t\r\n\r\nPUT /p2 HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc"
             "GET /p3 HTTP/1.1\r\nHost: t\r\n\r\n"));
  for (const char* want : {"/p1", "/p2", "/p3"}) {
    res = c.ReadResponse();
    ASSERT_TRUE(res) << want;
    EXPECT_EQ(BodyJSON(*res)["path"], want);
  }

  // An exception that reaches the core costs only its request.
  ASSERT_TRUE(c.Send("GET /throw HTTP/1.1\r\nHost: t\r\n\r\n"));
  res = c.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  ASSERT_TRUE(c.Send("GET /after HTTP/1.1\r\nHost: t\r\n\r\n"));
  res = c.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(BodyJSON(*res)["path"], "/after");

  // The client asks to close.
  ASSERT_TRUE(c.Send("GET /last HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
  res = c.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(base::EqualFold(res->Header("connection"), "close"));
  EXPECT_TRUE(c.WaitClosed(kBeforeTheDefault));
}

TEST(HTTPServer, MalformedRequestsGet400) {
  std::atomic<int> calls{0};
  TestServer srv([&calls](Request& r) {
    ++calls;
    return Describe(r);
  });
  const char* cases[] = {
      "NOT HTTP AT ALL\r\n\r\n",
      "GET /bad%zzescape HTTP/1.1\r\nHost: t\r\n\r\n",
      "GET /x HTTP/1.1\r\nHost: t\r\nContent-Length: nope\r\n\r\n",
      "GET /x HTTP/1.1\r\nBroken header line\r\n\r\n",
  };
  for (const char* raw : cases) {
    SCOPED_TRACE(raw);
    RawConn c(srv.Port());
    ASSERT_TRUE(c.Send(raw));
    auto res = c.ReadResponse();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_TRUE(c.WaitClosed(kBeforeTheDefault));
  }
  EXPECT_EQ(calls, 0);
}

TEST(HTTPServer, HeaderTimeoutClosesStalledAndIdleConnections) {
  ServerOptions opt;
  opt.header_timeout = 1s;
  TestServer srv(Describe, opt);

  // Each probe reports how long after its last byte the server hung up, and what it received.
  struct Outcome {
    bool closed;
    Millis after;
    std::string received;
  };
  auto half_header = std::async(std::launch::async, [&] {
    RawConn c(srv.Port());
    c.Send("GET /x HTTP/1.1\r\nHost: t\r\n");
    auto start = base::Clock::now();
    bool closed = c.WaitClosed(kBeforeTheDefault);
    return Outcome{closed, Since(start), c.Buffered()};
  });
  auto silent = std::async(std::launch::async, [&] {
    RawConn c(srv.Port());
    auto start = base::Clock::now();
    bool closed = c.WaitClosed(kBeforeTheDefault);
    return Outcome{closed, Since(start), c.Buffered()};
  });
  auto idle_keep_alive = std::async(std::launch::async, [&] {
    RawConn c(srv.Port());
    c.Send("GET /x HTTP/1.1\r\nHost: t\r\n\r\n");
    auto res = c.ReadResponse(kLong);
    auto start = base::Clock::now();
    bool closed = res && res->status == 200 && c.WaitClosed(kBeforeTheDefault);
    return Outcome{closed, Since(start), c.Buffered()};
  });
  // The limit covers the whole header, not each byte: a trickle that would go on for far longer than
  // the limit is cut part-way.
  constexpr size_t kTrickled = 300;  // a byte per 100 ms at the least: 30 s
  std::atomic<size_t> trickled{0};
  auto trickle = std::async(std::launch::async, [&] {
    RawConn c(srv.Port());
    auto start = base::Clock::now();
    std::string line = "GET /x HTTP/1.1\r\nHost: t\r\nX-Slow: ";
    for (size_t i = 0; i < kTrickled && !c.WaitClosed(100ms); ++i) {
      c.Send(std::string(1, line[i % line.size()]));
      trickled = i + 1;
    }
    return Outcome{c.PeerClosed(), Since(start), c.Buffered()};
  });

  for (auto* f : {&half_header, &silent, &idle_keep_alive, &trickle}) {
    Outcome o = f->get();
    EXPECT_TRUE(o.closed);
    EXPECT_GE(o.after, 800ms);  // a timer does not fire early, however loaded the machine
    EXPECT_EQ(o.received, "");  // hung up without an answer
  }
  EXPECT_LT(trickled, kTrickled);
}

TEST(HTTPServer, BodyLimit) {
  TestServer srv(Describe);
  const size_t keep = apierr::kMaxBodyBytes + 1;
  struct Case {
    std::string name;
    size_t size;
    bool chunked;
    bool truncated;
  };
  const Case cases[] = {
      {"exactly 2 MiB", 2 * kMiB, false, false},
      {"one byte over, still kept whole", 2 * kMiB + 1, false, false},
      {"3 MiB", 3 * kMiB, false, true},
      {"1 MiB chunked", kMiB, true, false},
      {"3 MiB chunked", 3 * kMiB, true, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawConn c(srv.Port());
    std::string body = Pattern(tc.size);
    std::string head = "POST /upload HTTP/1.1\r\nHost: t\r\n";
    std::string wire;
    if (tc.chunked) {
      head += "Transfer-Encoding: chunked\r\n\r\n";
      for (size_t off = 0; off < body.size(); off += 65536) {
        size_t n = std::min<size_t>(65536, body.size() - off);
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
        wire += size_line + body.substr(off, n) + "\r\n";
      }
      wire += "0\r\n\r\n";
    } else {
      head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
      wire = body;
    }
    // The server may stop reading part-way: send from the side.
    auto sender = std::async(std::launch::async, [&] { return c.Send(head) && c.Send(wire); });
    auto res = c.ReadResponse(kLong);
    bool sent_all = sender.get();
    ASSERT_TRUE(res) << "no answer; got: " << c.Buffered().substr(0, 200);
    ASSERT_EQ(res->status, 200);
    Json j = BodyJSON(*res);
    EXPECT_EQ(j["truncated"], tc.truncated);
    EXPECT_TRUE(j["intact"].get<bool>());  // whatever arrived is the start of what was sent
    if (tc.truncated) {
      EXPECT_LE(j["size"].get<size_t>(), keep);
      EXPECT_GT(j["size"].get<size_t>(), apierr::kMaxBodyBytes - 65536);
      EXPECT_TRUE(base::EqualFold(res->Header("connection"), "close"));
      EXPECT_TRUE(c.WaitClosed(kBeforeTheDefault));
    } else {
      EXPECT_TRUE(sent_all);
      EXPECT_EQ(j["size"], tc.size);
      // The connection stays usable.
      ASSERT_TRUE(c.Send("GET /next HTTP/1.1\r\nHost: t\r\n\r\n"));
      auto next = c.ReadResponse();
      ASSERT_TRUE(next);
      EXPECT_EQ(BodyJSON(*next)["path"], "/next");
    }
  }

  // A real client sending a body over the limit gets the answer, not a reset.
  auto res =
      testutil::Send("POST", srv.URL("/upload"), Pattern(3 * kMiB), {{"Content-Type", "application/json"}});
  EXPECT_EQ(res.error, "");
  ASSERT_EQ(res.status, 200);
  EXPECT_TRUE(Json::parse(res.body)["truncated"].get<bool>());
}

// What the strict body reader makes of what the core hands over.
TEST(HTTPServer, BodyLimitSeenByTheJSONReader) {
  TestServer srv([](Request& r) {
    Response w;
    try {
      apierr::WriteJSON(w, 200, Json{{"data", apierr::ReadJSONBody(r)}});
    } catch (...) {
      apierr::WriteError(w, std::current_exception());
    }
    return w;
  });
  const std::string big_string = "\"" + std::string(3 * kMiB, 'x') + "\"";
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string want;  // a piece of the answer
  };
  const Case cases[] = {
      {"a value over the limit", big_string, 400, "Invalid JSON body: http: request body too large"},
      // Only the first value is read: a long tail after it is never reached.
      {"a small value with a long tail", "{\"a\":1}" + std::string(3 * kMiB, ' '), 200,
       "{\"data\":{\"a\":1}}"},
      {"empty", "", 400, "Invalid JSON body: EOF"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto res = testutil::Send("POST", srv.URL("/api/v1/x"), tc.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(res.error, "");
    EXPECT_EQ(res.status, tc.status);
    EXPECT_NE(res.body.find(tc.want), std::string::npos) << res.body.substr(0, 200);
  }
}

TEST(HTTPServer, ExpectContinue) {
  TestServer srv(Describe);
  RawConn c(srv.Port());
  ASSERT_TRUE(c.Send("PUT /x HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 11\r\n\r\n"));
  ASSERT_TRUE(c.ReadUntil("\r\n\r\n", kLong)) << c.Buffered();
  EXPECT_EQ(c.Buffered().rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << c.Buffered();
  auto cont = c.ReadResponse();
  ASSERT_TRUE(cont);
  EXPECT_EQ(cont->status, 100);
  ASSERT_TRUE(c.Send("hello world"));
  auto res = c.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(BodyJSON(*res)["body"], "hello world");

  // Without the expectation there is no interim answer.
  ASSERT_TRUE(c.Send("PUT /y HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nok"));
  res = c.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(BodyJSON(*res)["body"], "ok");
}

TEST(HTTPServer, HeadSendsHeadersWithoutBody) {
  std::atomic<int> heads{0};
  TestServer srv([&heads](Request& r) {
    if (r.method == "HEAD") ++heads;
    Response w = Text(200, "0123456789");
    w.SetHeader("X-Extra", "yes");
    return w;
  });
  RawConn c(srv.Port());
  ASSERT_TRUE(c.Send("HEAD /file HTTP/1.1\r\nHost: t\r\n\r\n"));
  auto res = c.ReadResponse(5s, /*head=*/true);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->Header("content-length"), "10");
  EXPECT_EQ(res->Header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res->Header("x-extra"), "yes");
  c.ReadUntil("never", 200ms);
  EXPECT_EQ(c.Buffered(), "");  // no body bytes
  // The connection is still in step: the next answer starts cleanly.
  ASSERT_TRUE(c.Send("GET /file HTTP/1.1\r\nHost: t\r\n\r\n"));
  res = c.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "0123456789");
  EXPECT_EQ(heads, 1);

  testutil::HTTPRequest head;
  head.method = "HEAD";
  head.url = srv.URL("/file");
  auto curl = testutil::Do(head);
  EXPECT_EQ(curl.error, "");
  EXPECT_EQ(curl.status, 200);
  EXPECT_EQ(curl.Header("content-length"), "10");
  EXPECT_EQ(curl.body, "");
}

TEST(HTTPServer, ManyConcurrentRequests) {
  TestServer srv([](Request& r) { return Text(200, r.query.Get("n")); });
  constexpr int kConns = 50, kPerConn = 4;
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kConns; ++i) {
    threads.emplace_back([&, i] {
      RawConn c(srv.Port());
      for (int k = 0; k < kPerConn; ++k) {
        std::string n = std::to_string(i) + "-" + std::to_string(k);
        if (!c.Send("GET /echo?n=" + n + " HTTP/1.1\r\nHost: t\r\n\r\n")) return;
        auto res = c.ReadResponse(kLong);
        if (res && res->status == 200 && res->body == n) ++answered;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered, kConns * kPerConn);
}

TEST(HTTPServer, SlowHandlersDoNotBlockOthers) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> running{0};
  TestServer srv([&](Request& r) {
    if (r.path == "/slow") {
      std::unique_lock<std::mutex> lock(mu);
      ++running;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
      --running;
    }
    return Text(200, "done");
  });
  std::vector<std::future<testutil::HTTPResponse>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::async(std::launch::async, [&] { return testutil::Get(srv.URL("/slow")); }));
  }
  // All eight are inside their handlers at once: none can leave before the release.
  {
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, kLong, [&] { return running == 8; })) << running.load() << " of 8 at once";
  }
  // While all eight wait, a quick request still gets through.
  auto quick = testutil::Get(srv.URL("/quick"));
  EXPECT_EQ(quick.status, 200);
  EXPECT_EQ(running, 8);
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  for (auto& f : slow) EXPECT_EQ(f.get().status, 200);
}

// The heavy lane: its requests run on threads of their own, a bounded number wait, the next is refused
// at once, and other requests are answered on the workers while the lane is full.
TEST(HTTPServer, HeavyLaneIsBoundedAndHoldsNoWorker) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> started{0}, refused{0};
  ServerOptions opt;
  opt.workers = 1;
  opt.heavy.threads = 2;
  opt.heavy.queue = 3;
  opt.heavy.takes = [](const Request& r) { return r.path == "/heavy"; };
  opt.heavy.refuse = [&](Request&) {
    ++refused;
    Response w = Text(503, "busy");
    w.SetHeader("Retry-After", "2");
    return w;
  };
  TestServer srv(
      [&](Request& r) {
        if (r.path == "/heavy") {
          ++started;
          std::unique_lock<std::mutex> lock(mu);
          cv.wait(lock, [&] { return release; });
        }
        return Text(200, "done " + r.path);
      },
      opt);
  // None finishes before the release: whatever order they arrive in, two run, three wait and three are
  // refused at once.
  std::vector<std::unique_ptr<RawConn>> conns;
  for (int i = 0; i < 8; ++i) {
    conns.push_back(std::make_unique<RawConn>(srv.Port()));
    ASSERT_TRUE(conns.back()->Send("GET /heavy HTTP/1.1\r\nHost: t\r\n\r\n"));
  }
  auto give_up = base::Clock::now() + kLong;  // a lane without bound would never refuse
  while ((started < 2 || refused < 3) && base::Clock::now() < give_up) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(refused, 3);
  EXPECT_EQ(started, 2);
  // The one worker is free: the lane never took it.
  auto quick = testutil::Get(srv.URL("/quick"));
  EXPECT_EQ(quick.status, 200);
  EXPECT_EQ(quick.body, "done /quick");
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  int ok = 0, busy = 0;
  for (auto& c : conns) {
    auto res = c->ReadResponse(kLong);
    ASSERT_TRUE(res);
    if (res->status == 200) ++ok;
    if (res->status == 503 && res->Header("retry-after") == "2") ++busy;
  }
  EXPECT_EQ(ok, 5);
  EXPECT_EQ(busy, 3);
  EXPECT_EQ(started, 5);
  // Room again once they are done.
  EXPECT_EQ(testutil::Get(srv.URL("/heavy")).status, 200);
}

// A handler that waits inside until the test lets it go, so that "in progress" does not depend on speed.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, open = false;

  void Hold() {
    std::unique_lock<std::mutex> lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, kLong, [&] { return entered; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mu);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(HTTPServer, GracefulShutdownFinishesRequestsInProgress) {
  Gate gate;
  std::atomic<bool> finished{false};
  TestServer srv([&](Request& r) {
    if (r.path == "/slow") {
      gate.Hold();
      finished = true;
      return Text(200, "finished");
    }
    return Text(200, "quick");
  });
  // One connection idle after an answer, one that never sent anything, one busy.
  RawConn served(srv.Port());
  ASSERT_TRUE(served.Send("GET /q HTTP/1.1\r\nHost: t\r\n\r\n"));
  ASSERT_TRUE(served.ReadResponse(kLong));
  RawConn fresh(srv.Port());
  RawConn busy(srv.Port());
  ASSERT_TRUE(busy.Send("GET /slow HTTP/1.1\r\nHost: t\r\n\r\n"));
  ASSERT_TRUE(gate.WaitEntered());

  std::atomic<bool> returned{false};
  std::thread stopper([&] {
    srv.Shutdown(base::WithTimeout(base::Context(), 60s));
    returned = true;
  });
  // Idle connections go while the request is still held, without an answer.
  EXPECT_TRUE(served.WaitClosed(kLong));
  EXPECT_TRUE(fresh.WaitClosed(kLong));
  EXPECT_EQ(served.Buffered(), "");
  EXPECT_FALSE(returned);  // it waits for the request in progress
  gate.Open();

  // The request in progress completes, and its connection closes after it.
  auto res = busy.ReadResponse(kLong);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "finished");
  EXPECT_TRUE(base::EqualFold(res->Header("connection"), "close"));
  EXPECT_TRUE(busy.WaitClosed(kLong));
  stopper.join();
  EXPECT_TRUE(finished);

  EXPECT_TRUE(testutil::Eventually([&] { return srv.Returned(); }, kLong));

  // New connections are refused (or dropped without an answer).
  RawConn late(srv.Port());
  if (late.Connected()) {
    late.Send("GET /q HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_TRUE(late.WaitClosed(kLong));
    EXPECT_EQ(late.Buffered(), "");
  }
}

TEST(HTTPServer, ShutdownGivesUpWhenItsContextEnds) {
  Gate gate;
  TestServer srv([&](Request&) {
    gate.Hold();
    return Text(200, "finished anyway");
  });
  RawConn busy(srv.Port());
  ASSERT_TRUE(busy.Send("GET /slow HTTP/1.1\r\nHost: t\r\n\r\n"));
  ASSERT_TRUE(gate.WaitEntered());

  auto start = base::Clock::now();
  try {
    srv.Shutdown(base::WithTimeout(base::Context(), 200ms));
    ADD_FAILURE() << "Shutdown returned while a request was in progress";
  } catch (const base::ContextError& e) {
    EXPECT_TRUE(e.DeadlineExceeded()) << e.what();
  }
  EXPECT_GE(Since(start), 150ms);  // not before its deadline, which load can only delay
  gate.Open();

  // Giving up does not end the request.
  auto res = busy.ReadResponse(kLong);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "finished anyway");
  EXPECT_NO_THROW(srv.Shutdown(base::WithTimeout(base::Context(), kLong)));
}

// Whether a fresh connection still gets an answer.
bool Answers(const TestServer& srv) {
  RawConn c(srv.Port());
  if (!c.Send("GET /alive HTTP/1.1\r\nHost: t\r\n\r\n")) return false;
  auto res = c.ReadResponse(kLong);
  return res && res->status == 200;
}

TEST(HTTPServerWire, OversizedHeadersAre431AndTheServerStaysUp) {
  std::atomic<int> calls{0};
  TestServer srv([&calls](Request& r) {
    ++calls;
    return Describe(r);
  });
  struct Case {
    std::string name;
    size_t value_size;  // of each field
    size_t fields;
    int status;
  };
  const Case cases[] = {
      {"8 KiB in one field", 8 * 1024, 1, 200},
      {"65,533 bytes in one field", 65533, 1, 431},
      {"65,534 bytes in one field (the parser's own limit)", 65534, 1, 431},
      {"1 MiB in one field", kMiB, 1, 431},
      {"2 MiB in one field", 2 * kMiB, 1, 431},
      {"1 MiB over 1,024 fields", 1024, 1024, 431},
      {"2 MiB over 2,048 fields", 1024, 2048, 431},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    int before = calls;
    RawConn c(srv.Port());
    std::string head = "GET /big HTTP/1.1\r\nHost: t\r\n";
    for (size_t i = 0; i < tc.fields; ++i) {
      head += "X-Big-" + std::to_string(i) + ": " + std::string(tc.value_size, 'v') + "\r\n";
    }
    head += "\r\n";
    auto sender = std::async(std::launch::async, [&] { return c.Send(head); });
    auto res = c.ReadResponse(kLong);
    sender.wait();
    ASSERT_TRUE(res) << "no answer";
    EXPECT_EQ(res->status, tc.status);
    if (tc.status == 431) {
      EXPECT_TRUE(c.WaitClosed(kBeforeTheDefault));
      EXPECT_EQ(calls, before);
    }
    EXPECT_TRUE(Answers(srv));
  }
}

// Every request has one reading: a header or a body framing that another reader could take otherwise
// is answered 400 and the connection closed, so nothing sent after it is run; each shape is followed
// by a normal request on a new connection.
TEST(HTTPServerWire, EveryRequestHasOneReading) {
  std::atomic<int> calls{0};
  std::mutex mu;
  std::vector<std::string> paths;
  TestServer srv([&](Request& r) {
    ++calls;
    std::lock_guard<std::mutex> lock(mu);
    paths.push_back(r.path);
    return Describe(r);
  });
  // Sent after each request: run only if the body before it were framed another way.
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: t\r\n\r\n";
  const std::string chunked_body = "5\r\nhello\r\n0\r\n\r\n";
  struct Case {
    std::string name, head, body;
    int status;  // 200: read as one request with the body "hello"
  };
  auto post = [](const std::string& fields) { return "POST /x HTTP/1.1\r\nHost: t\r\n" + fields + "\r\n"; };
  const Case cases[] = {
      {"chunked", post("Transfer-Encoding: chunked\r\n"), chunked_body, 200},
      {"chunked in capitals, with blanks", post("Transfer-Encoding:  Chunked \r\n"), chunked_body, 200},
      {"length", post("Content-Length: 5\r\n"), "hello", 200},
      {"gzip", post("Transfer-Encoding: gzip\r\n"), smuggled, 400},
      {"unknown coding", post("Transfer-Encoding: foo\r\n"), smuggled, 400},
      {"identity", post("Transfer-Encoding: identity\r\n"), smuggled, 400},
      {"empty coding", post("Transfer-Encoding: \r\n"), smuggled, 400},
      {"identity before chunked", post("Transfer-Encoding: identity, chunked\r\n"), chunked_body + smuggled,
       400},
      {"gzip before chunked", post("Transfer-Encoding: gzip, chunked\r\n"), chunked_body + smuggled, 400},
      {"chunked before identity", post("Transfer-Encoding: chunked, identity\r\n"), smuggled, 400},
      {"chunked twice in one field", post("Transfer-Encoding: chunked, chunked\r\n"), chunked_body + smuggled,
       400},
      {"an empty member after chunked", post("Transfer-Encoding: chunked,\r\n"), chunked_body + smuggled,
       400},
      {"chunked then gzip in two fields", post("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n"),
       smuggled, 400},
      {"chunked in two fields", post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"),
       chunked_body + smuggled, 400},
      {"chunked with a length", post("Transfer-Encoding: chunked\r\nContent-Length: 3\r\n"),
       chunked_body + smuggled, 400},
      {"a length with chunked", post("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n"),
       chunked_body + smuggled, 400},
      {"chunked on HTTP/1.0 kept alive",
       "POST /x HTTP/1.0\r\nHost: t\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n",
       chunked_body + smuggled, 400},
      {"an overflowing chunk size", post("Transfer-Encoding: chunked\r\n"),
       "1000000000000000000000005\r\nhello\r\n0\r\n\r\n" + smuggled, 400},
      {"a chunk size of 2^64", post("Transfer-Encoding: chunked\r\n"),
       "10000000000000000\r\nhello\r\n0\r\n\r\n" + smuggled, 400},
      {"a chunk size that is not hexadecimal", post("Transfer-Encoding: chunked\r\n"),
       "zz\r\nhello\r\n0\r\n\r\n" + smuggled, 400},
      {"a negative chunk size", post("Transfer-Encoding: chunked\r\n"), "-5\r\nhello\r\n0\r\n\r\n" + smuggled,
       400},
      {"two different lengths", post("Content-Length: 5\r\nContent-Length: 41\r\n"), "hello" + smuggled, 400},
      {"a length list", post("Content-Length: 5, 41\r\n"), "hello" + smuggled, 400},
      {"a signed length", post("Content-Length: +5\r\n"), "hello" + smuggled, 400},
      {"no Host", "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "hello" + smuggled, 400},
      {"two Hosts", post("Host: u\r\nContent-Length: 5\r\n"), "hello" + smuggled, 400},
      {"no Host on HTTP/1.0", "POST /x HTTP/1.0\r\nContent-Length: 5\r\n\r\n", "hello", 200},
      {"two Hosts on HTTP/1.0", "POST /x HTTP/1.0\r\nHost: t\r\nHost: u\r\nContent-Length: 5\r\n\r\n",
       "hello", 400},
      {"a blank before the colon", post("Transfer-Encoding : chunked\r\n"), chunked_body + smuggled, 400},
      {"bare line feeds", "POST /x HTTP/1.1\nHost: t\nTransfer-Encoding: chunked\n\n",
       chunked_body + smuggled, 400},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    int before = calls;
    RawConn c(srv.Port());
    ASSERT_TRUE(c.Send(tc.head + tc.body));
    auto res = c.ReadResponse();
    ASSERT_TRUE(res) << "no answer";
    EXPECT_EQ(res->status, tc.status);
    if (tc.status == 400) {
      EXPECT_TRUE(c.WaitClosed(kBeforeTheDefault));
      EXPECT_EQ(calls, before);
    } else {
      EXPECT_EQ(BodyJSON(*res)["body"], "hello");
    }
    EXPECT_TRUE(Answers(srv));
  }
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/smuggled"), 0);
}

TEST(HTTPServerWire, SlowClientsAreClosedWithinTheirDeadlines) {
  ServerOptions opt;
  opt.header_timeout = 1s;
  opt.body_timeout = 2s;
  TestServer srv(Describe, opt);
  struct Outcome {
    bool closed;
    Millis after;  // since the connection opened
    std::string received;
  };
  std::atomic<int> connected{0};
  // Sends `head` and then `drip`, one byte every 200 ms, until the server hangs up or the dripping
  // has gone on well past both limits.
  auto probe = [&](std::string head, std::string drip) {
    return std::async(std::launch::async, [&srv, &connected, head, drip] {
      RawConn c(srv.Port());
      auto start = base::Clock::now();
      if (!head.empty()) c.Send(head);
      ++connected;
      for (size_t i = 0; !c.WaitClosed(200ms) && Since(start) < kBeforeTheDefault; ++i) {
        if (!drip.empty()) c.Send(std::string(1, drip[i % drip.size()]));
      }
      return Outcome{c.PeerClosed(), Since(start), c.Buffered()};
    });
  };
  auto idle = probe("", "");
  auto slow_header = probe("", "GET /x HTTP/1.1\r\nHost: t\r\nX-Slow: ");
  auto slow_body = probe("POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n", "abc");
  // Meanwhile others are served.
  EXPECT_TRUE(testutil::Eventually([&] { return connected == 3; }, kLong));
  EXPECT_TRUE(Answers(srv));

  Outcome o = idle.get();
  EXPECT_TRUE(o.closed);
  o = slow_header.get();
  EXPECT_TRUE(o.closed);
  o = slow_body.get();
  EXPECT_TRUE(o.closed);
  EXPECT_GE(o.after, 1500ms);  // past the header's limit: the body has a limit of its own
  EXPECT_EQ(o.received, "");
  EXPECT_TRUE(Answers(srv));
}

TEST(HTTPServerWire, ConnectionCapsRefuseAtOnce) {
  ServerOptions opt;
  opt.max_conns_per_client = 3;
  opt.max_conns = 5;
  // Far beyond the waits below: a close seen there is the refusal, never an idle connection's end.
  opt.header_timeout = 120s;
  TestServer srv(Describe, opt);
  // Held connections, served once so that each is known to be registered.
  auto hold = [&](const std::string& from) {
    auto c = std::make_unique<RawConn>(srv.Port(), from);
    bool ok = c->Send("GET /hold HTTP/1.1\r\nHost: t\r\n\r\n") && c->ReadResponse(kLong).has_value();
    return ok ? std::move(c) : nullptr;
  };
  // Refused: closed without an answer, although its request was whole.
  auto refused = [&](const std::string& from) {
    RawConn c(srv.Port(), from);
    c.Send("GET /over HTTP/1.1\r\nHost: t\r\n\r\n");
    return c.WaitClosed(kLong) && c.Buffered().empty();
  };
  std::vector<std::unique_ptr<RawConn>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(hold("127.0.0.1"));
    ASSERT_TRUE(held.back());
  }
  EXPECT_TRUE(refused("127.0.0.1"));  // the client's cap
  for (int i = 0; i < 2; ++i) {
    held.push_back(hold("127.0.0.2"));
    ASSERT_TRUE(held.back()) << "another client has a budget of its own";
  }
  EXPECT_TRUE(refused("127.0.0.3"));  // the server's cap
  // A connection that goes frees its place.
  held.front().reset();
  std::unique_ptr<RawConn> again;
  // Until the server has seen it go.
  testutil::Eventually([&] { return (again = hold("127.0.0.1")) != nullptr; }, kLong, 20ms);
  EXPECT_TRUE(again);
}

TEST(HTTPServerWire, ShutdownClosesRequestsStillBeingRead) {
  std::atomic<int> calls{0};
  // Longer than any wait below: what closes these connections is the shutdown, not a read's limit.
  ServerOptions opt;
  opt.header_timeout = 120s;
  opt.body_timeout = 120s;
  TestServer srv(
      [&calls](Request& r) {
        ++calls;
        return Describe(r);
      },
      opt);
  RawConn half_header(srv.Port());
  ASSERT_TRUE(half_header.Send("POST /x HTTP/1.1\r\nHost: t\r\n"));
  RawConn half_body(srv.Port());
  ASSERT_TRUE(half_body.Send("POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\n0123456789"));
  RawConn expecting(srv.Port());
  ASSERT_TRUE(
      expecting.Send("PUT /x HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n"));
  ASSERT_TRUE(expecting.ReadResponse(kLong));  // 100 Continue
  // Nothing tells when the server has read the other two partial requests; this gives it the chance.
  std::this_thread::sleep_for(100ms);

  // Ended well inside its limit, which is far shorter than the reads': it waited for none of them.
  EXPECT_NO_THROW(srv.Shutdown(base::WithTimeout(base::Context(), kLong)));
  for (RawConn* c : {&half_header, &half_body, &expecting}) {
    EXPECT_TRUE(c->WaitClosed(kLong));
    EXPECT_EQ(c->Buffered(), "");
  }
  EXPECT_EQ(calls, 0);
}

// Streams made by a test handler, for the test to drive.
struct Streams {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::shared_ptr<Stream>> made;
  std::vector<base::Clock::time_point> ended;

  Handler Make(base::Clock::duration heartbeat, std::optional<Millis> deadline = std::nullopt) {
    return [this, heartbeat, deadline](Request& r) {
      auto s = std::make_shared<Stream>(heartbeat, ": keep-alive\n\n");
      s->OnEnd([this] {
        std::lock_guard<std::mutex> lock(mu);
        ended.push_back(base::Clock::now());
        cv.notify_all();
      });
      s->Send("data: first\n\n");
      if (deadline) r.ctx = base::WithTimeout(r.ctx, *deadline);
      {
        std::lock_guard<std::mutex> lock(mu);
        made.push_back(s);
        cv.notify_all();
      }
      Response w;
      w.status = 200;
      w.SetHeader("Content-Type", "text/event-stream");
      w.SetHeader("Cache-Control", "no-cache");
      w.stream = s;
      return w;
    };
  }
  std::shared_ptr<Stream> Wait(size_t i) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, kLong, [&] { return made.size() > i; });
    return made.size() > i ? made[i] : nullptr;
  }
  bool WaitEnded(size_t count, Millis timeout) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, timeout, [&] { return ended.size() >= count; });
  }
};

// Opens a stream and reads up to its first event.
void OpenStream(RawConn& c) {
  ASSERT_TRUE(c.Send("GET /api/v1/events HTTP/1.1\r\nHost: t\r\n\r\n"));
  ASSERT_TRUE(c.ReadUntil("data: first\n\n", kLong)) << c.Buffered();
  std::string& b = c.Buffered();
  EXPECT_EQ(b.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << b;
  std::string head = base::ToLower(b.substr(0, b.find("\r\n\r\n")));
  EXPECT_NE(head.find("transfer-encoding: chunked"), std::string::npos) << head;
  EXPECT_NE(head.find("content-type: text/event-stream"), std::string::npos) << head;
  EXPECT_EQ(head.find("content-length"), std::string::npos) << head;
  b.clear();
}

TEST(HTTPServerStream, DeliversChunksPromptlyAndEndsWithTheProducer) {
  Streams streams;
  TestServer srv(streams.Make({}));
  RawConn c(srv.Port());
  OpenStream(c);
  auto s = streams.Wait(0);
  ASSERT_TRUE(s);

  // A quiet moment first, so that the first event below finds the stream idle; nothing marks that.
  std::this_thread::sleep_for(200ms);
  // Back to back: each lands while the core may still be writing the one before. Each arrives while
  // the stream is open, with no heartbeat to push it out: it is written when sent, not held back.
  for (int i = 0; i < 10; ++i) {
    std::string event = "data: n" + std::to_string(i) + "\n\n";
    ASSERT_TRUE(s->Send(event));
    ASSERT_TRUE(c.ReadUntil(event, kLong)) << c.Buffered();
    EXPECT_FALSE(s->Ended());
  }
  EXPECT_EQ(c.Buffered().find("keep-alive"), std::string::npos);  // no heartbeat asked for

  s->End();
  EXPECT_TRUE(c.ReadUntil("\r\n0\r\n\r\n", kLong)) << c.Buffered();
  EXPECT_TRUE(c.WaitClosed(kLong));
  EXPECT_TRUE(streams.WaitEnded(1, kLong));
  EXPECT_FALSE(s->Send("data: too late\n\n"));
}

TEST(HTTPServerStream, HeartbeatsUntilTheClientGoes) {
  Streams streams;
  TestServer srv(streams.Make(200ms));
  RawConn c(srv.Port());
  OpenStream(c);
  auto s = streams.Wait(0);
  ASSERT_TRUE(s);
  auto start = base::Clock::now();
  auto beats = [&] {
    size_t n = 0;
    for (size_t at = 0; (at = c.Buffered().find(": keep-alive\n\n", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  // They keep coming while nothing else is sent...
  EXPECT_TRUE(testutil::Eventually(
      [&] {
        c.ReadUntil("never", 50ms);
        return beats() >= 3;
      },
      kLong))
      << c.Buffered();
  // ...and no faster than one an interval, which a loaded machine can only slow down.
  EXPECT_LE(beats(), static_cast<size_t>(Since(start) / 200ms) + 1) << c.Buffered();

  c.Close();
  EXPECT_TRUE(streams.WaitEnded(1, kLong));
  EXPECT_TRUE(s->Ended());
  EXPECT_FALSE(s->Send("data: nobody listens\n\n"));
}

TEST(HTTPServerStream, EndsAtTheRequestDeadline) {
  Streams streams;
  TestServer srv(streams.Make({}, 500ms));
  RawConn c(srv.Port());
  auto start = base::Clock::now();
  OpenStream(c);
  // A stream without a deadline would stay open for good.
  EXPECT_TRUE(c.ReadUntil("0\r\n\r\n", kLong)) << c.Buffered();
  EXPECT_GE(Since(start), 400ms);  // not before its deadline, which load can only delay
  EXPECT_TRUE(c.WaitClosed(kLong));
  EXPECT_TRUE(streams.WaitEnded(1, kLong));
}

TEST(HTTPServerStream, ShutdownEndsOpenStreams) {
  Streams streams;
  TestServer srv(streams.Make(200ms));
  RawConn a(srv.Port()), b(srv.Port());
  OpenStream(a);
  OpenStream(b);
  ASSERT_TRUE(streams.Wait(1));

  // The streams would never end by themselves: returning without throwing is ending them.
  EXPECT_NO_THROW(srv.Shutdown(base::WithTimeout(base::Context(), kLong)));
  EXPECT_TRUE(streams.WaitEnded(2, kLong));
  for (RawConn* c : {&a, &b}) {
    EXPECT_TRUE(c->ReadUntil("0\r\n\r\n", kLong)) << c->Buffered();
    EXPECT_TRUE(c->WaitClosed(kLong));
  }
}

// The process's open sockets (the server runs inside the test); its I/O contexts' own descriptors,
// made at their first use, are not counted.
int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string().rfind("socket:", 0) == 0) ++n;
  }
  return n;
}

// Offers 20 KB events until the stream takes no more and still takes none a moment later: the client
// reads nothing, so the kernel's buffers, then the stream's write, then its queue of 64 fill.
bool FillUntilHeld(Stream& s) {
  const std::string event = "data: " + std::string(20000, 'x') + "\n\n";
  auto give_up = base::Clock::now() + kLong;
  while (base::Clock::now() < give_up) {
    if (s.Offer(event, 64)) continue;
    std::this_thread::sleep_for(200ms);
    if (!s.Offer(event, 64)) return true;
  }
  return false;
}

// A client that takes nothing holds its stream only until it goes, the deadline passes or the server
// shuts down, even while a write to it waits: then the stream ends, its descriptor is closed and a
// shutdown has nothing left to wait for.
TEST(HTTPServerStream, AClientThatReadsNothingCannotHoldItsStream) {
  enum class End { kClientCloses, kDeadline, kShutdown };
  for (End end : {End::kClientCloses, End::kDeadline, End::kShutdown}) {
    SCOPED_TRACE(static_cast<int>(end));
    Streams streams;
    std::optional<Millis> deadline;
    if (end == End::kDeadline) deadline = 2s;
    TestServer srv(streams.Make({}, deadline));
    int before = OpenDescriptors();
    auto c = std::make_unique<RawConn>(srv.Port());
    OpenStream(*c);
    auto s = streams.Wait(0);
    ASSERT_TRUE(s);
    ASSERT_TRUE(FillUntilHeld(*s));
    EXPECT_FALSE(s->Ended());

    if (end == End::kClientCloses) c.reset();
    if (end == End::kShutdown) {
      EXPECT_NO_THROW(srv.Shutdown(base::WithTimeout(base::Context(), 5s)));
    }
    EXPECT_TRUE(streams.WaitEnded(1, kLong));
    EXPECT_FALSE(s->Send("data: after\n\n"));
    c.reset();
    EXPECT_TRUE(testutil::Eventually([&] { return OpenDescriptors() <= before; }, kLong))
        << OpenDescriptors() << " open, " << before << " before";
    // Nothing is left in progress: a shutdown returns at once.
    EXPECT_NO_THROW(srv.Shutdown(base::WithTimeout(base::Context(), 2s)));
  }
}

}  // namespace
}  // namespace mirevo::httpserver
