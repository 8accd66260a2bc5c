#include "viewer/input/lateness.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(Lateness, IsTheNinetyNinthPercentileOfTheRecentLines) {
  Lateness lateness;
  const Instant at{1797413400, 0};
  EXPECT_EQ(lateness.estimate(at), std::nullopt);
  // Fewer than 100 lines: the largest; a negative lateness (a clock ahead of ours) counts as none.
  lateness.observe(-5, at);
  EXPECT_EQ(lateness.estimate(at), 0);
  lateness.observe(400000, at);
  lateness.observe(100000, at);
  EXPECT_EQ(lateness.estimate(at), 400000);
  // One slow line among many quick ones stops counting once it is within the slowest hundredth.
  for (int i = 0; i < 97; ++i) lateness.observe(50000, at);
  EXPECT_EQ(lateness.estimate(at), 100000) << "100 lines: the second largest";
  // A run of slow lines counts while it is recent, and is forgotten kRecent lines later.
  for (int i = 0; i < 10; ++i) lateness.observe(3000000, at);
  EXPECT_EQ(lateness.estimate(at), 3000000);
  for (size_t i = 0; i < Lateness::kRecent; ++i) lateness.observe(20000, at);
  EXPECT_EQ(lateness.estimate(at), 20000);
}

TEST(NanosBetween, IsExactNearAndHeldFar) {
  EXPECT_EQ(nanosBetween({10, 5}, {9, 999999999}), 6);
  EXPECT_EQ(nanosBetween({9, 999999999}, {10, 5}), -6);
  EXPECT_EQ(nanosBetween({253402300799, 0}, {0, 0}), int64_t{1} << 62);
  EXPECT_EQ(plusNanos({9, 999999999}, 2), (Instant{10, 1}));
  EXPECT_EQ(plusNanos({9, 500000000}, 2500000000), (Instant{12, 0}));
}

}  // namespace
}  // namespace viewer
