#include "timestamper/stamp_clock.h"

#include <cstdint>

namespace timestamper {
namespace {

constexpr long kNanosPerSecond = 1'000'000'000;
/// How far back the clock may seem to go before it is taken as set back.
constexpr int64_t kStepBackNanos = 1'000'000;

/// Whether `a` is at or before `b`.
bool notAfter(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

/// How far `later` is after `earlier`, in nanoseconds, where the two are within a few seconds.
int64_t nanosBetween(const timespec& earlier, const timespec& later) {
  return (static_cast<int64_t>(later.tv_sec) - earlier.tv_sec) * kNanosPerSecond + (later.tv_nsec - earlier.tv_nsec);
}

}  // namespace

timespec StampClock::next() {
  timespec now = source_();
  // A step back of more than a second is a step back of more than a millisecond too.
  const bool steppedBack =
      haveLast_ && notAfter(now, last_) &&
      (last_.tv_sec - now.tv_sec > 1 || nanosBetween(now, last_) > kStepBackNanos);
  if (haveLast_ && notAfter(now, last_) && !steppedBack) {
    now = last_;
    if (++now.tv_nsec == kNanosPerSecond) now = {now.tv_sec + 1, 0};
  }
  last_ = now;
  haveLast_ = true;
  return now;
}

}  // namespace timestamper
