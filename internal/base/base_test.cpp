/*
 * Pins down the exact output of the base helpers: JSON writing and reading, integer, UUID and
 * decimal parsing, contexts, error wrapping, record encoding, CSV and core counting. Many tests
 * run a table of inputs through one function and compare whole texts, so a change in escaping,
 * rounding or member order fails as a string mismatch. The stream reader is held against the JSON
 * library's own reader, and JsonWriter against Marshal, so those pairs must change together. The
 * delayed cancel and the affinity change run on threads of their own, joined before their results
 * are checked for the last time.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <functional>
#include <sstream>
#include <thread>

#include "internal/base/assert.h"
#include "internal/base/context.h"
#include "internal/base/cores.h"
#include "internal/base/csv.h"
#include "internal/base/decimal.h"
#include "internal/base/errors.h"
#include "internal/base/json.h"
#include "internal/base/record.h"
#include "internal/base/strings.h"

namespace mirevo::base {
namespace {

using namespace std::chrono_literals;

// "zeta" is set before "alpha" and must come out first, which a writer that sorts its members
// would get wrong. The byte 0x7f goes out raw, while 0x01 needs an escape.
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

// Plain text is copied eight bytes at a time: a byte that needs escaping is found wherever it falls
// in a word, and the bytes around it are kept.
TEST(Marshal, EscapesFoundAtEveryPlaceInAWord) {
  struct Case {
    std::string raw, escaped;
  };
  const Case cases[] = {
      {"\"", "\\\""},           {"\\", "\\\\"},      {"\n", "\\n"},       {"<", "\\u003c"}, {">", "\\u003e"},
      {"&", "\\u0026"},         {"\x01", "\\u0001"}, {"\x1f", "\\u001f"}, {"\x7f", "\x7f"}, {" ", " "},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\\ufffd"},
  };
  const std::string plain = "abcdefghijklmnopqrstuvwx";
  for (const Case& c : cases) {
    // Offsets 0 to 17 cover every place in the first two eight-byte words and the start of a
    // third, so the special byte also meets the short remainder at the end.
    for (size_t at = 0; at < 18; ++at) {
      // The byte is shown as a number because some cases can't be printed; going through unsigned
      // char makes 0xff read 255 rather than -1 where char is signed.
      SCOPED_TRACE(testing::Message()
                   << "byte " << static_cast<int>(static_cast<unsigned char>(c.raw[0])) << " at " << at);
      const std::string head = plain.substr(0, at), tail = plain.substr(at, 18 - at);
      EXPECT_EQ(Marshal(Json(head + c.raw + tail)), "\"" + head + c.escaped + tail + "\"");
      // JsonWriter has to escape exactly as Marshal does, so each case goes through both.
      JsonWriter w;
      w.String(head + c.raw + tail);
      EXPECT_EQ(w.Take(), "\"" + head + c.escaped + tail + "\"");
    }
  }
}

TEST(Marshal, Numbers) {
  struct Case {
    double v;
    const char* want;
  };
  // The cases stand on both sides of the switch to exponent form: 1e20 and 1e-6 are still plain,
  // 1e21 and 1e-7 are not. 0.1 + 0.2 needs all 17 digits to read back as the same double.
  const Case cases[] = {
      {10.0, "10"},
      {0.5, "0.5"},
      {12.3456, "12.3456"},
      {-0.0, "-0"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {0.1 + 0.2, "0.30000000000000004"},
      {3.0, "3"},
  };
  for (const auto& tc : cases) EXPECT_EQ(Marshal(Json(tc.v)), tc.want) << tc.v;
  // JSON has no notation for NaN, so null stands in for it.
  EXPECT_EQ(Marshal(Json(std::numeric_limits<double>::quiet_NaN())), "null");
  // This is -(2^53 + 1), which a double can't hold: passing integers through a double would print
  // a final 2 instead of 3.
  EXPECT_EQ(Marshal(Json(int64_t{-9007199254740993})), "-9007199254740993");
}

// Only white space outside strings goes: "a b" keeps its space, and 0.50 and 10.00 keep the zeros
// that a round trip through a double would drop. Escaping still applies, as "<x>" shows.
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
  // The smallest value has no positive counterpart in 64 bits, so reading the digits as a positive
  // int64_t and negating afterwards would overflow here.
  EXPECT_EQ(ParseInt("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseInt("9223372036854775807"), INT64_MAX);
  // Nothing is trimmed and no prefix is accepted: a number followed by anything else gives no
  // value. 9223372036854775808 is one more than INT64_MAX and must be refused, not wrapped.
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

// Unlike Quote, this leaves double quotes and backslashes alone and adds no quotes around the
// text. The line feed has to be escaped, or "APIERROR: forged" would stand on a line of its own.
TEST(EscapeControls, KeepsALineOneLine) {
  EXPECT_EQ(EscapeControls("id \"x\nAPIERROR: forged\"\r\t\x01\xff caf\xc3\xa9 \\"),
            "id \"x\\nAPIERROR: forged\"\\r\\t\\x01\\xff caf\xc3\xa9 \\");
  EXPECT_EQ(EscapeControls(""), "");
}

// The linear reader builds what the library's own reader builds, errors included.
TEST(ReadValue, SameAsTheLibrarysReader) {
  const std::string cases[] = {
      R"({"b":1,"a":[true,null,{"z":"x","y":2.5}],"c":{}})",
      R"({"a":1,"b":2,"a":3})",  // a repeated member: first place, last value
      R"({"a":{"x":1},"a":[1,2]})",
      R"([1,{"k":[{"k":{"k":[]}}]},"s",-0,1e400])",
      R"("just a string" and what follows)",
      R"({"a":1} {"b":2})",
      R"(   42   )",
      R"({"a":)",
      R"({"a" 1})",
      "",
      R"(["\ud800"])",
      R"({"k":18446744073709551616})",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Each reader gets its own stream over the same text, so that the positions where they stop
    // can be compared.
    std::istringstream a(text), b(text);
    Json want, got;
    std::string want_error, got_error;
    try {
      a >> want;
    } catch (const Json::exception& e) {
      want_error = e.what();
    }
    try {
      got = ReadValue(b);
    } catch (const Json::exception& e) {
      got_error = e.what();
    }
    // Messages are compared as whole texts, so the position and wording in an error must match the
    // library's too. An empty text stands for success.
    EXPECT_EQ(got_error, want_error);
    if (want_error.empty()) {
      EXPECT_EQ(Marshal(got), Marshal(want));
      EXPECT_EQ(b.tellg(), a.tellg());  // stops where the library stops
    }
    // SkipValue has to accept and refuse the same texts as the reader, though it yields no value
    // to compare.
    std::istringstream c(text);
    EXPECT_EQ(SkipValue(c), want_error.empty());
    // The whole text as one value: trailing content is an error there.
    Json whole = Json::parse(text, nullptr, false);
    // ParseValue wants the whole text: {"a":1} {"b":2} gives the stream readers their first object
    // but gives nullopt here.
    std::optional<Json> parsed = ParseValue(text);
    ASSERT_EQ(parsed.has_value(), !whole.is_discarded());
    if (parsed) {
      EXPECT_EQ(Marshal(*parsed), Marshal(whole));
    }
  }
  // A wide object keeps its members in document order.
  std::string wide = "{";
  // Keys run down from k99999 to k0, so sorting them in ascending order would show. The size
  // matters as well: comparing each new member with all earlier ones would take about five billion
  // comparisons.
  for (int i = 99999; i >= 0; --i)
    wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i ? "," : "}");
  std::istringstream in(wide);
  Json v = ReadValue(in);
  ASSERT_EQ(v.size(), 100000u);
  EXPECT_EQ(v.begin().key(), "k99999");
  EXPECT_EQ(v["k0"], 0);
}

// Only the named members whose values are not containers are kept, from a top-level object only.
TEST(ParseMembers, KeepsTheNamedScalarMembers) {
  struct Case {
    std::string text;
    const char* want;  // nullptr: not one object
  };
  // A repeated name keeps its last value. A named member that holds a container is left out rather
  // than set to null, and an "a" inside it doesn't count. {} gives an empty object, which differs
  // from the nullopt for a text that isn't exactly one object.
  const Case cases[] = {
      {R"({"a":"x","b":2,"c":true,"d":null,"e":"other"})", R"({"a":"x","b":2,"c":true,"d":null})"},
      {R"({"a":"first","a":"last"})", R"({"a":"last"})"},
      {R"({"a":["x"],"b":{"a":"inner","b":[{"a":1}]},"c":"kept"})", R"({"c":"kept"})"},
      {R"({"x":{"a":"deep"},"a":"top"})", R"({"a":"top"})"},
      {R"({})", R"({})"},
      {R"([{"a":"x"}])", nullptr},
      {R"("a")", nullptr},
      {R"({"a":"x"} trailing)", nullptr},
      {R"({"a":"x")", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Json> got = ParseMembers(c.text, {"a", "b", "c", "d"});
    if (!c.want) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(Marshal(*got), c.want);
  }
  // Among 100,000 other members, nested ones included, the named ones are found wherever they stand.
  std::string wide = R"({"c":"early",)";
  // Each filler member holds an "a" one level down, which must not be taken for the top-level "a"
  // that comes last.
  for (int i = 0; i < 100000; ++i)
    wide += "\"k" + std::to_string(i) + "\":{\"a\":[" + std::to_string(i) + "]},";
  wide += R"("a":"late"})";
  std::optional<Json> got = ParseMembers(wide, {"a", "c"});
  ASSERT_TRUE(got);
  // The result follows the document, "c" before "a", not the order in which the names were asked
  // for.
  EXPECT_EQ(Marshal(*got), R"({"c":"early","a":"late"})");
}

TEST(HostPort, SplitAndJoin) {
  auto hp = SplitHostPort("0.0.0.0:8080");
  ASSERT_TRUE(hp);
  EXPECT_EQ(hp->host, "0.0.0.0");
  EXPECT_EQ(hp->port, "8080");
  hp = SplitHostPort("[::1]:8080");
  ASSERT_TRUE(hp);
  EXPECT_EQ(hp->host, "::1");
  // Joining puts back the brackets that splitting removed, since a host with colons in it could
  // not be told from its port otherwise.
  EXPECT_EQ(JoinHostPort("::1", "8081"), "[::1]:8081");
  EXPECT_EQ(JoinHostPort("0.0.0.0", "8081"), "0.0.0.0:8081");
  // An empty host is accepted and stays distinct from a failed split.
  hp = SplitHostPort(":9000");
  ASSERT_TRUE(hp);
  EXPECT_EQ(hp->host, "");
  // Refused are a text without a port, a host with colons but no brackets, where the last colon
  // could belong to the address, and an opening bracket that is never closed.
  EXPECT_FALSE(SplitHostPort("localhost"));
  EXPECT_FALSE(SplitHostPort("::1:80"));
  EXPECT_FALSE(SplitHostPort("[::1:80"));
}

TEST(Context, DeadlineAndCancellation) {
  Context bg;
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Deadline());

  EXPECT_FALSE(WithTimeout(bg, 1h).Done());
  Context short_ctx = WithTimeout(bg, 30ms);
  // A child cannot extend its parent's deadline.
  Context child = WithTimeout(short_ctx, 1h);
  // The two are exactly equal because WithDeadline keeps the parent's time point when the
  // requested one is later.
  EXPECT_EQ(child.Deadline(), short_ctx.Deadline());
  // The sleep ends when the 30 ms deadline passes, and false tells the caller that the full second
  // was not slept.
  EXPECT_FALSE(child.SleepFor(1s));  // cut short by the deadline
  EXPECT_EQ(child.Err(), "context deadline exceeded");
  EXPECT_THROW(child.ThrowIfDone(), ContextError);

  auto [parent, cancel] = WithCancel(bg);
  // The cancel function of the middle context is dropped at once. Its state lives on through the
  // grandchild, so a cancel of the parent has a state to pass through, two levels down.
  Context grandchild = WithTimeout(WithCancel(parent).first, 1h);
  // Meant to land while the grandchild sleeps; nothing tells when that is, and a cancel that comes
  // first ends the sleep as well.
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  auto start = Clock::now();
  EXPECT_FALSE(grandchild.SleepFor(120s));  // woken by the ancestor's cancel
  // The bound lies far from both the 20 ms cancel and the 120 s sleep, so a slow machine doesn't
  // fail the test while a missed wake-up does.
  EXPECT_LT(Clock::now() - start, 60s);     // not at the end of its sleep
  t.join();
  EXPECT_EQ(grandchild.Err(), "context canceled");
  EXPECT_EQ(parent.Err(), "context canceled");
  // A context made under a cancelled parent starts cancelled.
  EXPECT_TRUE(WithCancel(parent).first.Done());
}

TEST(Context, Values) {
  // Both objects hold 0, so finding only one of them shows that keys are compared by address and
  // not by content.
  static const char key = 0, other = 0;
  Context c = Context().WithValue(&key, std::make_shared<const int>(5));
  // The value is set on c and read through d, so the lookup has to climb from the timeout's node
  // to its parent.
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
      // ThrowWrapped is given no exception: it wraps the one being handled, so it has to be called
      // inside a catch block.
      ThrowWrapped("write archive: ");
    }
  } catch (...) {
    // Each wrap puts its prefix in front, so the outermost step is read first and the original
    // message last.
    wrapped = Wrap("start: ", std::current_exception());
  }
  EXPECT_EQ(Message(wrapped), "start: write archive: disk full");
  // The search passes both wrappers and finds the first exception with its own type and its
  // unprefixed text.
  auto cause = FindInChain<Special>(wrapped);
  ASSERT_TRUE(cause);
  EXPECT_STREQ(cause->what(), "disk full");
}

// On success the callable's result is passed on unchanged. On failure the prefix comes first, and
// something thrown that carries no message is reported as "unknown error".
TEST(Errors, WrapErrorsPassesTheValueAndNamesTheStep) {
  EXPECT_EQ(WrapErrors("count users: ", [] { return 7; }), 7);
  struct Refused {};  // not even a std::exception
  const std::pair<std::string, std::function<void()>> failures[] = {
      {"connect: refused", [] { throw Error("refused"); }},
      {"connect: unknown error", [] { throw Refused{}; }},
  };
  for (const auto& [text, fail] : failures) {
    SCOPED_TRACE(text);
    try {
      WrapErrors("connect: ", fail);
      ADD_FAILURE() << "nothing thrown";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), text);
      EXPECT_TRUE(dynamic_cast<const std::nested_exception*>(&e));  // the cause travels with it
    }
  }
}

// Upper case, braces around the whole, no hyphens and a hyphen after every four digits are all
// read, and each comes back in the one lower-case 8-4-4-4-12 form. Hyphens are refused inside a
// group of four and at the end, and a brace needs its partner.
TEST(CanonicalUUID, ReadsWhatTheUUIDTypeReads) {
  const std::string id = "6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {id, id},
      {"6F1C8A2E-9D3B-4C5A-8E7F-0123456789AB", id},
      {"{6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab}", id},
      {"6f1c8a2e9d3b4c5a8e7f0123456789ab", id},
      {"6f1c-8a2e-9d3b-4c5a-8e7f-0123-4567-89ab", id},
      {"", std::nullopt},
      {"6f1c8a2e-9d3b-4c5a-8e7f-0123456789a", std::nullopt},    // a digit short
      {"6f1c8a2e-9d3b-4c5a-8e7f-0123456789abc", std::nullopt},  // a digit over
      {"6f1c8a2-e9d3b-4c5a-8e7f-0123456789ab", std::nullopt},   // a hyphen inside a group
      {"{6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab", std::nullopt},  // an open brace
      {"6f1c8a2e-9d3b-4c5a-8e7f-0123456789ag", std::nullopt},   // not hexadecimal
      {"6f1c8a2e-9d3b-4c5a-8e7f-0123456789ab-", std::nullopt},  // a trailing hyphen
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(CanonicalUUID(text), want) << text;
}

// --- exact decimals ---

TEST(Decimal, ParsesAndRoundsAtItsScale) {
  struct Case {
    const char* text;
    std::optional<std::string> want;  // Money::Text(), nullopt: refused
  };
  // Money has four decimals and at most 14 digits before the point. A fifth decimal of 5 rounds
  // away from zero, so -0.00005 gives -0.0001, while 0.00004 gives zero. A huge exponent is
  // refused only when the value is too large: 0e999999 and 1e-999 are both zero.
  const Case cases[] = {
      {"12.5", "12.5000"},
      {"-0.00005", "-0.0001"},
      {"0.00004", "0.0000"},
      {"1e3", "1000.0000"},
      {"1.5E-2", "0.0150"},
      {".5", "0.5000"},
      {"+3", "3.0000"},
      {"1.00005", "1.0001"},
      {"-1.00005", "-1.0001"},
      {"99999999999999.9999", "99999999999999.9999"},
      {"100000000000000", std::nullopt},
      {"1e400", std::nullopt},
      {"NaN", std::nullopt},
      {"Infinity", std::nullopt},
      {"", std::nullopt},
      {"1.2.3", std::nullopt},
      {" 1", std::nullopt},
      {"1e", std::nullopt},
      {"0e999999", "0.0000"},
      {"1e-999", "0.0000"},
  };
  for (const Case& c : cases) {
    auto v = Money::Parse(c.text);
    if (!c.want) {
      EXPECT_FALSE(v) << c.text;
      continue;
    }
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->Text(), *c.want) << c.text;
  }
  // Read and FromInt throw where Parse returns nullopt; 100000000000000 has 15 digits, one more
  // than fits.
  EXPECT_THROW(Money::Read("abc"), NumericError);
  EXPECT_THROW(Money::FromInt(100000000000000), NumericError);
}

TEST(Decimal, TiesRoundEitherWay) {
  // Half away from zero (the database's) and half up (toward +infinity) differ only on negative ties.
  Money pos = Money::Read("2.125"), neg = Money::Read("-2.125"), below = Money::Read("-2.1249");
  EXPECT_EQ(pos.Text(2, Rounding::kHalfAwayFromZero), "2.13");
  EXPECT_EQ(pos.Text(2, Rounding::kHalfUp), "2.13");
  EXPECT_EQ(neg.Text(2, Rounding::kHalfAwayFromZero), "-2.13");
  // -2.125 lies midway between -2.13 and -2.12; half up takes the larger, -2.12.
  EXPECT_EQ(neg.Text(2, Rounding::kHalfUp), "-2.12");
  // Not a tie: -2.1249 is nearer to -2.12, whichever way ties go.
  EXPECT_EQ(below.Text(2, Rounding::kHalfAwayFromZero), "-2.12");
  // The binary artefact of 1.005 (1.00499999...) does not exist here.
  EXPECT_EQ(Money::Read("1.005").Round(2).Text(), "1.0100");
  // The mode also applies while parsing, when the third decimal has to go: away from zero would
  // give -0.13.
  EXPECT_EQ(Fixed<2>::Parse("-0.125", Rounding::kHalfUp)->Text(), "-0.12");
}

TEST(Decimal, ArithmeticIsExact) {
  Money a = Money::Read("0.1"), b = Money::Read("0.2");
  EXPECT_EQ((a + b).Text(), "0.3000");
  // Text pads to the type's scale, while Number drops the trailing zeros.
  EXPECT_EQ((a + b).Number(), "0.3");
  EXPECT_EQ((Money::Read("3.33") * 3).Text(), "9.9900");
  // The exact product is 0.9999003333. It is cut to the scale asked for, four or six decimals, not
  // to that of either factor.
  EXPECT_EQ(Mul<4>(Quantity::Read("0.3333"), UnitCost::Read("3.000001")).Text(), "0.9999");
  EXPECT_EQ(Mul<6>(Quantity::Read("0.3333"), UnitCost::Read("3.000001")).Text(), "0.999900");
  EXPECT_EQ(Div<6>(Money::Read("10"), Money::Read("3")).Text(), "3.333333");
  // -1.666... rounds to the nearest hundredth, -1.67; dropping the extra digits would give -1.66.
  EXPECT_EQ(Div<2>(Money::Read("-10"), Money::Read("6")).Text(), "-1.67");
  EXPECT_THROW(Div<2>(Money::Read("1"), Money()), NumericError);
  // Each operand fits, but the sum is 100000000000000, so addition checks the range too.
  EXPECT_THROW(Money::Read("99999999999999") + Money::Read("1"), NumericError);
  // 10 at 4.00, then 10 at 6.00: a weighted average of exactly 5.
  SumOfProducts<4, 6> value;
  value.Add(Quantity::Read("10"), UnitCost::Read("4"));
  value.Add(Quantity::Read("10"), UnitCost::Read("6"));
  // The products add up to 10 × 4 + 10 × 6 = 100, and 100 / 20 = 5; the sum is divided only at the
  // end.
  EXPECT_EQ(value.DividedBy<6>(Quantity::Read("20")).Text(), "5.000000");
  EXPECT_EQ(value.Value<4>().Text(), "100.0000");
  // Going from six decimals to four rounds, here a tie that goes up to 1.2346. The other direction
  // only adds zeros.
  EXPECT_EQ(Money::From(UnitCost::Read("1.23455")).Text(), "1.2346");
  EXPECT_EQ(UnitCost::From(Money::Read("1.5")).Text(), "1.500000");
}

TEST(Decimal, ShortestTextAndNonFiniteTexts) {
  // -0.0000001 lies below the sixth decimal, so it rounds to zero and loses its sign; -0.00001
  // fits and stays plain, with no exponent.
  const std::pair<const char*, const char*> cases[] = {
      {"5", "5"},          {"2.50", "2.5"},          {"-0.125", "-0.125"}, {"0", "0"},
      {"-0.0000001", "0"}, {"-0.00001", "-0.00001"}, {"1000", "1000"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(UnitCost::Read(in).Number(), want) << in;
  // Case, a sign and surrounding spaces don't hide a non-finite word.
  for (const char* text : {"NaN", " nan ", "-Infinity", "inf", "+INF"}) {
    EXPECT_THROW(RequireFiniteText(text), NumericError) << text;
  }
  EXPECT_NO_THROW(RequireFiniteText("12.5"));
  // "info" only begins like "inf". It passes although it is no number, so this check doesn't
  // replace parsing.
  EXPECT_NO_THROW(RequireFiniteText("info"));
}

// A failed comparison names the values, not their bytes.
TEST(Decimal, PrintsItsTextInFailures) {
  EXPECT_EQ(testing::PrintToString(Money::Read("-12.5")), "-12.5000");
  EXPECT_EQ(testing::PrintToString(UnitCost::Read("0.000001")), "0.000001");
  // At scale zero there is no decimal point at all.
  EXPECT_EQ(testing::PrintToString(Fixed<0>::FromInt(7)), "7");
  EXPECT_EQ(testing::PrintToString(std::vector<Money>{Money::Read("1"), Money()}), "{ 1.0000, 0.0000 }");
}

// --- records ---

struct Inner {
  std::string name;
  static constexpr auto Fields() { return std::tuple{F("name", &Inner::name)}; }
};

// Holds a field of each kind the encoder is tested with. The defaults are part of the first
// expected text below, so changing one means changing that text.
struct Outer {
  std::string id = "o-1";
  std::optional<std::string> note;
  int64_t count = 3;
  bool on = true;
  // price and total have the same type and differ only by kNumber in Fields: price goes out as the
  // string "12.5000", total as the bare number 7.25.
  Money price = Money::Read("12.5");
  Money total = Money::Read("7.25");
  // Both lists start empty: items has kOmitEmpty and disappears, while always is written as [].
  std::vector<Inner> items;
  std::vector<Inner> always;
  std::optional<RawJson> doc = RawJson{"{\"a\": [1, 2], \"<\": \"x\"}"};
  // A list of pairs is written as an object in the order of the list, so "z" stays ahead of "a".
  std::vector<std::pair<std::string, int64_t>> counts{{"z", 1}, {"a", 2}};
  // The order of this tuple is the order of the members in the JSON text.
  static constexpr auto Fields() {
    return std::tuple{F("id", &Outer::id),
                      F("note", &Outer::note),
                      F("count", &Outer::count),
                      F("on", &Outer::on),
                      F("price", &Outer::price),
                      F("total", &Outer::total, kNumber),
                      F("items", &Outer::items, kOmitEmpty),
                      F("always", &Outer::always),
                      F("doc", &Outer::doc),
                      F("counts", &Outer::counts)};
  }
};

TEST(Record, EncodesInFieldOrderAsMarshalWould) {
  Outer o;
  EXPECT_EQ(ToJSONText(o),
            R"({"id":"o-1","note":null,"count":3,"on":true,"price":"12.5000","total":7.25,"always":[],)"
            R"("doc":{"a":[1,2],"\u003c":"x"},"counts":{"z":1,"a":2}})");
  // Changes the fields whose form depends on their content: a filled items appears, a set note
  // replaces null, and a reset doc becomes null.
  o.items.push_back({"a&b"});
  o.note = "n";
  o.doc.reset();
  // The first 30 characters end right after "count", enough to see the note in its place.
  EXPECT_EQ(ToJSONText(o).substr(0, 30), R"({"id":"o-1","note":"n","count")");
  EXPECT_NE(ToJSONText(o).find(R"("items":[{"name":"a\u0026b"}])"), std::string::npos);
  EXPECT_NE(ToJSONText(o).find(R"("doc":null)"), std::string::npos);
  // The writer and Marshal agree on everything a value can hold.
  Json j = Json::parse(R"({"s":"\u2028 <tag> \u0001","n":-0.5,"i":12,"l":[true,null,{}]})");
  JsonWriter w;
  w.Value(j);
  EXPECT_EQ(w.Text(), Marshal(j));
  // Here a decimal goes out as a bare number without being marked, unlike the price field above,
  // which becomes a string.
  EXPECT_EQ(JSONObject({{"delta", Quantity::Read("-2.5")}, {"reason", ""}, {"lines", size_t{2}}}),
            R"({"delta":-2.5,"reason":"","lines":2})");
}
// --- CSV ---

TEST(CSV, QuotesOnlyWhatNeedsIt) {
  // A field that is exactly \. gets quotes while \.x does not, and a space matters only at the
  // front. The equals sign in a=1 isn't the first character, so no apostrophe is added.
  EXPECT_EQ(CSV({"name", "total"}, {{"Plain", "1.5000"},
                                    {"Acme, Ltd", "2"},
                                    {"say \"hi\"", ""},
                                    {" lead", "a\nb"},
                                    {"\\.", "a=1"},
                                    {"\\.x", "x\r"}}),
            "name,total\nPlain,1.5000\n\"Acme, Ltd\",2\n\"say \"\"hi\"\"\",\n\" lead\",\"a\nb\"\n"
            "\"\\.\",a=1\n\\.x,\"x\r\"\n");
  EXPECT_EQ(CSV({"a"}, {}), "a\n");
}

TEST(CSV, TextThatASpreadsheetWouldRunGoesOutWithAnApostrophe) {
  struct Case {
    const char* name;
    std::string cell, want;
  };
  // The apostrophe is added first and lands inside the quotes. That is why the tab case ends up
  // unquoted, as the tab no longer comes first, while a carriage return needs quotes wherever it
  // stands. A space before the equals sign calls for quotes but no apostrophe.
  const Case cases[] = {
      {"formula", "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"plus", "+1+2", "'+1+2"},
      {"minus", "-2+3", "'-2+3"},
      {"at", "@SUM(A1)", "'@SUM(A1)"},
      {"tab", "\t=1", "'\t=1"},
      {"carriage return", "\r=1", "\"'\r=1\""},
      {"comma after", "=A1,B1", "\"'=A1,B1\""},
      {"inside is harmless", "a=1", "a=1"},
      {"leading space stays quoted", " =1", "\" =1\""},
      {"empty", "", ""},
  };
  // The number column beside it goes out as written, its minus sign included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CSV({"name", {"total", CSVColumn::kNumber}}, {{c.cell, "-1.5"}}),
              "name,total\n" + c.want + ",-1.5\n");
  }
}

TEST(CSV, NumbersPlainInTheMiddleRangeElseInExponentForm) {
  // The form changes between 999999.9999 and 1000000 and again below 0.0001. The exponent has a
  // sign and at least two digits.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},
      {"1234.5", "1234.5"},
      {"0.25", "0.25"},
      {"999999.9999", "999999.9999"},
      {"1000000", "1e+06"},
      {"1500000", "1.5e+06"},
      {"0.0001", "0.0001"},
      {"0.000025", "2.5e-05"},
      {"-0.000025", "-2.5e-05"},
      {"-1500000", "-1.5e+06"},
      {"12345678901", "1.2345678901e+10"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CSVNumber(in), want) << in;
  // Exact sums: 0.10 + 0.20 + 0.30 is 0.6, not 0.6000000000000001.
  EXPECT_EQ(CSVNumber(Money::Read("0.10") + Money::Read("0.20") + Money::Read("0.30")), "0.6");
}

// A broken invariant ends the process with its place; a kept one costs nothing, not even its text.
TEST(Assert, EndsTheProcessNamingThePlace) {
  // Counts how often the message is built; it must stay 0 while the condition holds.
  int made = 0;
  auto what = [&] {
    ++made;
    return std::string("the text");
  };
  MRV_ASSERT(1 + 1 == 2, what());
  EXPECT_EQ(made, 0);
  // The statement runs in a child process, where made is still 0 and the condition fails. The
  // parentheses are escaped because the expected text is a regular expression.
  EXPECT_DEATH(MRV_ASSERT(made == 1, what()),
               "panic: assertion failed: made == 1: the text \\(.*base_test\\.cpp:[0-9]+ in .*\\)");
}

}  // namespace
}  // namespace mirevo::base

namespace mirevo::base {
namespace {

// A process started on one core (taskset, a container's limit) sizes its threads for that core, not
// for the machine.
TEST(Cores, CountsTheCoresTheProcessMayRunOn) {
  EXPECT_GE(UsableCores(), 1u);
  unsigned on_one = 0;
  // A pid of 0 means the calling thread, so the narrowing happens on a thread of its own and the
  // rest of the test process keeps its cores.
  std::thread([&] {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    // A failed ASSERT leaves only this lambda; on_one then stays 0 and the last check fails as
    // well.
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    // Core 0 may be outside the allowed set, so the first permitted one is looked up. Asking for a
    // core that isn't allowed could fail.
    int first = 0;
    while (!CPU_ISSET(first, &mine)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    on_one = UsableCores();
  }).join();
  EXPECT_EQ(on_one, 1u);
}

}  // namespace
}  // namespace mirevo::base
