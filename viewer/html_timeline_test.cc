/*
 * Checks Timeline's slice widening, per-slice counts and row links, gap shading, and
 * durationText's formats through the public calls and the SVG text they produce. at builds
 * Instants a given number of nanoseconds after a fixed base second, and count tallies occurrences
 * of a substring.
 */
#include "viewer/html_timeline.h"

#include <gtest/gtest.h>

#include <string>

namespace viewer {
namespace {

Instant at(int64_t nanos) {
  const int64_t base = 1797400000;  // a second in December 2026
  return {base + nanos / 1000000000, static_cast<int32_t>(nanos % 1000000000)};
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Searching again from p + 1 also counts overlapping occurrences.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(Timeline, ShortAndLongJobsBothEndWithManySlices) {
  struct Case {
    int64_t duration;
    int64_t width;
  };
  // 10 ms stays at 1 ms slices; 10 s and 10 h are widened until they fit 512 slices.
  for (const Case& c : {Case{10000000, 1000000}, Case{10000000000, 32000000},
                        Case{36000000000000, 131072000000}}) {
    SCOPED_TRACE(c.duration);
    Timeline timeline(2);
    const int steps = 1000;
    // 1001 evenly spaced stamps alternate between the two inputs, with rows counted from 1 as
    // Timeline requires.
    for (int i = 0; i <= steps; ++i) timeline.add(at(c.duration / steps * i), static_cast<size_t>(i % 2), static_cast<uint64_t>(i) + 1);
    EXPECT_EQ(timeline.width(), c.width);
    // used is the last stamp's slice plus one; e.g. 10 s at 32 ms slices gives 312 + 1 = 313.
    EXPECT_EQ(timeline.used(), static_cast<size_t>(c.duration / c.width + 1));
    if (c.duration > 1000000000) {
      EXPECT_GE(timeline.used(), Timeline::kSlices / 2);
    }
  }
}

TEST(Timeline, SlicesCountLinesPerInputAndLinkTheirFirstRow) {
  Timeline timeline(2);
  timeline.add(at(0), 0, 1);
  timeline.add(at(500000), 1, 2);   // same 1 ms slice
  timeline.add(at(3000000), 0, 3);  // slice 3
  timeline.add(at(3100000), 0, 4);
  const std::string svg = timeline.svg({"O", "E"}, {});
  // Rows 1 and 2 share slice 0, one per input, and the slice links to row 1.
  EXPECT_NE(svg.find("<a href=\"#L1\" data-slice=\"0\" data-counts=\"1,1\">"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<a href=\"#L3\" data-slice=\"3\" data-counts=\"2,0\">"), std::string::npos) << svg;
  // Slices 1 and 2 hold no line, so only two slice links are drawn.
  EXPECT_EQ(count(svg, "data-slice="), 2u);
  EXPECT_NE(svg.find("data-width=\"1000000\""), std::string::npos);
  EXPECT_NE(svg.find("data-start=\"1797400000000000000\""), std::string::npos);
  // A stamp before the first (a clock step back) counts in the first slice.
  timeline.add(at(0), 1, 5);
  EXPECT_NE(timeline.svg({"O", "E"}, {}).find("data-counts=\"1,2\""), std::string::npos);
}

TEST(Timeline, WideGapsAreShadedAndLinkTheLineAfter) {
  Timeline timeline(1);
  timeline.add(at(0), 0, 1);
  timeline.add(at(100000000), 0, 2);
  // The strip is 101 slices of 1 ms; the 100 ms gap exceeds two slices and a fiftieth of the
  // strip, while the 1 µs gap does not and is skipped.
  const std::string svg = timeline.svg({"O"}, {{at(0), at(100000000), 2}, {at(0), at(1000), 2}});
  EXPECT_EQ(count(svg, "class=gap"), 1u) << svg;
  EXPECT_NE(svg.find("<a href=\"#L2\"><rect class=gap"), std::string::npos);
  EXPECT_NE(svg.find("quiet for 100.0 ms"), std::string::npos);
}

TEST(Timeline, DurationsReadForAPerson) {
  // One case per unit range, from microseconds up to hours.
  EXPECT_EQ(durationText(65300), "65.3 \u00b5s");
  EXPECT_EQ(durationText(300100000), "300.1 ms");
  EXPECT_EQ(durationText(12345000000), "12.345 s");
  EXPECT_EQ(durationText(200500000000), "3 min 20.5 s");
  EXPECT_EQ(durationText(7505000000000), "2 h 5 min 5 s");
}

}  // namespace
}  // namespace viewer
