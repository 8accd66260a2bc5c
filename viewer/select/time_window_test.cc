/*
 * Checks that TimeWindow lets through stamps at or after since and before until, probing a
 * nanosecond on either side of each bound. Fixed bounds must need no first line and keep the
 * window non-empty. "+DURATION" bounds are run twice, once with the first stamp given through
 * setFirstLine and once left to the first contains call, and both runs must agree. The last test
 * checks that only the first stamp fixes the bounds.
 */
#include "viewer/select/time_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace viewer {
namespace {

constexpr int64_t kSecond = 1000000000;
constexpr Instant kNoon{1797422400, 0};  // 2026/12/17 12:00:00 UTC

TimePoint at(Instant t) { return {false, t, 0}; }
TimePoint afterFirst(int64_t nanos) { return {true, {}, nanos}; }

struct Probe {
  Instant t;
  bool inside;
};

// Seconds and nanoseconds are joined with a point and no padding, {5, 7} giving "5.7", so the text
// only names a probe in a failure message.
std::string str(Instant t) { return std::to_string(t.seconds) + "." + std::to_string(t.nanos); }

TEST(TimeWindow, LetsThroughFromSinceUpToButNotUntil) {
  struct Case {
    const char* what;
    std::optional<TimePoint> since, until;
    std::vector<Probe> probes;
  };
  // A since after until keeps nothing, since no stamp is both at or after since and before until.
  const Case cases[] = {
      {"no bounds", std::nullopt, std::nullopt, {{{0, 0}, true}, {kNoon, true}, {{253402300799, 999999999}, true}}},
      {"since alone",
       at(kNoon),
       std::nullopt,
       {{{kNoon.seconds - 1, 999999999}, false}, {kNoon, true}, {{kNoon.seconds, 1}, true}}},
      {"until alone",
       std::nullopt,
       at(kNoon),
       {{{kNoon.seconds - 1, 999999999}, true}, {kNoon, false}, {{kNoon.seconds + 5, 0}, false}}},
      {"both",
       at(kNoon),
       at({kNoon.seconds + 10, 0}),
       {{{kNoon.seconds - 1, 0}, false},
        {kNoon, true},
        {{kNoon.seconds + 9, 999999999}, true},
        {{kNoon.seconds + 10, 0}, false}}},
      {"since equal to until: nothing", at(kNoon), at(kNoon), {{kNoon, false}, {{kNoon.seconds, 1}, false}}},
      {"since after until: nothing",
       at({kNoon.seconds + 1, 0}),
       at(kNoon),
       {{{kNoon.seconds, 500000000}, false}, {{kNoon.seconds + 1, 0}, false}}},
  };
  for (const Case& c : cases) {
    TimeWindow window(c.since, c.until);
    EXPECT_FALSE(window.needsFirstLine()) << c.what;
    // Fixed bounds leave needsFirst_ false, so the window is empty only when neither bound is
    // given.
    EXPECT_EQ(window.empty(), !c.since && !c.until) << c.what;
    for (const Probe& probe : c.probes) {
      EXPECT_EQ(window.contains(probe.t), probe.inside) << c.what << ": " << str(probe.t);
    }
  }
}

TEST(TimeWindow, ADurationCountsFromTheFirstLinesStamp) {
  struct Case {
    const char* what;
    std::optional<TimePoint> since, until;
    Instant first;  // the first line's stamp, given by the first line asked about
    bool firstInside;
    std::vector<Probe> later;
  };
  // For until +1.5s after a first line at kNoon + 0.7 s, 700000000 and 500000000 nanoseconds carry
  // one second, so until is kNoon + 2.2 s: kNoon + 2.199999999 is inside and kNoon + 2.2 is not.
  // Until +0 equals the first stamp, which the window's open end then leaves out.
  const Case cases[] = {
      {"since +10s",
       afterFirst(10 * kSecond),
       std::nullopt,
       kNoon,
       false,
       {{{kNoon.seconds + 9, 999999999}, false}, {{kNoon.seconds + 10, 0}, true}, {{kNoon.seconds + 60, 0}, true}}},
      {"until +1.5s: the nanoseconds carry into the next second",
       std::nullopt,
       afterFirst(kSecond + kSecond / 2),
       {kNoon.seconds, 700000000},
       true,
       {{{kNoon.seconds + 2, 199999999}, true}, {{kNoon.seconds + 2, 200000000}, false}}},
      {"since +0.4s, until +0.6s: within the same second",
       afterFirst(400000000),
       afterFirst(600000000),
       {kNoon.seconds, 100000000},
       false,
       {{{kNoon.seconds, 499999999}, false},
        {{kNoon.seconds, 500000000}, true},
        {{kNoon.seconds, 699999999}, true},
        {{kNoon.seconds, 700000000}, false}}},
      {"since a moment, until +2s",
       at({kNoon.seconds + 1, 0}),
       afterFirst(2 * kSecond),
       kNoon,
       false,
       {{{kNoon.seconds, 999999999}, false}, {{kNoon.seconds + 1, 0}, true}, {{kNoon.seconds + 2, 0}, false}}},
      {"until +0: not even the first line",
       std::nullopt,
       afterFirst(0),
       kNoon,
       false,
       {{kNoon, false}, {{kNoon.seconds + 1, 0}, false}}},
  };
  for (const Case& c : cases) {
    // The first line fixes the bounds whether it is told or only asked about.
    for (const bool told : {false, true}) {
      TimeWindow window(c.since, c.until);
      EXPECT_TRUE(window.needsFirstLine()) << c.what;
      EXPECT_FALSE(window.empty()) << c.what;
      // When not told, the first contains call below fixes the bounds from c.first.
      if (told) window.setFirstLine(c.first);
      EXPECT_EQ(window.contains(c.first), c.firstInside) << c.what << (told ? ", told" : ", asked");
      // Either way one contains call leaves nothing waiting for a first line.
      EXPECT_FALSE(window.needsFirstLine()) << c.what;
      for (const Probe& probe : c.later) {
        EXPECT_EQ(window.contains(probe.t), probe.inside) << c.what << (told ? ", told" : ", asked") << ": " << str(probe.t);
      }
    }
  }
}

TEST(TimeWindow, OnlyTheFirstLineFixesTheBounds) {
  TimeWindow window(afterFirst(kSecond), afterFirst(3 * kSecond));
  // Since becomes kNoon + 1 s and until kNoon + 3 s.
  window.setFirstLine(kNoon);
  // A later, earlier, stamp given again changes nothing.
  window.setFirstLine({kNoon.seconds - 100, 0});
  // Had the second stamp counted, since would be kNoon - 99 s and until kNoon - 97 s, and this
  // stamp would be inside.
  EXPECT_FALSE(window.contains({kNoon.seconds - 99, 0}));
  EXPECT_TRUE(window.contains({kNoon.seconds + 1, 0}));
  EXPECT_FALSE(window.contains({kNoon.seconds + 3, 0}));

  // Asked about first, a line earlier than the ones that follow still fixes them.
  TimeWindow asked(afterFirst(kSecond), std::nullopt);
  // This first call sets since to kNoon + 1 s, so neither it nor a stamp a nanosecond short of a
  // second later is inside.
  EXPECT_FALSE(asked.contains(kNoon));
  EXPECT_FALSE(asked.contains({kNoon.seconds, 999999999}));
  EXPECT_TRUE(asked.contains({kNoon.seconds + 1, 0}));
}

}  // namespace
}  // namespace viewer
