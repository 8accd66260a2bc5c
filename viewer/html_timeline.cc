/*
 * Folds a job's line stamps into a fixed number of time slices and renders them as SVG with shaded
 * quiet gaps and a time axis, and formats durations for people. add maps each stamp to a slice by
 * its offset from the first stamp, calling widen until the offset fits. widen merges neighbouring
 * slices and doubles width_. svg reads counts_, firstRow_, used_ and width_ to draw bars, links
 * and ticks. elapsedNanos supplies every offset and saturates instead of overflowing.
 */
#include "viewer/html_timeline.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "viewer/html_text.h"

namespace viewer {
namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int kBarHeight = 56;
constexpr int kAxisY = 60;

/// A percentage of the strip's width for an SVG attribute.
std::string percent(double fraction) {
  // Four decimals of a percent, e.g. 0.25 gives "25.0000%".
  char text[32];
  std::snprintf(text, sizeof text, "%.4f%%", fraction * 100);
  return text;
}

/// The time on the axis: "+2.5 s" within a minute, "+1:05:00" or "+5:30" beyond.
std::string axisLabel(int64_t nanos, int64_t total) {
  char text[48];
  // The form depends on the whole strip, not the tick, so one axis has one form: 150 s on a
  // 10-minute strip gives +2:30, and on a 2-hour strip +0:02:30.
  if (total < 60 * kSecond) {
    std::snprintf(text, sizeof text, "+%g s", static_cast<double>(nanos) / kSecond);
    return text;
  }
  const int64_t s = nanos / kSecond;
  if (total >= 3600 * kSecond) {
    std::snprintf(text, sizeof text, "+%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "+%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  }
  return text;
}

/// A round step between ticks that puts at most eight on `total`.
int64_t tickStep(int64_t total) {
  static constexpr std::array<int64_t, 25> kSteps = {
      1000000,          2000000,          5000000,          10000000,         20000000,
      50000000,         100000000,        200000000,        500000000,        kSecond,
      2 * kSecond,      5 * kSecond,      10 * kSecond,     15 * kSecond,     30 * kSecond,
      60 * kSecond,     120 * kSecond,    300 * kSecond,    600 * kSecond,    900 * kSecond,
      1800 * kSecond,   3600 * kSecond,   7200 * kSecond,   21600 * kSecond,  43200 * kSecond};
  // Takes the first listed step giving at most eight steps over total; e.g. for 10 s, 1 s gives 10
  // steps and 2 s gives 5, so 2 s.
  for (int64_t step : kSteps) {
    if (total / step <= 8) return step;
  }
  // Past the largest listed step, whole days are doubled until the count fits.
  int64_t step = 86400 * kSecond;
  while (total / step > 8) step *= 2;
  return step;
}

}  // namespace

int64_t elapsedNanos(Instant from, Instant to) {
  // Equal or reversed stamps give 0, which add places in the first slice and noteGap treats as no
  // gap.
  if (to <= from) return 0;
  // Seconds past this limit would overflow the nanosecond product, so they saturate to INT64_MAX;
  // the -1 leaves room for the added nanosecond part.
  constexpr int64_t kLimitSeconds = INT64_MAX / kSecond - 1;
  const int64_t seconds = to.seconds - from.seconds;
  if (seconds > kLimitSeconds || seconds < 0) return INT64_MAX;
  // The nanosecond difference may be negative when the seconds differ; e.g. 1.9 s to 2.1 s gives 1
  // s plus -800 ms, that is 200 ms.
  return seconds * kSecond + (to.nanos - from.nanos);
}

std::string durationText(int64_t nanos) {
  char text[64];
  const int64_t s = nanos / kSecond;
  const double fraction = static_cast<double>(nanos % kSecond) / kSecond;
  // Units switch at 1 ms, 1 s, 1 minute and 1 hour, and the hour form drops the fraction; e.g.
  // 200500000000 gives s = 200 and fraction 0.5, so "3 min 20.5 s".
  if (nanos < 1000000) {
    std::snprintf(text, sizeof text, "%.1f \u00b5s", static_cast<double>(nanos) / 1000);
  } else if (nanos < kSecond) {
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(nanos) / 1000000);
  } else if (s < 60) {
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(s) + fraction);
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%lld min %.1f s", static_cast<long long>(s / 60),
                  static_cast<double>(s % 60) + fraction);
  } else {
    std::snprintf(text, sizeof text, "%lld h %lld min %lld s", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  }
  return text;
}

void Timeline::add(Instant at, size_t input, uint64_t row) {
  if (!started_) {
    started_ = true;
    start_ = at;
  }
  // A stamp before start_ gives offset 0 and so counts in slice 0.
  const int64_t offset = elapsedNanos(start_, at);
  while (offset / width_ >= static_cast<int64_t>(kSlices)) widen();
  const auto slice = static_cast<size_t>(offset / width_);
  counts_[slice * inputs_ + input] += 1;
  // The first row added to a slice is kept; 0 marks an empty slice, which is why rows count from
  // 1.
  if (firstRow_[slice] == 0) firstRow_[slice] = row;
  used_ = std::max(used_, slice + 1);
}

void Timeline::widen() {
  // Slice to takes the per-input sum of slices 2·to and 2·to+1; writing in increasing order reads
  // only slices at or after the one written, so no source is overwritten before it is read.
  for (size_t to = 0; to < kSlices / 2; ++to) {
    for (size_t input = 0; input < inputs_; ++input) {
      counts_[to * inputs_ + input] = counts_[2 * to * inputs_ + input] + counts_[(2 * to + 1) * inputs_ + input];
    }
    // The merged slice links to its left half's first row, or to the right half's when the left is
    // empty.
    firstRow_[to] = firstRow_[2 * to] != 0 ? firstRow_[2 * to] : firstRow_[2 * to + 1];
  }
  std::fill(counts_.begin() + static_cast<std::ptrdiff_t>(kSlices / 2 * inputs_), counts_.end(), 0u);
  std::fill(firstRow_.begin() + kSlices / 2, firstRow_.end(), 0u);
  // used_ rounds up: e.g. 5 slices in use become 3.
  used_ = (used_ + 1) / 2;
  // Doubling saturates at INT64_MAX rather than overflowing.
  width_ = width_ > INT64_MAX / 2 ? INT64_MAX : width_ * 2;
}

std::string Timeline::svg(const std::vector<std::string>& marks, const std::vector<Gap>& gaps) const {
  // At least one slice, so an empty timeline still has a nonzero total.
  const size_t slices = std::max<size_t>(used_, 1);
  const int64_t total = width_ > INT64_MAX / static_cast<int64_t>(slices) ? INT64_MAX
                                                                          : width_ * static_cast<int64_t>(slices);
  char nanos[16];
  // data-start is the seconds followed by the nanoseconds padded to nine digits, e.g. 12 s and 5
  // ns give "12000000005"; a negative second count is written as "0".
  std::snprintf(nanos, sizeof nanos, "%09d", static_cast<int>(start_.nanos));
  const std::string startNanos = start_.seconds >= 0 ? std::to_string(start_.seconds) + nanos : "0";
  std::string svg = "<svg id=timeline width=\"100%\" height=\"76\" role=img aria-label=\"lines per time slice\"";
  svg += " data-start=\"" + startNanos + "\"";
  svg += " data-width=\"" + std::to_string(width_) + "\">\n";
  auto x = [&](int64_t offset) { return static_cast<double>(offset) / static_cast<double>(total); };
  for (const Gap& gap : gaps) {
    const int64_t from = elapsedNanos(start_, gap.from), to = elapsedNanos(start_, gap.to);
    // Narrower than two slices or a fiftieth of the strip, a gap shows as the empty slices it is.
    if (to - from < std::max(2 * width_, total / 50)) continue;
    svg += "<a href=\"#L" + std::to_string(gap.row) + "\"><rect class=gap x=\"" + percent(x(from)) +
           "\" y=\"0\" width=\"" + percent(x(to - from)) + "\" height=\"" +
           std::to_string(kBarHeight) + "\"><title>quiet for " + durationText(to - from) + "</title></rect></a>\n";
  }
  // most starts at 1 so the height division below never divides by zero; bars are scaled to the
  // busiest slice.
  uint64_t most = 1;
  for (size_t slice = 0; slice < slices; ++slice) {
    uint64_t sum = 0;
    for (size_t input = 0; input < inputs_; ++input) sum += counts_[slice * inputs_ + input];
    most = std::max(most, sum);
  }
  const std::string width = percent(1.0 / static_cast<double>(slices));
  for (size_t slice = 0; slice < slices; ++slice) {
    if (firstRow_[slice] == 0) continue;
    std::string counts, title = axisLabel(static_cast<int64_t>(slice) * width_, total) + ":";
    std::string bars;
    // Bars stack upward from kBarHeight in input order, each at least 1 unit tall; e.g. with most
    // = 10, a count of 3 gives 56 × 3 / 10 = 16.
    int y = kBarHeight;
    for (size_t input = 0; input < inputs_; ++input) {
      const uint32_t n = counts_[slice * inputs_ + input];
      if (input > 0) counts += ',';
      counts += std::to_string(n);
      // data-counts keeps a zero for every input, but a zero adds no bar and no title entry.
      if (n == 0) continue;
      title += " " + std::to_string(n) + " " + htmlEscaped(marks[input]);
      const int height = std::max(1, static_cast<int>(static_cast<uint64_t>(kBarHeight) * n / most));
      y -= height;
      appendAll(bars, {"<rect class=s", std::to_string(input), " x=\"",
                       percent(static_cast<double>(slice) / static_cast<double>(slices)), "\" y=\"", std::to_string(y),
                       "\" width=\"", width, "\" height=\"", std::to_string(height), "\"/>"});
    }
    appendAll(svg, {"<a href=\"#L", std::to_string(firstRow_[slice]), "\" data-slice=\"", std::to_string(slice),
                    "\" data-counts=\"", counts, "\"><title>", title, "</title>", bars, "</a>\n"});
  }
  const int64_t step = tickStep(total);
  // Ticks stop before the last twentieth so they do not crowd the end label written after the
  // loop; tick 0 is always drawn.
  for (int64_t tick = 0; tick <= total - total / 20 || tick == 0; tick += step) {
    const std::string at = percent(x(tick));
    appendAll(svg, {"<line class=tick x1=\"", at, "\" x2=\"", at, "\" y1=\"", std::to_string(kAxisY - 4), "\" y2=\"",
                    std::to_string(kAxisY), "\"/><text x=\"", at, "\" y=\"", std::to_string(kAxisY + 12), "\"",
                    tick == 0 ? "" : " text-anchor=middle", ">", axisLabel(tick, total), "</text>\n"});
    // When one step is longer than the whole strip, only tick 0 fits and the loop ends there.
    if (step > total) break;
  }
  // The right edge always carries the full strip length, total.
  svg += "<text x=\"100%\" y=\"" + std::to_string(kAxisY + 12) + "\" text-anchor=end>" + axisLabel(total, total) +
         "</text>\n</svg>\n";
  return svg;
}

}  // namespace viewer
