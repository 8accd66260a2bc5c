#include "viewer/time_column.h"

#include <cstdint>
#include <cstring>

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

size_t formatDifference(Instant to, Instant from, char* out) {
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
  // Written from the right; this runs once per line.
  char digits[20];
  char* first = digits + sizeof digits;
  auto whole = static_cast<uint64_t>(seconds);
  do {
    *--first = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  char* at = out;
  *at++ = negative ? '-' : '+';
  // A few digits: a call to memcpy would cost more than the copy.
  while (first != digits + sizeof digits) *at++ = *first++;
  *at++ = '.';
  const auto fraction = static_cast<uint32_t>(nanos);
  const uint32_t high = fraction / 10000;  // five decimals
  const uint32_t low = fraction % 10000;   // four
  at[0] = static_cast<char>('0' + high / 10000);
  at[1] = static_cast<char>('0' + high / 1000 % 10);
  at[2] = static_cast<char>('0' + high / 100 % 10);
  at[3] = static_cast<char>('0' + high / 10 % 10);
  at[4] = static_cast<char>('0' + high % 10);
  at[5] = static_cast<char>('0' + low / 1000);
  at[6] = static_cast<char>('0' + low / 100 % 10);
  at[7] = static_cast<char>('0' + low / 10 % 10);
  at[8] = static_cast<char>('0' + low % 10);
  return static_cast<size_t>(at + 9 - out);
}

size_t TimeColumn::formatLocal(const LineHead& head, char* out) {
  const time_t second = static_cast<time_t>(head.instant.seconds);
  // The local time to the second and the zone's offset change once per second of stamps; the
  // decimals are the stamp's own.
  if (!haveSecond_ || second != localSecond_) {
    tm local{};
    const long offset = ::localtime_r(&second, &local) != nullptr ? local.tm_gmtoff : 0;
    char stamp[process::kStampLength];
    localFormatter_.format({second + offset, 0}, stamp);
    std::memcpy(upToSecond_, stamp, sizeof upToSecond_);
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    const long digits[] = {minutes / 600, minutes / 60 % 10, minutes % 60 / 10, minutes % 10};
    offsetText_[0] = ' ';
    offsetText_[1] = offset < 0 ? '-' : '+';
    for (size_t i = 0; i < 4; ++i) offsetText_[2 + i] = static_cast<char>('0' + digits[i]);
    localSecond_ = second;
    haveSecond_ = true;
  }
  std::memcpy(out, upToSecond_, sizeof upToSecond_);
  std::memcpy(out + sizeof upToSecond_, head.stamp + sizeof upToSecond_, process::kStampLength - sizeof upToSecond_);
  std::memcpy(out + process::kStampLength, offsetText_, sizeof offsetText_);
  return process::kStampLength + sizeof offsetText_;
}

size_t TimeColumn::format(const LineHead& head, char* out) {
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
      return formatDifference(head.instant, *first_, out);
    case TimeFormat::kDelta: {
      if (!first_) first_ = previous_ = head.instant;
      const size_t length = formatDifference(head.instant, previous_, out);
      previous_ = head.instant;
      return length;
    }
    case TimeFormat::kNone:
      break;
  }
  return 0;
}

}  // namespace viewer
