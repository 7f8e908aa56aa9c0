#include <gtest/gtest.h>

#include <thread>

#include "internal/base/context.h"
#include "internal/base/errors.h"
#include "internal/base/json.h"
#include "internal/base/strings.h"

namespace mirevo::base {
namespace {

using namespace std::chrono_literals;

TEST(Marshal, RecordsKeepTheirOrderAndStringsAreEscaped) {
  Json j = Json::object();
  j["zeta"] = "<b>&amp;</b>";
  j["alpha"] = "line\nbreak\ttab \"q\" \\ \x01 \x7f";
  j["list"] = Json::array({1, -2, true, nullptr});
  EXPECT_EQ(Marshal(j),
            R"({"zeta":"\u003cb\u003e\u0026amp;\u003c/b\u003e","alpha":"line\nbreak\ttab \"q\" \\ \u0001 )"
            "\x7f"
            R"(","list":[1,-2,true,null]})");
}

TEST(Marshal, UnicodeIsKeptAndBadBytesReplaced) {
  Json j = std::string("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xe2\x80\xa8 \xff");
  EXPECT_EQ(Marshal(j), "\"\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \\u2028 \\ufffd\"");
}

TEST(Marshal, Numbers) {
  struct Case {
    double v;
    const char* want;
  };
  const Case cases[] = {
      {10.0, "10"},        {0.5, "0.5"},          {12.3456, "12.3456"}, {-0.0, "-0"},
      {1e20, "100000000000000000000"}, {1e21, "1e+21"}, {1e-6, "0.000001"}, {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"}, {0.1 + 0.2, "0.30000000000000004"}, {3.0, "3"},
  };
  for (const auto& tc : cases) EXPECT_EQ(Marshal(Json(tc.v)), tc.want) << tc.v;
  EXPECT_EQ(Marshal(Json(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(Marshal(Json(int64_t{-9007199254740993})), "-9007199254740993");
}

TEST(Marshal, RawTextIsCompactedNotReformatted) {
  Json j = Json::object();
  j["doc"] = RawJSON(R"({"fee": 0.50, "tags": ["a b", "<x>"], "n": 10.00})");
  EXPECT_EQ(Marshal(j), R"({"doc":{"fee":0.50,"tags":["a b","\u003cx\u003e"],"n":10.00}})");
}

TEST(ParseInt, AcceptsOnlyWholeDecimalNumbers) {
  EXPECT_EQ(ParseInt("42"), 42);
  EXPECT_EQ(ParseInt("+7"), 7);
  EXPECT_EQ(ParseInt("-7"), -7);
  EXPECT_EQ(ParseInt("007"), 7);
  EXPECT_EQ(ParseInt("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseInt("9223372036854775807"), INT64_MAX);
  for (const char* bad : {"", "+", "-", " 1", "1 ", "1.0", "1e3", "9223372036854775808", "0x10", "12a"}) {
    EXPECT_FALSE(ParseInt(bad).has_value()) << bad;
  }
}

TEST(Quote, EscapesLikeAProgrammer) {
  EXPECT_EQ(Quote("Production"), "\"Production\"");
  EXPECT_EQ(Quote("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\x01\"");
  EXPECT_EQ(Quote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");
}

TEST(HostPort, SplitAndJoin) {
  auto hp = SplitHostPort("0.0.0.0:8080");
  ASSERT_TRUE(hp);
  EXPECT_EQ(hp->host, "0.0.0.0");
  EXPECT_EQ(hp->port, "8080");
  hp = SplitHostPort("[::1]:8080");
  ASSERT_TRUE(hp);
  EXPECT_EQ(hp->host, "::1");
  EXPECT_EQ(JoinHostPort("::1", "8081"), "[::1]:8081");
  EXPECT_EQ(JoinHostPort("0.0.0.0", "8081"), "0.0.0.0:8081");
  hp = SplitHostPort(":9000");
  ASSERT_TRUE(hp);
  EXPECT_EQ(hp->host, "");
  EXPECT_FALSE(SplitHostPort("localhost"));
  EXPECT_FALSE(SplitHostPort("::1:80"));
  EXPECT_FALSE(SplitHostPort("[::1:80"));
}

TEST(Context, DeadlineAndCancellation) {
  Context bg;
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Deadline());

  Context short_ctx = WithTimeout(bg, 30ms);
  EXPECT_FALSE(short_ctx.Done());
  // A child cannot extend its parent's deadline.
  Context child = WithTimeout(short_ctx, 1h);
  EXPECT_EQ(child.Deadline(), short_ctx.Deadline());
  EXPECT_FALSE(child.SleepFor(1s));  // cut short by the deadline
  EXPECT_EQ(child.Err(), "context deadline exceeded");
  EXPECT_THROW(child.ThrowIfDone(), ContextError);

  auto [parent, cancel] = WithCancel(bg);
  Context grandchild = WithTimeout(WithCancel(parent).first, 1h);
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  auto start = Clock::now();
  EXPECT_FALSE(grandchild.SleepFor(10s));  // woken by the ancestor's cancel
  EXPECT_LT(Clock::now() - start, 5s);
  t.join();
  EXPECT_EQ(grandchild.Err(), "context canceled");
  EXPECT_EQ(parent.Err(), "context canceled");
  // A context made under a cancelled parent starts cancelled.
  EXPECT_TRUE(WithCancel(parent).first.Done());
}

TEST(Context, Values) {
  static const char key = 0, other = 0;
  Context c = Context().WithValue(&key, std::make_shared<const int>(5));
  Context d = WithTimeout(c, 1h);
  ASSERT_NE(d.Value(&key), nullptr);
  EXPECT_EQ(*static_cast<const int*>(d.Value(&key)), 5);
  EXPECT_EQ(d.Value(&other), nullptr);
  EXPECT_EQ(Context().Value(&key), nullptr);
}

TEST(Errors, WrappingKeepsTheCause) {
  struct Special : Error {
    using Error::Error;
  };
  std::exception_ptr wrapped;
  try {
    try {
      throw Special("disk full");
    } catch (...) {
      ThrowWrapped("write archive: ");
    }
  } catch (...) {
    wrapped = Wrap("start: ", std::current_exception());
  }
  EXPECT_EQ(Message(wrapped), "start: write archive: disk full");
  auto cause = FindInChain<Special>(wrapped);
  ASSERT_TRUE(cause);
  EXPECT_STREQ(cause->what(), "disk full");
}

}  // namespace
}  // namespace mirevo::base
