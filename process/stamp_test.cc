/*
 * Checks stamps against known UTC times: the epoch, both sides of a leap-day midnight, the largest
 * fraction and the last second of year 9999.
 */
#include "process/stamp.h"

#include <string>

#include <gtest/gtest.h>

namespace process {
namespace {

std::string stampOf(StampFormatter& formatter, timespec t) {
  char out[kStampLength];
  formatter.format(t, out);
  return std::string(out, sizeof out);
}

TEST(StampFormatter, FormatsUtcToTheNanosecond) {
  struct Case {
    timespec t;
    const char* stamp;
  };
  const Case cases[] = {
      {{0, 0}, "1970/01/01 00:00:00.000000000"},
      {{1709251199, 7}, "2024/02/29 23:59:59.000000007"},
      {{1709251200, 100}, "2024/03/01 00:00:00.000000100"},
      {{1765843200, 999999999}, "2025/12/16 00:00:00.999999999"},
      {{253402300799, 120000000}, "9999/12/31 23:59:59.120000000"},
  };
  StampFormatter formatter;  // one formatter for all: its per-second cache must follow along
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(stampOf(formatter, c.t), c.stamp);
  }
  // This is the same second as the last case, so only the fraction is rewritten over the cached
  // part; the jump back to 0 after it must rebuild the cache.
  EXPECT_EQ(stampOf(formatter, {253402300799, 5}), "9999/12/31 23:59:59.000000005");
  EXPECT_EQ(stampOf(formatter, {0, 5}), "1970/01/01 00:00:00.000000005");
}

}  // namespace
}  // namespace process
