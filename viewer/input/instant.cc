/*
 * Arithmetic on Instant values: reading the clock, the nanoseconds between two instants held
 * within ±kLimit, and an instant moved by a count of nanoseconds, held at the ends of 64-bit
 * seconds.
 */
#include "viewer/input/instant.h"

#include <limits>

#include "process/stamp.h"

namespace viewer {
namespace {

constexpr int64_t kLimit = int64_t{1} << 62;

}  // namespace

Instant Instant::now() {
  const timespec t = process::realtimeNow();
  return {t.tv_sec, static_cast<int32_t>(t.tv_nsec)};
}

int64_t nanosBetween(Instant later, Instant earlier) {
  __extension__ typedef __int128 Seconds;
  const Seconds seconds = Seconds{later.seconds} - earlier.seconds;
  // 4611686017 s plus up to 999999999 ns stays below 2^62; one second more is held at kLimit.
  if (seconds > kLimit / kNanosPerSecond - 1) return kLimit;
  if (seconds < -(kLimit / kNanosPerSecond - 1)) return -kLimit;
  return static_cast<int64_t>(seconds) * kNanosPerSecond + (later.nanos - earlier.nanos);
}

Instant plusNanos(Instant t, int64_t nanos) {
  // % and / cut toward zero: {12, 0} moved by -2500000000 gives rest -500000000 and carry -2, then
  // 500000000 and -3, so {9, 500000000}.
  int64_t rest = t.nanos + nanos % kNanosPerSecond;
  int64_t carry = nanos / kNanosPerSecond;
  if (rest < 0) {
    rest += kNanosPerSecond;
    --carry;
  } else if (rest >= kNanosPerSecond) {
    rest -= kNanosPerSecond;
    ++carry;
  }
  int64_t seconds = 0;
  if (__builtin_add_overflow(t.seconds, carry, &seconds)) {
    return carry > 0 ? Instant{std::numeric_limits<int64_t>::max(), static_cast<int32_t>(kNanosPerSecond - 1)}
                     : Instant{std::numeric_limits<int64_t>::min(), 0};
  }
  return {seconds, static_cast<int32_t>(rest)};
}

}  // namespace viewer
