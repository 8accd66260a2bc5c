/*
 * Checks parseTime and parseDuration against tables of text and expected result, each case traced
 * on its own through SCOPED_TRACE. The expected instants come from timegm, never from the code
 * under test. Every parseTime case runs under a TZ set by ZoneScope, Berlin's rules written out by
 * default, so local results do not depend on the machine's zone. A case may also change the moment
 * taken as now, which decides what "today", a time of day and a duration before now give.
 */
#include "viewer/select/time_argument.h"

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace viewer {
namespace {

// Durations and TimePoint offsets are counted in nanoseconds, so the expected values are built
// from these.
constexpr int64_t kSecond = 1000000000;
constexpr int64_t kMinute = 60 * kSecond;
// Berlin's rules, and a zone half an hour off, written out so that no zone file is read.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// POSIX TZ strings count west of UTC as positive, so -1 and -5:30 put these zones one hour and
// five and a half hours east; M3.5.0 and M10.5.0/3 start and end summer time on the last Sunday of
// March and of October.
constexpr const char* kIndia = "<+0530>-5:30";

/// The instant of a UTC date and time, by the C library.
Instant utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int32_t nanos = 0) {
  // Zeroed first so that no field timegm reads is left undefined; timegm takes the fields as UTC,
  // with no zone or summer time.
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // utc(2026, 12, 17), for one, is midnight UTC that day, which "today" gives in the UTC view when
  // now is kNow.
  return {::timegm(&t), nanos};
}

// parseTime gives a fixed moment for every form but "+DURATION"; afterFirst leaves `at` at zero
// and holds only the offset.
TimePoint moment(Instant at) { return {false, at, 0}; }
TimePoint afterFirst(int64_t nanos) { return {true, {}, nanos}; }

/// TZ set for the scope, and put back after it.
class ZoneScope {
 public:
  // The old value is copied before setenv, since the text getenv pointed to may not survive TZ
  // being set again; tzset makes the C library's local time follow the new TZ.
  explicit ZoneScope(const char* zone) {
    if (const char* old = ::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // A TZ that was unset on entry is unset again rather than set to some value.
  ~ZoneScope() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // Two copies would each put TZ back when destroyed.
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  // Empty when TZ was unset on entry.
  std::optional<std::string> saved_;
};

// The moment the user typed at: 2026/12/17 19:02:35.226 UTC, 20:02 in Berlin.
const Instant kNow = utc(2026, 12, 17, 19, 2, 35, 226000000);
// Half past eleven at night in UTC, already the next day in Berlin.
const Instant kLate = utc(2026, 12, 17, 23, 30);

TEST(ParseTime, EveryFormInATableWithTzSet) {
  const TimeZoneChoice u = TimeZoneChoice::kUtc;
  const TimeZoneChoice l = TimeZoneChoice::kLocal;
  // tz and now default to Berlin and kNow; kLate is 00:30 on the 18th in Berlin, so local "today"
  // is 23:00 UTC on the 17th and local "00:15" is 23:15 UTC, while in UTC both still fall on the
  // 17th; with an offset, as in "00:15 +0100", the day is taken in that offset.
  struct Case {
    const char* text;
    TimeZoneChoice zone;
    std::optional<TimePoint> point;
    const char* tz = kBerlin;
    Instant now = kNow;
  };
  // Berlin is one hour east in December, so local 2026/12/16 09:30 is 08:30 UTC, and two in July,
  // so 12:00 is 10:00 UTC. On 2026-10-25 the clock goes back from 03:00 to 02:00, so local 02:30
  // comes first at +02:00, 00:30 UTC; on 2026-03-29 it jumps from 02:00 to 03:00, so 02:30 is read
  // at +01:00 and lands on 01:30 UTC, the same instant as 03:30. "10m" from kNow is 18:52:35.226
  // UTC.
  const Case cases[] = {
      // The stamp's form and RFC 3339, without an offset in UTC unless the view is local.
      {"2026/12/16 09:30:00.123456789", u, moment(utc(2026, 12, 16, 9, 30, 0, 123456789))},
      {"2026/12/16 09:30:00.5", u, moment(utc(2026, 12, 16, 9, 30, 0, 500000000))},
      {"2026/12/16 09:30:00", u, moment(utc(2026, 12, 16, 9, 30))},
      {"2026/12/16 09:30", u, moment(utc(2026, 12, 16, 9, 30))},
      {"2026/12/16", u, moment(utc(2026, 12, 16))},
      {"2026-12-16", u, moment(utc(2026, 12, 16))},
      {"2026-12-16T09:30:00", u, moment(utc(2026, 12, 16, 9, 30))},
      {"2026-12-17 02:00:20", u, moment(utc(2026, 12, 17, 2, 0, 20))},
      {"2026/12/16 09:30:00", l, moment(utc(2026, 12, 16, 8, 30))},
      {"2026/12/16", l, moment(utc(2026, 12, 15, 23))},
      {"2026-07-01 12:00", l, moment(utc(2026, 7, 1, 10))},
      {"2026/12/17 00:00", l, moment(utc(2026, 12, 16, 18, 30)), kIndia},
      // With an offset, the offset counts, whatever the view's zone.
      {"2026-12-16T09:30:00Z", l, moment(utc(2026, 12, 16, 9, 30))},
      {"2026-12-16t09:30:00.25z", u, moment(utc(2026, 12, 16, 9, 30, 0, 250000000))},
      {"2026-12-16T10:30:00+01:00", u, moment(utc(2026, 12, 16, 9, 30))},
      {"2026-12-16T10:30:00+0100", l, moment(utc(2026, 12, 16, 9, 30))},
      {"2026-12-16 04:00:00.000000001-05:30", u, moment(utc(2026, 12, 16, 9, 30, 0, 1))},
      // What --time=local and --time=iso show, given back.
      {"2026/12/17 19:02:35.226 +0100", u, moment(utc(2026, 12, 17, 18, 2, 35, 226000000))},
      {"2026/12/17 19:02:35.226 +01:00", l, moment(utc(2026, 12, 17, 18, 2, 35, 226000000))},
      {"2026/12/17 19:02:35.226+0100", u, moment(utc(2026, 12, 17, 18, 2, 35, 226000000))},
      {"2026/12/16 09:30:00 -0130", u, moment(utc(2026, 12, 16, 11))},
      {"2026/12/16 09:30:00Z", l, moment(utc(2026, 12, 16, 9, 30))},
      {"2026-12-17T19:02:35.226000000Z", u, moment(utc(2026, 12, 17, 19, 2, 35, 226000000))},
      // A clock set back gives a local time twice: the earlier; one it skips is read with the
      // offset before the change.
      {"2026-10-25 02:30", l, moment(utc(2026, 10, 25, 0, 30))},
      {"2026-10-25 03:30", l, moment(utc(2026, 10, 25, 2, 30))},
      {"2026-03-29 02:30", l, moment(utc(2026, 3, 29, 1, 30))},
      {"2026-03-29 03:30", l, moment(utc(2026, 3, 29, 1, 30))},
      // A time of day is today, in the view's zone or the offset's.
      {"18:02", u, moment(utc(2026, 12, 17, 18, 2))},
      {"18:02", l, moment(utc(2026, 12, 17, 17, 2))},
      {"18:02:05.5", u, moment(utc(2026, 12, 17, 18, 2, 5, 500000000))},
      {"9:30", u, moment(utc(2026, 12, 17, 9, 30))},
      {"18:02+01:00", u, moment(utc(2026, 12, 17, 17, 2))},
      {"00:15", l, moment(utc(2026, 12, 17, 23, 15)), kBerlin, kLate},
      {"00:15", u, moment(utc(2026, 12, 17, 0, 15)), kBerlin, kLate},
      {"00:15 +0100", u, moment(utc(2026, 12, 17, 23, 15)), kBerlin, kLate},
      // The days' midnights, and now.
      {"now", l, moment(kNow)},
      {"today", u, moment(utc(2026, 12, 17))},
      {"yesterday", u, moment(utc(2026, 12, 16))},
      {"tomorrow", u, moment(utc(2026, 12, 18))},
      {"today", l, moment(utc(2026, 12, 16, 23))},
      {"yesterday", l, moment(utc(2026, 12, 15, 23))},
      {"today", l, moment(utc(2026, 12, 17, 23)), kBerlin, kLate},
      {"today", u, moment(utc(2026, 12, 17)), kBerlin, kLate},
      {"yesterday", l, moment(utc(2026, 12, 16, 18, 30)), kIndia},
      // Before now and after the first line.
      {"10m", u, moment(utc(2026, 12, 17, 18, 52, 35, 226000000))},
      {"-10m", l, moment(utc(2026, 12, 17, 18, 52, 35, 226000000))},
      {"10 minutes ago", l, moment(utc(2026, 12, 17, 18, 52, 35, 226000000))},
      {"10min ago", u, moment(utc(2026, 12, 17, 18, 52, 35, 226000000))},
      {"2h30m", u, moment(utc(2026, 12, 17, 16, 32, 35, 226000000))},
      {"2h 30min ago", u, moment(utc(2026, 12, 17, 16, 32, 35, 226000000))},
      {"1 day ago", u, moment(utc(2026, 12, 16, 19, 2, 35, 226000000))},
      {"-1w", u, moment(utc(2026, 12, 10, 19, 2, 35, 226000000))},
      {"0.5s", u, moment(utc(2026, 12, 17, 19, 2, 34, 726000000))},
      {"+90s", l, afterFirst(90 * kSecond)},
      {"+1.5 min", u, afterFirst(90 * kSecond)},
      {"+2h30m", u, afterFirst(150 * kMinute)},
      // Refused.
      {"2026/12/16 09:30:00.", u, std::nullopt},
      {"2026/12/16 09:30:00.1234567890", u, std::nullopt},
      {"2026-12-16T09:30:00+1:00", u, std::nullopt},
      {"2026-12-16T09:30:00+01", u, std::nullopt},
      {"2026-12-16T09:30:00 UTC", u, std::nullopt},
      {"2026-12-16T09:30:00+01:00 ", u, std::nullopt},
      {"2026-02-30", u, std::nullopt},
      {"2026/12/16 24:00", u, std::nullopt},
      {"18:60", u, std::nullopt},
      {"18:02:60", u, std::nullopt},
      {"1802", u, std::nullopt},
      {"18", u, std::nullopt},
      {"10", u, std::nullopt},
      {"10 ago", u, std::nullopt},
      {"10mago", u, std::nullopt},
      {"10m ago ago", u, std::nullopt},
      {"10m ", u, std::nullopt},
      {" 10m", u, std::nullopt},
      {"10 parsecs", u, std::nullopt},
      {"yesterday 10:00", u, std::nullopt},
      {"Today", u, std::nullopt},
      {"ago", u, std::nullopt},
      {"+", u, std::nullopt},
      {"-", u, std::nullopt},
      {"+-5m", u, std::nullopt},
      {"", u, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.zone == l ? " (local, TZ=" + std::string(c.tz) + ")" : " (UTC)"));
    // TZ is set for the UTC-view cases too, so their expected instants must hold with a zone east
    // of UTC in force.
    ZoneScope zone(c.tz);
    const std::optional<TimePoint> got = parseTime(c.text, c.now, c.zone);
    // ASSERT ends the test on a mismatch, so c.point is never read when it holds nothing.
    ASSERT_EQ(got.has_value(), c.point.has_value());
    if (!got) continue;
    // Fields are compared one by one so that a failure names the field that differs.
    EXPECT_EQ(got->afterFirstLine, c.point->afterFirstLine);
    EXPECT_EQ(got->at.seconds, c.point->at.seconds);
    EXPECT_EQ(got->at.nanos, c.point->at.nanos);
    EXPECT_EQ(got->offset, c.point->offset);
  }
}

TEST(ParseDuration, UnitsLongAndShortWithBlanksBetweenParts) {
  struct Case {
    const char* text;
    std::optional<int64_t> nanos;
  };
  // "30m2h" shows that the order of parts is free. "1M" is 2629800 s, a twelfth of 365.25 days.
  // "1.0000000001s" drops the digit past nanoseconds. 106751 days is 9.22e18 ns, within 64 bits,
  // while 106752 days and 293 years pass it. Blanks may stand between a number and its unit, but
  // not at either end.
  const Case cases[] = {
      {"90s", 90 * kSecond},
      {"1500ms", 1500000000},
      {"1.5s", 1500000000},
      {"0.25h", 15 * kMinute},
      {"2h30m", 150 * kMinute},
      {"30m2h", 150 * kMinute},
      {"2 h 30 min", 150 * kMinute},
      {"1d", 86400 * kSecond},
      {"2 weeks", int64_t{14} * 86400 * kSecond},
      {"1M", 2629800 * kSecond},
      {"1 year", 31557600 * kSecond},
      {"5us", 5000},
      {"5\u00b5s", 5000},
      {"7ns", 7},
      {"3 seconds", 3 * kSecond},
      {"1.0000000001s", kSecond},
      {"106751d", int64_t{106751} * 86400 * kSecond},  // the most days 64 bits of nanoseconds hold
      {"106752d", std::nullopt},
      {"293y", std::nullopt},
      {"100000000000000000000ns", std::nullopt},
      {"1.s", std::nullopt},
      {".5s", std::nullopt},
      {"5", std::nullopt},
      {"5 s ", std::nullopt},
      {"s", std::nullopt},
      {"5sec5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // EXPECT_EQ on two optionals checks both whether each holds a value and what the value is.
    EXPECT_EQ(parseDuration(c.text), c.nanos);
  }
}

}  // namespace
}  // namespace viewer
