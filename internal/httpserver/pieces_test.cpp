// Answers made while they are sent (Response::more) over the real server: chunked pieces in order,
// the connection kept for the next request, HEAD's length, a maker that fails, a client that goes
// away and clients that read nothing, whose makers are let go; and the spool that keeps what a client
// has not yet taken.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/httpserver/server.h"
#include "internal/httpserver/spool.h"
#include "internal/httpserver/test_support.h"
#include "internal/testutil/clock.h"
#include "internal/testutil/http.h"

namespace mirevo::httpserver {
namespace {

using namespace std::chrono_literals;
using testing::RawConn;
using testing::TestServer;

// `count` pieces after the body, each of `size` bytes of its own letter; the maker counts its calls.
Response Pieces(int count, size_t size, std::shared_ptr<std::atomic<int>> calls,
                std::shared_ptr<void> held = nullptr) {
  Response w;
  w.status = 200;
  w.SetHeader("Content-Type", "text/plain; charset=utf-8");
  w.body = "first|";
  w.more = [count, size, calls, held, made = 0](std::string& out) mutable {
    ++*calls;
    out.append(size, static_cast<char>('a' + made % 26));
    return ++made < count;
  };
  return w;
}

std::string Expected(int count, size_t size) {
  std::string s = "first|";
  for (int i = 0; i < count; ++i) s.append(size, static_cast<char>('a' + i % 26));
  return s;
}

TEST(Pieces, SentChunkedInOrderOnAKeptConnection) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  TestServer srv([calls](Request& r) {
    if (r.path == "/plain") {
      Response w;
      w.status = 200;
      w.body = "plain";
      return w;
    }
    return Pieces(40, 70000, calls);
  });
  RawConn c(srv.Port());
  ASSERT_TRUE(c.Send("GET /pieces HTTP/1.1\r\nHost: x\r\n\r\nGET /plain HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto first = c.ReadResponse(10000ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->Header("transfer-encoding"), "chunked");
  EXPECT_FALSE(first->Has("content-length"));
  EXPECT_EQ(first->Header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(first->body, Expected(40, 70000));
  EXPECT_EQ(calls->load(), 40);
  // The next request on the same connection is answered after the last chunk.
  auto second = c.ReadResponse();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "plain");

  // HEAD: the length of the whole, no body, and the connection goes on.
  ASSERT_TRUE(c.Send("HEAD /pieces HTTP/1.1\r\nHost: x\r\n\r\nGET /plain HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto head = c.ReadResponse(10000ms, true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Header("content-length"), std::to_string(Expected(40, 70000).size()));
  auto after = c.ReadResponse();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "plain");
}

// Long answers within these bounds, those refused answered 503 "busy".
ServerOptions LongAnswers(int places, int queue, int per_client) {
  ServerOptions opt;
  opt.long_answers.places = places;
  opt.long_answers.queue = queue;
  opt.long_answers.per_client = per_client;
  opt.long_answers.refuse = [](Request&) {
    Response w;
    w.status = 503;
    w.body = "busy";
    return w;
  };
  return opt;
}

// Long answers whose pieces after the first wait until Release: "first|" at once, then three "piece|".
struct HeldAnswers {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;  // guarded by mu

  Response Make(std::shared_ptr<void> held = nullptr) {
    Response w;
    w.status = 200;
    w.body = "first|";
    w.more = [this, held = std::move(held), made = 0](std::string& out) mutable {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return released; });
      out += "piece|";
      return ++made < 3;
    };
    return w;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mu);
      released = true;
    }
    cv.notify_all();
  }
  static void ExpectWhole(const std::vector<RawConn*>& conns) {
    for (RawConn* c : conns) {
      auto res = c->ReadResponse(30000ms);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, "first|piece|piece|piece|");
    }
  }
};

// HTTP/1.0 knows no chunks: the pieces go out as they are and the answer ends with the connection,
// even when the client asked to keep it.
TEST(Pieces, AnHTTP10ClientGetsThePiecesUnchunkedUntilTheClose) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  TestServer srv([calls](Request&) { return Pieces(5, 1000, calls); });
  RawConn c(srv.Port());
  ASSERT_TRUE(c.Send("GET /pieces HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  EXPECT_TRUE(c.WaitClosed(5000ms));
  const std::string& got = c.Buffered();
  auto body_at = got.find("\r\n\r\n");
  ASSERT_NE(body_at, std::string::npos) << got;
  std::string header = got.substr(0, body_at);
  EXPECT_EQ(header.find("Transfer-Encoding"), std::string::npos) << header;
  EXPECT_EQ(header.rfind("HTTP/1.0 200", 0), 0u) << header;
  EXPECT_EQ(got.substr(body_at + 4), Expected(5, 1000));
}

// A maker that fails part way: the client gets the pieces before it, then the connection ends without
// the last chunk, so the answer reads as incomplete rather than whole.
TEST(Pieces, AFailureCutsTheAnswerOff) {
  testutil::StderrCapture cap;
  TestServer srv([](Request&) {
    Response w;
    w.status = 200;
    w.body = "start|";
    w.more = [n = 0](std::string& out) mutable {
      if (++n == 3) throw std::runtime_error("the rows stopped");
      out += "piece|";
      return true;
    };
    return w;
  });
  RawConn c(srv.Port());
  ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(c.WaitClosed(5000ms));
  const std::string& got = c.Buffered();
  EXPECT_NE(got.find("start|"), std::string::npos) << got;
  EXPECT_NE(got.find("piece|"), std::string::npos) << got;
  EXPECT_EQ(got.find("\r\n0\r\n\r\n"), std::string::npos) << "the last chunk went out: " << got;
  srv.Shutdown(base::WithTimeout(base::Context(), 5s));
  EXPECT_NE(cap.Stop().find("ERROR http answer cut off err=\"the rows stopped\""), std::string::npos);
}

// A client that stops reading and goes: the server stops asking for pieces and lets the maker go (with
// whatever it holds, a database connection say) instead of making the whole answer.
TEST(Pieces, AClientThatGoesAwayReleasesTheMaker) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  TestServer srv([calls, held = std::move(held)](Request&) mutable {
    return Pieces(1'000'000, 65536, calls, std::move(held));
  });
  {
    RawConn c(srv.Port());
    ASSERT_TRUE(c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(c.ReadUntil(std::string(65536, 'a')));
  }
  EXPECT_TRUE(testutil::Eventually([&] { return watch.expired(); }));
  EXPECT_LT(calls->load(), 1000);
}

// Clients that ask for a long answer and read none of it, twice as many as there are workers: each
// maker still makes the whole answer and is let go (with the database connection it would hold) while
// its client waits, and the server answers others meanwhile. What the clients then read is whole.
TEST(Pieces, ClientsThatReadNothingHoldNoMaker) {
  constexpr int kWorkers = 2, kReaders = 2 * kWorkers, kCount = 128;
  constexpr size_t kSize = 65536;  // 8 MiB an answer: far beyond what the kernel's buffers take
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto makers = std::make_shared<std::atomic<int>>(0);
  ServerOptions opt;
  opt.workers = kWorkers;
  TestServer srv(
      [calls, makers](Request& r) {
        if (r.path == "/quick") {
          Response w;
          w.status = 200;
          w.body = "quick";
          return w;
        }
        ++*makers;
        std::shared_ptr<void> held(nullptr, [makers](void*) { --*makers; });
        return Pieces(kCount, kSize, calls, std::move(held));
      },
      opt);
  std::vector<std::unique_ptr<RawConn>> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.push_back(std::make_unique<RawConn>(srv.Port()));
    ASSERT_TRUE(readers.back()->Send("GET /long HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  // Every answer made to its end, every maker let go, though no client took more than the kernel did.
  EXPECT_TRUE(testutil::Eventually([&] { return calls->load() == kReaders * kCount && makers->load() == 0; },
                                   10000ms))
      << calls->load() << " pieces made, " << makers->load() << " makers held";
  int answered = 0;
  for (int i = 0; i < 3; ++i) answered += testutil::Get(srv.URL("/quick")).body == "quick";
  EXPECT_EQ(answered, 3);
  for (auto& c : readers) {
    auto res = c->ReadResponse(30000ms);
    ASSERT_TRUE(res);
    EXPECT_TRUE(res->body == Expected(kCount, kSize)) << res->body.size() << " bytes";
  }
}

// Long answers take a place each until their last piece is made: beyond the places they wait their turn,
// holding no worker; a client beyond its share, or anyone beyond the queue, is refused at once.
TEST(Pieces, LongAnswersWaitForAPlace) {
  HeldAnswers answers;
  std::atomic<int> started{0};
  ServerOptions opt = LongAnswers(1, 2, 2);
  opt.workers = 1;
  opt.long_answers.takes = [](const Request& r) { return r.path == "/long"; };
  TestServer srv(
      [&](Request& r) {
        Response w;
        w.status = 200;
        if (r.path != "/long") {
          w.body = "quick";
          return w;
        }
        ++started;
        return answers.Make();
      },
      opt);
  const std::string ask = "GET /long HTTP/1.1\r\nHost: x\r\n\r\n";
  RawConn holding(srv.Port(), "127.0.0.2");
  ASSERT_TRUE(holding.Send(ask));
  ASSERT_TRUE(holding.ReadUntil("first|"));
  // Of a group sent together, those refused answer at once and the others wait: the ones that wait are
  // left in `waiting`.
  std::vector<RawConn*> waiting;
  auto refused_of = [&](std::vector<RawConn*> group, int expected) {
    for (RawConn* c : group) EXPECT_TRUE(c->Send(ask));
    int refused = 0;
    EXPECT_TRUE(testutil::Eventually([&] {
      for (auto it = group.begin(); it != group.end();) {
        auto res = (*it)->ReadResponse(20ms);
        if (!res) {
          ++it;
          continue;
        }
        EXPECT_EQ(res->status, 503);
        EXPECT_EQ(res->body, "busy");
        ++refused;
        it = group.erase(it);
      }
      return refused >= expected;
    }));
    EXPECT_EQ(refused, expected);
    waiting.insert(waiting.end(), group.begin(), group.end());
  };
  // The holder's address has one more turn, though the queue has room for two.
  RawConn mine1(srv.Port(), "127.0.0.2"), mine2(srv.Port(), "127.0.0.2");
  refused_of({&mine1, &mine2}, 1);
  // The queue's last place goes to one of two others.
  RawConn other1(srv.Port(), "127.0.0.3"), other2(srv.Port(), "127.0.0.4");
  refused_of({&other1, &other2}, 1);
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(started.load(), 1);
  // The one worker is free for everyone else meanwhile.
  EXPECT_EQ(testutil::Get(srv.URL("/quick")).body, "quick");
  answers.Release();
  waiting.push_back(&holding);
  HeldAnswers::ExpectWhole(waiting);
  EXPECT_EQ(started.load(), 3);
}

// While the one place is taken, an answer that ends within its first piece needs none; one that goes on
// waits for a place with what it made (its maker is not asked again), and one refused a place then lets
// its maker go on a maker's thread, since it may hold a database connection whose statement must stop.
TEST(Pieces, ATrialWaitsForAPlaceOnlyToGoOn) {
  HeldAnswers answers;
  std::atomic<int> started{0};
  std::mutex let_go_mu;
  std::string let_go_on;  // the thread a refused trial's maker was let go on
  ServerOptions opt = LongAnswers(1, 1, 1);
  opt.long_answers.holds = 1;
  opt.long_answers.takes = [](const Request& r) { return r.path != "/quick"; };
  TestServer srv(
      [&](Request& r) {
        if (r.path == "/empty" || r.path == "/quick") {
          Response w;
          w.status = 200;
          w.body = "[]";
          return w;
        }
        ++started;
        return answers.Make(std::shared_ptr<void>(nullptr, [&](void*) {
          char name[16] = {};
          ::pthread_getname_np(::pthread_self(), name, sizeof name);
          std::lock_guard<std::mutex> lock(let_go_mu);
          let_go_on = name;
        }));
      },
      opt);
  const std::string ask = "GET /long HTTP/1.1\r\nHost: x\r\n\r\n";
  RawConn holding(srv.Port(), "127.0.0.2");
  ASSERT_TRUE(holding.Send(ask));
  ASSERT_TRUE(holding.ReadUntil("first|"));
  for (int i = 0; i < 3; ++i) {
    auto empty = testutil::Get(srv.URL("/empty"));
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "[]");
  }
  // The holder's address is at its share: its trial is made, then refused.
  RawConn mine(srv.Port(), "127.0.0.2");
  ASSERT_TRUE(mine.Send(ask));
  auto refused = mine.ReadResponse(10000ms);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(started.load(), 2);
  EXPECT_TRUE(testutil::Eventually([&] {
    std::lock_guard<std::mutex> lock(let_go_mu);
    return !let_go_on.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(let_go_mu);
    EXPECT_EQ(let_go_on, "mrv-maker");
  }
  RawConn trying(srv.Port(), "127.0.0.3");
  ASSERT_TRUE(trying.Send(ask));
  EXPECT_TRUE(testutil::Eventually([&] { return started.load() == 3; }));
  answers.Release();
  HeldAnswers::ExpectWhole({&holding, &trying});
  EXPECT_EQ(started.load(), 3);
}

// Two tried at once while the one place is taken, both going on, where only one may wait holding what it
// made: the other lets its maker go, waits its turn, and is made again; nobody is refused.
TEST(Pieces, ATrialBeyondThoseThatMayHoldIsMadeAgainInItsTurn) {
  HeldAnswers answers;
  std::mutex mu;
  std::condition_variable cv;
  int in_first = 0;  // guarded by mu: trials inside their handler
  std::atomic<int> started{0}, makers{0};
  ServerOptions opt = LongAnswers(1, 2, 0);
  opt.long_answers.holds = 1;
  opt.workers = 3;
  opt.long_answers.takes = [](const Request&) { return true; };
  TestServer srv(
      [&](Request& r) {
        const int n = ++started;
        if (r.path == "/tried" && n <= 3) {
          // Both trials are in their handlers before either returns.
          std::unique_lock<std::mutex> lock(mu);
          ++in_first;
          cv.notify_all();
          cv.wait(lock, [&] { return in_first == 2; });
        }
        ++makers;
        return answers.Make(std::shared_ptr<void>(nullptr, [&](void*) { --makers; }));
      },
      opt);
  RawConn holding(srv.Port(), "127.0.0.2");
  ASSERT_TRUE(holding.Send("GET /long HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(holding.ReadUntil("first|"));
  RawConn a(srv.Port(), "127.0.0.3"), b(srv.Port(), "127.0.0.4");
  ASSERT_TRUE(a.Send("GET /tried HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(b.Send("GET /tried HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The one let go: the holder's maker and one trial's remain.
  EXPECT_TRUE(testutil::Eventually([&] { return started.load() == 3 && makers.load() == 2; }))
      << started.load() << " started, " << makers.load() << " makers held";
  answers.Release();
  HeldAnswers::ExpectWhole({&holding, &a, &b});
  EXPECT_EQ(started.load(), 4);
}

// A client at its limit of long answers asks again the moment one ends, on the same connection: its
// place is free by then, though the one maker thread is busy with another client's slow answer.
TEST(Pieces, ALongAnswersPlaceIsFreeOnceItsLastPieceIsSent) {
  std::atomic<bool> slow_going{true};
  ServerOptions opt = LongAnswers(2, 0, 1);
  opt.maker_threads = 1;
  opt.long_answers.takes = [](const Request& r) { return r.path == "/long" || r.path == "/slow"; };
  TestServer srv(
      [&](Request& r) {
        Response w;
        w.status = 200;
        w.body = "first|";
        if (r.path == "/slow") {
          w.more = [&](std::string& out) {
            std::this_thread::sleep_for(50ms);
            out += ".";
            return slow_going.load();
          };
        } else {
          w.more = [made = 0](std::string& out) mutable {
            out += "piece|";
            return ++made < 3;
          };
        }
        return w;
      },
      opt);
  RawConn slow(srv.Port(), "127.0.0.2");
  ASSERT_TRUE(slow.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(slow.ReadUntil("first|"));
  RawConn mine(srv.Port(), "127.0.0.3");
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(mine.Send("GET /long HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto res = mine.ReadResponse(10000ms);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << "answer " << i;
    EXPECT_EQ(res->body, "first|piece|piece|piece|");
  }
  slow_going = false;
}

// Bytes come out in the order pushed, from memory first and then from the file, however pushes and
// takes interleave; past its limits the spool refuses, and the file's bytes count for every spool.
TEST(Spool, KeepsTheOrderAcrossMemoryAndFileWithinItsLimits) {
  std::atomic<int64_t> all{0};
  std::string dir = ::testing::TempDir();
  {
    Spool spool(dir, SpoolLimits{.memory = 10, .file = 40, .all_files = 1000}, all);
    std::string pushed, taken;
    int next = 0;
    auto push = [&](size_t n) {
      std::string bytes;
      for (size_t i = 0; i < n; ++i) bytes += static_cast<char>('a' + next++ % 26);
      pushed += bytes;
      return spool.Push(bytes);
    };
    EXPECT_TRUE(push(6));  // memory
    EXPECT_TRUE(push(6));  // beyond the memory's 10: the file
    EXPECT_EQ(spool.MemoryBytes(), 6u);
    EXPECT_EQ(spool.FileBytes(), 6);
    EXPECT_EQ(all.load(), 6);
    taken += spool.Take(100);  // the memory's
    EXPECT_TRUE(push(3));      // after the file's bytes, so to the file though the memory is empty
    EXPECT_EQ(spool.MemoryBytes(), 0u);
    taken += spool.Take(4);
    taken += spool.Take(100);  // the file read to its end starts again, and counts for nothing
    EXPECT_EQ(all.load(), 0);
    EXPECT_TRUE(spool.Empty());
    EXPECT_TRUE(push(4));  // memory again
    EXPECT_EQ(spool.MemoryBytes(), 4u);
    EXPECT_TRUE(push(8));
    EXPECT_TRUE(push(30));
    EXPECT_FALSE(push(3)) << "the file holds 38 of its 40";
    pushed.resize(pushed.size() - 3);
    while (!spool.Empty()) taken += spool.Take(7);
    EXPECT_EQ(taken, pushed);
    EXPECT_FALSE(spool.Failed());
  }
  EXPECT_EQ(all.load(), 0);
  // The bytes of every spool's file together: a second spool finds the first's share taken.
  Spool first(dir, SpoolLimits{.memory = 0, .file = 100, .all_files = 50}, all);
  Spool second(dir, SpoolLimits{.memory = 0, .file = 100, .all_files = 50}, all);
  EXPECT_TRUE(first.Push("memory"));  // an empty memory takes one piece whatever its size
  EXPECT_TRUE(first.Push(std::string(30, 'x')));
  EXPECT_TRUE(second.Push(std::string(30, 'y')));
  EXPECT_FALSE(second.Push(std::string(30, 'z')));
  EXPECT_EQ(all.load(), 30);
}

}  // namespace
}  // namespace mirevo::httpserver
