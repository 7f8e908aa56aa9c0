// Reading a booking's start as clients write it, and writing it back for the database.
#include <gtest/gtest.h>

#include "internal/reservations/reservations.h"

namespace mirevo::reservations {
namespace {

// Each accepted row goes through the parser and back through the writer, so the two are checked
// together by their text.
TEST(StartAt, ReadsZonedAndUnzonedTimesAndDropsTheFraction) {
  struct Case {
    const char* in;
    const char* start;  // as handed to the database; nullptr: refused
    // The start moved by 90 minutes in its own offset: 23:00+03:00 becomes 00:30+03:00 on the next
    // day. Other rows cross the end of a leap February and the end of a year.
    const char* end_after_90;
  } cases[] = {
      {"2030-06-01T18:00:00Z", "2030-06-01T18:00:00Z", "2030-06-01T19:30:00Z"},
      {"2030-06-01T18:00:00.987Z", "2030-06-01T18:00:00Z", "2030-06-01T19:30:00Z"},
      {"2030-06-01T23:00:00+03:00", "2030-06-01T23:00:00+03:00", "2030-06-02T00:30:00+03:00"},
      {"2030-06-01T00:10:00-04:30", "2030-06-01T00:10:00-04:30", "2030-06-01T01:40:00-04:30"},
      {"2030-06-01T18:00:00", "2030-06-01T18:00:00Z", "2030-06-01T19:30:00Z"},  // no zone: UTC
      {"2030-06-01T18:00:00.5", "2030-06-01T18:00:00Z", "2030-06-01T19:30:00Z"},
      {"2028-02-29T23:45:00Z", "2028-02-29T23:45:00Z", "2028-03-01T01:15:00Z"},
      {"2030-12-31T23:00:00+00:00", "2030-12-31T23:00:00Z", "2031-01-01T00:30:00Z"},
      {"2030-06-01", nullptr, nullptr},         // a date alone
      {"2030-06-01T18:00Z", nullptr, nullptr},  // no seconds
      {"2030-06-01T18:00", nullptr, nullptr},
      {"2030-06-01 18:00:00Z", nullptr, nullptr},
      {"2030-02-30T18:00:00Z", nullptr, nullptr},
      {"2030-06-01T24:00:00Z", nullptr, nullptr},
      {"2030-06-01T18:00:60Z", nullptr, nullptr},
      {"2030-06-01T18:00:00.Z", nullptr, nullptr},
      {"2030-06-01T18:00:00+0300", nullptr, nullptr},
      {"2030-06-01T18:00:00+24:00", nullptr, nullptr},
      {"2030-06-01T18:00:00Zjunk", nullptr, nullptr},
      {"tomorrow", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<StartTime> t = ParseStartAt(c.in);
    // A refused row has no time to write back, so its checks end here.
    if (!c.start) {
      EXPECT_FALSE(t) << c.in;
      continue;
    }
    // ASSERT and not EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(t) << c.in;
    // A zone of +00:00 comes back as Z: only the offset in minutes is kept, and 0 is written as Z.
    EXPECT_EQ(RFC3339(*t), c.start) << c.in;
    EXPECT_EQ(RFC3339(*t, 90), c.end_after_90) << c.in;
  }
  // The same instant in two offsets.
  EXPECT_EQ(ParseStartAt("2030-06-01T21:00:00+03:00")->unix_seconds,
            ParseStartAt("2030-06-01T18:00:00Z")->unix_seconds);
}

}  // namespace
}  // namespace mirevo::reservations
