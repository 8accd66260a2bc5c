/*
 * Checks each function of instant.h against tables of cases: exact results near zero, exact or
 * held results across the whole 64-bit second range, the cut toward zero of wholeSecondsBetween,
 * and the system clock's values. Each row runs under a SCOPED_TRACE naming its operands, so a
 * failing row is shown by its values.
 */
#include "viewer/input/instant.h"

#include <limits>

#include <gtest/gtest.h>

namespace viewer {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// 2^62, the bound nanosBetween holds its result within.
constexpr int64_t kHeld = int64_t{1} << 62;
// Its nanoseconds are the last nine digits of the largest int64 count of nanoseconds,
// 9223372036854775807.
constexpr Instant kYear2262{9223372036, 854775807};  // where nanoseconds since the epoch end
constexpr Instant kYear9999{253402300799, 999999999};  // the last stamp

TEST(NanosBetween, IsExactNearAndHeldFar) {
  struct Case {
    Instant later, earlier;
    int64_t nanos;
  };
  // The rows cover a step across a second, its reverse, equal stamps, and a stamp before the
  // epoch. Then the last span held exactly (4611686017 s 999999999 ns) and the first one held.
  // Then ten thousand years in both directions, and a step past 2262 (1000000000 - 854775807 =
  // 145224193). Last come the extreme seconds, whose difference only 128 bits hold.
  const Case cases[] = {
      {{10, 5}, {9, 999999999}, 6},
      {{9, 999999999}, {10, 5}, -6},
      {{0, 0}, {0, 0}, 0},
      {{-1, 500000000}, {0, 0}, -500000000},  // before the epoch
      {{4611686017, 999999999}, {0, 0}, 4611686017999999999},  // the last span held exactly
      {{4611686018, 0}, {0, 0}, kHeld},
      {{0, 0}, {4611686018, 0}, -kHeld},
      {kYear9999, {0, 0}, kHeld},
      {{0, 0}, kYear9999, -kHeld},
      {{kYear2262.seconds + 1, 0}, kYear2262, 145224193},  // past 2262 as near it
      {{kMax, 999999999}, {kMin, 0}, kHeld},  // no overflow on the way
      {{kMin, 0}, {kMax, 0}, -kHeld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.later.seconds << "." << c.later.nanos << " - " << c.earlier.seconds << "."
                                      << c.earlier.nanos);
    EXPECT_EQ(nanosBetween(c.later, c.earlier), c.nanos);
  }
}

TEST(ElapsedNanos, IsExactOverTenThousandYearsAndNoneBackwards) {
  struct Case {
    Instant from, to;
    SpanNanos nanos;
  };
  // From 9.999999999 to 10.000000005 is 6 ns, while backwards and equal give 0; the far spans are
  // wider than 64 bits, so their expected values are built in SpanNanos.
  const Case cases[] = {
      {{9, 999999999}, {10, 5}, 6},
      {{10, 5}, {9, 999999999}, 0},
      {{10, 5}, {10, 5}, 0},
      {{-62135596800, 0}, kYear9999, SpanNanos{253402300799 + 62135596800} * kNanosPerSecond + 999999999},
      {{0, 0}, {kYear2262.seconds + 1, 0}, SpanNanos{kYear2262.seconds + 1} * kNanosPerSecond},
      {{kMin, 0}, {kMax, 0}, (SpanNanos{kMax} - kMin) * kNanosPerSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from.seconds << "." << c.from.nanos << " to " << c.to.seconds << "."
                                      << c.to.nanos);
    EXPECT_TRUE(elapsedNanos(c.from, c.to) == c.nanos);
  }
}

TEST(PlusNanos, MovesEitherWayAndHoldsAtTheEnds) {
  struct Case {
    Instant t;
    int64_t nanos;
    Instant moved;
  };
  // kYear2262 plus kMax adds 854775807 ns to 854775807 ns, which carries one second into
  // 9223372036: that gives 9223372037 s and 709551614 ns. {0, 0} plus kMin borrows to 145224192 ns
  // and -9223372037 s. The last four rows overflow the seconds and are held.
  const Case cases[] = {
      {{9, 999999999}, 2, {10, 1}},
      {{9, 500000000}, 2500000000, {12, 0}},
      {{10, 1}, -2, {9, 999999999}},
      {{12, 0}, -2500000000, {9, 500000000}},
      {{0, 0}, -1, {-1, 999999999}},  // before the epoch
      {{5, 5}, 0, {5, 5}},
      {kYear2262, kMax, {kYear2262.seconds + 9223372037, 709551614}},  // past 2262
      {{0, 0}, kMin, {-9223372037, 145224192}},
      {{kMax, 999999999}, 1, {kMax, 999999999}},  // held at the last instant
      {{kMax - 1, 0}, kMax, {kMax, 999999999}},
      {{kMin, 0}, -1, {kMin, 0}},  // and at the first
      {{kMin + 1, 0}, kMin, {kMin, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.t.seconds << "." << c.t.nanos << " + " << c.nanos);
    EXPECT_EQ(plusNanos(c.t, c.nanos), c.moved);
  }
}

TEST(WholeSecondsBetween, CutsTowardZeroAndKeepsTheSign) {
  struct Case {
    Instant later, earlier;
    bool negative;
    uint64_t whole;
  };
  // -1.25 s and -0.25 s keep the sign with whole 1 and 0; kMax minus kMin is 2^64 - 1 seconds, all
  // bits of whole.
  const Case cases[] = {
      {{11, 250000000}, {10, 0}, false, 1},
      {{10, 0}, {11, 250000000}, true, 1},  // -1.25 s
      {{10, 0}, {10, 250000000}, true, 0},  // -0.25 s
      {{10, 250000000}, {10, 0}, false, 0},
      {{10, 0}, {10, 0}, false, 0},
      {{10, 0}, {9, 999999999}, false, 0},
      {{12, 0}, {10, 0}, false, 2},
      {{10, 0}, {12, 0}, true, 2},
      {kYear9999, {-62135596800, 0}, false, 253402300799 + 62135596800},
      {{kMax, 0}, {kMin, 0}, false, ~uint64_t{0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.later.seconds << "." << c.later.nanos << " - " << c.earlier.seconds << "."
                                      << c.earlier.nanos);
    const WholeSeconds w = wholeSecondsBetween(c.later, c.earlier);
    EXPECT_EQ(w.negative, c.negative);
    EXPECT_EQ(w.whole, c.whole);
  }
}

TEST(InstantNow, IsTheSystemClocks) {
  const Instant before = Instant::now();
  const Instant after = Instant::now();
  EXPECT_LE(before, after);
  EXPECT_GT(before.seconds, 1700000000) << "a clock after 2023";
  EXPECT_GE(before.nanos, 0);
  EXPECT_LT(before.nanos, kNanosPerSecond);
}

}  // namespace
}  // namespace viewer
