/*
 * Formats a timespec as a UTC stamp with a nine-digit nanosecond part, and reads the real-time
 * clock. The date, the time to the second and the dot are kept in upToSecond_, so calls within one
 * second only write the fraction.
 */
#include "process/stamp.h"

#include <cstdint>
#include <cstring>

#include "process/date_time.h"

namespace process {

void StampFormatter::format(const timespec& t, char* out) {
  // The cache is rebuilt on the first call and on any change of second, whether forward or
  // backward.
  if (!haveSecond_ || t.tv_sec != second_) {
    tm utc{};
    ::gmtime_r(&t.tv_sec, &utc);
    formatDateTime(utc, upToSecond_);
    upToSecond_[kDateTimeLength] = '.';
    second_ = t.tv_sec;
    haveSecond_ = true;
  }
  std::memcpy(out, upToSecond_, sizeof upToSecond_);
  // Nine digits: one, then four pairs from a table; every divisor is a constant.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  auto nanos = static_cast<uint32_t>(t.tv_nsec);
  char* digits = out + sizeof upToSecond_;
  digits[0] = static_cast<char>('0' + nanos / 100000000);
  nanos %= 100000000;
  // For 123456789 the first digit is 1, then high = 2345 and low = 6789, copied as the pairs 23,
  // 45, 67 and 89 (pair i starts at offset 2 * i). tv_nsec must be below one billion to fit nine
  // digits.
  const uint32_t high = nanos / 10000;
  const uint32_t low = nanos % 10000;
  std::memcpy(digits + 1, kPairs + size_t{2} * (high / 100), 2);
  std::memcpy(digits + 3, kPairs + size_t{2} * (high % 100), 2);
  std::memcpy(digits + 5, kPairs + size_t{2} * (low / 100), 2);
  std::memcpy(digits + 7, kPairs + size_t{2} * (low % 100), 2);
}

timespec realtimeNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);  // cannot fail for this clock
  return now;
}

}  // namespace process
