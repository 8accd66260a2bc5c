#include "viewer/output/html/timeline.h"

#include <gtest/gtest.h>

#include <string>

namespace viewer {
namespace {

Instant at(int64_t nanos) {
  const int64_t base = 1797400000;  // a second in December 2026
  return {base + nanos / 1000000000, static_cast<int32_t>(nanos % 1000000000)};
}

Timeline::Drawing drawn(std::vector<std::string> marks, std::vector<Timeline::Gap> gaps = {}) {
  Timeline::Drawing d;
  d.errors.assign(marks.size(), false);
  if (marks.size() > 1) d.errors[1] = true;
  d.marks = std::move(marks);
  d.gaps = std::move(gaps);
  return d;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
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
    for (int i = 0; i <= steps; ++i) timeline.add(at(c.duration / steps * i), static_cast<size_t>(i % 2), static_cast<uint64_t>(i) + 1);
    EXPECT_EQ(timeline.width(), c.width);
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
  const std::string svg = timeline.svg(drawn({"O", "E"}));
  EXPECT_NE(svg.find("<a href=\"#L1\" data-slice=\"0\" data-counts=\"1,1\">"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<a href=\"#L3\" data-slice=\"3\" data-counts=\"2,0\">"), std::string::npos) << svg;
  EXPECT_EQ(count(svg, "data-slice="), 2u);
  EXPECT_NE(svg.find("data-width=\"1000000\""), std::string::npos);
  EXPECT_NE(svg.find("data-start=\"1797400000000000000\""), std::string::npos);
  // A stamp before the first (a clock step back) counts in the first slice.
  timeline.add(at(0), 1, 5);
  EXPECT_NE(timeline.svg(drawn({"O", "E"})).find("data-counts=\"1,2\""), std::string::npos);
}

TEST(Timeline, WideGapsAreShadedAndLinkTheLineAfter) {
  Timeline timeline(1);
  timeline.add(at(0), 0, 1);
  timeline.add(at(100000000), 0, 2);
  const std::string svg = timeline.svg(drawn({"O"}, {{at(0), at(100000000), 2}}));
  EXPECT_EQ(count(svg, "class=gap"), 1u) << svg;
  EXPECT_NE(svg.find("<a href=\"#L2\"><rect class=gap"), std::string::npos);
  EXPECT_NE(svg.find("quiet for 100.0 ms"), std::string::npos);
}

TEST(Timeline, OneErrorLineAmongManyIsAMarkAboveTheStripAndNoBarIsFlat) {
  // 10,000 lines in the first millisecond, one line a second after, one error line between.
  Timeline timeline(2);
  uint64_t row = 1;
  for (int64_t i = 0; i < 10000; ++i) timeline.add(at(i * 10), 0, row++);
  timeline.add(at(500000000), 1, row++);
  timeline.add(at(1000000000), 0, row++);
  Timeline::Drawing d = drawn({"O", "E"});
  d.duration = 1000000000;
  const std::string svg = timeline.svg(d);
  EXPECT_EQ(count(svg, "<rect class=err "), 1u) << svg;
  // The error's slice: a tick above the strip, and a bar at least kLeastBar high.
  const size_t error = svg.find("data-counts=\"0,1\"");
  ASSERT_NE(error, std::string::npos) << svg;
  const std::string slice = svg.substr(error, svg.find("</a>", error) - error);
  EXPECT_NE(slice.find("<rect class=err x="), std::string::npos) << slice;
  const size_t height = slice.find("<rect class=s1 ");
  ASSERT_NE(height, std::string::npos) << slice;
  const double h = std::stod(slice.substr(slice.find("height=\"", height) + 8));
  EXPECT_GE(h, Timeline::kLeastBar) << slice;
  // Log heights: one line against 10,000 in the busiest slice is still more than a sliver.
  EXPECT_GT(h, 5.0) << slice;
  // The axis ends where the job does.
  EXPECT_NE(svg.find("text-anchor=end>+1.000 s</text>"), std::string::npos) << svg;
}

TEST(Timeline, SpansOfCenturiesStayPositive) {
  // From year 1 to year 9999, and a 300-year span: past what 64-bit nanoseconds hold.
  for (int64_t seconds : {int64_t{315537897599}, int64_t{9467280000}}) {
    SCOPED_TRACE(seconds);
    Timeline timeline(1);
    const Instant first{-62135596800, 0}, last{-62135596800 + seconds, 0};
    timeline.add(first, 0, 1);
    timeline.add(last, 0, 2);
    Timeline::Drawing d = drawn({"O"});
    d.duration = elapsedNanos(first, last);
    const std::string svg = timeline.svg(d);
    EXPECT_EQ(svg.find("x=\"-"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("+-"), std::string::npos) << svg;
    EXPECT_EQ(svg.find(":-"), std::string::npos) << svg;
    EXPECT_EQ(count(svg, "data-slice="), 2u);
    EXPECT_NE(svg.find("text-anchor=end>+" + std::to_string(seconds / 3600) + " h "), std::string::npos) << svg;
  }
  EXPECT_EQ(durationText(elapsedNanos({0, 0}, {9467280000, 0})), "2629800 h 0 min 0 s");
}

TEST(Timeline, DurationsReadForAPerson) {
  EXPECT_EQ(durationText(65300), "65.3 \u00b5s");
  EXPECT_EQ(durationText(300100000), "300.1 ms");
  EXPECT_EQ(durationText(12345000000), "12.345 s");
  EXPECT_EQ(durationText(200500000000), "3 min 20.5 s");
  EXPECT_EQ(durationText(7505000000000), "2 h 5 min 5 s");
}

}  // namespace
}  // namespace viewer
