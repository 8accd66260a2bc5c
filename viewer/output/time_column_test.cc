/*
 * Tests TimeColumn only through its public format call. column() runs one fresh TimeColumn over a
 * list of stamps in order, so the elapsed and delta results depend on the stamps before them in
 * that list. The cases cover every format, the sign and borrow paths of the elapsed difference,
 * the local form under several TZ rules with years outside four digits, and subtractDecimals
 * against plain arithmetic. The local-time test changes the process's TZ and puts it back at the
 * end.
 */
#include "viewer/output/time_column.h"

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace viewer {
namespace {

// The result of parseStamp is dereferenced without a check, so every stamp a test passes must
// parse.
LineHead headOf(const char* stamp) {
  LineHead head;
  std::memcpy(head.stamp, stamp, process::kStampLength);
  head.instant = *parseStamp(stamp);
  return head;
}

// A new TimeColumn on each call starts with no cached second, whole seconds, first or previous
// line, so no case depends on another case.
std::vector<std::string> column(TimeFormat format, const std::vector<const char*>& stamps) {
  TimeColumn time(format);
  std::vector<std::string> shown;
  for (const char* stamp : stamps) {
    // format needs at least kLongest bytes; only the returned length is kept, because bytes past
    // it may hold leftovers from the fixed-size copies.
    char out[TimeColumn::kLongest];
    shown.emplace_back(out, time.format(headOf(stamp), out));
  }
  return shown;
}

// The third stamp is 0.5 s before the second, so delta shows a minus while elapsed, counted from
// the first stamp, stays positive.
const std::vector<const char*> kStamps = {
    "2026/12/16 09:30:00.123456789",
    "2026/12/16 09:30:12.469135690",
    "2026/12/16 09:30:11.969135690",  // the clock stepped back
};

TEST(TimeColumn, ShowsEachFormat) {
  EXPECT_EQ(column(TimeFormat::kUtc, kStamps),
            (std::vector<std::string>{kStamps[0], kStamps[1], kStamps[2]}));
  EXPECT_EQ(column(TimeFormat::kIso, {kStamps[0]}), (std::vector<std::string>{"2026-12-16T09:30:00.123456789Z"}));
  EXPECT_EQ(column(TimeFormat::kElapsed, kStamps),
            (std::vector<std::string>{"+0.000000000", "+12.345678901", "+11.845678901"}));
  // The first line counts from itself, so delta starts at +0.000000000 just as elapsed does.
  EXPECT_EQ(column(TimeFormat::kDelta, kStamps),
            (std::vector<std::string>{"+0.000000000", "+12.345678901", "-0.500000000"}));
  EXPECT_EQ(column(TimeFormat::kNone, {kStamps[0]}), (std::vector<std::string>{""}));
}

TEST(TimeColumn, ShowsElapsedTimeWithSignSecondsAndNineDecimals) {
  struct Case {
    const char* from;
    const char* to;
    const char* shown;
  };
  // For the case with a decimal borrow, 123456789 - 987654321 taken mod 10^9 gives 135802468, and
  // the seconds lose the borrowed one: +2.135802468.
  const Case cases[] = {
      {"2026/12/16 09:30:05.000000000", "2026/12/16 09:30:05.000000000", "+0.000000000"},
      {"2026/12/16 09:30:05.000000000", "2026/12/16 09:30:05.000000001", "+0.000000001"},
      {"2026/12/16 09:30:05.000000000", "2026/12/16 09:30:05.999999999", "+0.999999999"},
      {"2026/12/16 09:30:05.000000000", "2026/12/16 09:30:06.100000000", "+1.100000000"},
      {"1970/01/01 00:00:00.000000000", "1970/01/01 00:00:05.012345678", "+5.012345678"},
      {"1970/01/01 00:00:00.000000000", "2009/02/13 23:31:30.090000009", "+1234567890.090000009"},
      // Borrows through the decimals and into the seconds.
      {"2026/12/16 09:30:05.999999999", "2026/12/16 09:30:06.000000000", "+0.000000001"},
      {"2026/12/16 09:30:05.000000001", "2026/12/16 09:30:05.100000000", "+0.099999999"},
      {"2026/12/16 09:30:05.123456789", "2026/12/16 09:30:06.012345678", "+0.888888889"},
      {"2026/12/16 09:30:05.987654321", "2026/12/16 09:30:08.123456789", "+2.135802468"},
      // Back in time: the size of the difference, with a minus.
      {"2026/12/16 09:30:06.250000000", "2026/12/16 09:30:05.000000000", "-1.250000000"},
      {"2026/12/16 09:30:05.000000001", "2026/12/16 09:30:05.000000000", "-0.000000001"},
      {"2026/12/16 09:30:10.000000000", "2026/12/16 09:30:00.000000000", "-10.000000000"},
      {"2026/12/16 09:30:06.012345678", "2026/12/16 09:30:05.123456789", "-0.888888889"},
  };
  // Each case is a two-line column, so back() is the elapsed time of `to` counted from `from`.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    EXPECT_EQ(column(TimeFormat::kElapsed, {c.from, c.to}).back(), c.shown);
  }
}

TEST(SubtractDecimals, AgreesWithArithmeticOnNanoseconds) {
  auto digits = [](uint32_t nanos) {
    char text[16];
    std::snprintf(text, sizeof text, "%09u", nanos);
    return std::string(text, 9);
  };
  // A fixed seed makes a failing pair show up again on every run.
  std::mt19937 random(9);
  std::vector<uint32_t> values = {0, 1, 9, 10, 99999999, 100000000, 500000000, 999999990, 999999999};
  for (int i = 0; i < 200; ++i) values.push_back(static_cast<uint32_t>(random() % 1000000000));
  // Values that share all digits but one, a 0 or a 9 in its place, so that borrows start and
  // stop at each place.
  constexpr uint32_t kBase = 123456789;
  // At place 100 the digit is 123456789 / 100 % 10 = 7, which adds 123456089 and 123456989 to the
  // values.
  for (uint32_t place = 1; place < 1000000000; place *= 10) {
    const uint32_t digit = kBase / place % 10;
    values.push_back(kBase - digit * place);
    values.push_back(kBase + (9 - digit) * place);
  }
  for (uint32_t to : values) {
    for (uint32_t from : values) {
      char out[9];
      subtractDecimals(digits(to).data(), digits(from).data(), out);
      // 10^9 is added before `from` is subtracted so that the unsigned difference cannot wrap; the
      // sum stays below 2 * 10^9, which fits in uint32_t.
      ASSERT_EQ(std::string(out, 9), digits((to + 1000000000 - from) % 1000000000)) << to << " - " << from;
    }
  }
}

TEST(TimeColumn, ShowsLocalTimeWithItsOffset) {
  struct Case {
    const char* zone;
    const char* stamp;
    const char* shown;
  };
  // The last three cases go through the long-year branch of formatLocalUpToSecond: a five-digit
  // year, then the years -1 and 0.
  const Case cases[] = {
      {"UTC0", "2026/12/16 09:30:00.123456789", "2026/12/16 09:30:00.123456789 +0000"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2026/12/16 09:30:00.123456789", "2026/12/16 10:30:00.123456789 +0100"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2026/07/01 23:30:00.000000001", "2026/07/02 01:30:00.000000001 +0200"},
      {"<-0330>3:30", "2026/01/01 02:00:00.000000000", "2025/12/31 22:30:00.000000000 -0330"},
      // Past the four digits of a stamp's year, and before the year 1.
      {"CET-1CEST,M3.5.0,M10.5.0/3", "9999/12/31 23:59:59.999999999", "10000/01/01 00:59:59.999999999 +0100"},
      {"EST5EDT,M3.2.0,M11.1.0", "0000/01/01 00:00:00.000000001", "-0001/12/31 19:00:00.000000001 -0500"},
      {"EST5EDT,M3.2.0,M11.1.0", "0001/01/01 00:00:00.000000001", "0000/12/31 19:00:00.000000001 -0500"},
  };
  // getenv's pointer may not survive setenv, so its text is copied first.
  const char* saved = ::getenv("TZ");
  const std::string old = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    // This runs after tzset, so localtime_r inside format uses the zone just set.
    EXPECT_EQ(column(TimeFormat::kLocal, {c.stamp}), (std::vector<std::string>{c.shown}));
  }
  if (saved != nullptr) {
    ::setenv("TZ", old.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(TimeColumn, NamesItsFormats) {
  EXPECT_EQ(timeFormatNamed("elapsed"), TimeFormat::kElapsed);
  // Names match only exactly, so upper case is not accepted.
  EXPECT_EQ(timeFormatNamed("UTC"), std::nullopt);
}

}  // namespace
}  // namespace viewer
