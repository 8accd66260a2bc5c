#include "viewer/output/time_column.h"

#include <algorithm>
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

/// The nine decimals of a line's stamp.
const char* decimalsOf(const LineHead& head) { return head.stamp + process::kStampLength - TimeColumn::kDecimals; }

/// Writes the whole seconds of `difference` with their sign and the point ("+12.", "-0.") and
/// gives the length: 22 bytes at most.
size_t formatWholeSeconds(const WholeSeconds& difference, char* out) {
  // Written in place from the right, once the digits are counted.
  size_t count = 1;
  for (uint64_t left = difference.whole; left >= 10; left /= 10) ++count;
  out[0] = difference.negative ? '-' : '+';
  char* at = out + 1 + count;
  for (uint64_t left = difference.whole; at != out + 1; left /= 10) *--at = static_cast<char>('0' + left % 10);
  out[1 + count] = '.';
  return count + 2;
}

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
  // The local time up to the second copied at a fixed size: what lies past it is written over.
  static_assert(sizeof upToSecond_ <= kLongest);
  std::memcpy(out, upToSecond_, sizeof upToSecond_);
  char* at = out + upToSecondLength_;
  std::memcpy(at, decimalsOf(head), kDecimals);
  std::memcpy(at + kDecimals, offsetText_, sizeof offsetText_);
  return upToSecondLength_ + kDecimals + sizeof offsetText_;
}

TimeColumn::Since TimeColumn::sinceOf(const LineHead& head) {
  Since since{head.instant, {}};
  std::memcpy(since.decimals, decimalsOf(head), kDecimals);
  return since;
}

size_t TimeColumn::formatSince(const LineHead& head, const Since& from, char* out) {
  // The sign and the whole seconds change once a second of stamps at most: made then, and
  // copied at a fixed size (what lies past them is written over).
  const WholeSeconds difference = wholeSecondsBetween(head.instant, from.instant);
  if (!haveWhole_ || difference.whole != wholeSeconds_ || difference.negative != wholeNegative_) [[unlikely]] {
    return formatSinceNewWhole(head, from, out);
  }
  std::memcpy(out, wholeText_, sizeof wholeText_);
  // The decimals of a negative difference are those of its size, from - to.
  const char* decimals = decimalsOf(head);
  if (difference.negative) {
    subtractDecimals(from.decimals, decimals, out + wholeLength_);
  } else {
    subtractDecimals(decimals, from.decimals, out + wholeLength_);
  }
  return wholeLength_ + kDecimals;
}

size_t TimeColumn::formatSinceNewWhole(const LineHead& head, const Since& from, char* out) {
  const WholeSeconds difference = wholeSecondsBetween(head.instant, from.instant);
  wholeLength_ = formatWholeSeconds(difference, wholeText_);
  wholeNegative_ = difference.negative;
  wholeSeconds_ = difference.whole;
  haveWhole_ = true;
  return formatSince(head, from, out);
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
      if (!first_) first_ = sinceOf(head);
      return formatSince(head, *first_, out);
    case TimeFormat::kDelta: {
      if (!first_) first_ = previous_ = sinceOf(head);
      const size_t length = formatSince(head, previous_, out);
      previous_ = sinceOf(head);
      return length;
    }
    case TimeFormat::kNone:
      break;
  }
  return 0;
}

}  // namespace viewer
