/*
 * Gathers the HTML page's figures as each shown line arrives: the line count, the first and last
 * stamps, per-input counts, a timeline, and the longest quiet gaps between lines in turn. gaps_
 * stays sorted longest first, with ties in arrival order, and is cut back to kGaps entries;
 * longGaps keeps only those at least leastLongGap long.
 */
#include "viewer/output/html/figures.h"

#include <algorithm>

namespace viewer {
namespace {

constexpr SpanNanos kLeastGap = 1000000000;  // 1 s

}  // namespace

void PageFigures::add(const LineHead& head, size_t input) {
  ++lines_;
  if (lines_ == 1) {
    std::copy(head.stamp, head.stamp + sizeof head.stamp, first_);
    firstInstant_ = head.instant;
  } else if (const SpanNanos nanos = elapsedNanos(lastInstant_, head.instant);
             nanos > 0 && (gaps_.size() < kGaps || nanos > gaps_.back().nanos)) {
    const QuietGap gap{nanos, {lastInstant_, head.instant, lines_}};
    auto place = std::find_if(gaps_.begin(), gaps_.end(), [nanos](const QuietGap& g) { return g.nanos < nanos; });
    gaps_.insert(place, gap);
    if (gaps_.size() > kGaps) gaps_.pop_back();
  }
  std::copy(head.stamp, head.stamp + sizeof head.stamp, last_);
  lastInstant_ = head.instant;
  if (lines_ == remembered_) rememberedAt_ = head.instant;
  ++perInput_[input];
  timeline_.add(head.instant, input, lines_);
}

// Example: a duration() of one hour gives 36 s, so only gaps of 36 s or more count as long; below
// 100 s the 1 s floor applies.
SpanNanos PageFigures::leastLongGap() const { return std::max(kLeastGap, duration() / 100); }

std::vector<PageFigures::QuietGap> PageFigures::longGaps() const {
  const SpanNanos least = leastLongGap();
  std::vector<QuietGap> gaps;
  for (const QuietGap& gap : gaps_) {
    if (gap.nanos >= least) gaps.push_back(gap);
  }
  return gaps;
}

}  // namespace viewer
