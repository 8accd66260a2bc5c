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

}  // namespace
}  // namespace viewer
