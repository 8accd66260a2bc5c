/*
 * Formats a timespec as a fixed-length UTC stamp, reformatting the date and time only when the
 * second changes and writing the nanoseconds on each call.
 */
#include "timestamper/stamp.h"

#include <cstring>

#include "process/date_time.h"

namespace timestamper {

void StampFormatter::format(const timespec& t, char* out) {
  if (!haveSecond_ || t.tv_sec != second_) {
    tm utc{};
    ::gmtime_r(&t.tv_sec, &utc);
    process::formatDateTime(utc, upToSecond_);
    upToSecond_[process::kDateTimeLength] = '.';
    second_ = t.tv_sec;
    haveSecond_ = true;
  }
  std::memcpy(out, upToSecond_, sizeof upToSecond_);
  long nanos = t.tv_nsec;
  // Nanosecond digits go right to left into the places after the cached prefix, zero padded.
  for (size_t i = kStampLength; i > sizeof upToSecond_; --i) {
    out[i - 1] = static_cast<char>('0' + nanos % 10);
    nanos /= 10;
  }
}

timespec realtimeNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);  // cannot fail for this clock
  return now;
}

}  // namespace timestamper
