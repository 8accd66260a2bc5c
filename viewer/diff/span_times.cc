/*
 * Measures, for two runs, how long each span between consecutive aligned lines took in OLD and in
 * NEW, and keeps the kMostSpans whose duration changed most, sorted largest first. Each aligned
 * call closes the span the previous call opened, so the first call only records a start. seenOld
 * and seenNew track each run's first and last instants for the totals.
 */
#include "viewer/diff/span_times.h"

#include <algorithm>

#include "process/escape.h"

namespace viewer::diff {
namespace {

// Nanos may differ negatively and borrow from the seconds: {1 s, 900 ms} to {2 s, 100 ms} gives
// 1e9 − 800e6 = 200e6.
int64_t nanosFrom(Instant from, Instant to) {
  return (to.seconds - from.seconds) * 1000000000 + (to.nanos - from.nanos);
}

// Negated in unsigned arithmetic so that the most negative int64 does not overflow.
uint64_t size(int64_t change) { return change < 0 ? 0 - static_cast<uint64_t>(change) : static_cast<uint64_t>(change); }

/// Whether `a` is listed before `b`: the larger change first, the earlier on a tie.
bool before(const SpanTimes::Span& a, int64_t change, uint64_t order) {
  return size(a.change()) > size(change) || (size(a.change()) == size(change) && a.order < order);
}

std::string label(std::string_view text) {
  // Cut to four times the label length before escaping, to bound the work; escaping can lengthen
  // the text, hence the second cut.
  std::string escaped = process::escapeControls(text.substr(0, SpanTimes::kMostLabel * 4));
  if (escaped.size() > SpanTimes::kMostLabel) {
    escaped.resize(SpanTimes::kMostLabel);
    // Not in the middle of a UTF-8 sequence.
    while (!escaped.empty() && (static_cast<unsigned char>(escaped.back()) & 0xC0) == 0x80) escaped.pop_back();
    // Drops the lead byte as well, so a trailing multi-byte character goes whole even when it was
    // complete.
    if (!escaped.empty() && static_cast<unsigned char>(escaped.back()) >= 0xC0) escaped.pop_back();
    escaped += "\xe2\x80\xa6";
  }
  return escaped;
}

}  // namespace

void SpanTimes::aligned(Instant old, Instant now, std::string_view newText, uint32_t newLine) {
  if (havePrevious_) {
    const int64_t oldNanos = nanosFrom(previousOld_, old);
    const int64_t newNanos = nanosFrom(previousNew_, now);
    const int64_t change = newNanos - oldNanos;
    const uint64_t order = count_++;
    // A span that took as long in both runs (to the half millisecond shown) tells nothing.
    const bool telling = size(change) >= kLeastChange;
    // A full list takes the span only if it ranks ahead of the last one; order grows with each
    // call, so a tie in size never displaces an older span.
    if (telling && (spans_.size() < kMostSpans || !before(spans_.back(), change, order))) {
      Span span{oldNanos, newNanos, label(previousText_), label(newText), order, previousLine_};
      auto at = std::find_if(spans_.begin(), spans_.end(), [&](const Span& s) { return !before(s, change, order); });
      spans_.insert(at, std::move(span));
      if (spans_.size() > kMostSpans) spans_.pop_back();
    }
  }
  havePrevious_ = true;
  previousOld_ = old;
  previousNew_ = now;
  previousText_.assign(newText.substr(0, kMostLabel * 4));
  previousLine_ = newLine;
}

void SpanTimes::seenOld(Instant at) {
  if (!oldFirst_) oldFirst_ = at;
  oldLast_ = at;
}

void SpanTimes::seenNew(Instant at) {
  if (!newFirst_) newFirst_ = at;
  newLast_ = at;
}

int64_t SpanTimes::oldTotal() const { return oldFirst_ ? nanosFrom(*oldFirst_, *oldLast_) : 0; }
int64_t SpanTimes::newTotal() const { return newFirst_ ? nanosFrom(*newFirst_, *newLast_) : 0; }

}  // namespace viewer::diff
