#include "viewer/time_column.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "process/date_time.h"

namespace viewer {

std::optional<TimeFormat> timeFormatNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, TimeFormat> kNames[] = {
      {"utc", TimeFormat::kUtc},         {"local", TimeFormat::kLocal}, {"iso", TimeFormat::kIso},
      {"elapsed", TimeFormat::kElapsed}, {"delta", TimeFormat::kDelta}, {"none", TimeFormat::kNone},
  };
  for (const auto& [known, format] : kNames) {
    if (name == known) return format;
  }
  return std::nullopt;
}

void formatIso(std::string_view stamp, char* out) {
  std::memcpy(out, stamp.data(), process::kStampLength);
  out[4] = '-';
  out[7] = '-';
  out[10] = 'T';
  out[process::kStampLength] = 'Z';
}

namespace {

/// Writes `n` (below 10^8) as eight decimal digits, all at once: the halves, quarters and
/// digits are split in parallel lanes of one 64-bit word, the first digit in the lowest byte.
void writeEightDigits(uint32_t n, char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t x = (n / 10000) | (uint64_t{n % 10000} << 32);                   // 4 + 4 digits
    const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007FULL;   // v / 100 per lane
    x = ((x - hundreds * 100) << 16) | hundreds;                              // 2 + 2 + 2 + 2
    const uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000FULL;         // v / 10 per lane
    x = ((x - tens * 10) << 8) | tens;                                        // 8 digits
    x |= 0x3030303030303030ULL;
    std::memcpy(out, &x, sizeof x);
  } else {
    for (int i = 7; i >= 0; --i, n /= 10) out[i] = static_cast<char>('0' + n % 10);
  }
}

/// `to - from` as a sign, the whole seconds and the nanoseconds: -1.25 s is negative, 1 and
/// 250000000.
struct Difference {
  bool negative = false;
  uint64_t whole = 0;
  uint32_t nanos = 0;
};

Difference differenceOf(Instant to, Instant from) {
  int64_t seconds = to.seconds - from.seconds;
  int64_t nanos = int64_t{to.nanos} - from.nanos;
  if (nanos < 0) {
    nanos += 1000000000;
    --seconds;
  }
  const bool negative = seconds < 0;
  if (negative) {
    // -1.25 s is seconds -2, nanos 750000000.
    seconds = -seconds;
    if (nanos > 0) {
      --seconds;
      nanos = 1000000000 - nanos;
    }
  }
  return {negative, static_cast<uint64_t>(seconds), static_cast<uint32_t>(nanos)};
}

/// Writes the whole seconds of `difference` with their sign and the point ("+12.", "-0.") and
/// gives the length: 22 bytes at most.
size_t formatWholeSeconds(const Difference& difference, char* out) {
  // Written in place from the right, once the digits are counted.
  size_t count = 1;
  for (uint64_t left = difference.whole; left >= 10; left /= 10) ++count;
  out[0] = difference.negative ? '-' : '+';
  char* at = out + 1 + count;
  for (uint64_t left = difference.whole; at != out + 1; left /= 10) *--at = static_cast<char>('0' + left % 10);
  out[1 + count] = '.';
  return count + 2;
}

constexpr size_t kNanosDigits = 9;

/// Writes `nanos` (below 10^9) as kNanosDigits digits.
void formatNanos(uint32_t nanos, char* out) {
  out[0] = static_cast<char>('0' + nanos / 100000000);
  writeEightDigits(nanos % 100000000, out + 1);
}

}  // namespace

size_t formatDifference(Instant to, Instant from, char* out) {
  const Difference difference = differenceOf(to, from);
  const size_t whole = formatWholeSeconds(difference, out);
  formatNanos(difference.nanos, out + whole);
  return whole + kNanosDigits;
}

namespace {

/// Writes `local` as "YYYY/MM/DD HH:MM:SS." and gives its length: the year in four digits, or
/// in as many as it needs past 9999 and with a "-" before 1 BC (the year -1), as ISO 8601 writes
/// years outside four digits. A stamp of the year 9999 is the year 10000 east of UTC.
size_t formatLocalUpToSecond(const tm& local, char* out) {
  const int64_t year = int64_t{local.tm_year} + 1900;
  char* at = out;
  if (year < 0 || year > 9999) {
    char digits[24];
    char* first = digits + sizeof digits;
    auto left = static_cast<uint64_t>(year < 0 ? -year : year);
    do {
      *--first = static_cast<char>('0' + left % 10);
      left /= 10;
    } while (left != 0 || first > digits + sizeof digits - 4);
    if (year < 0) *at++ = '-';
    at = std::copy(first, digits + sizeof digits, at);
    // The rest in the usual form, after a four-digit year that is cut off again.
    tm rest = local;
    rest.tm_year = 2000 - 1900;
    char dateTime[process::kDateTimeLength];
    process::formatDateTime(rest, dateTime);
    at = std::copy(dateTime + 4, dateTime + sizeof dateTime, at);
  } else {
    process::formatDateTime(local, at);
    at += process::kDateTimeLength;
  }
  *at++ = '.';
  return static_cast<size_t>(at - out);
}

}  // namespace

size_t TimeColumn::formatLocal(const LineHead& head, char* out) {
  const time_t second = static_cast<time_t>(head.instant.seconds);
  // The local time to the second and the zone's offset change once per second of stamps; the
  // decimals are the stamp's own.
  if (!haveSecond_ || second != localSecond_) {
    tm local{};
    if (::localtime_r(&second, &local) == nullptr) {
      ::gmtime_r(&second, &local);
      local.tm_gmtoff = 0;
    }
    const long offset = local.tm_gmtoff;
    upToSecondLength_ = formatLocalUpToSecond(local, upToSecond_);
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    const long digits[] = {minutes / 600, minutes / 60 % 10, minutes % 60 / 10, minutes % 10};
    offsetText_[0] = ' ';
    offsetText_[1] = offset < 0 ? '-' : '+';
    for (size_t i = 0; i < 4; ++i) offsetText_[2 + i] = static_cast<char>('0' + digits[i]);
    localSecond_ = second;
    haveSecond_ = true;
  }
  constexpr size_t kDecimals = 9;
  char* at = std::copy(upToSecond_, upToSecond_ + upToSecondLength_, out);
  std::memcpy(at, head.stamp + process::kStampLength - kDecimals, kDecimals);
  std::memcpy(at + kDecimals, offsetText_, sizeof offsetText_);
  return upToSecondLength_ + kDecimals + sizeof offsetText_;
}

size_t TimeColumn::formatSince(Instant to, Instant from, char* out) {
  // The sign and the whole seconds change once a second of stamps at most: made then, and
  // copied at a fixed size (what lies past them is written over).
  const Difference difference = differenceOf(to, from);
  if (!haveWhole_ || difference.whole != wholeSeconds_ || difference.negative != wholeNegative_) {
    wholeLength_ = formatWholeSeconds(difference, wholeText_);
    wholeNegative_ = difference.negative;
    wholeSeconds_ = difference.whole;
    haveWhole_ = true;
  }
  std::memcpy(out, wholeText_, sizeof wholeText_);
  formatNanos(difference.nanos, out + wholeLength_);
  return wholeLength_ + kNanosDigits;
}

size_t TimeColumn::formatOther(const LineHead& head, char* out) {
  switch (format_) {
    case TimeFormat::kUtc:
      std::memcpy(out, head.stamp, process::kStampLength);
      return process::kStampLength;
    case TimeFormat::kLocal:
      return formatLocal(head, out);
    case TimeFormat::kIso:
      formatIso(head.stampText(), out);
      return kIsoLength;
    case TimeFormat::kElapsed:
      if (!first_) first_ = head.instant;
      return formatSince(head.instant, *first_, out);
    case TimeFormat::kDelta: {
      if (!first_) first_ = previous_ = head.instant;
      const size_t length = formatSince(head.instant, previous_, out);
      previous_ = head.instant;
      return length;
    }
    case TimeFormat::kNone:
      break;
  }
  return 0;
}

}  // namespace viewer
