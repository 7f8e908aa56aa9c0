#include "internal/httpserver/server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "internal/apierr/apierr.h"
#include "internal/base/json.h"
#include "internal/httpserver/test_support.h"
#include "internal/testutil/http.h"

namespace mirevo::httpserver {
namespace {

using namespace std::chrono_literals;
using testing::Millis;
using testing::RawConn;
using testing::Since;
using testing::TestServer;

constexpr size_t kMiB = 1 << 20;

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
  EXPECT_TRUE(c.WaitClosed(2s));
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
    EXPECT_TRUE(c.WaitClosed(2s));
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
    bool closed = c.WaitClosed(5s);
    return Outcome{closed, Since(start), c.Buffered()};
  });
  auto silent = std::async(std::launch::async, [&] {
    RawConn c(srv.Port());
    auto start = base::Clock::now();
    bool closed = c.WaitClosed(5s);
    return Outcome{closed, Since(start), c.Buffered()};
  });
  auto idle_keep_alive = std::async(std::launch::async, [&] {
    RawConn c(srv.Port());
    c.Send("GET /x HTTP/1.1\r\nHost: t\r\n\r\n");
    auto res = c.ReadResponse();
    auto start = base::Clock::now();
    bool closed = res && res->status == 200 && c.WaitClosed(5s);
    return Outcome{closed, Since(start), c.Buffered()};
  });
  // The limit covers the whole header, not each byte: a trickle does not keep it open.
  auto trickle = std::async(std::launch::async, [&] {
    RawConn c(srv.Port());
    auto start = base::Clock::now();
    std::string line = "GET /x HTTP/1.1\r\nHost: t\r\nX-Slow: ";
    for (size_t i = 0; i < 40 && !c.WaitClosed(100ms); ++i) c.Send(std::string(1, line[i % line.size()]));
    c.WaitClosed(5s);
    return Outcome{c.PeerClosed(), Since(start), c.Buffered()};
  });

  for (auto* f : {&half_header, &silent, &idle_keep_alive, &trickle}) {
    Outcome o = f->get();
    EXPECT_TRUE(o.closed);
    EXPECT_GE(o.after, 800ms);
    EXPECT_LE(o.after, 3000ms);
    EXPECT_EQ(o.received, "");  // hung up without an answer
  }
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
    auto res = c.ReadResponse(10s);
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
      EXPECT_TRUE(c.WaitClosed(3s));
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
  ASSERT_TRUE(c.ReadUntil("\r\n\r\n", 2000ms)) << c.Buffered();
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
        auto res = c.ReadResponse(10s);
        if (res && res->status == 200 && res->body == n) ++answered;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered, kConns * kPerConn);
}

TEST(HTTPServer, SlowHandlersDoNotBlockOthers) {
  std::atomic<int> running{0}, most{0};
  TestServer srv([&](Request& r) {
    if (r.path == "/slow") {
      int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(300ms);
      --running;
    }
    return Text(200, "done");
  });
  auto start = base::Clock::now();
  std::vector<std::future<testutil::HTTPResponse>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::async(std::launch::async, [&] { return testutil::Get(srv.URL("/slow")); }));
  }
  // While all eight wait, a quick request still gets through.
  while (running < 8 && Since(start) < 2000ms) std::this_thread::sleep_for(5ms);
  auto quick_start = base::Clock::now();
  auto quick = testutil::Get(srv.URL("/quick"));
  Millis quick_took = Since(quick_start);
  EXPECT_EQ(quick.status, 200);
  for (auto& f : slow) EXPECT_EQ(f.get().status, 200);
  Millis took = Since(start);
  EXPECT_EQ(most, 8);
  EXPECT_LT(took, 2000ms);  // one after another would take 2400 ms
  EXPECT_LT(quick_took, 1000ms);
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
  auto give_up = base::Clock::now() + 20s;  // a lane without bound would never refuse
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
    auto res = c->ReadResponse(10s);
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

TEST(HTTPServer, GracefulShutdownFinishesRequestsInProgress) {
  std::atomic<bool> started{false};
  std::atomic<int64_t> finished_at{0};
  TestServer srv([&](Request& r) {
    if (r.path == "/slow") {
      started = true;
      std::this_thread::sleep_for(1500ms);
      finished_at = base::Clock::now().time_since_epoch().count();
      return Text(200, "finished");
    }
    return Text(200, "quick");
  });
  // One connection idle after an answer, one that never sent anything, one busy.
  RawConn served(srv.Port());
  ASSERT_TRUE(served.Send("GET /q HTTP/1.1\r\nHost: t\r\n\r\n"));
  ASSERT_TRUE(served.ReadResponse());
  RawConn fresh(srv.Port());
  RawConn busy(srv.Port());
  ASSERT_TRUE(busy.Send("GET /slow HTTP/1.1\r\nHost: t\r\n\r\n"));
  auto until = base::Clock::now() + 2s;
  while (!started && base::Clock::now() < until) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(started);

  auto start = base::Clock::now();
  std::atomic<int64_t> returned_at{0};
  std::thread stopper([&] {
    srv.Shutdown(base::WithTimeout(base::Context(), 5s));
    returned_at = base::Clock::now().time_since_epoch().count();
  });
  // Idle connections go at once, without an answer.
  EXPECT_TRUE(served.WaitClosed(1000ms));
  EXPECT_TRUE(fresh.WaitClosed(1000ms));
  EXPECT_LT(Since(start), 1200ms);
  EXPECT_EQ(served.Buffered(), "");
  EXPECT_EQ(finished_at, 0);

  // The request in progress completes, and its connection closes after it.
  auto res = busy.ReadResponse(3s);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "finished");
  EXPECT_TRUE(base::EqualFold(res->Header("connection"), "close"));
  EXPECT_TRUE(busy.WaitClosed(2s));
  stopper.join();
  EXPECT_GE(returned_at.load(), finished_at.load());

  until = base::Clock::now() + 1s;
  while (!srv.Returned() && base::Clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(srv.Returned());

  // New connections are refused (or dropped without an answer).
  RawConn late(srv.Port());
  if (late.Connected()) {
    late.Send("GET /q HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_TRUE(late.WaitClosed(1s));
    EXPECT_EQ(late.Buffered(), "");
  }
}

TEST(HTTPServer, ShutdownGivesUpWhenItsContextEnds) {
  std::atomic<bool> started{false};
  TestServer srv([&](Request&) {
    started = true;
    std::this_thread::sleep_for(1000ms);
    return Text(200, "finished anyway");
  });
  RawConn busy(srv.Port());
  ASSERT_TRUE(busy.Send("GET /slow HTTP/1.1\r\nHost: t\r\n\r\n"));
  auto until = base::Clock::now() + 2s;
  while (!started && base::Clock::now() < until) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(started);

  auto start = base::Clock::now();
  try {
    srv.Shutdown(base::WithTimeout(base::Context(), 200ms));
    ADD_FAILURE() << "Shutdown returned while a request was in progress";
  } catch (const base::ContextError& e) {
    EXPECT_TRUE(e.DeadlineExceeded()) << e.what();
  }
  EXPECT_GE(Since(start), 150ms);
  EXPECT_LT(Since(start), 2000ms);

  // Giving up does not end the request.
  auto res = busy.ReadResponse(3s);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "finished anyway");
  EXPECT_NO_THROW(srv.Shutdown(base::WithTimeout(base::Context(), 5s)));
}

// Whether a fresh connection still gets an answer.
bool Answers(const TestServer& srv) {
  RawConn c(srv.Port());
  if (!c.Send("GET /alive HTTP/1.1\r\nHost: t\r\n\r\n")) return false;
  auto res = c.ReadResponse(3s);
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
    auto res = c.ReadResponse(10s);
    sender.wait();
    ASSERT_TRUE(res) << "no answer";
    EXPECT_EQ(res->status, tc.status);
    if (tc.status == 431) {
      EXPECT_TRUE(c.WaitClosed(5s));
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
      EXPECT_TRUE(c.WaitClosed(3s));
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
  // Sends `head` and then `drip`, one byte every 200 ms, until the server hangs up.
  auto probe = [&](std::string head, std::string drip) {
    return std::async(std::launch::async, [&srv, head, drip] {
      RawConn c(srv.Port());
      auto start = base::Clock::now();
      if (!head.empty()) c.Send(head);
      for (size_t i = 0; !c.WaitClosed(200ms) && Since(start) < 8000ms; ++i) {
        if (!drip.empty()) c.Send(std::string(1, drip[i % drip.size()]));
      }
      return Outcome{c.PeerClosed(), Since(start), c.Buffered()};
    });
  };
  auto idle = probe("", "");
  auto slow_header = probe("", "GET /x HTTP/1.1\r\nHost: t\r\nX-Slow: ");
  auto slow_body = probe("POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n", "abc");
  // Meanwhile others are served.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(Answers(srv));

  Outcome o = idle.get();
  EXPECT_TRUE(o.closed);
  EXPECT_LE(o.after, 3000ms);
  o = slow_header.get();
  EXPECT_TRUE(o.closed);
  EXPECT_LE(o.after, 3000ms);
  o = slow_body.get();
  EXPECT_TRUE(o.closed);
  EXPECT_GE(o.after, 1500ms);
  EXPECT_LE(o.after, 4000ms);
  EXPECT_EQ(o.received, "");
  EXPECT_TRUE(Answers(srv));
}

TEST(HTTPServerWire, ConnectionCapsRefuseAtOnce) {
  ServerOptions opt;
  opt.max_conns_per_client = 3;
  opt.max_conns = 5;
  TestServer srv(Describe, opt);
  // Held connections, served once so that each is known to be registered.
  auto hold = [&](const std::string& from) {
    auto c = std::make_unique<RawConn>(srv.Port(), from);
    bool ok = c->Send("GET /hold HTTP/1.1\r\nHost: t\r\n\r\n") && c->ReadResponse(3s).has_value();
    return ok ? std::move(c) : nullptr;
  };
  // Refused: closed at once, without an answer.
  auto refused = [&](const std::string& from) {
    RawConn c(srv.Port(), from);
    c.Send("GET /over HTTP/1.1\r\nHost: t\r\n\r\n");
    auto start = base::Clock::now();
    bool closed = c.WaitClosed(2s);
    return closed && c.Buffered().empty() && Since(start) < 1000ms;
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
  for (int i = 0; i < 50 && !again; ++i) {
    std::this_thread::sleep_for(20ms);
    again = hold("127.0.0.1");
  }
  EXPECT_TRUE(again);
}

TEST(HTTPServerWire, ShutdownClosesRequestsStillBeingRead) {
  std::atomic<int> calls{0};
  TestServer srv([&calls](Request& r) {
    ++calls;
    return Describe(r);
  });
  RawConn half_header(srv.Port());
  ASSERT_TRUE(half_header.Send("POST /x HTTP/1.1\r\nHost: t\r\n"));
  RawConn half_body(srv.Port());
  ASSERT_TRUE(half_body.Send("POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\n0123456789"));
  RawConn expecting(srv.Port());
  ASSERT_TRUE(
      expecting.Send("PUT /x HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n"));
  ASSERT_TRUE(expecting.ReadResponse());  // 100 Continue
  std::this_thread::sleep_for(100ms);

  auto start = base::Clock::now();
  EXPECT_NO_THROW(srv.Shutdown(base::WithTimeout(base::Context(), 5s)));
  EXPECT_LT(Since(start), 2000ms);
  for (RawConn* c : {&half_header, &half_body, &expecting}) {
    EXPECT_TRUE(c->WaitClosed(1000ms));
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
    cv.wait_for(lock, 3s, [&] { return made.size() > i; });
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
  ASSERT_TRUE(c.ReadUntil("data: first\n\n", 2000ms)) << c.Buffered();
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

  std::this_thread::sleep_for(200ms);
  // Back to back: each lands while the core may still be writing the one before.
  for (int i = 0; i < 10; ++i) {
    auto sent = base::Clock::now();
    std::string event = "data: n" + std::to_string(i) + "\n\n";
    ASSERT_TRUE(s->Send(event));
    ASSERT_TRUE(c.ReadUntil(event, 1000ms)) << c.Buffered();
    EXPECT_LT(Since(sent), 1000ms);
  }
  EXPECT_EQ(c.Buffered().find("keep-alive"), std::string::npos);  // no heartbeat asked for

  s->End();
  EXPECT_TRUE(c.ReadUntil("\r\n0\r\n\r\n", 1000ms)) << c.Buffered();
  EXPECT_TRUE(c.WaitClosed(1000ms));
  EXPECT_TRUE(streams.WaitEnded(1, 1000ms));
  EXPECT_FALSE(s->Send("data: too late\n\n"));
}

TEST(HTTPServerStream, HeartbeatsUntilTheClientGoes) {
  Streams streams;
  TestServer srv(streams.Make(200ms));
  RawConn c(srv.Port());
  OpenStream(c);
  auto s = streams.Wait(0);
  ASSERT_TRUE(s);
  c.ReadUntil("never", 1100ms);
  size_t beats = 0;
  for (size_t at = 0; (at = c.Buffered().find(": keep-alive\n\n", at)) != std::string::npos; ++at) ++beats;
  EXPECT_GE(beats, 3u) << c.Buffered();
  EXPECT_LE(beats, 7u) << c.Buffered();

  auto gone = base::Clock::now();
  c.Close();
  EXPECT_TRUE(streams.WaitEnded(1, 3000ms));
  EXPECT_LT(Since(gone), 3000ms);
  EXPECT_TRUE(s->Ended());
  EXPECT_FALSE(s->Send("data: nobody listens\n\n"));
}

TEST(HTTPServerStream, EndsAtTheRequestDeadline) {
  Streams streams;
  TestServer srv(streams.Make({}, 500ms));
  RawConn c(srv.Port());
  auto start = base::Clock::now();
  OpenStream(c);
  EXPECT_TRUE(c.ReadUntil("0\r\n\r\n", 3000ms)) << c.Buffered();
  EXPECT_GE(Since(start), 400ms);
  EXPECT_LT(Since(start), 3000ms);
  EXPECT_TRUE(c.WaitClosed(1000ms));
  EXPECT_TRUE(streams.WaitEnded(1, 1000ms));
}

TEST(HTTPServerStream, ShutdownEndsOpenStreams) {
  Streams streams;
  TestServer srv(streams.Make(200ms));
  RawConn a(srv.Port()), b(srv.Port());
  OpenStream(a);
  OpenStream(b);
  ASSERT_TRUE(streams.Wait(1));

  auto start = base::Clock::now();
  EXPECT_NO_THROW(srv.Shutdown(base::WithTimeout(base::Context(), 5s)));
  EXPECT_LT(Since(start), 3000ms);
  EXPECT_TRUE(streams.WaitEnded(2, 1000ms));
  for (RawConn* c : {&a, &b}) {
    EXPECT_TRUE(c->ReadUntil("0\r\n\r\n", 1000ms)) << c->Buffered();
    EXPECT_TRUE(c->WaitClosed(1000ms));
  }
}

}  // namespace
}  // namespace mirevo::httpserver
