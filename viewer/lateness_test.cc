/*
 * Checks the decaying estimate of Lateness, and nanosBetween and plusNanos near a second's edge
 * and far outside the 2^62 bound.
 */
#include "viewer/lateness.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(Lateness, KeepsTheLargestAndHalvesItEachHalfLife) {
  Lateness lateness;
  const Instant start{1797413400, 0};
  EXPECT_EQ(lateness.estimate(start), std::nullopt);
  lateness.observe(400000, start);
  // 100000 is below the estimate of 400000 at that moment, so it is ignored.
  lateness.observe(100000, plusNanos(start, 1000));
  EXPECT_EQ(lateness.estimate(plusNanos(start, 2000)), 400000);
  // One half-life later 400000 halves to 200000; three later it is 400000 >> 3, which is 50000.
  EXPECT_EQ(lateness.estimate(plusNanos(start, Lateness::kHalfLife)), 200000);
  EXPECT_EQ(lateness.estimate(plusNanos(start, 3 * Lateness::kHalfLife)), 50000);
  // A new largest starts over; a negative lateness (a clock ahead of ours) counts as none.
  lateness.observe(300000, plusNanos(start, Lateness::kHalfLife));
  EXPECT_EQ(lateness.estimate(plusNanos(start, Lateness::kHalfLife + 5)), 300000);
  lateness.observe(-5, plusNanos(start, Lateness::kHalfLife + 6));
  EXPECT_EQ(lateness.estimate(plusNanos(start, Lateness::kHalfLife + 7)), 300000);
}

TEST(NanosBetween, IsExactNearAndHeldFar) {
  // One second less 999999994 nanoseconds leaves 6.
  EXPECT_EQ(nanosBetween({10, 5}, {9, 999999999}), 6);
  EXPECT_EQ(nanosBetween({9, 999999999}, {10, 5}), -6);
  // The difference in seconds is far past 4611686017, so the result is held at 2^62.
  EXPECT_EQ(nanosBetween({253402300799, 0}, {0, 0}), int64_t{1} << 62);
  // 999999999 plus 2 nanoseconds carries one second, leaving {10, 1}.
  EXPECT_EQ(plusNanos({9, 999999999}, 2), (Instant{10, 1}));
  EXPECT_EQ(plusNanos({9, 500000000}, 2500000000), (Instant{12, 0}));
}

}  // namespace
}  // namespace viewer
