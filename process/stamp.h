#pragma once

#include <time.h>

#include <cstddef>

namespace process {

/// Length of "YYYY/MM/DD HH:MM:SS.nnnnnnnnn", the time in UTC to the nanosecond.
inline constexpr size_t kStampLength = 29;

/// Formats stamps. The date and time to the second are converted once per second.
class StampFormatter {
 public:
  /// Writes the stamp of `t` into `out` (kStampLength bytes, no terminator).
  void format(const timespec& t, char* out);

 private:
  time_t second_ = -1;
  bool haveSecond_ = false;
  char upToSecond_[20] = {};  // "YYYY/MM/DD HH:MM:SS."
};

/// The system's real-time clock.
timespec realtimeNow();

}  // namespace process
