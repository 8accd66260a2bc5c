#pragma once

#include <compare>
#include <cstdint>

namespace viewer {

inline constexpr int64_t kNanosPerSecond = 1000000000;

/// A moment in UTC: seconds since the epoch and nanoseconds within the second. Whole seconds
/// in 64 bits reach far past the year 2262, where nanoseconds since the epoch end, so that any
/// stamp a record holds (years 0 to 9999) has one.
struct Instant {
  int64_t seconds = 0;
  int32_t nanos = 0;  ///< 0 to 999999999

  auto operator<=>(const Instant&) const = default;

  /// The system clock's time.
  static Instant now();
};

/// Nanoseconds between two stamps: stamps span up to ten thousand years, past what 64 bits hold.
__extension__ typedef __int128 SpanNanos;

/// Nanoseconds from `earlier` to `later` (negative when `later` is earlier), held within ±2^62
/// so that sums of a few stay exact.
int64_t nanosBetween(Instant later, Instant earlier);

/// Nanoseconds from `from` to `to`, exact over any span; 0 when `to` is earlier. Inline, as the
/// page's timeline works it out for every line.
inline SpanNanos elapsedNanos(Instant from, Instant to) {
  if (to <= from) return 0;
  return (SpanNanos{to.seconds} - from.seconds) * kNanosPerSecond + (to.nanos - from.nanos);
}

/// `t` moved by `nanos`, on or back; held at the first or last instant 64-bit seconds hold.
Instant plusNanos(Instant t, int64_t nanos);

/// The sign and the whole seconds of `later - earlier`, cut toward zero: -1.25 s is negative
/// and 1, -0.25 s negative and 0.
struct WholeSeconds {
  bool negative = false;
  uint64_t whole = 0;
};

/// WholeSeconds of `later - earlier`; inline, as the time column works it out for every line.
inline WholeSeconds wholeSecondsBetween(Instant later, Instant earlier) {
  // In 128 bits, since two far instants are more seconds apart than 64 bits hold.
  __extension__ typedef __int128 Seconds;
  Seconds seconds = Seconds{later.seconds} - earlier.seconds - (later.nanos < earlier.nanos ? 1 : 0);
  const bool negative = seconds < 0;
  if (negative) {
    // -1.25 s came out as -2 s and 0.75 s: its whole seconds are 1.
    seconds = -seconds - (later.nanos != earlier.nanos ? 1 : 0);
  }
  return {negative, static_cast<uint64_t>(seconds)};
}

}  // namespace viewer
