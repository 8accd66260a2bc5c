#include "timestamper/stamp_clock.h"

#include <vector>

#include <gtest/gtest.h>

namespace timestamper {
namespace {

std::vector<timespec> readings;
size_t nextReading = 0;

timespec scripted() { return readings[nextReading++]; }

TEST(StampClock, NeverRepeatsOrGoesBackUnlessTheClockWasSetBack) {
  readings = {
      {100, 500},          // taken as it is
      {100, 500},          // the same: one nanosecond later
      {100, 400},          // a little behind: one nanosecond after the last
      {100, 999'999'999},  // ahead: as it is
      {100, 999'999'999},  // the same again, across the second
      {100, 2'000'000},    // more than a millisecond behind: set back, as it is
      {99, 999'999'000},   // more than a second behind: as it is
      {99, 999'999'000},
  };
  nextReading = 0;
  StampClock clock(scripted);
  const std::vector<std::pair<long, long>> expected = {
      {100, 500}, {100, 501}, {100, 502}, {100, 999'999'999}, {101, 0}, {100, 2'000'000},
      {99, 999'999'000}, {99, 999'999'001},
  };
  for (const auto& [sec, nsec] : expected) {
    timespec t = clock.next();
    EXPECT_EQ(t.tv_sec, sec);
    EXPECT_EQ(t.tv_nsec, nsec);
  }
}

}  // namespace
}  // namespace timestamper
