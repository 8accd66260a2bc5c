/*
 * Counts a job's lines per time slice and per input, then draws them as an SVG strip of stacked
 * bars with gaps, a cut span, error ticks and a time axis. Timeline::add puts each stamp into one
 * of kSlices slices measured from the first stamp, and calls widen whenever a stamp falls past the
 * last slice. widen doubles the slice width and merges neighbouring slices, so the whole span
 * always fits in the same arrays. Timeline::svg reads counts_, firstRow_, used_, width_ and start_
 * once the lines have been added.
 */
#include "viewer/output/html/timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "viewer/output/html/text.h"

namespace viewer {
namespace {

constexpr int64_t kSecond = 1000000000;
// 100 × 366 × 86400 ≈ 3.16e9 seconds, or ≈ 3.16e18 ns, which is below the int64 maximum of ≈
// 9.22e18, so the fast path in add cannot overflow.
constexpr int64_t kFastSeconds = int64_t{100} * 366 * 86400;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 3600 * kSecond;
constexpr int64_t kDay = 86400 * kSecond;
constexpr int kMarkHeight = 7;   // the ticks of the error lines, above the strip
constexpr int kBarTop = 10;
constexpr int kBarHeight = 56;
// 10 + 56 + 4 = 70: the axis sits four units below the bars' bottom at 66, and the labels go 12
// below it, within the SVG height of kAxisY + 16.
constexpr int kAxisY = kBarTop + kBarHeight + 4;

/// A percentage of the strip's width for an SVG attribute.
std::string percent(double fraction) {
  char text[32];
  // For example, 0.25 gives "25.0000%".
  std::snprintf(text, sizeof text, "%.4f%%", fraction * 100);
  return text;
}

/// The time on the axis: "+2.5 s" within a minute, "+1:05:00" or "+5:30" beyond.
std::string axisLabel(SpanNanos nanos, SpanNanos total) {
  char text[64];
  if (total < kMinute) {
    std::snprintf(text, sizeof text, "+%g s", static_cast<double>(nanos) / kSecond);
    return text;
  }
  // Past a minute, labels show whole seconds; the fraction is truncated.
  const auto s = static_cast<long long>(nanos / kSecond);
  if (total >= kHour) {
    // For example, 3905 s gives "+1:05:05".
    std::snprintf(text, sizeof text, "+%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "+%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

/// A round step between ticks that puts at most eight on `total`.
SpanNanos tickStep(SpanNanos total) {
  static constexpr std::array<int64_t, 25> kSteps = {
      1000000,          2000000,          5000000,          10000000,         20000000,
      50000000,         100000000,        200000000,        500000000,        kSecond,
      2 * kSecond,      5 * kSecond,      10 * kSecond,     15 * kSecond,     30 * kSecond,
      60 * kSecond,     120 * kSecond,    300 * kSecond,    600 * kSecond,    900 * kSecond,
      1800 * kSecond,   3600 * kSecond,   7200 * kSecond,   21600 * kSecond,  43200 * kSecond};
  for (int64_t step : kSteps) {
    // For a 45 s total, 5 s gives 9 ticks, which is too many, so 10 s is taken.
    if (total / step <= 8) return step;
  }
  // Past 12 h in eight steps, the step doubles from a day until at most eight fit.
  SpanNanos step = kDay;
  while (total / step > 8) step *= 2;
  return step;
}

std::string defaultLink(const void*, uint64_t row) { return "#L" + std::to_string(row); }

}  // namespace

std::string durationText(SpanNanos nanos) {
  char text[96];
  const auto s = static_cast<long long>(nanos / kSecond);
  const double fraction = static_cast<double>(nanos % kSecond) / kSecond;
  if (nanos < 1000000) {
    std::snprintf(text, sizeof text, "%.1f \u00b5s", static_cast<double>(nanos) / 1000);
  } else if (nanos < kSecond) {
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(nanos) / 1000000);
  } else if (s < 60) {
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(s) + fraction);
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%lld min %.1f s", s / 60, static_cast<double>(s % 60) + fraction);
  } else {
    std::snprintf(text, sizeof text, "%lld h %lld min %lld s", s / 3600, s / 60 % 60, s % 60);
  }
  return text;
}

void Timeline::add(Instant at, size_t input, uint64_t row) {
  if (!started_) {
    started_ = true;
    start_ = at;
  }
  size_t slice = 0;
  // Within a century of the first stamp, as nearly every record is, 64 bits hold the offset and
  // spare the line a 128-bit division.
  if (const int64_t seconds = at.seconds - start_.seconds; at >= start_ && seconds < kFastSeconds) {
    const int64_t offset = seconds * kSecond + (at.nanos - start_.nanos);
    while (offset / width_ >= static_cast<int64_t>(kSlices)) widen();
    slice = static_cast<size_t>(offset / width_);
  } else {
    const SpanNanos offset = elapsedNanos(start_, at);
    while (offset / width_ >= static_cast<SpanNanos>(kSlices)) widen();
    slice = static_cast<size_t>(offset / width_);
  }
  // counts_ holds inputs_ counters for each slice in turn; `input` must be below inputs_.
  counts_[slice * inputs_ + input] += 1;
  // Zero means the slice has no row yet, so only the slice's first row is kept.
  if (firstRow_[slice] == 0) firstRow_[slice] = row;
  used_ = std::max(used_, slice + 1);
}

void Timeline::widen() {
  for (size_t to = 0; to < kSlices / 2; ++to) {
    for (size_t input = 0; input < inputs_; ++input) {
      // Slices 2·to and 2·to+1 merge into `to`; since to ≤ 2·to, a slice is always read before it
      // is overwritten.
      counts_[to * inputs_ + input] = counts_[2 * to * inputs_ + input] + counts_[(2 * to + 1) * inputs_ + input];
    }
    // The merged slice links to the earlier half's first row, or to the later half's if the
    // earlier is empty.
    firstRow_[to] = firstRow_[2 * to] != 0 ? firstRow_[2 * to] : firstRow_[2 * to + 1];
  }
  std::fill(counts_.begin() + static_cast<std::ptrdiff_t>(kSlices / 2 * inputs_), counts_.end(), 0u);
  std::fill(firstRow_.begin() + kSlices / 2, firstRow_.end(), 0u);
  // Rounds up, so slices 0 to 4 (used_ 5) become slices 0 to 2 (used_ 3).
  used_ = (used_ + 1) / 2;
  // Ten thousand years in 512 slices need slices of 2^60 ns at most: the width stays in 64 bits.
  width_ *= 2;
}

std::string Timeline::svg(const Drawing& drawing) const {
  auto link = [&drawing](uint64_t row) {
    return drawing.link != nullptr ? drawing.link(drawing.linkContext, row) : defaultLink(nullptr, row);
  };
  // At least one slice is scanned, even when no line was added.
  const size_t slices = std::max<size_t>(used_, 1);
  // The axis spans the job, from its first line to its last; a job of one instant, a slice.
  const SpanNanos total = drawing.duration > 0 ? drawing.duration : width_;
  char nanos[16];
  std::snprintf(nanos, sizeof nanos, "%09d", static_cast<int>(start_.nanos));
  // Seconds followed by nine-digit nanos, so 12 s and 5 ns give "12000000005"; a start before zero
  // seconds gives "0".
  const std::string startNanos = start_.seconds >= 0 ? std::to_string(start_.seconds) + nanos : "0";
  std::string svg = "<svg id=timeline width=\"100%\" height=\"" + std::to_string(kAxisY + 16) +
                    "\" role=group aria-label=\"lines per time slice\"";
  svg += " data-start=\"" + startNanos + "\"";
  svg += " data-width=\"" + std::to_string(width_) + "\">\n";
  auto x = [&](SpanNanos offset) {
    // Clamped to 1 so that a slice reaching past the axis's end stays within the strip.
    return std::min(1.0, static_cast<double>(offset) / static_cast<double>(total));
  };
  auto span = [&](const Gap& gap, std::string_view cls, const std::string& title) {
    const SpanNanos from = elapsedNanos(start_, gap.from), to = elapsedNanos(start_, gap.to);
    appendAll(svg, {"<a href=\"", link(gap.row), "\"><rect class=", cls, " x=\"", percent(x(from)), "\" y=\"",
                    std::to_string(kBarTop), "\" width=\"", percent(x(to) - x(from)), "\" height=\"",
                    std::to_string(kBarHeight), "\"><title>", title, "</title></rect></a>\n"});
  };
  for (const Gap& gap : drawing.gaps) span(gap, "gap", "quiet for " + durationText(elapsedNanos(gap.from, gap.to)));
  if (drawing.cut) span(*drawing.cut, "cut", std::to_string(drawing.cutRows) + " lines left out of the page");
  // most starts at 1, so scale is at least log(2) and the height division never divides by zero.
  uint64_t most = 1;
  for (size_t slice = 0; slice < slices; ++slice) {
    uint64_t sum = 0;
    for (size_t input = 0; input < inputs_; ++input) sum += counts_[slice * inputs_ + input];
    most = std::max(most, sum);
  }
  // Heights on a log scale, so that a long phase of a few lines a second shows beside its bursts.
  const double scale = std::log1p(static_cast<double>(most));
  for (size_t slice = 0; slice < slices; ++slice) {
    // Slices that recorded no row draw nothing, not even an empty link.
    if (firstRow_[slice] == 0) continue;
    const SpanNanos from = static_cast<SpanNanos>(slice) * width_;
    const double left = x(from), width = std::max(x(from + width_) - left, 0.0);
    const std::string at = percent(left), wide = percent(width);
    std::string counts, title = axisLabel(from, total) + ":";
    uint64_t sum = 0;
    bool error = false;
    for (size_t input = 0; input < inputs_; ++input) {
      const uint32_t n = counts_[slice * inputs_ + input];
      sum += n;
      error = error || (n > 0 && input < drawing.errors.size() && drawing.errors[input]);
    }
    // With most = 99 and sum = 9, log1p(9)/log1p(99) = ln 10/ln 100 = 0.5, so the bar gets
    // kLeastBar plus half of the remaining height.
    const double height = kLeastBar + (kBarHeight - kLeastBar) * (scale > 0 ? std::log1p(static_cast<double>(sum)) / scale : 1.0);
    std::string bars;
    double y = kBarTop + kBarHeight;
    for (size_t input = 0; input < inputs_; ++input) {
      const uint32_t n = counts_[slice * inputs_ + input];
      if (input > 0) counts += ',';
      counts += std::to_string(n);
      if (n == 0) continue;
      title += " " + std::to_string(n) + " " + htmlEscaped(drawing.marks[input]);
      // Parts stack upward from the bottom at 66, each in proportion to its input's share; a part
      // is never under one unit, so a single line stays visible.
      const double part = std::max(1.0, height * static_cast<double>(n) / static_cast<double>(sum));
      y -= part;
      char numbers[64];
      std::snprintf(numbers, sizeof numbers, "\" y=\"%.2f\" height=\"%.2f\"/>", y, part);
      appendAll(bars, {"<rect class=s", std::to_string(input), " x=\"", at, "\" width=\"", wide, numbers});
    }
    // A slice with an error line gets a tick above the strip, however few lines it has.
    if (error) {
      // The tick spans y 0 to kMarkHeight, in the space above kBarTop.
      appendAll(bars, {"<rect class=err x=\"", at, "\" y=\"0\" width=\"", wide, "\" height=\"",
                       std::to_string(kMarkHeight), "\"/>"});
    }
    appendAll(svg, {"<a href=\"", link(firstRow_[slice]), "\" data-slice=\"", std::to_string(slice), "\" data-counts=\"",
                    counts, "\"><title>", title, "</title>", bars, "</a>\n"});
  }
  const SpanNanos step = tickStep(total);
  // Ticks stop before the last twentieth of the span so they do not crowd the end label: for 45 s,
  // ticks at 0 to 40 s, since 40 ≤ 42.75.
  for (SpanNanos tick = 0; tick <= total - total / 20 || tick == 0; tick += step) {
    const std::string at = percent(x(tick));
    appendAll(svg, {"<line class=tick x1=\"", at, "\" x2=\"", at, "\" y1=\"", std::to_string(kAxisY - 4), "\" y2=\"",
                    std::to_string(kAxisY), "\"/><text x=\"", at, "\" y=\"", std::to_string(kAxisY + 12), "\"",
                    tick == 0 ? "" : " text-anchor=middle", ">", axisLabel(tick, total), "</text>\n"});
    // When one step exceeds the whole span, only the zero tick is drawn.
    if (step > total) break;
  }
  // The end is the job's duration, as the header gives it.
  const std::string end = drawing.duration > 0 ? "+" + durationText(total) : axisLabel(total, total);
  svg += "<text x=\"100%\" y=\"" + std::to_string(kAxisY + 12) + "\" text-anchor=end>" + end + "</text>\n</svg>\n";
  return svg;
}

}  // namespace viewer
