#include "viewer/lateness.h"

#include <algorithm>

namespace viewer {
namespace {

// Nanoseconds per second.
constexpr int64_t kBillion = 1000000000;
// The bound, 2^62, that nanosBetween holds its result within.
constexpr int64_t kLimit = int64_t{1} << 62;

}  // namespace

// The seconds are bounded first because multiplying them by a billion could overflow. The limit is
// 4611686018 seconds less one, so that adding a nanosecond difference below one billion still
// stays under 2^62.
int64_t nanosBetween(Instant later, Instant earlier) {
  const int64_t seconds = later.seconds - earlier.seconds;
  if (seconds > kLimit / kBillion - 1) return kLimit;
  if (seconds < -(kLimit / kBillion - 1)) return -kLimit;
  return seconds * kBillion + (later.nanos - earlier.nanos);
}

// Whole seconds and the rest are split so that the nanosecond sum stays below two billion; for
// example {9, 500000000} plus 2500000000 gives a sum of 1000000000 and so {12, 0}.
Instant plusNanos(Instant t, int64_t nanos) {
  const int64_t sum = t.nanos + nanos % kBillion;
  return {t.seconds + nanos / kBillion + sum / kBillion, static_cast<int32_t>(sum % kBillion)};
}

// A negative lateness counts as zero. A line replaces the kept value when it is at least the
// current decayed estimate; an equal one also restarts the halving from `at`.
void Lateness::observe(int64_t nanos, Instant at) {
  nanos = std::max<int64_t>(nanos, 0);
  if (!any_ || nanos >= *estimate(at)) {
    largest_ = nanos;
    seen_ = at;
    any_ = true;
  }
}

std::optional<int64_t> Lateness::estimate(Instant at) const {
  if (!any_) return std::nullopt;
  // Only whole half-lives count, and time before the kept line counts as none.
  const int64_t halvings = std::max<int64_t>(nanosBetween(at, seen_), 0) / kHalfLife;
  // A shift of 64 or more is undefined in C++, so from 62 halvings on the estimate is taken as
  // zero.
  return halvings >= 62 ? 0 : largest_ >> halvings;
}

}  // namespace viewer
