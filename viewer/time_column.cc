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
  char digits[20];
  size_t count = 0;
  auto whole = static_cast<uint64_t>(seconds);
  do {
    digits[count++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  char* at = out;
  *at++ = negative ? '-' : '+';
  while (count > 0) *at++ = digits[--count];
  *at++ = '.';
  for (int i = 8; i >= 0; --i) {
    at[i] = static_cast<char>('0' + nanos % 10);
    nanos /= 10;
  }
  return static_cast<size_t>(at + 9 - out);
}

size_t TimeColumn::formatLocal(const LineHead& head, char* out) {
  const time_t second = static_cast<time_t>(head.instant.seconds);
  // The zone's offset is looked up once per second of stamps.
  if (!haveOffset_ || second != offsetSecond_) {
    tm local{};
    offset_ = ::localtime_r(&second, &local) != nullptr ? local.tm_gmtoff : 0;
    offsetSecond_ = second;
    haveOffset_ = true;
  }
  local_.format({second + offset_, head.instant.nanos}, out);
  char* at = out + process::kStampLength;
  *at++ = ' ';
  *at++ = offset_ < 0 ? '-' : '+';
  const long minutes = (offset_ < 0 ? -offset_ : offset_) / 60;
  const long parts[] = {minutes / 60 / 10, minutes / 60 % 10, minutes % 60 / 10, minutes % 60 % 10};
  for (long digit : parts) *at++ = static_cast<char>('0' + digit);
  return static_cast<size_t>(at - out);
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
