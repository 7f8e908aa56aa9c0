#include "internal/logging/logging.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirevo::logging {
namespace {

struct Captured {
  std::string out, file;
  Logger logger{[this](std::string_view l) { out.append(l); }};
};

TEST(Logger, FirstFormGoesToStandardErrorOnly) {
  Captured c;
  c.logger.Log(Level::kInfo, "embedded PostgreSQL ready", {{"port", 5432}, {"data", "./data/pgdata"}});
  c.logger.Log(Level::kWarn, "configured HTTP address busy, falling back",
               {{"from", "0.0.0.0:8080"}, {"to", "0.0.0.0:8081"}});
  std::regex line1(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d INFO embedded PostgreSQL ready port=5432 data=./data/pgdata)");
  std::regex line2(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d WARN configured HTTP address busy, falling back from=0.0.0.0:8080 to=0.0.0.0:8081)");
  auto nl = c.out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_TRUE(std::regex_match(c.out.substr(0, nl), line1)) << c.out;
  EXPECT_TRUE(std::regex_match(c.out.substr(nl + 1, c.out.size() - nl - 2), line2)) << c.out;
  EXPECT_EQ(c.out.back(), '\n');
}

TEST(Logger, SecondFormGoesToStandardErrorThenFile) {
  Captured c;
  std::vector<std::string> order;
  Logger logger([&](std::string_view l) { order.push_back("stderr:" + std::string(l)); });
  logger.UseFile([&](std::string_view l) { order.push_back("file:" + std::string(l)); });
  logger.Log(Level::kInfo, "shutdown requested", {{"signal", "terminated"}});
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].substr(7), order[1].substr(5));
  std::regex form(
      R"(time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) level=INFO msg="shutdown requested" signal=terminated\n)");
  EXPECT_TRUE(std::regex_match(order[1].substr(5), form)) << order[1];
}

TEST(Logger, QuotingOfValues) {
  struct Case {
    std::string value;
    std::string want;
  };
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
  EXPECT_NE(c.out.find(" ERROR fatal err=\"HTTP listen: ports 8080-8089 on 0.0.0.0 are all in use\"\n"),
            std::string::npos)
      << c.out;
}

TEST(Logger, ListsAndNumbers) {
  EXPECT_EQ(Attr("lan", std::vector<std::string>{}).value, "[]");
  EXPECT_EQ(Attr("lan", std::vector<std::string>{"http://10.0.0.5:8080", "http://192.168.1.2:8080"}).value,
            "[http://10.0.0.5:8080 http://192.168.1.2:8080]");
  EXPECT_EQ(Attr("ms", int64_t{12}).value, "12");
  EXPECT_EQ(Attr("ok", true).value, "true");
}

}  // namespace
}  // namespace mirevo::logging
