/*
 * Exercises the logger through sinks that append to local strings or vectors, so written bytes can
 * be compared with the two line forms, the quoting rules and the sink order. Log only queues a
 * line; the sinks run later on the logger's writer thread. A test must therefore call Flush, or
 * let the logger be destroyed, before it reads what a sink captured. The captured variables are
 * declared ahead of their logger because its destructor may still write into them.
 */
#include "internal/logging/logging.h"
#include "internal/testutil/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace mirevo::logging {
namespace {

// The sink holds `this`, so the object must stay where it was built; Logger's deleted copy
// operations enforce that by making this struct neither copyable nor movable.
struct Captured {
  std::string out, file;
  Logger logger{[this](std::string_view l) { out.append(l); }};
};

TEST(Logger, FirstFormGoesToStandardErrorOnly) {
  Captured c;
  c.logger.Log(Level::kInfo, "embedded PostgreSQL ready", {{"port", 5432}, {"data", "./data/pgdata"}});
  c.logger.Log(Level::kWarn, "configured HTTP address busy, falling back",
               {{"from", "0.0.0.0:8080"}, {"to", "0.0.0.0:8081"}});
  c.logger.Flush();
  const testutil::Pattern line1(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d INFO embedded PostgreSQL ready port=5432 data=./data/pgdata)");
  const testutil::Pattern line2(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d WARN configured HTTP address busy, falling back from=0.0.0.0:8080 to=0.0.0.0:8081)");
  auto nl = c.out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_TRUE(testutil::Match(c.out.substr(0, nl), line1)) << c.out;
  // Minus 2 leaves out both line feeds: with 10 bytes and the first feed at 4, the second line is
  // the 4 bytes from 5 to 8.
  EXPECT_TRUE(testutil::Match(c.out.substr(nl + 1, c.out.size() - nl - 2), line2)) << c.out;
  EXPECT_EQ(c.out.back(), '\n');
}

TEST(Logger, SecondFormGoesToStandardErrorThenFile) {
  Captured c;
  std::vector<std::string> order;
  Logger logger([&](std::string_view l) { order.push_back("stderr:" + std::string(l)); });
  logger.UseFile([&](std::string_view l) { order.push_back("file:" + std::string(l)); });
  logger.Log(Level::kInfo, "shutdown requested", {{"signal", "terminated"}});
  logger.Flush();
  // Entries count sink calls, not lines: one logged line makes one batch, handed once to each
  // sink.
  ASSERT_EQ(order.size(), 2u);
  // Strips the tags, "stderr:" (7 characters) and "file:" (5), leaving the bytes each sink
  // received.
  EXPECT_EQ(order[0].substr(7), order[1].substr(5));
  const testutil::Pattern form(
      R"(time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) level=INFO msg="shutdown requested" signal=terminated\n)");
  EXPECT_TRUE(testutil::Match(order[1].substr(5), form)) << order[1];
}

TEST(Logger, QuotingOfValues) {
  struct Case {
    std::string value;
    std::string want;
  };
  // The last case is two two-byte characters above the control range, which pass unquoted: being
  // non-ASCII is no reason to quote.
  const Case cases[] = {
      {"plain", "plain"},
      {"has space", "\"has space\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"", "\"\""},
      // A line feed in a value never starts a forged line.
      {"x\nlevel=ERROR", "\"x\\nlevel=ERROR\""},
      {"\xd9\x85\xd8\xb1", "\xd9\x85\xd8\xb1"},
  };
  for (const auto& tc : cases) EXPECT_EQ(FormatValue(tc.value), tc.want) << tc.value;

  Captured c;
  c.logger.Log(Level::kError, "fatal", {{"err", "HTTP listen: ports 8080-8089 on 0.0.0.0 are all in use"}});
  c.logger.Flush();
  EXPECT_NE(c.out.find(" ERROR fatal err=\"HTTP listen: ports 8080-8089 on 0.0.0.0 are all in use\"\n"),
            std::string::npos)
      << c.out;
}

TEST(Logger, ListsAndNumbers) {
  // The brackets come from the constructor, so an empty list still yields a visible value.
  EXPECT_EQ(Attr("lan", std::vector<std::string>{}).value, "[]");
  EXPECT_EQ(Attr("lan", std::vector<std::string>{"http://10.0.0.5:8080", "http://192.168.1.2:8080"}).value,
            "[http://10.0.0.5:8080 http://192.168.1.2:8080]");
  EXPECT_EQ(Attr("ms", int64_t{12}).value, "12");
  EXPECT_EQ(Attr("ok", true).value, "true");
}

// Many threads at once, through a sink slower than they are (so the buffer reaches its cap and callers
// wait): every line arrives once and whole, each thread's in the order it logged them, and the file
// gets what standard error got.
TEST(Logger, KeepsEveryLineUnderConcurrency) {
  // 16 threads of 2000 lines with 300 bytes of padding make 9,600,000 bytes before any other text,
  // against a cap of 4,194,304.
  constexpr int kThreads = 16, kLines = 2000;
  std::string out, file;
  size_t writes = 0;
  Logger logger([&](std::string_view l) {
    out.append(l);
    // Slow on purpose: the sink is what makes callers wait.
    if (++writes % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  logger.UseFile([&](std::string_view l) { file.append(l); });
  // Long lines fill the buffer's cap within the run.
  const std::string padding(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        logger.Log(Level::kInfo, "request", {{"t", t}, {"i", i}, {"pad", padding}});
    });
  }
  // Joined before the flush, which waits only for lines already logged when it is called.
  for (auto& th : threads) th.join();
  logger.Flush();
  EXPECT_EQ(out, file);

  // The `i` expected next from each thread. After t=3 i=0, next[3] is 1, so a repeated 0 or a skip
  // to 2 fails.
  std::vector<int> next(kThreads, 0);
  const testutil::Pattern form(R"(time=\S+ level=INFO msg=request t=(\d+) i=(\d+) pad=x{300})");
  size_t lines = 0, at = 0;
  while (at < out.size()) {
    size_t nl = out.find('\n', at);
    ASSERT_NE(nl, std::string::npos) << "a line without its line feed";
    std::string line = out.substr(at, nl - at);
    std::optional<testutil::Groups> m = testutil::Match(line, form);
    ASSERT_TRUE(m) << line.substr(0, 120);
    int t = std::stoi((*m)[1]), i = std::stoi((*m)[2]);
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
    ++lines;
    at = nl + 1;
  }
  // Catches lines missing from a thread's end, which leave no gap in its sequence.
  EXPECT_EQ(lines, size_t{kThreads} * kLines);
  EXPECT_GT(out.size(), size_t{4} << 20) << "the run never reached the buffer's cap";
}

// What was logged before the switch to a file stays off the file; what follows goes to both.
TEST(Logger, SwitchToFileKeepsEarlierLinesOffIt) {
  std::string out, file;
  Logger logger([&](std::string_view l) { out.append(l); });
  logger.Log(Level::kInfo, "before", {});
  // No Flush is needed first: UseFile drains the buffer before it installs the file sink.
  logger.UseFile([&](std::string_view l) { file.append(l); });
  logger.Log(Level::kInfo, "after", {});
  logger.Flush();
  EXPECT_NE(out.find(" INFO before\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" level=INFO msg=after\n"), std::string::npos) << out;
  EXPECT_EQ(file.find("before"), std::string::npos) << file;
  EXPECT_NE(file.find(" level=INFO msg=after\n"), std::string::npos) << file;
}

// A logger that goes away writes what it still held.
TEST(Logger, DestructionWritesWhatIsLeft) {
  std::string out;
  {
    Logger logger([&](std::string_view l) { out.append(l); });
    for (int i = 0; i < 100; ++i) logger.Log(Level::kWarn, "line", {{"i", i}});
  }
  // Read without a Flush, since the destructor joins the writer, which exits only once the buffer
  // is empty.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 100);
  EXPECT_NE(out.find("WARN line i=99\n"), std::string::npos);
}

}  // namespace
}  // namespace mirevo::logging
